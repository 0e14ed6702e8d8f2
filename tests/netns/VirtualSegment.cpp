// SPDX-License-Identifier: Apache-2.0
#include "VirtualSegment.h"

#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <stdexcept>

namespace kestrune::netns {

namespace {

// Outcome of the one attempt to enter the private namespaces: tried makes later calls return the
// first result, entered says whether unshare succeeded, and why holds the reason for a failure, or
// for a sysfs mount that failed after entering.
struct PrivateState {
    bool entered = false;
    bool tried = false;
    std::string why;
};

// A function-local static is built on first call, so the at-load entry below can use it whatever
// the order of static initialisation.
PrivateState& State()
{
    static PrivateState state;
    return state;
}

// Best-effort write for sysctl switches; a path that cannot be opened or a short write is silently
// ignored.
void WriteSmallFile(const char* path, const char* text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    [[maybe_unused]] const ssize_t n = ::write(fd, text, std::strlen(text));
    ::close(fd);
}

// A sysfs of our own, so /sys/class/net lists the interfaces of the namespace
// we are in rather than the machine's.
bool RemountSysfs()
{
    // Making every mount private first keeps the unmount and the new sysfs from propagating to the
    // namespace the mounts were copied from.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    ::umount2("/sys", MNT_DETACH);
    return ::mount("sysfs", "/sys", "sysfs", 0, nullptr) == 0;
}

bool SetInterfaceUp(const char* name)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // Zeroing the request and copying at most IFNAMSIZ - 1 bytes leaves the name terminated even
    // when it is too long.
    ifreq request{};
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    // The flags are read first and IFF_UP is added to them, so the interface's other flags are
    // written back unchanged.
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (ok) {
        request.ifr_flags |= IFF_UP;
        ok = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    ::close(fd);
    return ok;
}

bool InterfaceMac(const std::string& name, MacAddress& mac)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ifreq request{};
    std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
    const bool ok = ::ioctl(fd, SIOCGIFHWADDR, &request) == 0;
    // The hardware address is taken as the first 6 bytes of sa_data.
    if (ok)
        std::memcpy(mac.data(), request.ifr_hwaddr.sa_data, 6);
    ::close(fd);
    return ok;
}

std::string FindIp()
{
    // The first executable candidate wins; an empty result means none was found.
    for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
        if (::access(path, X_OK) == 0)
            return path;
    }
    return {};
}

