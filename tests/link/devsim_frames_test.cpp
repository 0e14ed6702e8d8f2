// SPDX-License-Identifier: Apache-2.0
#include "DeviceFrames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace kestrune;
using namespace kestrune::devsim;

namespace {

// kDevice is the sender and kTool the receiver in every expected frame.
const MacAddress kDevice{0x02, 0x6b, 0x73, 0x00, 0x00, 0x01};
const MacAddress kTool{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};

std::vector<uint8_t> BytesOf(const transmit_frame_stu& frame)
{
    // The whole struct is compared byte for byte, so its size must match the 1286 bytes of
    // ExpectedFrame.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&frame);
    return {bytes, bytes + sizeof frame};
}

// The 22 header bytes of a frame from kDevice to kTool.
std::vector<uint8_t> ExpectedFrame(uint8_t type, uint16_t seq, uint8_t op)
{
    // The 22 header bytes are laid out as follows. Bytes 0 to 5 hold the tool MAC and 6 to 11 the
    // device MAC. Bytes 12 and 13 hold EtherType 0x6262, byte 15 the type, and bytes 16 and 17 the
    // sequence number in big-endian order. Byte 19 holds the op. All other bytes are zero. For
    // example, seq 0x0102 gives 0x01 then 0x02.
    std::vector<uint8_t> expected(1286, 0);
    const uint8_t head[] = {0x00,
                            0x11,
                            0x22,
                            0x33,
                            0x44,
                            0x55,
                            0x02,
                            0x6b,
                            0x73,
                            0x00,
                            0x00,
                            0x01,
                            0x62,
                            0x62,
                            0x00,
                            type,
                            static_cast<uint8_t>(seq >> 8),
                            static_cast<uint8_t>(seq),
                            0x00,
                            op,
                            0x00,
                            0x00};
    std::memcpy(expected.data(), head, sizeof head);
    return expected;
}

std::vector<uint8_t> FileOfSize(size_t size)
{
    std::vector<uint8_t> file(size);
    for (size_t i = 0; i < size; ++i)
        file[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return file;
}

// Feeds a file to an assembler as the tool cuts it; returns the outcomes.
std::vector<transmit_frame_stu> Blocks(const std::vector<uint8_t>& file)
{
    transmit_frame_stu frame;
    BuildHeader(frame, kDevice, kTool, FramePara, OpParaBlock, 1);
    // Each Next fills the same frame with the following block, so the frame is copied into the
    // vector after each call.
    BlockCutter cutter(frame, file);
    std::vector<transmit_frame_stu> blocks;
    while (cutter.Next())
        blocks.push_back(frame);
    return blocks;
}

FileAssembler::Outcome Feed(FileAssembler& assembler, const transmit_frame_stu& block,
                            uint64_t nowMs = 0)
{
    // The sequence number, block flag, payload and length are all read from the frame's own
    // header. nowMs defaults to 0.
    return assembler.Take(SeqOf(block), BlockFlagOf(block), block.payload, PayloadLenOf(block),
                          nowMs);
}

}  // namespace

TEST(DevsimFrames, DiscoverAnswerGoldenBytes)
{
    // A short SSID, one exactly as wide as its field (no NUL), one too long
    // (cut at the field, nothing spills into the next), a full-width key.
    const DeviceWireless wireless{"AB", std::string(40, 'S'), "k", std::string(66, 'K')};
    const transmit_frame_stu answer = BuildDiscoverAnswer(kDevice, kTool, wireless);

    std::vector<uint8_t> expected = ExpectedFrame(0x00, 0, 0x04);
    expected[22] = 'A';
    expected[23] = 'B';
    for (size_t i = 56; i < 90; ++i)
        expected[i] = 'S';
    expected[90] = 'k';
    for (size_t i = 156; i < 222; ++i)
        expected[i] = 'K';
    EXPECT_EQ(BytesOf(answer), expected);

    const DeviceWireless fullWidth{std::string(34, 'a'), std::string(34, 'b'), std::string(66, 'c'),
                                   std::string(66, 'd')};
    const auto full = BytesOf(BuildDiscoverAnswer(kDevice, kTool, fullWidth));
    // 22 plus the four widths gives 222, so full-width values fill exactly bytes 22 to 221.
    EXPECT_EQ(
        std::string(full.begin() + 22, full.begin() + 222),
        std::string(34, 'a') + std::string(34, 'b') + std::string(66, 'c') + std::string(66, 'd'));
}

TEST(DevsimFrames, AckAndResultGoldenBytes)
{
    struct Case {
        const char* what;
        transmit_frame_stu frame;
        uint8_t type;
        uint16_t seq;
        uint8_t op;
    };
    // Acks use op 4 and echo the sequence number. Results use sequence number 0, with fail and ok
    // ops of 5 and 6 for configuration, 7 and 8 for the logo, and 9 and 10 for anti-theft. The
    // type byte is 1, 2 or 3 in the same order.
    const Case cases[] = {
        {"configuration block ack", BuildAck(kDevice, kTool, FramePara, 0x0102), 1, 0x0102, 4},
        {"logo block ack", BuildAck(kDevice, kTool, FrameLogo, 1), 2, 1, 4},
        {"catch-all ack", BuildAck(kDevice, kTool, FramePara, 0xFFFF), 1, 0xFFFF, 4},
        {"anti-theft ack", BuildAck(kDevice, kTool, FrameAntiTheft, 1), 3, 1, 4},
        {"configuration ok", BuildResult(kDevice, kTool, FramePara, true), 1, 0, 6},
        {"configuration fail", BuildResult(kDevice, kTool, FramePara, false), 1, 0, 5},
        {"logo ok", BuildResult(kDevice, kTool, FrameLogo, true), 2, 0, 8},
        {"logo fail", BuildResult(kDevice, kTool, FrameLogo, false), 2, 0, 7},
        {"anti-theft ok", BuildResult(kDevice, kTool, FrameAntiTheft, true), 3, 0, 10},
        {"anti-theft fail", BuildResult(kDevice, kTool, FrameAntiTheft, false), 3, 0, 9},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BytesOf(c.frame), ExpectedFrame(c.type, c.seq, c.op)) << c.what;

    // The tool's own matching rules accept what the simulator sends.
    EXPECT_TRUE(IsBlockAck(BuildAck(kDevice, kTool, FrameLogo, 7), FrameLogo, 7));
    EXPECT_TRUE(IsAntiTheftAck(BuildAck(kDevice, kTool, FrameAntiTheft, 1)));
}

TEST(DevsimFrames, ReassemblesFilesAsTheToolCutsThem)
{
    for (size_t size :
         {size_t{0}, size_t{1}, size_t{1024}, size_t{1025}, size_t{3000}, size_t{64 * 1024}}) {
        const std::vector<uint8_t> file = FileOfSize(size);
        FileAssembler assembler;
        for (const transmit_frame_stu& block : Blocks(file))
            EXPECT_EQ(Feed(assembler, block), FileAssembler::Outcome::Accepted) << size;
        ASSERT_TRUE(assembler.TakeCompleted()) << size;
        EXPECT_FALSE(assembler.TakeCompleted()) << "reported once";
        EXPECT_EQ(assembler.Bytes(), file) << size;
        // "1x" followed by the block count means every block was sent exactly once.
        EXPECT_EQ(RunLengthText(assembler.Sends()), "1x" + std::to_string(BlockCount(size)));
    }
}

TEST(DevsimFrames, ResendsAndStrayBlocks)
{
    const std::vector<uint8_t> file = FileOfSize(3000);
    const auto blocks = Blocks(file);
    FileAssembler assembler;

    // A block not preceded by a first block is not taken.
    EXPECT_EQ(Feed(assembler, blocks[1]), FileAssembler::Outcome::Ignored);
    // The first block five times (acknowledgements lost), then one skipped.
    EXPECT_EQ(Feed(assembler, blocks[0]), FileAssembler::Outcome::Accepted);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Feed(assembler, blocks[0]), FileAssembler::Outcome::Duplicate);
    // Block 2 after block 0 skips block 1, so the assembler ignores it and still waits for block
    // 1.
    EXPECT_EQ(Feed(assembler, blocks[2]), FileAssembler::Outcome::Ignored);
    EXPECT_EQ(Feed(assembler, blocks[1]), FileAssembler::Outcome::Accepted);
    EXPECT_EQ(Feed(assembler, blocks[2], 100), FileAssembler::Outcome::Accepted);
    ASSERT_TRUE(assembler.TakeCompleted());
    EXPECT_EQ(assembler.Bytes(), file);
    // "5x1,1x2" reads as one block sent five times, then two blocks sent once each.
    EXPECT_EQ(RunLengthText(assembler.Sends()), "5x1,1x2");

