// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "TransmitFrame.h"

namespace kestrune {

// One capture on a packet socket from OpenCaptureSocket (opened directly or
// handed over by the capture helper): frames of EtherType 0x6262 cut to the
// snapshot length, inbound frames only, non-blocking reads, and waiting
// through poll on the socket. A large buffer is a ring shared with the kernel
// (no right needed, and not held to the system's socket buffer limit, which
// only a process with more rights than the helper's could pass), so a burst
// of answers from a thousand devices fits for any user.
class PacketCapture {
public:
    using Clock = std::chrono::steady_clock;

    // Enough for one 1286-byte frame and its Ethernet header, with room to spare.
    static constexpr int kSnapLength = 1600;

    // Opens the device; null on failure (the reason goes to error when given).
    static std::unique_ptr<PacketCapture> Open(const std::string& device, int bufferBytes,
                                               std::string* error = nullptr);
    ~PacketCapture();
    PacketCapture(const PacketCapture&) = delete;
    PacketCapture& operator=(const PacketCapture&) = delete;

    // Compiles the filter (libpcap's syntax, without a capture) and installs
    // it in the kernel; frames queued before that which it would refuse are
    // dropped.
    bool SetFilter(const std::string& expression);

    bool Send(const void* bytes, size_t length);
    bool Send(const transmit_frame_stu& frame) { return Send(&frame, sizeof frame); }

    enum class WaitResult { Readable, Timeout, Woken, Error };
    // Waits until a frame can be read, the deadline passes, or wakeFd (when
    // not -1) becomes readable.
    WaitResult WaitUntil(Clock::time_point deadline, int wakeFd = -1);
    // Waits without a time limit until a frame or the wake descriptor.
    WaitResult WaitForever(int wakeFd);

    // Reads one frame without waiting into a zeroed record (at most 1286
    // bytes of it): 1 a frame, 0 none waiting, -1 a read error. The frame's
    // length as captured goes to length when given.
    int ReadOne(transmit_frame_stu& frame, size_t* length = nullptr);

private:
    explicit PacketCapture(int fd);
    WaitResult WaitFor(const struct timespec* timeout, int wakeFd);
    bool SetUpRing(int bytes);
    int ReadFromRing(transmit_frame_stu& frame, size_t* length);

    int m_fd;
    uint8_t* m_ring = nullptr;
    size_t m_ringBytes = 0;
    size_t m_frameBytes = 0;
    size_t m_frames = 0;
    size_t m_next = 0;
};

}  // namespace kestrune
