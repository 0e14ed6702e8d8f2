// SPDX-License-Identifier: Apache-2.0
#include "CaptureRights.h"

#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "PacketSocket.h"

extern char** environ;

namespace kestrune {

namespace {

constexpr int kCapNetRaw = 13;
// The helper does one ioctl, one socket and one send; a stuck one is not
// waited for longer than this.
constexpr int kHelperWaitMs = 5000;

struct HelperSetting {
    std::mutex lock;
    std::string path;
    bool always = false;
};

HelperSetting& Setting()
{
    static HelperSetting& setting = *new HelperSetting;
    return setting;
}

bool UseHelperAlways()
{
    HelperSetting& setting = Setting();
    std::lock_guard guard(setting.lock);
    return setting.always;
}

std::string HelperExitText(int code, const std::string& interfaceName)
{
    switch (code) {
        case 1:
            return "wrong arguments";
        case 2:
            return "not an interface name";
        case 3:
            return "no such interface";
        case 4:
            // In the words of a direct opening, which refuses it too.
            return InterfaceStateText(InterfaceState::Down, interfaceName);
        case 5:
            return "no socket inherited";
        case 6:
            return "the helper lacks the raw-socket right";
        case 7:
            return "handing over failed";
        default:
            return "exit code " + std::to_string(code);
    }
}

// Receives the one descriptor the helper passes, close-on-exec; -1 when the
// helper ended without passing one or did not answer in time.
int ReceiveDescriptor(int fd)
{
    pollfd ready{fd, POLLIN, 0};
    int polled;
    do {
        polled = poll(&ready, 1, kHelperWaitMs);
    } while (polled < 0 && errno == EINTR);
    if (polled <= 0)
        return -1;
    char tag = 0;
    iovec data{&tag, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got;
    do {
        got = recvmsg(fd, &message, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
    } while (got < 0 && errno == EINTR);
    if (got != 1)
        return -1;
    int received = -1;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS)
            continue;
        // Only one was sent; any further one is closed rather than leaked.
        const size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int passed = -1;
            std::memcpy(&passed, CMSG_DATA(header) + i * sizeof(int), sizeof passed);
            if (received < 0)
                received = passed;
            else
                close(passed);
        }
    }
    // Only a packet socket is what was asked for.
    int domain = 0;
    socklen_t length = sizeof domain;
    if (received >= 0 && ((message.msg_flags & MSG_CTRUNC) ||
                          getsockopt(received, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0 ||
                          domain != AF_PACKET)) {
        close(received);
        return -1;
    }
    return received;
}

int OpenThroughHelper(const std::string& interfaceName, std::string* error)
{
    auto fail = [error](const std::string& what) {
        if (error)
            *error = what;
        return -1;
    };
    const std::string helper = CaptureHelperPath();
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return fail(std::string("socketpair: ") + std::strerror(errno));
    // The helper's end becomes its standard input (dup2 clears close-on-exec
    // there); every other descriptor of ours is close-on-exec.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
    std::string name = interfaceName;
    char* argv[] = {const_cast<char*>(helper.c_str()), name.data(), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pair[1]);
    if (spawned != 0) {
        close(pair[0]);
        return fail(helper + ": " + std::strerror(spawned));
    }
    const int fd = ReceiveDescriptor(pair[0]);
    close(pair[0]);
    if (fd < 0)
        kill(pid, SIGKILL);  // it may hang; one that ended is a zombie until reaped
    int status = 0;
    pid_t reaped;
    do {
        reaped = waitpid(pid, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    if (fd >= 0)
        return fd;
    if (reaped == pid && WIFEXITED(status))
        return fail("kestrune-capture: " + HelperExitText(WEXITSTATUS(status), interfaceName));
    return fail("kestrune-capture passed no socket");
}

}  // namespace

bool ProcessMayCapture()
{
    if (::geteuid() == 0)
        return true;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("CapEff:", 0) != 0)
            continue;
        char* end = nullptr;
        const unsigned long long mask = std::strtoull(line.c_str() + 7, &end, 16);
        return end != line.c_str() + 7 && (mask >> kCapNetRaw & 1);
    }
    return false;
}

std::string CaptureHelperPath()
{
    {
        HelperSetting& setting = Setting();
        std::lock_guard guard(setting.lock);
        if (!setting.path.empty())
            return setting.path;
    }
    std::error_code failed;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", failed);
    if (failed)
        return "kestrune-capture";
    return (program.parent_path() / "kestrune-capture").string();
}

void SetCaptureHelperForTesting(const std::string& path, bool always)
{
    HelperSetting& setting = Setting();
    std::lock_guard guard(setting.lock);
    setting.path = path;
    setting.always = always;
}

CaptureAccess ProcessCaptureAccess()
{
    if (!UseHelperAlways() && ProcessMayCapture())
        return CaptureAccess::Direct;
    const std::string helper = CaptureHelperPath();
    if (access(helper.c_str(), X_OK) == 0) {
        // A developer's build before setcap: the helper runs but cannot open.
        if (getxattr(helper.c_str(), "security.capability", nullptr, 0) <= 0)
            return CaptureAccess::NoHelper;
        return CaptureAccess::Helper;
    }
    // The package installs the helper 0750 root:kestrune: there but not ours to run.
    return errno == EACCES ? CaptureAccess::NotMember : CaptureAccess::NoHelper;
}

int OpenCaptureSocket(const std::string& interfaceName, int bufferBytes, std::string* error)
{
    if (!UseHelperAlways() && ProcessMayCapture())
        return OpenPacketSocket(interfaceName, bufferBytes, error);
    const int fd = OpenThroughHelper(interfaceName, error);
    // The helper asked for its largest buffers; this use may want other sizes.
    if (fd >= 0)
        SizePacketBuffers(fd, bufferBytes);
    return fd;
}

std::string CurrentUserName()
{
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
        return found->pw_name;
    if (const char* name = std::getenv("USER"))
        return name;
    return "USER";
}

std::string GroupMembershipNote(const std::string& user)
{
    return "Capturing needs membership of the group kestrune: sudo adduser " + user +
           " kestrune, then log in again";
}

std::string CaptureCapabilityCommand(const std::string& helper)
{
    return "sudo setcap cap_net_raw=ep " + helper;
}

}  // namespace kestrune
