// SPDX-License-Identifier: Apache-2.0
// Deliveries through a faulty wire and under hostile traffic, judged only
// through the public side of the link layer: jobs handed to
// StartTransmitThread, the statuses in the results database, what the
// simulator received, and every frame that crossed the tool's interface.
// Each delivery must end with the true status (4 when every block was
// acknowledged, 5 otherwise), nothing may hang, and a block is sent again
// only after a second without its acknowledgement, five sends at most.
#include <gtest/gtest.h>

#include <linux/filter.h>
#include <netpacket/packet.h>

#include <iostream>
#include <map>
#include <set>

#include "DeviceFrames.h"
#include "FaultyWire.h"
#include "LinkTestSupport.h"

using namespace kestrune;
using namespace kestrune::linktest;
using namespace std::chrono_literals;

namespace {

const auto* const environment = ::testing::AddGlobalTestEnvironment(new ProgramFolderEnvironment);

// Three blocks of five seconds at most each, and room for a busy machine.
constexpr auto kJobsLimit = 60s;

struct ToolTapSeen {
    std::chrono::nanoseconds at;  // when the kernel passed it to the tap
    bool outgoing;
    transmit_frame_stu frame;
};

// Every frame that crosses the tool's interface, both ways, as the tool's
// own captures could see it: frames from or to the simulated devices (MACs
// 02:6B:73:..) and every discovery answer. Floods of other frames are left
// out in the kernel, so the tap never falls behind and misses one of ours.
class ToolTap : public PacketTap<ToolTapSeen> {
public:
    using Seen = ToolTapSeen;

    explicit ToolTap(const std::string& interface)
    {
        int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
        if (fd < 0)
            return;
        // Only frames to or from the simulated devices (02:6B:73:...): a burst
        // of fake devices must not fill the tap's buffer and hide the
        // acknowledgements that decide the deliveries.
        static sock_filter kOurs[] = {
            BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 6),  // source, first two bytes
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0x026B, 0, 2),
            BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 8),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0x73, 4, 0),
            BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 0),  // destination
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0x026B, 0, 3),
            BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 2),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0x73, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, 0xFFFF),
            BPF_STMT(BPF_RET | BPF_K, 0),
        };
        const sock_fprog program{static_cast<unsigned short>(std::size(kOurs)), kOurs};
        setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program);
        // Times from the kernel: a reader that falls behind must not make
        // two sends look closer than they were.
        const int stamp = 1;
        setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &stamp, sizeof stamp);
        sockaddr_ll address{};
        address.sll_family = AF_PACKET;
        address.sll_protocol = htons(ETH_P_ALL);
        address.sll_ifindex = static_cast<int>(if_nametoindex(interface.c_str()));
        const int buffer = 64 << 20;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer);
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            return;
        }
        Start(fd, ReadOne);
    }

private:
    static bool ReadOne(int fd, std::vector<uint8_t>& buffer, Seen& seen)
    {
        sockaddr_ll from{};
        iovec bytes{buffer.data(), buffer.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
        msghdr message{};
        message.msg_name = &from;
        message.msg_namelen = sizeof from;
        message.msg_iov = &bytes;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t got = recvmsg(fd, &message, MSG_DONTWAIT);
        if (got < 14 || buffer[12] != 0x62 || buffer[13] != 0x62)
            return false;
        timespec when{};
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS)
                std::memcpy(&when, CMSG_DATA(c), sizeof when);
        seen.at = std::chrono::seconds(when.tv_sec) + std::chrono::nanoseconds(when.tv_nsec);
        seen.outgoing = from.sll_pkttype == PACKET_OUTGOING;
        ReadFrame(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(got)), seen.frame);
        return true;
    }
};

bool SameMac(const uint8_t* bytes, const MacAddress& mac)
{
    return std::memcmp(bytes, mac.data(), 6) == 0;
}

// What the tool's interface saw of one file delivery to one device.
struct DeliveryTrace {
    std::map<uint16_t, std::vector<std::chrono::nanoseconds>> sends;  // by seq
    std::set<uint16_t> acknowledged;                                  // seqs with an ack in
    bool anyAck = false;                                              // a 0xFFFF ack came in
};