std::string ErrnoText(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

// Leaves 0, 1, 2 and keep open. Example: keep = 7 closes 3 to 6 and then 8 upward; with keep = 3
// only the second range runs.
void CloseFromExcept(int keep)
{
    // Children that never exec must not hold other pipes of the parent open.
    if (keep > 3)
        ::syscall(SYS_close_range, 3u, static_cast<unsigned>(keep - 1), 0u);
    ::syscall(SYS_close_range, static_cast<unsigned>(keep + 1), ~0u, 0u);
}

std::string FindNsenter()
{
    for (const char* path : {"/usr/bin/nsenter", "/bin/nsenter", "/usr/sbin/nsenter"}) {
        if (::access(path, X_OK) == 0)
            return path;
    }
    return {};
}

// The descriptor a child hands to nsenter when it cannot join the mount
// namespace itself.
constexpr int kMountFdForNsenter = 3;

// Forks and execs argv[0] after joining the given namespaces. Only
// async-signal-safe calls happen between fork and exec, since the parent may
// have threads. The child dies with the thread that started it.
//
// Joining a mount namespace needs a process whose only thread is the caller.
// A forked child normally is one, but under ThreadSanitizer the runtime starts
// its background thread again in the child and setns(CLONE_NEWNS) fails with
// EINVAL; the child then execs nsenter (single-threaded, uninstrumented) to
// join the mount namespace and exec the program.
pid_t Spawn(const std::vector<std::string>& argv, int netFd, int mntFd, int* outputFd)
{
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // Joining a mount namespace moves the working directory to that namespace's root, so the child
    // changes back to this path afterwards; "/" is used when it cannot be read.
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr)
        std::strcpy(cwd, "/");
    // Built before the fork: the child may not allocate.
    const std::string nsenter = FindNsenter();
    const std::string mountArg = "--mount=/proc/self/fd/" + std::to_string(kMountFdForNsenter);
    const std::string wdArg = std::string("--wd=") + cwd;
    // Fallback command line such as: nsenter --mount=/proc/self/fd/3 --wd=<cwd> -- prog args. It
    // is built only when nsenter exists and a mount namespace is to be joined; empty means no
    // fallback.
    std::vector<char*> viaNsenter;
    if (!nsenter.empty() && mntFd >= 0) {
        for (const std::string* arg : {&nsenter, &mountArg, &wdArg})
            viaNsenter.push_back(const_cast<char*>(arg->c_str()));
        static const char kEndOfOptions[] = "--";
        viaNsenter.push_back(const_cast<char*>(kEndOfOptions));
        viaNsenter.insert(viaNsenter.end(), args.begin(), args.end());
    }
    int pipeFds[2] = {-1, -1};
    // O_CLOEXEC keeps both pipe ends out of the program; the dup2 copies on 1 and 2 do not carry
    // that flag, so only they survive exec.
    if (outputFd && ::pipe2(pipeFds, O_CLOEXEC) != 0)
        return -1;
    // Taken before fork so the child can tell whether the parent already died before
    // PR_SET_PDEATHSIG was armed.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        if (outputFd) {
            ::close(pipeFds[0]);
            ::close(pipeFds[1]);
        }
        return -1;
    }
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // A changed parent means the original one died before prctl and the death signal would
        // never come, so the child quits with 127.
        if (::getppid() != parent)
            ::_exit(127);
        if (netFd >= 0 && ::setns(netFd, CLONE_NEWNET) != 0)
            ::_exit(126);
        // mountJoined is also true when no mount namespace is to be joined. Any failure other than
        // EINVAL, or EINVAL without a fallback, ends the child with 126, the code used for every
        // namespace or directory failure.
        bool mountJoined = mntFd < 0 || ::setns(mntFd, CLONE_NEWNS) == 0;
        if (!mountJoined && (errno != EINVAL || viaNsenter.empty()))
            ::_exit(126);
        if (mountJoined && ::chdir(cwd) != 0)
            ::_exit(126);
        if (outputFd) {
            ::dup2(pipeFds[1], 1);
            ::dup2(pipeFds[1], 2);
        }
        // Standard input comes from /dev/null so the program never reads the test's own input.
        const int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull >= 0)
            ::dup2(devNull, 0);
        // A blocked mask and ignored dispositions survive exec, so the mask is cleared and SIGPIPE
        // and SIGTERM are reset, letting the SIGTERM from Stop take effect.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
        // When mntFd already is fd 3, dup2 onto itself would keep its close-on-exec flag, so the
        // flag is cleared with fcntl instead.
        if (!mountJoined) {
            // Output and input are in place; fd 3 may be anything, so it is
            // taken over only now.
            if (mntFd == kMountFdForNsenter ? ::fcntl(mntFd, F_SETFD, 0) != 0
                                            : ::dup2(mntFd, kMountFdForNsenter) < 0)
                ::_exit(126);
            ::execv(viaNsenter[0], viaNsenter.data());
            ::_exit(127);
        }
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    // The parent keeps only the read end; closing its write end lets the reader see end of file
    // once the child and its descendants have closed theirs.
    if (outputFd) {
        ::close(pipeFds[1]);
        *outputFd = pipeFds[0];
    }
    return pid;
}

int ExitCodeOf(int status)
{
    // Example: exit(3) gives 3, death by SIGKILL (9) gives 137; any other status gives -1.
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

int WaitFor(pid_t pid)
{
    int status = 0;
    // Retries on EINTR; any other waitpid failure yields -1.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return ExitCodeOf(status);
}

std::string JoinArgs(const std::vector<std::string>& argv)
{
    std::string text;
    for (const std::string& arg : argv)
        text += (text.empty() ? "" : " ") + arg;
    return text;
}

std::string UniqueStem()
{
    static std::atomic<unsigned> counter{0};
    // Interface names stay within the 15-character limit: "ks", up to six hex digits of the pid,
    // two of a counter, then a one-letter suffix. Example: pid 0x1a2b on the third call (counter
    // 2) gives ks1a2b02, hence ks1a2b02t and ks1a2b02d. The counter wraps after 256 segments.
    char stem[16];
    std::snprintf(stem, sizeof stem, "ks%x%02x", static_cast<unsigned>(::getpid()) & 0xffffffu,
                  counter.fetch_add(1) & 0xffu);
    return stem;
}

// Enter the private namespaces while the process is still single-threaded.
struct EnterAtLoad {
    // A namespace-scope object, so this runs during static initialisation, before main and before
    // any test thread.
    EnterAtLoad() { EnterPrivateNetwork(); }
} enterAtLoad;

}  // namespace

