// SPDX-License-Identifier: Apache-2.0
// kestrune-capture, the helper that alone holds the raw-socket right: what it
// refuses (each with its documented exit code, one line of error and no
// socket handed over; a down interface is refused by a direct opening too),
// the socket it hands over (only EtherType 0x6262, close-on-exec), and a scan
// of the transport manager through it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <dirent.h>
#include <array>

#include "CaptureRights.h"
#include "LinkTestSupport.h"
#include "PacketCapture.h"

// Passed to posix_spawn so the helper inherits this process's environment.
extern char** environ;

using namespace kestrune;
using namespace kestrune::linktest;
using namespace std::chrono_literals;

namespace {

const auto* const environment = ::testing::AddGlobalTestEnvironment(new ProgramFolderEnvironment);

std::string HelperPath()
{
    // The helper is expected in the same directory as the device simulator binary.
    return (std::filesystem::path(netns::DevsimPath()).parent_path() / "kestrune-capture").string();
}

// The directory iterator holds a descriptor of its own while it runs, and so does every call. That
// is why only differences between two counts are meaningful.
int OpenDescriptors()
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

struct HelperRun {
    // -1 means the pipe or the spawn failed, so the helper never ran. Otherwise this holds the
    // exit status, or 128 plus the signal number.
    int code = -1;
    std::string error;  // what it wrote to standard error
    int passed = -1;    // the descriptor it handed over, or -1
};

// Runs the helper with args and stdinFd (-1: /dev/null, -2: none at all) as
// its standard input; reads what came back over ours (when given) once it has
// ended.
HelperRun RunHelper(const std::vector<std::string>& args, int stdinFd, int ours)
{
    HelperRun run;
    int errorPipe[2];
    // The pipe is close-on-exec, so the child gets only the copy that is dup2'd onto descriptor 2,
    // which loses that flag. No stray end of the pipe leaks into the helper.
    if (pipe2(errorPipe, O_CLOEXEC) != 0)
        return run;
    const int nullFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Closing descriptor 0 in the child means the helper starts with no standard input at all, not
    // even /dev/null.
    if (stdinFd == -2)
        posix_spawn_file_actions_addclose(&actions, 0);
    else
        posix_spawn_file_actions_adddup2(&actions, stdinFd >= 0 ? stdinFd : nullFd, 0);
    posix_spawn_file_actions_adddup2(&actions, errorPipe[1], 2);
    const std::string helper = HelperPath();
    std::vector<char*> argv{const_cast<char*>(helper.c_str())};
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn reports failure through its return value. On failure run.code stays -1.
    const int spawned = posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end, or the read loop below would never see end-of-file and
    // would block forever.
    close(errorPipe[1]);
    close(nullFd);
    if (spawned != 0) {
        close(errorPipe[0]);
        return run;
    }
    char buffer[512];
    // The pipe is drained before waitpid, so a helper writing a lot cannot stall on a full pipe
    // while we wait for it to exit.
    for (ssize_t got; (got = read(errorPipe[0], buffer, sizeof buffer)) > 0;)
        run.error.append(buffer, static_cast<size_t>(got));
    close(errorPipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // This follows the shell convention. For example, SIGKILL (9) becomes 137, which lies outside
    // the small exit codes the tests expect.
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // The helper has already exited, so any descriptor it sent is already queued. MSG_DONTWAIT
    // returns at once when nothing was sent, leaving passed at -1. A result counts only as one
    // byte of data carrying an SCM_RIGHTS message.
    if (ours >= 0) {
        char tag = 0;
        iovec data{&tag, 1};
        // The buffer is sized and aligned for a control message carrying exactly one int
        // descriptor.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        if (recvmsg(ours, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC) == 1)
            if (cmsghdr* header = CMSG_FIRSTHDR(&message);
                header && header->cmsg_type == SCM_RIGHTS)
                std::memcpy(&run.passed, CMSG_DATA(header), sizeof run.passed);
    }
    return run;
}

// A raw Ethernet frame of the given EtherType from the device end to the tool end.
std::vector<uint8_t> FrameOfType(const netns::VirtualSegment& segment, uint16_t type, uint8_t mark)
{
    // 60 bytes is the minimum Ethernet frame without its checksum. The destination is the tool
    // MAC, the source is the device-end MAC, and bytes 12 and 13 hold the EtherType in big-endian
    // order. For example, 0x6262 becomes 0x62 0x62. Every later byte keeps the mark, which is how
    // a receiver tells the frames apart.
    std::vector<uint8_t> frame(60, mark);
    std::copy(segment.ToolMac().begin(), segment.ToolMac().end(), frame.begin());
    std::copy(segment.DeviceEndMac().begin(), segment.DeviceEndMac().end(), frame.begin() + 6);
    frame[12] = static_cast<uint8_t>(type >> 8);
    frame[13] = static_cast<uint8_t>(type);
    return frame;
}

class CaptureHelperTest : public LinkSegmentTest {
protected:
    // Resetting the helper here also runs when an assertion has ended the test early, so no test
    // inherits another's helper setting.
    void TearDown() override
    {
        SetCaptureHelperForTesting({}, false);
        LinkSegmentTest::TearDown();
    }
};

TEST_F(CaptureHelperTest, RefusesWhatItCannotServeWithItsExitCode)
{
    const std::string tool = segment->ToolInterface();
    struct Case {
        const char* what;
        std::vector<std::string> args;
        // Socket passes pair[1] as standard input. NoSocket passes /dev/null or a pipe. NoInput
        // closes descriptor 0. ClosedSocket passes a socket whose peer is already closed.
        enum { Socket, NoSocket, NoInput, ClosedSocket } input;
        int code;
    };
    // Going by the case names, 1 is a wrong argument count, 2 a malformed name, 3 an unknown
    // interface, 5 a standard input that is not a usable socket, and 7 a peer that is gone. A down
    // interface, tested below, gives 4.
    const Case cases[] = {
        {"no argument", {}, Case::Socket, 1},
        {"an extra argument", {tool, "--buffer"}, Case::Socket, 1},
        {"an empty name", {""}, Case::Socket, 2},
        {"200 characters", {std::string(200, 'e')}, Case::Socket, 2},
        {"a path", {"../x"}, Case::Socket, 2},
        {"a newline", {tool + "\nx"}, Case::Socket, 2},
        {"a space", {"e th0"}, Case::Socket, 2},
        {"no such interface", {"ktnone0"}, Case::Socket, 3},
        {"no socket inherited", {tool}, Case::NoSocket, 5},
        {"no standard input at all", {tool}, Case::NoInput, 5},
        {"a pipe, not a socket", {tool}, Case::NoSocket, 5},
        {"a closed socket", {tool}, Case::ClosedSocket, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = OpenDescriptors();
        int pair[2] = {-1, -1};
        ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair));
        int input = pair[1];
        int pipeEnds[2] = {-1, -1};
        // The pipe case and the /dev/null case share NoSocket, and only the description tells them
        // apart.
        if (c.input == Case::NoSocket && std::string(c.what).find("pipe") != std::string::npos) {
            ASSERT_EQ(0, pipe2(pipeEnds, O_CLOEXEC));
            input = pipeEnds[0];
        } else if (c.input == Case::NoSocket) {
            input = -1;
        } else if (c.input == Case::NoInput) {
            input = -2;
        }
        // Setting pair[0] to -1 also makes RunHelper skip its receive and makes the cleanup loop
        // skip the end that is already closed.
        if (c.input == Case::ClosedSocket) {
            close(pair[0]);
            pair[0] = -1;
        }
        const HelperRun run = RunHelper(c.args, input, pair[0]);
        EXPECT_EQ(run.code, c.code) << run.error;
        EXPECT_EQ(run.passed, -1);
        // rfind with start position 0 tests only whether the text starts with the prefix.
        EXPECT_EQ(run.error.rfind("kestrune-capture: ", 0), 0u) << run.error;
        EXPECT_EQ(std::count(run.error.begin(), run.error.end(), '\n'), 1) << run.error;
        for (int fd : {pair[0], pair[1], pipeEnds[0], pipeEnds[1]})
            if (fd >= 0)
                close(fd);
        // An unchanged count shows that neither the run nor the socket pair left a descriptor open
        // in this process.
        EXPECT_EQ(OpenDescriptors(), before);
    }

    // A down interface: refused before any socket is opened on it.
    std::string error;
    ASSERT_TRUE(segment->SetToolLinkUp(false));
    int pair[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair));
    const HelperRun down = RunHelper({tool}, pair[1], pair[0]);
    EXPECT_EQ(down.code, 4) << down.error;
    EXPECT_EQ(down.passed, -1);
    const std::string downText = "interface " + tool + " is down";
    EXPECT_NE(down.error.find(downText), std::string::npos) << down.error;
    close(pair[0]);
    close(pair[1]);
    // The link's opener refuses it alike whether it starts the helper or
    // opens directly (this test holds the right), in the same words, and
    // leaves no socket open either way.
    for (const bool viaHelper : {true, false}) {
        SCOPED_TRACE(viaHelper ? "through the helper" : "directly");
        // With an empty path and false, the opener opens the socket itself, which works only
        // because this process holds the right.
        SetCaptureHelperForTesting(viaHelper ? HelperPath() : std::string(), viaHelper);
        const int before = OpenDescriptors();
        error.clear();
        EXPECT_EQ(OpenCaptureSocket(tool, 0, &error), -1);
        EXPECT_NE(error.find(downText), std::string::npos) << error;
        EXPECT_EQ(PacketCapture::Open(tool, 4 << 20), nullptr);
        EXPECT_EQ(OpenDescriptors(), before);
    }
    // With the link up again the direct opening succeeds, so the earlier refusal came from the
    // down state alone.
    ASSERT_TRUE(segment->SetToolLinkUp(true));
    SetCaptureHelperForTesting({}, false);
    const int direct = OpenCaptureSocket(tool, 0, &error);
    EXPECT_GE(direct, 0) << error;
    if (direct >= 0)
        close(direct);