DeliveryTrace TraceOf(const std::vector<ToolTap::Seen>& frames, const MacAddress& device,
                      uint16_t type)
{
    DeliveryTrace trace;
    for (const ToolTap::Seen& seen : frames) {
        const transmit_frame_stu& f = seen.frame;
        if (seen.outgoing && SameMac(f.dstMac, device) && FrameTypeOf(f) == type &&
            FrameOpOf(f) != OpAck)
            trace.sends[SeqOf(f)].push_back(seen.at);
        if (!seen.outgoing && SameMac(f.srcMac, device) && SeqOf(f) == kSeqAny)
            trace.anyAck = true;
        else if (!seen.outgoing && SameMac(f.srcMac, device) && FrameTypeOf(f) == type &&
                 FrameOpOf(f) == OpAck)
            trace.acknowledged.insert(SeqOf(f));
    }
    return trace;
}

std::string Describe(const DeliveryTrace& trace)
{
    std::string text = "sends";
    for (const auto& [seq, times] : trace.sends)
        text += " " + std::to_string(seq) + "x" + std::to_string(times.size());
    text += ", acknowledged";
    for (uint16_t seq : trace.acknowledged)
        text += " " + std::to_string(seq);
    return text;
}

// The resend rule: at most five sends of a block, never in a burst: each send
// again comes a full second after the last one left, however late the sender
// woke (the rule's exact timing is tested without a clock). The margin is the
// kernel's: the tap stamps a frame when it is delivered, which may lag its
// send by a few milliseconds.
constexpr auto kTapMargin = 10ms;

void ExpectResendsWithinRule(const DeliveryTrace& trace, const std::string& mac)
{
    for (const auto& [seq, times] : trace.sends) {
        EXPECT_LE(times.size(), 5u) << mac << " seq " << seq;
        for (size_t i = 1; i < times.size(); ++i)
            EXPECT_GE(times[i] - times[i - 1], 1000ms - kTapMargin)
                << mac << " seq " << seq << ": send " << i + 1 << " came early";
    }
}

class WireFaultsTest : public DeliverySegmentTest {
protected:
    void TearDown() override
    {
        EXPECT_TRUE(WaitTransmitJobsIdle(kJobsLimit)) << "a delivery hung";
        sims.clear();
        wire.reset();
        DeliverySegmentTest::TearDown();
    }

    // A simulator on the given interface (the segment's device end when empty).
    netns::ChildProcess& StartSim(const std::string& interface, const std::string& base,
                                  int devices, std::vector<std::string> extra = {})
    {
        std::vector<std::string> argv = {netns::DevsimPath(),
                                         "--interface",
                                         interface.empty() ? segment->DeviceInterface() : interface,
                                         "--devices",
                                         std::to_string(devices),
                                         "--base-mac",
                                         base,
                                         "--out",
                                         outDir,
                                         "--no-results"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        sims.push_back(segment->StartOnDeviceSide(argv));
        EXPECT_NE("", sims.back()->WaitForLine("READY", 10s)) << "the simulator did not start";
        return *sims.back();
    }

    std::string Received(const std::string& mac, bool* exists = nullptr)
    {
        return ReadWholeFile(outDir + "/" + Plain(mac) + ".1.bin", exists);
    }

    struct Outcome {
        int finished = 0, failed = 0;
    };

    // Configuration files of `size` bytes to each device, all at once; then
    // every status checked against what crossed the tool's interface.
    Outcome DeliverAndJudge(const std::vector<std::string>& macs, size_t size, ToolTap& tap,
                            const std::string& label)
    {
        std::vector<std::string> contents;
        for (size_t i = 0; i < macs.size(); ++i) {
            contents.push_back(PatternBytes(size, static_cast<unsigned>(i + size)));
            AddRow(macs[i]);
            EXPECT_TRUE(StartJob(macs[i], TransmitConfig,
                                 Input(label + std::to_string(i) + ".xml", contents[i])));
        }
        EXPECT_TRUE(WaitTransmitJobsIdle(kJobsLimit)) << label << ": a delivery hung";
        const uint16_t blocks = static_cast<uint16_t>(BlockCount(size));
        // The status is written the moment the last acknowledgement is read;
        // the tap reads the same frame on its own thread, a little later.
        auto tapHasCaughtUp = [&] {
            const auto seen = tap.Frames();
            for (const std::string& text : macs) {
                MacAddress mac{};
                if (!ParseMacText(text, mac) || Row(text).para_status != TransmitFinish)
                    continue;
                const DeliveryTrace trace = TraceOf(seen, mac, FramePara);
                if (!trace.anyAck && trace.acknowledged.size() < blocks)
                    return false;
            }
            return true;
        };
        WaitUntil(tapHasCaughtUp, 2s);
        const auto frames = tap.Frames();
        Outcome outcome;
        for (size_t i = 0; i < macs.size(); ++i) {
            MacAddress mac{};
            EXPECT_TRUE(ParseMacText(macs[i], mac));
            const DeliveryTrace trace = TraceOf(frames, mac, FramePara);
            ExpectResendsWithinRule(trace, macs[i]);
            bool everyBlockAcknowledged = !trace.anyAck;
            for (uint16_t seq = 1; seq <= blocks; ++seq)
                everyBlockAcknowledged = everyBlockAcknowledged && trace.acknowledged.count(seq);
            const int status = Row(macs[i]).para_status;
            EXPECT_EQ(everyBlockAcknowledged ? TransmitFinish : TransmitFail, status)
                << label << " " << macs[i] << ": " << Describe(trace);
            if (status == TransmitFinish) {
                ++outcome.finished;
                EXPECT_TRUE(contents[i] == Received(macs[i])) << label << " " << macs[i];
            } else {
                ++outcome.failed;
            }
        }
        std::cout << "[ wire ] " << label << ": " << macs.size() << " deliveries, "
                  << outcome.finished << " finished (4), " << outcome.failed << " failed (5)\n";
        return outcome;
    }

    std::unique_ptr<netns::FaultyWire> wire;
    std::vector<std::unique_ptr<netns::ChildProcess>> sims;
};

}  // namespace