bool IsRoot()
{
    return ::geteuid() == 0;
}

bool EnterPrivateNetwork()
{
    PrivateState& state = State();
    // Only the first call does the work; later calls only return its result.
    if (state.tried)
        return state.entered;
    state.tried = true;
    if (!IsRoot()) {
        state.why = "the process does not run as root";
        return false;
    }
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) {
        state.why = ErrnoText("unshare of the network and mount namespaces failed");
        return false;
    }
    // Entered counts from here: a failed sysfs mount only records why, and the process stays in
    // the new namespaces.
    state.entered = true;
    if (!RemountSysfs())
        state.why = ErrnoText("sysfs could not be mounted in the private namespace");
    // Loopback starts down in a fresh network namespace; the result is not checked.
    SetInterfaceUp("lo");
    // IPv6 is turned off both for interfaces created later (default) and for those that exist
    // (all).
    WriteSmallFile("/proc/sys/net/ipv6/conf/default/disable_ipv6", "1");
    WriteSmallFile("/proc/sys/net/ipv6/conf/all/disable_ipv6", "1");
    return true;
}

bool InPrivateNetwork(std::string* why)
{
    const PrivateState& state = State();
    // why can be non-empty even when entered is true, after a sysfs mount failure.
    if (why)
        *why = state.why;
    return state.entered;
}

std::string RootRequiredMessage()
{
    std::string why;
    InPrivateNetwork(&why);
    return "these tests need root: they build private network namespaces joined by a veth pair"
           " (run as root, as CI does)" +
           (why.empty() ? std::string() : " [" + why + "]");
}

std::string DevsimPath()
{
    // A variable that is set but empty counts as unset.
    if (const char* build = std::getenv("KESTRUNE_BUILD_DIR"); build && *build)
        return std::string(build) + "/bin/kestrune-devsim";
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    // Two levels above the executable: /out/tests/foo gives /out/bin/kestrune-devsim.
    return (exe.parent_path().parent_path() / "bin" / "kestrune-devsim").string();
}

std::string IpPath()
{
    return FindIp();
}

bool InterfaceRunning(const std::string& name)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ifreq request{};
    std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
    // IFF_RUNNING rather than IFF_UP, so the link must also have carrier; a failed ioctl, such as
    // for an unknown name, counts as not running.
    const bool running =
        ::ioctl(fd, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_RUNNING) != 0;
    ::close(fd);
    return running;
}

int RunCommand(const std::vector<std::string>& argv)
{
    // No namespace is joined and no output is captured; the child writes to this process's own
    // stdout and stderr.
    const pid_t pid = Spawn(argv, -1, -1, nullptr);
    return pid < 0 ? -1 : WaitFor(pid);
}

// ---------------------------------------------------------------- ChildProcess

ChildProcess::ChildProcess(pid_t pid, int outputFd) : m_pid(pid), m_outputFd(outputFd)
{
    // The reader starts at once and is the only one reading m_outputFd; the destructor joins it.
    m_reader = std::thread([this] { ReadOutput(); });
}

ChildProcess::~ChildProcess()
{
    // Stopping first sets m_reaped through Reap, which lets the reader leave its loop even when
    // the pipe never reaches end of file.
    Stop(std::chrono::seconds(2));
    if (m_reader.joinable())
        m_reader.join();
    if (m_outputFd >= 0)
        ::close(m_outputFd);
}

