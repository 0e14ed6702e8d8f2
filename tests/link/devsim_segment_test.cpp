// SPDX-License-Identifier: Apache-2.0
// The real simulator on a virtual segment, driven from the tool end by a
// plain packet socket, so these tests stand on the simulator alone.
#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "DeviceFrames.h"
#include "SegmentTest.h"
#include "TransmitFrame.h"

using namespace kestrune;
using namespace kestrune::netns;
using namespace std::chrono_literals;

namespace {

// Wraps one raw packet socket on the tool end of the segment, bound to the tool interface and to
// kEtherType frames only; it owns the descriptor and closes it on destruction.
class ToolSocket {
public:
    explicit ToolSocket(const std::string& interface)
    {
        // SOCK_CLOEXEC keeps programs started by the test from inheriting the socket; the protocol
        // is given in network byte order, as packet sockets expect.
        m_fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(kEtherType));
        sockaddr_ll address{};
        address.sll_family = AF_PACKET;
        address.sll_protocol = htons(kEtherType);
        address.sll_ifindex = static_cast<int>(::if_nametoindex(interface.c_str()));
        // Room for a burst of answers from many devices at once.
        const int bufferBytes = 8 << 20;
        // SO_RCVBUFFORCE is allowed only with CAP_NET_ADMIN, and its result is not checked, so
        // without that right the socket keeps its default buffer and the test still runs.
        if (m_fd >= 0)
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUFFORCE, &bufferBytes, sizeof bufferBytes);
        // On a failed bind the descriptor is closed and set to -1, so Ok() reports false and the
        // destructor does not close it again.
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~ToolSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool Ok() const { return m_fd >= 0; }
    // The whole fixed-size record goes out as one frame, and a short send counts as failure.
    bool Send(const transmit_frame_stu& frame)
    {
        return ::send(m_fd, &frame, sizeof frame, 0) == static_cast<ssize_t>(sizeof frame);
    }
    // The next frame within the timeout, its length in *size; false on timeout.
    bool Receive(transmit_frame_stu& frame, std::chrono::milliseconds timeout,
                 size_t* size = nullptr)
    {
        pollfd entry{m_fd, POLLIN, 0};
        // A return of 0 means the timeout passed and a negative one means poll failed; both read
        // as "no frame".
        if (::poll(&entry, 1, static_cast<int>(timeout.count())) <= 0)
            return false;
        // The 64 KiB buffer takes a frame of any length. *size reports what recv returned, which
        // can be more than the record holds, while ReadFrame keeps only the record's length and
        // zero-fills a short frame.
        std::vector<uint8_t> buffer(65536);
        const ssize_t n = ::recv(m_fd, buffer.data(), buffer.size(), 0);
        if (n <= 0)
            return false;
        if (size)
            *size = static_cast<size_t>(n);
        ReadFrame({buffer.data(), static_cast<size_t>(n)}, frame);
        return true;
    }

private:
    int m_fd = -1;
};