TEST_F(WireFaultsTest, LossDuplicationReorderingAndDelayEachWay)
{
    ASSERT_NO_THROW(wire = std::make_unique<netns::FaultyWire>(*segment, 16));
    const MacAddress base = Mac(0x02, 0x6B, 0x73, 0x60, 0x00, 0x01);
    constexpr unsigned kPerCase = 20;
    struct Case {
        std::string label;
        netns::WireFaults faults;
    };
    const Case cases[] = {
        {"loss 10%", {.loss = 0.10}},
        {"loss 30%", {.loss = 0.30}},
        {"duplication 5%", {.duplicate = 0.05}},
        {"reordering 25%", {.reorder = 0.25, .delay = 2ms}},
        {"delay 20 ms +- 10 ms", {.delay = 20ms, .jitter = 10ms}},
    };
    StartSim(wire->DeviceInterface(), NthMac(base, 0), kPerCase * std::size(cases));
    ToolTap tap(segment->ToolInterface());
    ASSERT_TRUE(tap.Ok());
    unsigned next = 0;
    for (const Case& c : cases) {
        wire->SetFaults(c.faults, c.faults);
        std::vector<std::string> macs;
        for (unsigned i = 0; i < kPerCase; ++i)
            macs.push_back(NthMac(base, next++));
        const Outcome outcome = DeliverAndJudge(macs, 3000, tap, c.label);
        if (c.faults.loss == 0)
            EXPECT_EQ(static_cast<int>(kPerCase), outcome.finished) << c.label;
        else
            EXPECT_GT(outcome.finished, 0) << c.label;
    }
    // The faults really happened.
    const auto in = wire->ToDevice(), out = wire->ToTool();
    EXPECT_GT(in.lost, 0u);
    EXPECT_GT(out.lost, 0u);
    EXPECT_GT(in.duplicated + out.duplicated, 0u);
    EXPECT_GT(in.reordered + out.reordered, 0u);
}

TEST_F(WireFaultsTest, DeviceSilentMidFileFailsAfterFiveSends)
{
    ASSERT_NO_THROW(wire = std::make_unique<netns::FaultyWire>(*segment, 17));
    const MacAddress base = Mac(0x02, 0x6B, 0x73, 0x61, 0x00, 0x01);
    const std::string mac = NthMac(base, 0);
    netns::ChildProcess& sim = StartSim(wire->DeviceInterface(), mac, 1, {"--log-blocks"});
    ToolTap tap(segment->ToolInterface());
    ASSERT_TRUE(tap.Ok());
    AddRow(mac);
    // Each block takes at least 40 ms to be acknowledged, so the file is still
    // under way however late this thread reads the simulator's line.
    wire->SetFaults({.delay = 20ms}, {.delay = 20ms});
    ASSERT_TRUE(StartJob(mac, TransmitConfig, Input("long.xml", PatternBytes(40 * 1024, 3))));
    // The device falls silent once the fourth block reached it.
    ASSERT_NE("", sim.WaitForLine("BLOCK " + mac + " type=1 seq=4", 10s));
    wire->SetFaults({.loss = 1.0}, {.loss = 1.0});
    const auto silentAt = Clock::now();
    ASSERT_TRUE(WaitUntil([&] { return Row(mac).para_status == TransmitFail; }, 15s));
    // Five seconds after the block's first send, with room for a sanitizer
    // build on a loaded machine.
    const auto failedAfter = Clock::now() - silentAt;
    EXPECT_LT(failedAfter, 12s);

    MacAddress device{};
    ASSERT_TRUE(ParseMacText(mac, device));
    const DeliveryTrace trace = TraceOf(tap.Frames(), device, FramePara);
    ExpectResendsWithinRule(trace, mac);
    // The block that went unanswered was sent five times and nothing after it.
    ASSERT_FALSE(trace.sends.empty());
    const auto& [lastSeq, lastSends] = *trace.sends.rbegin();
    EXPECT_EQ(5u, lastSends.size()) << "seq " << lastSeq;
    EXPECT_EQ(0u, trace.acknowledged.count(lastSeq));
    EXPECT_LT(lastSeq, BlockCount(40 * 1024));
}