void ChildProcess::ReadOutput()
{
    std::string partial;
    char buffer[65536];
    for (;;) {
        pollfd entry{m_outputFd, POLLIN, 0};
        // Polls in 100 ms steps so the reaped flag is checked even while a descendant keeps the
        // pipe open.
        const int ready = ::poll(&entry, 1, 100);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0) {
            // The pipe stays open while the process lives; once it is reaped
            // and nothing is left to read, stop.
            std::lock_guard lock(m_mutex);
            if (m_reaped)
                break;
            continue;
        }
        const ssize_t n = ::read(m_outputFd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        partial.append(buffer, static_cast<size_t>(n));
        std::vector<std::string> complete;
        size_t start = 0;
        // Splits off every complete line. Example: partial holding "ab", newline, "cd" yields the
        // line "ab" and keeps "cd" for the next read.
        for (size_t end; (end = partial.find('\n', start)) != std::string::npos; start = end + 1)
            complete.push_back(partial.substr(start, end - start));
        partial.erase(0, start);
        if (!complete.empty()) {
            // Lines are published under the lock in one batch, with one wake-up for all waiters.
            std::lock_guard lock(m_mutex);
            for (std::string& line : complete)
                m_lines.push_back(std::move(line));
            m_changed.notify_all();
        }
    }
    std::lock_guard lock(m_mutex);
    // A last line without a newline is kept too.
    if (!partial.empty())
        m_lines.push_back(partial);
    m_outputEnded = true;
    m_changed.notify_all();
}

std::string ChildProcess::WaitForLine(const std::string& prefix, std::chrono::milliseconds timeout,
                                      size_t from)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(m_mutex);
    // next only grows, so lines already checked are not scanned again after each wake-up.
    size_t next = from;
    for (;;) {
        for (; next < m_lines.size(); ++next) {
            if (m_lines[next].compare(0, prefix.size(), prefix) == 0)
                return m_lines[next];
        }
        if (m_outputEnded)
            return {};
        // A timed-out wait still scans lines that arrived meanwhile; it gives up only when the
        // deadline passed with nothing new. Spurious wake-ups just loop.
        if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout &&
            next >= m_lines.size())
            return {};
    }
}

std::vector<std::string> ChildProcess::Lines() const
{
    std::lock_guard lock(m_mutex);
    return m_lines;
}

void ChildProcess::ForgetLines()
{
    std::lock_guard lock(m_mutex);
    // Swapping with an empty vector releases the storage as well as the elements.
    std::vector<std::string>().swap(m_lines);
}

bool ChildProcess::Reap(bool block)
{
    // The lock is held across waitpid, so a blocking reap also holds back the reader and
    // WaitForLine until the process ends.
    std::lock_guard lock(m_mutex);
    if (m_reaped)
        return true;
    int status = 0;
    pid_t result;
    do {
        result = ::waitpid(m_pid, &status, block ? 0 : WNOHANG);
    } while (result < 0 && errno == EINTR);
    // 0 only comes with WNOHANG: the process still runs.
    if (result == 0)
        return false;
    m_reaped = true;
    // A waitpid error such as ECHILD still marks the process reaped, with exit code -1, so later
    // calls never wait again.
    m_exitCode = result == m_pid ? ExitCodeOf(status) : -1;
    m_changed.notify_all();
    return true;
}

bool ChildProcess::Running()
{
    return !Reap(false);
}

