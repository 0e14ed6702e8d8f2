// SPDX-License-Identifier: Apache-2.0
#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "SegmentTest.h"

using namespace kestrune;
using namespace kestrune::netns;
using namespace std::chrono_literals;

namespace {

// A raw socket on one interface of the calling thread's namespace, for
// EtherType 0x6262 only.
int OpenPacketSocket(const std::string& interface)
{
    // Passing the EtherType to socket() means the socket only ever takes frames of that type.
    // SOCK_CLOEXEC keeps the descriptor out of programs started later.
    const int fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(0x6262));
    if (fd < 0)
        return -1;
    // if_nametoindex resolves the name in the calling thread's namespace and gives 0 for a name it
    // does not know there. That is why the device end's socket has to be opened inside
    // RunInDeviceNetwork.
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(0x6262);
    address.sll_ifindex = static_cast<int>(::if_nametoindex(interface.c_str()));
    if (address.sll_ifindex == 0 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Builds a broadcast frame. Bytes 0 to 5 are 0xff, bytes 6 to 11 are the source MAC, and bytes 12
// and 13 are EtherType 0x6262, high byte first. Every byte after that is the fill value. For
// example, size 1286 gives a 14-byte header followed by 1272 fill bytes.
std::vector<uint8_t> MakeFrame(size_t size, const MacAddress& src, uint8_t fill)
{
    std::vector<uint8_t> frame(size, fill);
    std::memset(frame.data(), 0xff, 6);
    std::memcpy(frame.data() + 6, src.data(), 6);
    frame[12] = 0x62;
    frame[13] = 0x62;
    return frame;
}

// On a timeout or a poll error this returns an empty vector instead of blocking, so a comparison
// against the frame that was sent fails. The 65536-byte buffer holds the 9000-byte frame, and a
// failed recv also yields an empty vector.
std::vector<uint8_t> Receive(int fd, std::chrono::milliseconds timeout)
{
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(timeout.count())) <= 0)
        return {};
    std::vector<uint8_t> buffer(65536);
    const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    buffer.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return buffer;
}

// The answer is only about the calling thread's namespace, not the whole host.
bool InterfaceExists(const std::string& name)
{
    return ::if_nametoindex(name.c_str()) != 0;
}

}  // namespace

TEST_F(SegmentTest, FramesCrossInBothDirections)
{
    ASSERT_NE(segment->ToolInterface(), segment->DeviceInterface());
    // Bit 0 of the first octet is the group bit. A value of 0 means the address can be a frame's
    // unicast source.
    EXPECT_EQ(segment->ToolMac()[0] & 1, 0) << "a unicast address";
    EXPECT_NE(segment->ToolMac(), segment->DeviceEndMac());

    const int toolFd = OpenPacketSocket(segment->ToolInterface());
    ASSERT_GE(toolFd, 0);
    int deviceFd = -1;
    // The socket stays tied to the namespace it was created in, so this thread can still use it
    // after the lambda returns.
    segment->RunInDeviceNetwork([&] { deviceFd = OpenPacketSocket(segment->DeviceInterface()); });
    ASSERT_GE(deviceFd, 0);
    // The device end is not in the tool's namespace, and the other way round.
    EXPECT_FALSE(InterfaceExists(segment->DeviceInterface()));
    // Starts as true, so the expectation below also fails if the lambda never ran.
    bool toolSeenFromDevice = true;
    segment->RunInDeviceNetwork(
        [&] { toolSeenFromDevice = InterfaceExists(segment->ToolInterface()); });
    EXPECT_FALSE(toolSeenFromDevice);

    // A protocol frame one way, a jumbo junk frame the other.
    const std::vector<uint8_t> out = MakeFrame(1286, segment->ToolMac(), 0x5a);
    // With no address given, a packet socket sends on the interface it was bound to.
    ASSERT_EQ(::send(toolFd, out.data(), out.size(), 0), static_cast<ssize_t>(out.size()));
    EXPECT_EQ(Receive(deviceFd, 2s), out);

    // The 9000-byte frame only goes out if the interface MTU allows it. Otherwise send fails and
    // the ASSERT stops the test.
    const std::vector<uint8_t> back = MakeFrame(9000, segment->DeviceEndMac(), 0xa5);
    ASSERT_EQ(::send(deviceFd, back.data(), back.size(), 0), static_cast<ssize_t>(back.size()));
    EXPECT_EQ(Receive(toolFd, 2s), back);
    ::close(toolFd);
    ::close(deviceFd);
}

