// SPDX-License-Identifier: Apache-2.0
#include "PacketCapture.h"

#include "CaptureRights.h"
#include "PacketSocket.h"
#include "TimeLeft.h"

#include <linux/if_packet.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

namespace kestrune {

namespace {

// Buffers from this size on are a ring; smaller ones (the broadcast's, which
// only sends) stay a socket buffer.
constexpr int kRingFromBytes = 1 << 20;
// One frame slot: the ring's header and address, then a snapshot's worth.
constexpr size_t kRingFrameBytes = 2048;
constexpr size_t kRingBlockBytes = 1 << 16;

}  // namespace

std::unique_ptr<PacketCapture> PacketCapture::Open(const std::string& device, int bufferBytes,
                                                   std::string* error)
{
    if (device.empty()) {
        if (error)
            *error = "no capture device";
        return nullptr;
    }
    const int fd = OpenCaptureSocket(device, bufferBytes, error);
    if (fd < 0)
        return nullptr;
    std::unique_ptr<PacketCapture> capture(new PacketCapture(fd));
    if (bufferBytes >= kRingFromBytes && !capture->SetUpRing(bufferBytes)) {
        if (error)
            *error = std::string("receive ring: ") + std::strerror(errno);
        return nullptr;
    }
    return capture;
}

PacketCapture::PacketCapture(int fd) : m_fd(fd) {}

PacketCapture::~PacketCapture()
{
    if (m_ring)
        munmap(m_ring, m_ringBytes);
    close(m_fd);
}

bool PacketCapture::SetUpRing(int bytes)
{
    const int version = TPACKET_V2;
    if (setsockopt(m_fd, SOL_PACKET, PACKET_VERSION, &version, sizeof version) != 0)
        return false;
    tpacket_req request{};
    request.tp_block_size = kRingBlockBytes;
    request.tp_block_nr =
        std::max(1u, static_cast<unsigned>(static_cast<size_t>(bytes) / kRingBlockBytes));
    request.tp_frame_size = kRingFrameBytes;
    request.tp_frame_nr = request.tp_block_nr * (kRingBlockBytes / kRingFrameBytes);
    if (setsockopt(m_fd, SOL_PACKET, PACKET_RX_RING, &request, sizeof request) != 0)
        return false;
    const size_t size = static_cast<size_t>(request.tp_block_size) * request.tp_block_nr;
    void* ring = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
    if (ring == MAP_FAILED)
        return false;
    m_ring = static_cast<uint8_t*>(ring);
    m_ringBytes = size;
    m_frameBytes = kRingFrameBytes;
    m_frames = request.tp_frame_nr;
    return true;
}

bool PacketCapture::SetFilter(const std::string& expression)
{
    std::vector<sock_filter> code;
    if (!CompileFilter(expression, code))
        return false;
    // Frames the protocol filter let in before this one must not be read as
    // passing it: refuse everything, empty the queue, then install it.
    static const std::vector<sock_filter> refuseAll = {{0x06, 0, 0, 0}};  // ret #0
    if (!AttachFilter(m_fd, refuseAll))
        return false;
    std::array<uint8_t, 64> scrap;
    while (recv(m_fd, scrap.data(), scrap.size(), MSG_DONTWAIT | MSG_TRUNC) >= 0) {
    }
    transmit_frame_stu dropped;
    while (m_ring && ReadFromRing(dropped, nullptr) == 1) {
    }
    return AttachFilter(m_fd, code);
}

bool PacketCapture::Send(const void* bytes, size_t length)
{
    for (;;) {
        const ssize_t sent = send(m_fd, bytes, length, 0);
        if (sent == static_cast<ssize_t>(length))
            return true;
        if (sent < 0 && errno == EINTR)
            continue;
        return false;
    }
}

PacketCapture::WaitResult PacketCapture::WaitFor(const struct timespec* timeout, int wakeFd)
{
    pollfd fds[2] = {{m_fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    const nfds_t count = wakeFd >= 0 ? 2 : 1;
    for (;;) {
        const int ready = ppoll(fds, count, timeout, nullptr);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return WaitResult::Error;
        }
        if (ready == 0)
            return WaitResult::Timeout;
        if (count == 2 && (fds[1].revents & POLLIN))
            return WaitResult::Woken;
        if (fds[0].revents & POLLERR) {
            // Taking the error clears it (a link that went down reports it
            // once); frames in a ring are never read through the socket,
            // which would otherwise take it.
            int error = 0;
            socklen_t length = sizeof error;
            getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length);
            return WaitResult::Error;
        }
        if (fds[0].revents & POLLNVAL)
            return WaitResult::Error;
        return WaitResult::Readable;
    }
}

PacketCapture::WaitResult PacketCapture::WaitUntil(Clock::time_point deadline, int wakeFd)
{
    const timespec timeout = TimeLeftUntil(deadline);
    return WaitFor(&timeout, wakeFd);
}

PacketCapture::WaitResult PacketCapture::WaitForever(int wakeFd)
{
    return WaitFor(nullptr, wakeFd);
}

int PacketCapture::ReadFromRing(transmit_frame_stu& frame, size_t* length)
{
    for (;;) {
        uint8_t* slot = m_ring + m_next * m_frameBytes;
        auto* header = reinterpret_cast<tpacket2_hdr*>(slot);
        if (!(__atomic_load_n(&header->tp_status, __ATOMIC_ACQUIRE) & TP_STATUS_USER))
            return 0;
        const auto* from =
            reinterpret_cast<const sockaddr_ll*>(slot + TPACKET_ALIGN(sizeof(tpacket2_hdr)));
        const size_t captured = std::min<size_t>(header->tp_snaplen, kSnapLength);
        // Inbound only, also on a kernel that loops our own sends back.
        const bool taken =
            from->sll_pkttype != PACKET_OUTGOING && header->tp_mac + captured <= m_frameBytes;
        if (taken) {
            ReadFrame(std::span<const uint8_t>(slot + header->tp_mac, captured), frame);
            if (length)
                *length = captured;
        }
        // The slot goes back to the kernel once read.
        __atomic_store_n(&header->tp_status, TP_STATUS_KERNEL, __ATOMIC_RELEASE);
        m_next = (m_next + 1) % m_frames;
        if (taken)
            return 1;
    }
}

int PacketCapture::ReadOne(transmit_frame_stu& frame, size_t* length)
{
    if (m_ring)
        return ReadFromRing(frame, length);
    std::array<uint8_t, kSnapLength> bytes;
    for (;;) {
        sockaddr_ll from{};
        socklen_t fromLength = sizeof from;
        // MSG_TRUNC: the frame's length as the filter cut it, not as it fits here.
        const ssize_t got = recvfrom(m_fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_TRUNC,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
        }
        // Inbound only, also on a kernel that loops our own sends back.
        if (from.sll_pkttype == PACKET_OUTGOING)
            continue;
        const size_t captured = std::min(static_cast<size_t>(got), bytes.size());
        ReadFrame(std::span<const uint8_t>(bytes.data(), captured), frame);
        if (length)
            *length = captured;
        return 1;
    }
}

}  // namespace kestrune