int ChildProcess::Wait(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Polls every 2 ms without blocking, so the lock is never held across the wait.
    while (!Reap(false)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return m_exitCode;
}

int ChildProcess::Stop(std::chrono::milliseconds grace)
{
    // Already reaped: the stored code is returned and no signal is sent.
    if (Reap(false))
        return m_exitCode;
    ::kill(m_pid, SIGTERM);
    Wait(grace);
    if (!Running())
        return m_exitCode;
    ::kill(m_pid, SIGKILL);
    // After SIGKILL the reap blocks until the process is gone.
    Reap(true);
    return m_exitCode;
}

// -------------------------------------------------------------- VirtualSegment

VirtualSegment::VirtualSegment()
{
    // Root alone is not enough: entering the private namespaces at load must also have succeeded.
    if (!IsRoot() || !InPrivateNetwork())
        throw std::runtime_error(RootRequiredMessage());
    const std::string ip = FindIp();
    if (ip.empty())
        throw std::runtime_error("the `ip` program (iproute2) is needed for the virtual segment");

    // The holder: a child that sits in a namespace of its own until we kill
    // it, or until our thread ends, whatever happens to us.
    int ready[2];
    // The holder writes one byte once it has its namespaces; until the parent reads it,
    // /proc/<pid>/ns could still name this process's namespaces.
    if (::pipe2(ready, O_CLOEXEC) != 0)
        throw std::runtime_error(ErrnoText("pipe"));
    const pid_t parent = ::getpid();
    m_holder = ::fork();
    if (m_holder < 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        throw std::runtime_error(ErrnoText("fork"));
    }
    if (m_holder == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(1);
        // The holder never execs, so it closes every descriptor but its write end.
        CloseFromExcept(ready[1]);
        if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0)
            ::_exit(1);
        // The same private sysfs as RemountSysfs, with failures ignored.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) {
            ::umount2("/sys", MNT_DETACH);
            ::mount("sysfs", "/sys", "sysfs", 0, nullptr);
        }
        WriteSmallFile("/proc/sys/net/ipv6/conf/default/disable_ipv6", "1");
        WriteSmallFile("/proc/sys/net/ipv6/conf/all/disable_ipv6", "1");
        [[maybe_unused]] const ssize_t n = ::write(ready[1], "k", 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    ssize_t got;
    do {
        // Yields 1 when the holder is ready, 0 when it exited first and so closed the write end.
        got = ::read(ready[0], &byte, 1);
    } while (got < 0 && errno == EINTR);
    ::close(ready[0]);

    // Cleanup for any later failure: closes opened namespace descriptors, deletes the veth pair
    // once m_toolIf is set, kills and reaps the holder, then throws, so it never returns.
    auto fail = [this](const std::string& message) {
        if (m_netFd >= 0)
            ::close(m_netFd);
        if (m_mntFd >= 0)
            ::close(m_mntFd);
        if (!m_toolIf.empty())
            RunCommand({FindIp(), "link", "del", m_toolIf});
        ::kill(m_holder, SIGKILL);
        WaitFor(m_holder);
        throw std::runtime_error(message);
    };
    if (got != 1)
        fail("the device namespace could not be created");
    const std::string nsDir = "/proc/" + std::to_string(m_holder) + "/ns/";
    // These descriptors keep the holder's namespaces reachable for Spawn and RunInDeviceNetwork.
    m_netFd = ::open((nsDir + "net").c_str(), O_RDONLY | O_CLOEXEC);
    m_mntFd = ::open((nsDir + "mnt").c_str(), O_RDONLY | O_CLOEXEC);
    if (m_netFd < 0 || m_mntFd < 0)
        fail(ErrnoText("opening the device namespace"));

    const std::string stem = UniqueStem();
    const std::string toolIf = stem + "t";
    m_deviceIf = stem + "d";
    // 9216 bytes of MTU so that oversized junk frames of up to 9000 bytes pass.
    if (RunCommand({ip, "link", "add", toolIf, "mtu", "9216", "type", "veth", "peer", "name",
                    m_deviceIf, "mtu", "9216"}) != 0)
        fail("ip link add " + toolIf + " failed");
    // Set only once the pair exists, so fail deletes it only from here on.
    m_toolIf = toolIf;
    WriteSmallFile(("/proc/sys/net/ipv6/conf/" + m_toolIf + "/disable_ipv6").c_str(), "1");
    // After the move the device end is visible only inside the holder's namespace, so it is
    // brought up from there.
    if (RunCommand({ip, "link", "set", m_deviceIf, "netns", std::to_string(m_holder)}) != 0)
        fail("moving " + m_deviceIf + " into the device namespace failed");
    if (RunCommand({ip, "link", "set", m_toolIf, "up"}) != 0)
        fail("ip link set " + m_toolIf + " up failed");
    if (RunOnDeviceSide({ip, "link", "set", m_deviceIf, "up"}) != 0)
        fail("ip link set " + m_deviceIf + " up failed");

    // Frames sent before the kernel reports the link running may be dropped.
    bool deviceRunning = false;
    // Checks both ends every 5 ms for up to 5 s; the device end is checked from a thread in its
    // namespace.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        RunInDeviceNetwork([&] { deviceRunning = InterfaceRunning(m_deviceIf); });
        if (deviceRunning && InterfaceRunning(m_toolIf))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!deviceRunning || !InterfaceRunning(m_toolIf))
        fail("the veth pair " + m_toolIf + "/" + m_deviceIf + " did not come up");
    bool deviceMacOk = false;
    // The device end's MAC can only be read from inside its namespace.
    RunInDeviceNetwork([&] { deviceMacOk = InterfaceMac(m_deviceIf, m_deviceMac); });
    if (!InterfaceMac(m_toolIf, m_toolMac) || !deviceMacOk)
        fail("reading the MAC addresses of the veth pair failed");
}

