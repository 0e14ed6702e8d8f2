// SPDX-License-Identifier: Apache-2.0
// The transfer loop's acknowledgement test on any received bytes: which block
// is outstanding comes from the first four bytes, the frame from the rest.
// The expectations are read from the raw bytes, not through the frame
// accessors under test.
#include <cstdint>
#include <cstring>
#include <span>

#include "FuzzCheck.h"
#include "TransmitFrame.h"

namespace {

using namespace kestrune;

uint16_t WordAt(std::span<const uint8_t> frame, size_t offset)
{
    const auto byte = [&](size_t i) { return i < frame.size() ? frame[i] : uint8_t{0}; };
    return static_cast<uint16_t>(byte(offset) << 8 | byte(offset + 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    const auto blockType = static_cast<uint16_t>(data[0] << 8 | data[1]);
    const uint32_t blockNumber = static_cast<uint32_t>(data[2] << 8 | data[3]) + 1;
    const uint16_t blockSeq = BlockSeq(blockNumber);
    // A block is never numbered 0: a 16-bit 0 goes out as 0xFFFF.
    FUZZ_CHECK(blockSeq != 0);

    const std::span<const uint8_t> bytes(data + 4, size - 4);
    transmit_frame_stu frame;
    ReadFrame(bytes, frame);
    // Bytes past 1286 are never taken, missing ones read as zero.
    FUZZ_CHECK(std::memcmp(&frame, bytes.data(), std::min(bytes.size(), kFrameSize)) == 0);

    const uint16_t type = WordAt(bytes, 14), seq = WordAt(bytes, 16), op = WordAt(bytes, 18);
    const bool ack = IsBlockAck(frame, blockType, blockSeq);
    FUZZ_CHECK(ack == (seq == kSeqAny || (type == blockType && op == OpAck && seq == blockSeq)));
    // An acknowledgement of this block, seen again, never completes the next one.
    if (ack && seq != kSeqAny)
        FUZZ_CHECK(!IsBlockAck(frame, blockType, BlockSeq(blockNumber + 1)));

    FUZZ_CHECK(IsAntiTheftAck(frame) == (type == FrameAntiTheft && op == OpAck && seq == 1));
    return 0;
}
