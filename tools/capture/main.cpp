// SPDX-License-Identifier: Apache-2.0
// kestrune-capture INTERFACE
//
// The only Kestrune program that holds the raw-socket right (cap_net_raw,
// installed root:kestrune mode 0750, so only the group's members run it). It
// links no GUI toolkit and loads no plugins, so nothing a user can point it
// at runs with that right. The window and kestrune-cli start it with the
// interface's name as its only argument and one end of a UNIX socket pair as
// its standard input; it opens one packet socket on the interface (EtherType
// 0x6262, the protocol's filter attached, close-on-exec), passes it over that
// socket with SCM_RIGHTS, and exits. It reads nothing else, and writes only a
// one-line error to standard error on failure.
//
// Exit codes:
//   0  the socket was handed over
//   1  wrong arguments (none, or more than the interface name)
//   2  the name is not an interface name (empty, too long, a character outside
//      letters, digits and "_.:-")
//   3  no interface of that name
//   4  the interface is down
//   5  standard input is not a UNIX socket
//   6  the packet socket could not be opened (the right is missing)
//   7  handing over failed (the other end was closed)
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "PacketSocket.h"

namespace {

constexpr int kSocketFd = 0;
// The largest buffer any part of the link asks for; the receiver may shrink it.
constexpr int kBufferBytes = 4 << 20;

int Fail(int code, const std::string& message)
{
    std::fprintf(stderr, "kestrune-capture: %s\n", message.c_str());
    return code;
}

bool InheritedUnixSocket()
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(kSocketFd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return false;
    return address.ss_family == AF_UNIX;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return Fail(1, "usage: kestrune-capture INTERFACE (with a UNIX socket as standard input)");
    const std::string name = argv[1];
    if (const std::string problem = kestrune::InterfaceNameProblem(name); !problem.empty())
        return Fail(2, problem);
    if (!InheritedUnixSocket())
        return Fail(5, "standard input is not a UNIX socket");
    // Checked before any packet socket is opened; the inherited socket
    // answers the interface's flags.
    if (const auto state = kestrune::InterfaceStateOf(name, kSocketFd);
        state != kestrune::InterfaceState::Up)
        return Fail(state == kestrune::InterfaceState::Down ? 4 : 3,
                    kestrune::InterfaceStateText(state, name));

    std::string error;
    const int fd = kestrune::OpenPacketSocket(name, kBufferBytes, &error);
    if (fd < 0)
        return Fail(6, error);

    char tag = 'K';
    iovec data{&tag, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    ssize_t sent;
    do {
        sent = sendmsg(kSocketFd, &message, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    const int sendError = errno;
    close(fd);
    if (sent != 1)
        return Fail(7, std::string("handing over failed: ") + std::strerror(sendError));
    return 0;
}