    // Through the link's opener, the reason comes back as text.
    SetCaptureHelperForTesting(HelperPath(), true);
    // The helper's exit reason comes back to the caller as text in error.
    EXPECT_EQ(OpenCaptureSocket("ktnone0", 0, &error), -1);
    EXPECT_NE(error.find("no such interface"), std::string::npos) << error;
    // A nonexistent helper makes the spawn fail, and the system's "No such file or directory" text
    // reaches error.
    SetCaptureHelperForTesting(HelperPath() + ".missing", true);
    EXPECT_EQ(OpenCaptureSocket(tool, 0, &error), -1);
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

TEST_F(CaptureHelperTest, HandsOverASocketThatHearsOnlyTheProtocol)
{
    int pair[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair));
    // Both pair ends can be closed right away, because the descriptor that was handed over is
    // independent of them.
    const HelperRun run = RunHelper({segment->ToolInterface()}, pair[1], pair[0]);
    close(pair[0]);
    close(pair[1]);
    ASSERT_EQ(run.code, 0) << run.error;
    EXPECT_EQ(run.error, "");
    ASSERT_GE(run.passed, 0);
    EXPECT_TRUE(fcntl(run.passed, F_GETFD) & FD_CLOEXEC);
    int domain = 0;
    socklen_t length = sizeof domain;
    // SO_DOMAIN confirms that the descriptor is a packet socket and not some other kind.
    ASSERT_EQ(0, getsockopt(run.passed, SOL_SOCKET, SO_DOMAIN, &domain, &length));
    EXPECT_EQ(domain, AF_PACKET);

