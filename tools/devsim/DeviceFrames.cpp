// SPDX-License-Identifier: Apache-2.0
#include "DeviceFrames.h"

#include "TransmitKinds.h"

#include <algorithm>
#include <cstring>

namespace kestrune::devsim {

namespace {

// Copies at most size bytes of the text into the frame at that byte offset and adds no NUL, so a
// text as long as the field fills it completely and a longer one is cut at the field's end.
void PutField(transmit_frame_stu& frame, size_t offset, size_t size, const std::string& text)
{
    auto* bytes = reinterpret_cast<uint8_t*>(&frame);
    std::memcpy(bytes + offset, text.data(), std::min(size, text.size()));
}

}  // namespace

transmit_frame_stu BuildDiscoverAnswer(const MacAddress& device, const MacAddress& tool,
                                       const DeviceWireless& wireless)
{
    transmit_frame_stu frame;
    BuildHeader(frame, tool, device, FrameDiscover, OpAck, 0);
    PutField(frame, kSsid2Offset, kSsid2Size, wireless.ssid2);
    PutField(frame, kSsid5Offset, kSsid5Size, wireless.ssid5);
    PutField(frame, kWpaKey2Offset, kWpaKey2Size, wireless.wpakey2);
    PutField(frame, kWpaKey5Offset, kWpaKey5Size, wireless.wpakey5);
    return frame;
}

transmit_frame_stu BuildAck(const MacAddress& device, const MacAddress& tool, uint16_t type,
                            uint16_t seq)
{
    transmit_frame_stu frame;
    BuildHeader(frame, tool, device, type, OpAck, 0);
    SetSeq(frame, seq);
    return frame;
}

// A kind that KindOfOperate does not know falls back to the anti-theft kind's ok and fail ops.
uint16_t ResultOp(uint16_t kind, bool ok)
{
    const KindInfo* info = KindOfOperate(kind);
    if (!info)
        info = KindOfOperate(KindAntiTheft);
    return ok ? info->okOp : info->failOp;
}

transmit_frame_stu BuildResult(const MacAddress& device, const MacAddress& tool, uint16_t kind,
                               bool ok)
{
    transmit_frame_stu frame;
    BuildHeader(frame, tool, device, kind, ResultOp(kind, ok), 0);
    return frame;
}

bool IsMeaningfulFromDevice(uint16_t type, uint16_t op)
{
    if (op == OpAck)
        // Frame types and operation kinds carry the same numbers.
        return type == FrameDiscover || KindOfOperate(type) != nullptr;
    // Any other op counts only when ResultOfFrame finds a kind for the pair, which is how result
    // frames are recognised.
    return ResultOfFrame(type, op).kind != nullptr;
}

std::vector<uint8_t> BuildJunk(std::mt19937_64& random, const MacAddress& device,
                               const MacAddress& tool)
{
    auto between = [&](size_t low, size_t high) {
        return std::uniform_int_distribution<size_t>(low, high)(random);
    };
    size_t size = 0;
    // Each of the four size ranges is picked one time in four; kFrameSize gives junk exactly as
    // long as a protocol frame.
    switch (between(0, 3)) {
        case 0:
            size = between(14, 99);  // short, down to a bare Ethernet header
            break;
        case 1:
            size = kFrameSize;
            break;
        case 2:
            size = between(100, 1600);
            break;
        default:
            size = between(1601, 9000);  // longer than any record the tool keeps
            break;
    }
    std::vector<uint8_t> bytes(size);
    // The whole frame is redrawn until the tool would find it meaningless and its seq is not
    // kSeqAny, so no junk frame can pass for an answer, acknowledgement or result.
    for (;;) {
        for (uint8_t& byte : bytes)
            byte = static_cast<uint8_t>(random());
        // Destination then source MAC, then EtherType 0x6262 in bytes 12 and 13, so junk passes
        // the same "ether proto 0x6262" filter as real frames.
        std::memcpy(bytes.data(), tool.data(), 6);
        std::memcpy(bytes.data() + 6, device.data(), 6);
        bytes[12] = 0x62;
        bytes[13] = 0x62;
        // Mostly small type and op numbers, so every pair near the real ones
        // turns up, and now and then any 16-bit value.
        if (size >= 16 && between(0, 3) != 0) {
            // Three times in four, when the frame is long enough, bytes 14 and 15 get a zero high
            // byte and a low byte of 0 to 5, and bytes 18 and 19 likewise 0 to 12.
            bytes[14] = 0;
            bytes[15] = static_cast<uint8_t>(between(0, 5));
        }
        if (size >= 20 && between(0, 3) != 0) {
            bytes[18] = 0;
            bytes[19] = static_cast<uint8_t>(between(0, 12));
        }
        // Judge the frame the way the tool reads it: zero-filled to 1286.
        transmit_frame_stu seen;
        // ReadFrame fills what a short frame lacks, so type, op and seq are judged as the tool
        // would see them.
        ReadFrame(bytes, seen);
        if (!IsMeaningfulFromDevice(FrameTypeOf(seen), FrameOpOf(seen)) && SeqOf(seen) != kSeqAny)
            return bytes;
    }
}

std::optional<std::string> LockCodeOf(const std::string& json)
{
    static const std::string key = "\"Lockcode\"";
    // Example: for {"Lockcode" : "ab"} the key is found, blanks and colon skipped and "ab"
    // returned; a number or a missing quote after the colon gives no value, and only the first
    // occurrence of the key is looked at.
    const size_t at = json.find(key);
    if (at == std::string::npos)
        return std::nullopt;
    size_t i = at + key.size();
    auto skipBlanks = [&] {
        while (i < json.size() && (json[i] == ' ' || json[i] == '\t'))
            ++i;
    };
    skipBlanks();
    if (i >= json.size() || json[i] != ':')
        return std::nullopt;
    ++i;
    skipBlanks();
    if (i >= json.size() || json[i] != '"')
        return std::nullopt;
    const size_t end = json.find('"', i + 1);
    if (end == std::string::npos)
        return std::nullopt;
    return json.substr(i + 1, end - i - 1);
}

std::string RunLengthText(const std::vector<uint32_t>& counts)
{
    std::string text;
    // Groups equal neighbouring counts: {5,1,1} gives "5x1,1x2", {1,1,1} gives "1x3", and an empty
    // vector gives an empty text.
    for (size_t i = 0; i < counts.size();) {
        size_t j = i;
        while (j < counts.size() && counts[j] == counts[i])
            ++j;
        if (!text.empty())
            text += ',';
        text += std::to_string(counts[i]) + "x" + std::to_string(j - i);
        i = j;
    }
    return text;
}

// The last seq, flag, time and payload are left alone here; Take sets them right after calling
// this.
void FileAssembler::Begin()
{
    m_inProgress = true;
    m_completed = false;
    m_justCompleted = false;
    m_blocks = 0;
    m_bytes.clear();
    m_sends.clear();
}

FileAssembler::Outcome FileAssembler::Take(uint16_t seq, uint16_t flag, const uint8_t* payload,
                                           uint16_t length, uint64_t nowMs)
{
    // Clamped so a claimed length beyond the payload field is never read.
    length = std::min<uint16_t>(length, kPayloadSize);
    const bool samePayload = m_lastPayload.size() == length &&
                             std::equal(payload, payload + length, m_lastPayload.begin());
    // A duplicate needs the same seq, flag and payload as the last block taken, within
    // kDuplicateWindowMs; it only raises that block's receive count, also after the file
    // completed.
    if ((m_inProgress || m_completed) && seq == m_lastSeq && flag == m_lastFlag && samePayload &&
        nowMs - m_lastMs <= kDuplicateWindowMs) {
        if (!m_sends.empty())
            ++m_sends.back();
        return Outcome::Duplicate;
    }
    // A first block, or the only block of a one-block file, begins a file;
    // any file not finished by then was given up by the tool.
    const bool begins = flag == BlockFirst || (flag == BlockLast && seq == 1);
    if (begins) {
        Begin();
    } else if (!m_inProgress || seq != BlockSeq(m_blocks + 1)) {
        return Outcome::Ignored;
    }
    m_bytes.insert(m_bytes.end(), payload, payload + length);
    m_sends.push_back(1);
    ++m_blocks;
    m_lastSeq = seq;
    m_lastFlag = flag;
    m_lastMs = nowMs;
    m_lastPayload.assign(payload, payload + length);
    if (flag == BlockLast) {
        m_inProgress = false;
        m_completed = true;
        m_justCompleted = true;
    }
    return Outcome::Accepted;
}

// Reading clears the flag, so each completed file is reported once even when its last block is
// resent.
bool FileAssembler::TakeCompleted()
{
    const bool completed = m_justCompleted;
    m_justCompleted = false;
    return completed;
}

}  // namespace kestrune::devsim