// A file that cannot be opened reads as an empty string, so a comparison with expected content
// fails instead of throwing.
std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The folder name carries the pid and a per-test name, and it is emptied first, so files left by
// an earlier run with the same pid cannot satisfy a check.
std::filesystem::path FreshDir(const std::string& name)
{
    const auto dir = std::filesystem::temp_directory_path() /
                     ("kestrune-devsim-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// Sends one block at a time and waits for its acknowledgement, as the tool
// does, sending it again after each `wait` without one, `sends` times at
// most; returns how many blocks were acknowledged.
size_t DeliverFile(ToolSocket& tool, const MacAddress& toolMac, const MacAddress& device,
                   const std::string& content, std::chrono::milliseconds wait = 2s, int sends = 1)
{
    // The device is the destination and the tool the source. The header is built once, and the
    // cutter then rewrites seq, block flag and payload for each block.
    transmit_frame_stu frame;
    BuildHeader(frame, device, toolMac, FramePara, OpParaBlock, 1);
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(content.data()),
                                         content.size());
    BlockCutter cutter(frame, bytes);
    size_t acknowledged = 0;
    while (cutter.Next()) {
        bool acked = false;
        // A block is sent again only after a whole `wait` passes without its acknowledgement, up
        // to `sends` sends in all.
        for (int send = 0; send < sends && !acked; ++send) {
            if (!tool.Send(frame))
                return acknowledged;
            // The deadline is fixed per send, and each Receive gets only the time left, so
            // unrelated frames or stale acknowledgements never stretch the wait. Under 1 ms left
            // truncates to a zero poll timeout.
            const auto deadline = std::chrono::steady_clock::now() + wait;
            transmit_frame_stu answer;
            while (!acked && std::chrono::steady_clock::now() < deadline &&
                   tool.Receive(answer, std::chrono::duration_cast<std::chrono::milliseconds>(
                                            deadline - std::chrono::steady_clock::now())))
                acked = IsBlockAck(answer, FramePara, SeqOf(frame));
        }
        // Delivery stops at the first block never acknowledged. For example, 3000 bytes make
        // blocks of 1024, 1024 and 952 bytes, so full success returns 3.
        if (!acked)
            return acknowledged;
        ++acknowledged;
    }
    return acknowledged;
}

}  // namespace

TEST_F(SegmentTest, EveryDeviceAnswersABroadcast)
{
    ToolSocket tool(segment->ToolInterface());
    ASSERT_TRUE(tool.Ok());
    // Counting from ...:00:FE, the devices are FE, FF, then 01:00, so the third device's address
    // carries into the fifth byte.
    const MacAddress base{0x02, 0x6b, 0x73, 0x10, 0x00, 0xfe};  // counts over a byte boundary
    struct Case {
        size_t devices;
        int repeat;
    };
    // Two cases: 50 devices that each answer twice, and 1000 devices that each answer once.
    for (const Case c : {Case{50, 2}, Case{1000, 1}}) {
        auto devsim =
            segment->StartDevsim({"--devices", std::to_string(c.devices), "--base-mac",
                                  "02:6B:73:10:00:FE", "--answer-repeat", std::to_string(c.repeat),
                                  "--ssid2", "S{n}", "--key5", "key-{mac}", "--full-width"});
        ASSERT_FALSE(devsim->WaitForLine("READY", 5s).empty());

        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(tool.Send(BuildDiscoverRequest(segment->ToolMac())));
        std::map<std::string, int> answers;
        size_t total = 0;
        transmit_frame_stu frame;
        // Reading stops at the expected total, for example 100 for 50 devices answering twice, or
        // after any 2 s without a frame, so a shortfall shows in the checks below.
        while (total < c.devices * c.repeat && tool.Receive(frame, 2s)) {
            ++total;
            ASSERT_EQ(FrameTypeOf(frame), FrameDiscover);
            ASSERT_EQ(FrameOpOf(frame), OpAck);
            ASSERT_EQ(0, std::memcmp(frame.dstMac, segment->ToolMac().data(), 6));
            ++answers[MacTextOf(frame)];
            const auto* bytes = reinterpret_cast<const uint8_t*>(&frame);
            // With {n} counting from 1, the third device's ssid2 is "S3", and {mac} expands to the
            // address without colons. Full width fills the field to its last byte with no
            // terminating NUL.
            if (MacTextOf(frame) == "02:6B:73:10:01:00") {  // the third device
                EXPECT_EQ(std::string(bytes + kSsid2Offset, bytes + kSsid2Offset + 2), "S3");
                EXPECT_NE(bytes[kSsid2Offset + kSsid2Size - 1], 0) << "full width, no NUL";
                EXPECT_EQ(std::string(bytes + kWpaKey5Offset, bytes + kWpaKey5Offset + 16),
                          "key-026B73100100");
            }
        }
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        std::printf("%zu devices: %zu answers in %lld ms\n", c.devices, total,
                    static_cast<long long>(elapsed.count()));
        // The map is keyed by source address, so the size counts distinct devices. Its keys are
        // fixed-width upper-case hex, so text order equals numeric order and the first key is the
        // base address.
        ASSERT_EQ(answers.size(), c.devices);
        EXPECT_EQ(answers.begin()->first, MacText(base.data()));
        for (const auto& [mac, count] : answers)
            EXPECT_EQ(count, c.repeat) << mac;
        // The simulator logs one DISCOVER line per request with the total number of answers it
        // sent, devices times repeat.
        EXPECT_FALSE(devsim
                         ->WaitForLine("DISCOVER from=" + segment->ToolMacText() +
                                           " answers=" + std::to_string(c.devices * c.repeat),
                                       2s)
                         .empty());
        EXPECT_EQ(devsim->Stop(), 0);
        EXPECT_FALSE(devsim->WaitForLine("SUMMARY", 1s).empty());
    }
}

