#include "PacketCapture.h"

#include "CaptureRights.h"
#include "PacketSocket.h"
#include "TimeLeft.h"

#include <linux/if_packet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <vector>

namespace kestrune {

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
    return std::unique_ptr<PacketCapture>(new PacketCapture(fd));
}

PacketCapture::PacketCapture(int fd) : m_fd(fd) {}

PacketCapture::~PacketCapture()
{
    close(m_fd);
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
        if (fds[0].revents & (POLLERR | POLLNVAL))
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

int PacketCapture::ReadOne(transmit_frame_stu& frame, size_t* length)
{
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
