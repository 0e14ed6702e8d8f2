// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "BlockResendRule.h"
#include "MacText.h"
#include "TransmitClock.h"
#include "TransmitFrame.h"

// The deliveries' way onto one adapter: a single plain packet socket for
// EtherType 0x6262 shared by every delivery running on it. Opening it costs
// microseconds, since it never sets up a capture ring; closing any packet
// socket makes the kernel wait for a grace period, so the port is closed only
// when its last delivery has let go, after the statuses are written.
//
// Frames are handed out per device: a delivery claims its device's mailbox
// (a second delivery to the same device waits until the first has let go, so
// the two never take each other's acknowledgements). Whichever waiting
// delivery finds nobody reading the socket reads it: a file's acknowledgement
// makes the reader send that file's next block at once, other frames go into
// their device's mailbox; the thread of a delivery wakes only to send a block
// again, to give up, or when its file is through. So a lone delivery reads its
// acknowledgements itself, straight from the socket, and a thousand cost no
// thread switch per block.
namespace kestrune {

class TransmitPort : public std::enable_shared_from_this<TransmitPort> {
public:
    using Clock = std::chrono::steady_clock;

    // The port of an interface, opened on first use and shared until its last
    // user lets go; null when no socket can be opened on it.
    static std::shared_ptr<TransmitPort> Acquire(const std::string& interfaceName);
    ~TransmitPort();
    TransmitPort(const TransmitPort&) = delete;
    TransmitPort& operator=(const TransmitPort&) = delete;

    bool Send(const transmit_frame_stu& frame);

    // One device's frames, claimed by one delivery at a time.
    class Mailbox {
    public:
        ~Mailbox();
        Mailbox(const Mailbox&) = delete;
        Mailbox& operator=(const Mailbox&) = delete;

        // The next frame from the device, waiting for it until the deadline;
        // false when none came by then.
        bool Next(transmit_frame_stu& frame, Clock::time_point deadline);
        // Sends a file block by block: the block in frame, and after each
        // acknowledgement (IsBlockAck with blockType and the block's seq) the
        // block that next() puts into frame, until next() says there is none.
        // Each block is sent again and given up as BlockResendRule says on the
        // clock. Whoever reads the socket sends the next block as soon as the
        // acknowledgement is read, so the delivery's own thread wakes only to
        // send again, to give up or at the end. True when every block was
        // acknowledged.
        bool SendBlocks(transmit_frame_stu& frame, uint16_t blockType,
                        const std::function<bool()>& next, const TransmitClock& clock);
        TransmitPort& Port() { return *m_port; }

    private:
        friend class TransmitPort;
        Mailbox(std::shared_ptr<TransmitPort> port, uint64_t device);

        std::shared_ptr<TransmitPort> m_port;
        uint64_t m_device;
    };

    // The mailbox of a device; waits while another delivery holds it.
    std::unique_ptr<Mailbox> Claim(const MacAddress& device);

private:
    // A mailbox's frames and its wake-up. Shared, so that a delivery can be
    // woken after the lock is let go (a woken delivery must not find the
    // lock still held) even while its mailbox is being let go.
    // A file being sent through SendBlocks.
    struct BlockStream {
        transmit_frame_stu& frame;
        uint16_t blockType;
        const std::function<bool()>& next;
        const TransmitClock& clock;
        TransmitClock::TimePoint blockStart;
        BlockResendRule rule;
        bool done = false;
    };
    struct Inbox {
        std::condition_variable wake;
        std::deque<transmit_frame_stu> frames;
        BlockStream* stream = nullptr;
    };
    using InboxPtr = std::shared_ptr<Inbox>;

    TransmitPort(int fd, std::string interfaceName);
    bool NextFor(Mailbox& box, transmit_frame_stu& frame, Clock::time_point deadline);
    bool SendBlocksFor(Mailbox& box, BlockStream& stream);
    // Reads the socket until the deadline, or until a frame of box's device
    // (for a mailbox without a stream) or the end of box's stream.
    bool ReadFor(Mailbox& box, Inbox& own, transmit_frame_stu& frame, Clock::time_point deadline);
    // Hands a frame to its device: when it acknowledges a stream's block in
    // flight, the stream's next block goes into sends; other frames go into
    // the inbox. The inbox to wake, or null. Called with m_lock held.
    InboxPtr Deliver(const transmit_frame_stu& frame, std::vector<transmit_frame_stu>& sends);
    // Starts the resend rule of the stream's next block, sent by the caller.
    void StartBlock(BlockStream& stream);
    void Release(Mailbox& box);

    int m_fd;
    std::string m_interface;
    std::mutex m_lock;  // all below
    std::unordered_map<uint64_t, InboxPtr> m_boxes;
    std::condition_variable m_deviceFreed;
    bool m_reading = false;
    std::list<InboxPtr> m_waiting;  // first in, first to read next
};

}  // namespace kestrune