TEST_F(SegmentTest, DeliveriesAreReassembledAndAnswered)
{
    ToolSocket tool(segment->ToolInterface());
    ASSERT_TRUE(tool.Ok());
    const auto out = FreshDir("deliver");
    const MacAddress device{0x02, 0x6b, 0x73, 0x00, 0x00, 0x02};
    auto devsim = segment->StartDevsim({"--devices", "3", "--out", out.string(), "--para-result",
                                        "fail", "--lock-code", "right", "--result-delay", "20"});
    ASSERT_FALSE(devsim->WaitForLine("READY", 5s).empty());

    std::string content;
    // The pattern has a period of 23, which does not divide the 1024-byte block, so blocks stored
    // out of order or twice would change the file.
    for (int i = 0; i < 3000; ++i)
        content += static_cast<char>('a' + i % 23);
    ASSERT_EQ(DeliverFile(tool, segment->ToolMac(), device, content), 3u);
    const std::string received = devsim->WaitForLine("RECEIVED 02:6B:73:00:00:02 kind=1", 2s);
    // "sends=1x3" means each of the three blocks arrived exactly once.
    EXPECT_NE(received.find("bytes=3000 blocks=3 sends=1x3"), std::string::npos) << received;
    // The file is named by the plain address and the kind from the RECEIVED line, kind 1 here.
    EXPECT_EQ(ReadAll(out / (MacTextPlain(device.data()) + ".1.bin")), content);

    // The configured failure comes back as the configuration's fail op.
    transmit_frame_stu frame;
    // With --para-result fail, the device's unsolicited result after reassembly is the
    // configuration's fail op.
    ASSERT_TRUE(tool.Receive(frame, 2s));
    EXPECT_EQ(FrameTypeOf(frame), FramePara);
    EXPECT_EQ(FrameOpOf(frame), OpParaFail);
    EXPECT_EQ(MacTextOf(frame), "02:6B:73:00:00:02");

    // Anti-theft settings: acknowledged with seq 1; the lock code decides.
    struct Case {
        const char* code;
        uint16_t op;
    };
    // Each anti-theft frame gets two answers in order: first the acknowledgement, then the result
    // that the lock code decides.
    for (const Case c : {Case{"wrong", OpAntiTheftFail}, Case{"right", OpAntiTheftOk}}) {
        const std::string json = std::string(R"({"Lockcode":")") + c.code + R"(","Enable":"1"})";
        ASSERT_TRUE(BuildAntiTheftFrame(frame, device, segment->ToolMac(), json));
        ASSERT_TRUE(tool.Send(frame));
        transmit_frame_stu answer;
        ASSERT_TRUE(tool.Receive(answer, 2s));
        EXPECT_TRUE(IsAntiTheftAck(answer)) << c.code;
        ASSERT_TRUE(tool.Receive(answer, 2s));
        EXPECT_EQ(FrameTypeOf(answer), FrameAntiTheft);
        EXPECT_EQ(FrameOpOf(answer), c.op) << c.code;
        ASSERT_FALSE(devsim
                         ->WaitForLine(std::string("RESULT 02:6B:73:00:00:02 kind=3 ok=") +
                                           (c.op == OpAntiTheftOk ? "1" : "0"),
                                       2s)
                         .empty());
        // The same file is rewritten on each case, so the second pass checks the json that carried
        // the right code.
        EXPECT_EQ(ReadAll(out / (MacTextPlain(device.data()) + ".3.json")), json);
    }
    EXPECT_EQ(devsim->Stop(), 0);
    // "1:1 2:1 3:1" counts how often each block number was received: once each.
    EXPECT_FALSE(devsim->WaitForLine("BLOCKS 02:6B:73:00:00:02 type=1 1:1 2:1 3:1", 1s).empty());
    EXPECT_FALSE(devsim->WaitForLine("SUMMARY", 1s).empty());
    std::filesystem::remove_all(out);
}

TEST_F(SegmentTest, BadOptionsAreReportedWithTheSimulatorsOwnWords)
{
    try {
        // StartDevsimReady throws when the simulator refuses its options, and the message carries
        // the simulator's own words.
        segment->StartDevsimReady({"--ack-every", "0"});
        ADD_FAILURE() << "started with a bad option";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("bad value for --ack-every"), std::string::npos)
            << error.what();
    }
}

