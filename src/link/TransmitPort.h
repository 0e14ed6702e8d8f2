#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "MacText.h"
#include "TransmitFrame.h"

// The deliveries' way onto one adapter: a single plain packet socket for
// EtherType 0x6262 shared by every delivery running on it. Opening it costs
// microseconds, since it never sets up a capture ring; closing any packet
// socket makes the kernel wait for a grace period, so the port is closed only
// when its last delivery has let go, after the statuses are written.
//
// Frames are handed out per device: a delivery claims its device's mailbox
// (a second delivery to the same device waits until the first has let go, so
// the two never take each other's acknowledgements) and waits for frames from
// that device. Whichever waiting delivery finds nobody reading the socket
// reads it, keeps what is its own and puts the rest into the other mailboxes,
// then hands reading on to a waiting delivery; so a lone delivery reads its
// acknowledgements itself, straight from the socket.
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
    struct Inbox {
        std::condition_variable wake;
        std::deque<transmit_frame_stu> frames;
    };
    using InboxPtr = std::shared_ptr<Inbox>;

    TransmitPort(int fd, std::string interfaceName);
    bool NextFor(Mailbox& box, transmit_frame_stu& frame, Clock::time_point deadline);
    // Reads the socket until a frame of box's device or the deadline.
    bool ReadFor(Mailbox& box, transmit_frame_stu& frame, Clock::time_point deadline);
    // Puts a frame into its device's inbox; the inbox to wake, or null.
    InboxPtr Deliver(const transmit_frame_stu& frame);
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