    // Foreign EtherTypes go between the protocol's frames; the wire keeps
    // their order, so by the second protocol frame every other was filtered.
    segment->RunInDeviceNetwork([&] {
        // Protocol 0 is enough because this socket only sends. With SOCK_RAW the frame carries its
        // own link header, so the destination inside the frame is what counts.
        const int raw = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
        ASSERT_GE(raw, 0);
        sockaddr_ll to{};
        to.sll_family = AF_PACKET;
        to.sll_ifindex = static_cast<int>(if_nametoindex(segment->DeviceInterface().c_str()));
        to.sll_halen = 6;
        // 0x6263 is one off from the protocol's type and must still be filtered. Only marks 3 and
        // 6 should arrive.
        const std::pair<uint16_t, uint8_t> sends[] = {{0x0800, 1}, {0x6263, 2}, {0x6262, 3},
                                                      {0x86dd, 4}, {0x0806, 5}, {0x6262, 6}};
        for (const auto& [type, mark] : sends) {
            const std::vector<uint8_t> frame = FrameOfType(*segment, type, mark);
            EXPECT_EQ(sendto(raw, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&to),
                             sizeof to),
                      static_cast<ssize_t>(frame.size()));
        }
        close(raw);
    });
    std::vector<std::pair<uint16_t, uint8_t>> heard;
    // Each wait allows 3 seconds, and a timeout fails the assertion, ending the test instead of
    // looping forever.
    while (heard.size() < 2) {
        pollfd ready{run.passed, POLLIN, 0};
        ASSERT_EQ(poll(&ready, 1, 3000), 1) << "heard " << heard.size() << " frames";
        std::array<uint8_t, 1600> bytes{};
        ASSERT_GE(recv(run.passed, bytes.data(), bytes.size(), 0), 60);
        // The EtherType is read from bytes 12 and 13 and the mark from byte 20, which lies past
        // the header and so holds the mark.
        heard.emplace_back(static_cast<uint16_t>(bytes[12] << 8 | bytes[13]), bytes[20]);
    }
    EXPECT_EQ(heard, (std::vector<std::pair<uint16_t, uint8_t>>{{0x6262, 3}, {0x6262, 6}}));
    close(run.passed);
}

TEST_F(CaptureHelperTest, ScanRunsOnSocketsTheHelperHandedOver)
{
    // This runs a whole scan with the manager opening its sockets through the helper. It passes
    // only if all 20 simulated devices are found within 5 seconds.
    SetCaptureHelperForTesting(HelperPath(), true);
    auto sim = segment->StartDevsimReady({"--devices", "20"});
    ASSERT_TRUE(manage->Init());
    ASSERT_TRUE(manage->Receiving());
    ASSERT_TRUE(manage->BroadcastDiscover());
    EXPECT_TRUE(WaitUntil([&] { return manage->DeviceCount() == 20; }, 5s))
        << manage->DeviceCount();
}

}  // namespace