TEST_F(SegmentTest, FaultSwitchesShapeTheAcknowledgements)
{
    ToolSocket tool(segment->ToolInterface());
    ASSERT_TRUE(tool.Ok());
    const MacAddress device{0x02, 0x6b, 0x73, 0x00, 0x00, 0x01};
    struct Case {
        std::vector<std::string> args;
        // The seq of the acknowledgement of block 2 seen after sending
        // block 2 `sends` times; -1 for none.
        int sends;
        int ackSeq;
    };
    // Default acknowledges block 2 with seq 2; --ack-seq 65535 always answers 0xFFFF; --stale-acks
    // answers with block 1's seq; --silent answers nothing, even after five sends; with
    // --ack-every 2 the second send of block 2 is acknowledged.
    const Case cases[] = {
        {{}, 1, 2},
        {{"--ack-seq", "65535"}, 1, 0xFFFF},
        {{"--stale-acks"}, 1, 1},
        {{"--silent"}, 5, -1},
        {{"--ack-every", "2"}, 2, 2},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        // --no-results keeps result frames from arriving where an acknowledgement is expected, and
        // --log-blocks makes the simulator print the BLOCKS line on stop.
        args.insert(args.end(), {"--no-results", "--log-blocks"});
        auto devsim = segment->StartDevsim(args);
        ASSERT_FALSE(devsim->WaitForLine("READY", 5s).empty());
        transmit_frame_stu frame;
        BuildHeader(frame, device, segment->ToolMac(), FramePara, OpParaBlock, 1);
        const std::vector<uint8_t> file(1500, 0x42);
        BlockCutter cutter(frame, file);
        // 1500 bytes make exactly two blocks. A copy of block 1 is kept, and `frame` then holds
        // block 2.
        ASSERT_TRUE(cutter.Next());
        transmit_frame_stu first = frame;
        ASSERT_TRUE(cutter.Next());
        // Block 1 until anything answers it (at most twice), then block 2.
        transmit_frame_stu answer;
        // Block 1 goes out at most twice, stopping at the first answer of any kind. Under --silent
        // both sends go unanswered, which gives the "1:2" in the BLOCKS line.
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(tool.Send(first));
            if (tool.Receive(answer, 300ms))
                break;
        }
        int lastSeq = -1;
        for (int i = 0; i < c.sends; ++i) {
            ASSERT_TRUE(tool.Send(frame));
            // Only the answer to the last send counts; -1 means nothing came within 300 ms.
            lastSeq = tool.Receive(answer, 300ms) ? SeqOf(answer) : -1;
            if (lastSeq >= 0) {
                EXPECT_EQ(FrameTypeOf(answer), FramePara);
            }
        }
        EXPECT_EQ(lastSeq, c.ackSeq) << args[0];
        EXPECT_EQ(devsim->Stop(), 0);
        if (c.ackSeq == -1) {
            EXPECT_FALSE(devsim->WaitForLine("BLOCKS 02:6B:73:00:00:01 type=1 1:2 2:5", 1s).empty())
                << "every resend is counted";
        }
    }
}

