// SPDX-License-Identifier: Apache-2.0
// Packet sockets and the programs we start (the spreadsheet program may
// outlive us): mid-delivery, every packet socket the process holds (the
// receive capture, the broadcast's, the delivery port), opened by the process
// or handed over by the capture helper, is close-on-exec, and a program
// started then holds none of them. The broadcast's socket lives
// only for its one send, so the check runs inside that send: this program is
// linked with send wrapped (--wrap=send in its CMake entry).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <sstream>

#include "CaptureRights.h"
#include "LinkTestSupport.h"

extern "C" ssize_t __real_send(int fd, const void* bytes, size_t length, int flags);
extern char** environ;

using namespace kestrune;
using namespace kestrune::linktest;
using namespace std::chrono_literals;

namespace {

const auto* const environment = ::testing::AddGlobalTestEnvironment(new ProgramFolderEnvironment);

// Set before arming; run once, inside the send of a discovery broadcast.
std::function<void()> g_onBroadcast;
std::atomic<bool> g_armed{false};

bool IsDiscoveryBroadcast(const void* bytes, size_t length)
{
    const auto* frame = static_cast<const uint8_t*>(bytes);
    return length >= 14 && std::all_of(frame, frame + 6, [](uint8_t b) { return b == 0xFF; }) &&
           frame[12] == 0x62 && frame[13] == 0x62;
}

}  // namespace

extern "C" ssize_t __wrap_send(int fd, const void* bytes, size_t length, int flags)
{
    if (IsDiscoveryBroadcast(bytes, length) && g_armed.exchange(false))
        g_onBroadcast();
    return __real_send(fd, bytes, length, flags);
}

namespace {

struct HeldSocket {
    int fd;
    std::string target;  // "socket:[inode]"
    bool closeOnExec;
};

// The packet sockets among this process's descriptors, told by their domain.
std::vector<HeldSocket> PacketSockets()
{
    std::vector<HeldSocket> held;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        int domain = 0;
        socklen_t size = sizeof domain;
        if (getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &size) != 0 || domain != AF_PACKET)
            continue;
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        held.push_back({fd, target, (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0});
    }
    return held;
}

// Starts a program as the window starts the spreadsheet program (posix_spawn,
// a session of its own, our environment), here one that lists the
// descriptors it holds into a file, and waits for it.
bool ListDescriptorsOfAStartedProgram(const std::string& out)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    char program[] = "/bin/ls";
    char longForm[] = "-l";
    char folder[] = "/proc/self/fd/";
    char* argv[] = {program, longForm, folder, nullptr};
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, program, &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    int status = 0;
    return failed == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// Sockets opened by the process itself, and sockets the capture helper
// opened and handed over (as for a user without the right).
class ExecSocketsTest : public LinkSegmentTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        if (GetParam())
            SetCaptureHelperForTesting(
                std::string(std::getenv("KESTRUNE_BUILD_DIR")) + "/bin/kestrune-capture", true);
        LinkSegmentTest::SetUp();
    }
    void TearDown() override
    {
        LinkSegmentTest::TearDown();
        SetCaptureHelperForTesting({}, false);
    }
};

INSTANTIATE_TEST_SUITE_P(Opened, ExecSocketsTest, ::testing::Values(false, true),
                         [](const auto& param) {
                             return param.param ? "ByTheHelper" : "Directly";
                         });

}  // namespace

TEST_P(ExecSocketsTest, EveryPacketSocketIsCloseOnExecAndNoneReachesAStartedProgram)
{
    const std::string device = "02:6B:73:81:00:01";
    auto sim = segment->StartDevsimReady(
        {"--devices", "1", "--base-mac", device, "--ack-delay", "300", "--log-blocks"});
    ASSERT_TRUE(manage->Init());
    ASSERT_TRUE(manage->Receiving());
    manage->ClearDeviceTable();
    ASSERT_TRUE(sql->DeleteAllDevices());
    ASSERT_TRUE(manage->BroadcastDiscover());
    ASSERT_TRUE(WaitUntil([&] { return manage->DeviceCount() == 1; }, 5s));

    // Twenty blocks, each acknowledged after 300 ms: the delivery holds its
    // port for seconds while the checks below take a moment.
    const std::string folder = MakeFolder("exec-sockets");
    WriteWholeFile(folder + "/c.xml", PatternBytes(20 * 1024, 3));
    ASSERT_TRUE(StartJob(device, TransmitConfig, folder + "/c.xml"));
    ASSERT_TRUE(WaitUntil([&] { return !LinesFor(*sim, "BLOCK ", device).empty(); }, 5s));

    // Between broadcasts: the receive capture and the delivery port.
    const std::vector<HeldSocket> between = PacketSockets();
    EXPECT_EQ(2u, between.size());

    // During the next scan's broadcast, its socket too; a program started
    // then lists its descriptors.
    std::vector<HeldSocket> during;
    int jobsDuring = -1;
    bool listed = false;
    const std::string listing = folder + "/descriptors.txt";
    g_onBroadcast = [&] {
        during = PacketSockets();
        jobsDuring = RunningTransmitJobs();
        listed = ListDescriptorsOfAStartedProgram(listing);
    };
    g_armed = true;
    ASSERT_TRUE(manage->BroadcastDiscover());
    EXPECT_FALSE(g_armed.load()) << "the broadcast did not go through send";
    EXPECT_EQ(1, jobsDuring) << "the delivery had ended: its port was not seen";
    EXPECT_EQ(3u, during.size());
    for (const HeldSocket& socket : during)
        EXPECT_TRUE(socket.closeOnExec) << "descriptor " << socket.fd << " " << socket.target;

    // The started program listed its own descriptors (its standard output at
    // least) and none of our packet sockets.
    ASSERT_TRUE(listed);
    const std::string listedText = ReadWholeFile(listing);
    EXPECT_NE(std::string::npos, listedText.find(" 1 -> " + listing)) << listedText;
    for (const HeldSocket& socket : during)
        EXPECT_EQ(std::string::npos, listedText.find(socket.target))
            << socket.target << " reached the program:\n"
            << listedText;
    ASSERT_TRUE(WaitTransmitJobsIdle(20s));
}