TEST_F(SegmentTest, DeviceSideProgramsRunInTheDeviceNamespace)
{
    // `ip -o link` on the device side lists the device end and not the tool end.
    auto list = segment->StartOnDeviceSide({"/bin/sh", "-c", "ip -o link; echo DONE"});
    // Waiting for DONE means all of ip's output has been read before Lines() is joined below.
    ASSERT_FALSE(list->WaitForLine("DONE", 5s).empty());
    EXPECT_EQ(list->Wait(5s), 0);
    std::string all;
    for (const std::string& line : list->Lines())
        all += line + "\n";
    EXPECT_NE(all.find(segment->DeviceInterface()), std::string::npos) << all;
    // If the tool end's name is missing from the output, ip running in the device namespace could
    // not see it.
    EXPECT_EQ(all.find(segment->ToolInterface()), std::string::npos) << all;

    // A program that keeps running is ended by SIGTERM through its PID.
    auto sleeper = segment->StartOnDeviceSide({"/bin/sh", "-c", "echo UP; exec sleep 60"});
    // After "exec", sleep replaces the shell, so the SIGTERM sent by Stop reaches sleep directly.
    ASSERT_EQ(sleeper->WaitForLine("UP", 5s), "UP");
    EXPECT_TRUE(sleeper->Running());
    // Death by a signal is reported as 128 plus the signal number. For SIGTERM, which is 15, that
    // gives 143.
    EXPECT_EQ(sleeper->Stop(), 128 + SIGTERM);
    EXPECT_FALSE(sleeper->Running());
    // Once stopped, no more output arrives, so a short wait returns an empty string.
    EXPECT_EQ(sleeper->WaitForLine("never", 100ms), "");
}

TEST(Segment, NothingIsLeftAfterDestruction)
{
    std::string toolIf;
    pid_t holder = -1;
    {
        // The inner scope ends the segment's lifetime before the checks below run.
        KESTRUNE_MAKE_SEGMENT(segment);
        toolIf = segment->ToolInterface();
        holder = segment->DeviceNamespaceHolder();
        ASSERT_TRUE(InterfaceExists(toolIf));
    }
    EXPECT_FALSE(InterfaceExists(toolIf));
    // kill with signal 0 only checks whether the process can be signalled. It returns -1 once no
    // process with that PID is left.
    EXPECT_EQ(::kill(holder, 0), -1) << "the holder of the device namespace still runs";
}

TEST(Segment, NothingIsLeftWhenTheOwnerIsKilled)
{
    // Orphans come to us, so we can see the holder die.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    // The child reports through this pipe as one line: "holder-PID tool-interface" followed by a
    // newline.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t owner = ::fork();
    ASSERT_GE(owner, 0);
    // The child builds a segment, reports it, then pauses until it is killed. If the build throws,
    // _exit(1) ends the child without running the test framework's teardown in it.
    if (owner == 0) {
        try {
            VirtualSegment segment;
            char text[64];
            const int n = std::snprintf(text, sizeof text, "%d %s\n",
                                        static_cast<int>(segment.DeviceNamespaceHolder()),
                                        segment.ToolInterface().c_str());
            [[maybe_unused]] const ssize_t written = ::write(report[1], text, n);
            for (;;)
                ::pause();
        } catch (...) {
            ::_exit(1);
        }
    }
    ::close(report[1]);
    char text[64] = {};
    ssize_t got = 0;
    // Reads until a newline arrives or the buffer is full, keeping one byte spare for the
    // terminator. Because text starts zeroed, strchr always finds an end. If the child dies early,
    // EOF ends the loop and the sscanf below fails.
    for (ssize_t n; (n = ::read(report[0], text + got, sizeof text - 1 - got)) > 0;) {
        got += n;
        if (std::strchr(text, '\n'))
            break;
    }
    ::close(report[0]);
    int holder = -1;
    char toolIf[32] = {};
    // The %31s field keeps the name within the 32-byte toolIf, including the terminator.
    ASSERT_EQ(std::sscanf(text, "%d %31s", &holder, toolIf), 2) << "owner failed to build";
    ASSERT_TRUE(InterfaceExists(toolIf));

    ::kill(owner, SIGKILL);
    // Reaping the owner keeps it from lingering as a zombie.
    ASSERT_EQ(::waitpid(owner, nullptr, 0), owner);

    bool holderGone = false, interfaceGone = false;
    // Polls at most 300 times with 10 ms between tries, about 3 s in all. holderGone stays true
    // once set, because waitpid can reap the holder only once. The interface is checked again on
    // every pass.
    for (int i = 0; i < 300 && !(holderGone && interfaceGone); ++i) {
        holderGone = holderGone || ::waitpid(holder, nullptr, WNOHANG) == holder;
        interfaceGone = !InterfaceExists(toolIf);
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(holderGone) << "the device namespace outlived its owner";
    EXPECT_TRUE(interfaceGone) << toolIf << " outlived its owner";
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}