TEST_F(WireFaultsTest, AcknowledgementsUnderAnotherDevicesMacDoNotCount)
{
    // A device answers every block sent to it with frames that carry another
    // device's MAC. Its delivery must fail: nothing was acknowledged by it.
    const MacAddress base = Mac(0x02, 0x6B, 0x73, 0x62, 0x00, 0x01);
    const std::string honest = NthMac(base, 0), impostor = NthMac(base, 7);
    MacAddress honestMac{}, impostorMac{};
    ASSERT_TRUE(ParseMacText(honest, honestMac) && ParseMacText(impostor, impostorMac));
    StartSim("", honest, 1, {"--log-blocks"});
    DeviceTap deviceTap(*segment);
    ASSERT_TRUE(deviceTap.Ok());
    ToolTap tap(segment->ToolInterface());
    ASSERT_TRUE(tap.Ok());

    // The impostor: for each frame to it, an acknowledgement under the honest MAC.
    std::atomic<bool> stop{false};
    std::atomic<int> spoofed{0};
    std::thread impostorThread([&] {
        size_t handled = 0;
        while (!stop) {
            const auto frames = deviceTap.Frames([&](const transmit_frame_stu& f) {
                return SameMac(f.dstMac, impostorMac) && FrameOpOf(f) != OpAck;
            });
            for (; handled < frames.size(); ++handled) {
                const transmit_frame_stu& f = frames[handled].frame;
                deviceTap.Send(
                    devsim::BuildAck(honestMac, segment->ToolMac(), FrameTypeOf(f), SeqOf(f)));
                ++spoofed;
            }
            std::this_thread::sleep_for(2ms);
        }
    });

    AddRow(honest);
    AddRow(impostor);
    const std::string honestFile = PatternBytes(5000, 11);
    ASSERT_TRUE(StartJob(impostor, TransmitConfig, Input("impostor.xml", PatternBytes(3000, 12))));
    ASSERT_TRUE(StartJob(honest, TransmitConfig, Input("honest.xml", honestFile)));
    EXPECT_TRUE(WaitTransmitJobsIdle(kJobsLimit));
    stop = true;
    impostorThread.join();

    EXPECT_GT(spoofed.load(), 0);
    EXPECT_EQ(TransmitFail, Row(impostor).para_status);
    EXPECT_EQ(TransmitFinish, Row(honest).para_status);
    EXPECT_TRUE(honestFile == Received(honest));
    const DeliveryTrace trace = TraceOf(tap.Frames(), impostorMac, FramePara);
    ExpectResendsWithinRule(trace, impostor);
    ASSERT_TRUE(trace.sends.count(1));
    EXPECT_EQ(5u, trace.sends.at(1).size());
}

namespace {

// How many lines of today's logs (both files) there are.
size_t ResultLogLines()
{
    size_t lines = 0;
    std::error_code error;
    for (const auto& day : std::filesystem::directory_iterator(ProgramFolder() + "Log", error))
        for (const char* name : {"Success.txt", "Fail.txt"}) {
            const std::string text = ReadWholeFile((day.path() / name).string());
            lines += static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
        }
    return lines;
}

// The n-th of a block of fake, locally administered unicast MACs.
MacAddress FakeMac(uint8_t block, unsigned n)
{
    return Mac(0x06, 0x6B, block, static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
               static_cast<uint8_t>(n));
}

}  // namespace

