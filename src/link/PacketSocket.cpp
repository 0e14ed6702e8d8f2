// SPDX-License-Identifier: Apache-2.0
#include "PacketSocket.h"

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <pcap/pcap.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kestrune {

namespace {
constexpr unsigned short kEtherTypeValue = 0x6262;
}

std::string InterfaceNameProblem(const std::string& name)
{
    if (name.empty())
        return "empty interface name";
    if (name.size() >= IFNAMSIZ)
        return "interface name longer than " + std::to_string(IFNAMSIZ - 1) + " characters";
    if (name == "." || name == "..")
        return "not an interface name";
    for (const char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '_' || c == '.' || c == ':' || c == '-';
        if (!plain)
            return "character not allowed in an interface name";
    }
    return {};
}

InterfaceState InterfaceStateOf(const std::string& name, int anySocket)
{
    ifreq request{};
    if (name.size() >= sizeof request.ifr_name || if_nametoindex(name.c_str()) == 0)
        return InterfaceState::Missing;
    std::memcpy(request.ifr_name, name.c_str(), name.size());
    if (ioctl(anySocket, SIOCGIFFLAGS, &request) != 0)
        return InterfaceState::Missing;
    return (request.ifr_flags & IFF_UP) ? InterfaceState::Up : InterfaceState::Down;
}

std::string InterfaceStateText(InterfaceState state, const std::string& name)
{
    switch (state) {
        case InterfaceState::Missing:
            return "no interface " + name;
        case InterfaceState::Down:
            return "interface " + name + " is down";
        case InterfaceState::Up:
            break;
    }
    return {};
}

bool CompileFilter(const std::string& expression, std::vector<sock_filter>& code)
{
    code.clear();
    pcap_t* dead = pcap_open_dead(DLT_EN10MB, static_cast<int>(kPacketSnapLength));
    if (!dead)
        return false;
    bpf_program program{};
    const bool compiled =
        pcap_compile(dead, &program, expression.c_str(), 1, PCAP_NETMASK_UNKNOWN) == 0;
    if (compiled) {
        for (u_int i = 0; i < program.bf_len; ++i) {
            const bpf_insn& instruction = program.bf_insns[i];
            code.push_back({instruction.code, instruction.jt, instruction.jf, instruction.k});
        }
        pcap_freecode(&program);
    }
    pcap_close(dead);
    return compiled && !code.empty();
}

bool AttachFilter(int fd, const std::vector<sock_filter>& code)
{
    if (code.empty())
        return false;
    sock_fprog program{};
    program.len = static_cast<unsigned short>(code.size());
    program.filter = const_cast<sock_filter*>(code.data());
    return setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) == 0;
}

void SizePacketBuffers(int fd, int bytes)
{
    if (bytes <= 0)
        return;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    if (setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &bytes, sizeof bytes) != 0)
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

int OpenPacketSocket(const std::string& interfaceName, int bufferBytes, std::string* error)
{
    auto fail = [error](const std::string& what, int fd) {
        const int saved = errno;
        if (error)
            *error = what + ": " + std::strerror(saved);
        if (fd >= 0)
            close(fd);
        errno = saved;
        return -1;
    };
    if (const std::string problem = InterfaceNameProblem(interfaceName); !problem.empty()) {
        errno = EINVAL;
        if (error)
            *error = problem;
        return -1;
    }
    const int ifindex = static_cast<int>(if_nametoindex(interfaceName.c_str()));
    if (ifindex == 0)
        return fail("no interface " + interfaceName, -1);
    // Protocol 0 until bind: a socket created with a protocol is hooked in at
    // once, and binding it again would wait for a grace period.
    const int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail("packet socket", -1);
    // A down interface would take the socket and then fail every send; it is
    // refused here as the helper refuses it, so both ways of opening agree.
    if (const InterfaceState state = InterfaceStateOf(interfaceName, fd);
        state != InterfaceState::Up) {
        close(fd);
        errno = state == InterfaceState::Down ? ENETDOWN : ENODEV;
        if (error)
            *error = InterfaceStateText(state, interfaceName);
        return -1;
    }
    // The filter goes first, so no foreign frame is ever queued.
    static const std::vector<sock_filter> protocol = [] {
        std::vector<sock_filter> code;
        CompileFilter(kProtocolFilter, code);
        return code;
    }();
    if (!AttachFilter(fd, protocol))
        return fail("filter", fd);
    const int on = 1;
    // Our own sends would otherwise come back to us; nobody needs them, and a
    // hundred deliveries would each see every other's.
    setsockopt(fd, SOL_PACKET, PACKET_IGNORE_OUTGOING, &on, sizeof on);
    SizePacketBuffers(fd, bufferBytes);
    // Devices are heard whatever address they answer to, as a promiscuous
    // capture would hear them; the kernel drops this when the socket closes.
    packet_mreq promiscuous{};
    promiscuous.mr_ifindex = ifindex;
    promiscuous.mr_type = PACKET_MR_PROMISC;
    setsockopt(fd, SOL_PACKET, PACKET_ADD_MEMBERSHIP, &promiscuous, sizeof promiscuous);
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(kEtherTypeValue);
    address.sll_ifindex = ifindex;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return fail("bind", fd);
    return fd;
}

}  // namespace kestrune