    // The last block again soon after: a resend, not a second file; much
    // later it belongs to no file.
    EXPECT_EQ(Feed(assembler, blocks[2], 5000), FileAssembler::Outcome::Duplicate);
    EXPECT_FALSE(assembler.TakeCompleted());
    EXPECT_EQ(Feed(assembler, blocks[2], 100 + kDuplicateWindowMs + 1),
              FileAssembler::Outcome::Ignored);

    // A new file abandons one the tool gave up on half-way.
    std::vector<uint8_t> other = FileOfSize(1500);
    for (uint8_t& byte : other)
        byte ^= 0x5a;
    const auto otherBlocks = Blocks(other);
    // The other file's first block restarts assembly, dropping the half-received file, so Bytes
    // ends up equal to other.
    EXPECT_EQ(Feed(assembler, blocks[0], 20000), FileAssembler::Outcome::Accepted);
    for (const transmit_frame_stu& block : otherBlocks)
        EXPECT_EQ(Feed(assembler, block, 20001), FileAssembler::Outcome::Accepted);
    ASSERT_TRUE(assembler.TakeCompleted());
    EXPECT_EQ(assembler.Bytes(), other);
}

TEST(DevsimFrames, JunkNeverCarriesMeaning)
{
    // A fixed seed makes the 3000 junk frames the same on every run.
    std::mt19937_64 random(7);
    std::set<uint32_t> pairs;
    size_t shortest = 100000, longest = 0;
    for (int i = 0; i < 3000; ++i) {
        const std::vector<uint8_t> junk = BuildJunk(random, kDevice, kTool);
        ASSERT_GE(junk.size(), 14u);
        ASSERT_LE(junk.size(), 9000u);
        shortest = std::min(shortest, junk.size());
        longest = std::max(longest, junk.size());
        ASSERT_EQ(0, std::memcmp(junk.data(), kTool.data(), 6));
        ASSERT_EQ(0, std::memcmp(junk.data() + 6, kDevice.data(), 6));
        ASSERT_EQ(junk[12], 0x62);
        ASSERT_EQ(junk[13], 0x62);
        transmit_frame_stu seen;
        ReadFrame(junk, seen);
        ASSERT_FALSE(IsMeaningfulFromDevice(FrameTypeOf(seen), FrameOpOf(seen)));
        // kSeqAny must never turn up in junk, so no junk frame can pass as a catch-all.
        ASSERT_NE(SeqOf(seen), kSeqAny);
        if (FrameTypeOf(seen) < 6 && FrameOpOf(seen) < 13)
            pairs.insert(static_cast<uint32_t>(FrameTypeOf(seen)) << 16 | FrameOpOf(seen));
    }
    EXPECT_LT(shortest, 20u);
    EXPECT_GT(longest, 8000u);
    // Every small type/op pair that means nothing turns up, not just a few.
    EXPECT_GE(pairs.size(), 6u * 13u - 10u);
}

TEST(DevsimFrames, LockCodeOfAntiTheftText)
{
    struct Case {
        std::string json;
        std::optional<std::string> code;
    };
    // A missing key, an unquoted value or an unterminated string all give no code at all. An empty
    // value gives an empty code. Spaces round the colon are allowed, and spaces inside the value
    // are kept.
    const Case cases[] = {
        {R"({"Lockcode":"abc123","Enable":"1","ACName":"","DNS1":"","DNS2":""})", "abc123"},
        {R"({"Lockcode":"","Enable":"0"})", ""},
        {R"({ "Lockcode" : "x y" })", "x y"},
        {R"({"Enable":"1"})", std::nullopt},
        {R"({"Lockcode":abc})", std::nullopt},
        {R"({"Lockcode":"unterminated)", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LockCodeOf(c.json), c.code) << c.json;
}