TEST_F(WireFaultsTest, TenThousandFakeDevicesInOneBurst)
{
    const MacAddress base = Mac(0x02, 0x6B, 0x73, 0x63, 0x00, 0x01);
    constexpr unsigned kReal = 20, kFakes = 10000;
    StartSim("", NthMac(base, 0), kReal);
    DeviceTap deviceTap(*segment);
    ASSERT_TRUE(deviceTap.Ok());
    ToolTap tap(segment->ToolInterface());
    ASSERT_TRUE(tap.Ok());
    ASSERT_TRUE(manage->Init());
    ASSERT_TRUE(manage->Receiving());
    const size_t logLinesBefore = ResultLogLines();

    // Deliveries run while the burst arrives: 10,000 discovery answers from
    // fake devices and a result frame from each of 10,000 others.
    std::vector<std::string> macs;
    for (unsigned i = 0; i < kReal; ++i)
        macs.push_back(NthMac(base, i));
    std::thread burst([&] {
        const devsim::DeviceWireless wireless{"fake", "fake5", "key", "key5"};
        for (unsigned i = 0; i < kFakes; ++i) {
            deviceTap.Send(
                devsim::BuildDiscoverAnswer(FakeMac(0xA0, i), segment->ToolMac(), wireless));
            deviceTap.Send(
                devsim::BuildResult(FakeMac(0xB0, i), segment->ToolMac(), FramePara, true));
            // The veth queue holds a thousand frames; let the tool side drain it.
            if (i % 250 == 249)
                std::this_thread::sleep_for(1ms);
        }
    });
    const Outcome outcome = DeliverAndJudge(macs, 3000, tap, "10,000 fake devices");
    burst.join();
    EXPECT_EQ(static_cast<int>(kReal), outcome.finished);

    // Every answer that reached the tool made at most one device, every
    // device has exactly one row, and a result frame made no device.
    ASSERT_TRUE(WaitUntil(
        [&] { return RowCount() == static_cast<int>(kReal + manage->DeviceCount()); }, 10s))
        << RowCount() << " rows for " << manage->DeviceCount() << " devices";
    const auto table = manage->DeviceTable();
    std::cout << "[ wire ] 10,000 fake devices: " << table.size() << " devices in the table\n";
    EXPECT_GT(table.size(), 0u);
    // Judged against what was sent, not what the tap kept: under a burst
    // the tap and the tool's own socket may each miss different frames.
    std::set<std::string> sentAnswers;
    for (unsigned i = 0; i < kFakes; ++i)
        sentAnswers.insert(MacText(FakeMac(0xA0, i).data()));
    size_t strays = 0;
    for (const ap_discover_stu& device : table)
        strays += sentAnswers.count(device.mac) ? 0 : 1;
    EXPECT_EQ(0u, strays) << "devices made from frames that were not discovery answers";
    // No result frame of a device never seen reached the logs.
    EXPECT_EQ(logLinesBefore, ResultLogLines());
    // The threads still answer their stop at once.
    const auto stopping = Clock::now();
    manage->StopThreads();
    EXPECT_LT(Clock::now() - stopping, 2s);
}

TEST_F(WireFaultsTest, JunkAndStrayResultsDuringAHundredDeliveries)
{
    const MacAddress base = Mac(0x02, 0x6B, 0x73, 0x64, 0x00, 0x01);
    constexpr unsigned kDevices = 100;
    netns::ChildProcess& sim =
        StartSim("", NthMac(base, 0), kDevices, {"--junk-rate", "3000", "--seed", "5"});
    DeviceTap deviceTap(*segment);
    ASSERT_TRUE(deviceTap.Ok());
    ToolTap tap(segment->ToolInterface());
    ASSERT_TRUE(tap.Ok());
    ASSERT_TRUE(manage->Init());
    const size_t logLinesBefore = ResultLogLines();

    std::atomic<bool> stop{false};
    std::atomic<unsigned> strays{0};
    std::thread flood([&] {
        for (unsigned i = 0; !stop; ++i) {
            deviceTap.Send(devsim::BuildResult(FakeMac(0xC0, i % 5000), segment->ToolMac(),
                                               static_cast<uint16_t>(1 + i % 3), i % 2 == 0));
            ++strays;
            if (i % 100 == 99)
                std::this_thread::sleep_for(1ms);
        }
    });
    std::vector<std::string> macs;
    for (unsigned i = 0; i < kDevices; ++i)
        macs.push_back(NthMac(base, i));
    const Outcome outcome = DeliverAndJudge(macs, 2048, tap, "junk and stray results");
    stop = true;
    flood.join();
    EXPECT_EQ(static_cast<int>(kDevices), outcome.finished);
    std::cout << "[ wire ] " << strays.load() << " stray result frames sent\n";

    EXPECT_EQ(static_cast<int>(kDevices), RowCount());
    EXPECT_EQ(logLinesBefore, ResultLogLines());
    EXPECT_TRUE(manage->Receiving());
    sim.Stop();
    const std::string summary = sim.WaitForLine("SUMMARY", 5s);
    EXPECT_GT(FieldOf(summary, "junk"), 0) << summary;
}