VirtualSegment::~VirtualSegment()
{
    // Deleting the tool end takes its peer with it at once; the holder's
    // namespace then goes when the holder does.
    if (!m_toolIf.empty() && ::if_nametoindex(m_toolIf.c_str()) != 0)
        RunCommand({FindIp(), "link", "del", m_toolIf});
    ::close(m_netFd);
    ::close(m_mntFd);
    ::kill(m_holder, SIGKILL);
    // Reaping after SIGKILL leaves no zombie holder behind.
    WaitFor(m_holder);
}

bool VirtualSegment::SetToolLinkUp(bool up) const
{
    // Acts on the tool end in this namespace; the device end's flag is left as it is.
    return RunCommand({FindIp(), "link", "set", m_toolIf, up ? "up" : "down"}) == 0;
}

std::unique_ptr<ChildProcess> VirtualSegment::StartOnDeviceSide(
    const std::vector<std::string>& argv) const
{
    int outputFd = -1;
    // Joins both device namespaces and sends stdout and stderr into one pipe that ChildProcess
    // reads.
    const pid_t pid = Spawn(argv, m_netFd, m_mntFd, &outputFd);
    if (pid < 0)
        throw std::runtime_error(ErrnoText("starting " + JoinArgs(argv)));
    return std::make_unique<ChildProcess>(pid, outputFd);
}

int VirtualSegment::RunOnDeviceSide(const std::vector<std::string>& argv) const
{
    const pid_t pid = Spawn(argv, m_netFd, m_mntFd, nullptr);
    return pid < 0 ? -1 : WaitFor(pid);
}

std::unique_ptr<ChildProcess> VirtualSegment::StartDevsim(
    const std::vector<std::string>& args) const
{
    // The device end's name comes first, then the caller's args.
    std::vector<std::string> argv{DevsimPath(), "--interface", m_deviceIf};
    argv.insert(argv.end(), args.begin(), args.end());
    return StartOnDeviceSide(argv);
}

std::unique_ptr<ChildProcess> VirtualSegment::StartDevsimReady(
    const std::vector<std::string>& args, std::chrono::milliseconds timeout) const
{
    std::unique_ptr<ChildProcess> devsim = StartDevsim(args);
    // An empty result covers both a timeout and an exit without READY.
    if (devsim->WaitForLine("READY", timeout).empty()) {
        devsim->Stop(std::chrono::seconds(1));
        std::string output;
        for (const std::string& line : devsim->Lines())
            output += "\n  " + line;
        throw std::runtime_error("kestrune-devsim (" + DevsimPath() + ") did not get ready:" +
                                 (output.empty() ? std::string(" no output") : output));
    }
    return devsim;
}

void VirtualSegment::RunInDeviceNetwork(const std::function<void()>& fn) const
{
    // Network namespaces are per thread: a thread that joins the device
    // namespace leaves the rest of the process where it is.
    std::exception_ptr failure;
    // The worker moves only itself into the device namespace; an exception from setns or fn is
    // caught here and rethrown on the calling thread.
    std::thread worker([&] {
        try {
            if (::setns(m_netFd, CLONE_NEWNET) != 0)
                throw std::runtime_error(ErrnoText("joining the device namespace"));
            fn();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    // Joining before the rethrow keeps failure and fn's captured references alive for the worker's
    // whole life.
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace kestrune::netns