TEST_F(SegmentTest, JunkReachesTheToolAtTheGivenRate)
{
    ToolSocket tool(segment->ToolInterface());
    ASSERT_TRUE(tool.Ok());
    // The tool address is passed so that the junk is addressed to the tool socket.
    auto devsim = segment->StartDevsim(
        {"--junk-rate", "2000", "--tool-mac", segment->ToolMacText(), "--devices", "4"});
    ASSERT_FALSE(devsim->WaitForLine("READY", 5s).empty());
    size_t frames = 0, longest = 0, shortest = 100000;
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    // A 500 ms receive timeout just loops back to the 3 s deadline check, so the count stops at
    // 400 or at the deadline.
    while (frames < 400 && std::chrono::steady_clock::now() < deadline) {
        transmit_frame_stu frame;
        size_t size = 0;
        if (!tool.Receive(frame, 500ms, &size))
            continue;
        ++frames;
        longest = std::max(longest, size);
        shortest = std::min(shortest, size);
        EXPECT_FALSE(devsim::IsMeaningfulFromDevice(FrameTypeOf(frame), FrameOpOf(frame)));
    }
    EXPECT_EQ(frames, 400u);
    // These sizes come from recv and not from the record, so junk both longer than a whole frame
    // and very short must have arrived.
    EXPECT_GT(longest, kFrameSize);
    EXPECT_LT(shortest, 100u);
    EXPECT_EQ(devsim->Stop(), 0);
}

TEST_F(SegmentTest, LossyDeliveriesStillArriveWhole)
{
    // A third of the frames lost each way: resends and lost acknowledgements
    // must neither drop nor repeat a block in the file.
    ToolSocket tool(segment->ToolInterface());
    ASSERT_TRUE(tool.Ok());
    const auto out = FreshDir("lossy");
    const MacAddress device{0x02, 0x6b, 0x73, 0x00, 0x00, 0x01};
    auto devsim =
        segment->StartDevsimReady({"--out", out.string(), "--loss", "0.33", "--seed", "5"});
    // 40 × 1024 + 17 = 40977 bytes, which makes 40 whole blocks and one of 17 bytes, 41 in all.
    // Adding i / 1024 makes every block differ from the others, so a dropped or repeated block
    // changes the file.
    std::string content(40 * 1024 + 17, 0);
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 131 + i / 1024);
    // A wait of 30 ms and up to 50 sends per block outlast the 33% loss; the fixed seed makes the
    // losses repeat from run to run.
    ASSERT_EQ(DeliverFile(tool, segment->ToolMac(), device, content, 30ms, 50), 41u);
    const std::string received = devsim->WaitForLine("RECEIVED 02:6B:73:00:00:01 kind=1", 2s);
    EXPECT_NE(received.find("bytes=40977 blocks=41"), std::string::npos) << received;
    // With a lost acknowledgement, the block is resent after it already arrived, so not every
    // block can show a single send.
    EXPECT_EQ(received.find("sends=1x41"), std::string::npos) << "some blocks came twice";
    EXPECT_EQ(ReadAll(out / "026B73000001.1.bin"), content);
    EXPECT_EQ(devsim->Stop(), 0);
    const std::string summary = devsim->WaitForLine("SUMMARY", 1s);
    // Both counts must be nonzero: the simulator lost frames in each direction.
    EXPECT_EQ(summary.find("lost_in=0 "), std::string::npos) << summary;
    EXPECT_EQ(summary.find("lost_out=0 "), std::string::npos) << summary;
    std::filesystem::remove_all(out);
}

TEST_F(SegmentTest, SimulatorEndsWhenItsInterfaceGoes)
{
    auto devsim = segment->StartDevsimReady({});
    // The device-side interface is deleted from the device side; exec replaces the shell so the
    // exit status is ip's own.
    ASSERT_EQ(segment->RunOnDeviceSide(
                  {"/bin/sh", "-c", "exec ip link del " + segment->DeviceInterface()}),
              0);
    EXPECT_EQ(devsim->Wait(5s), 3) << "it should notice the capture failing and end";
}
