// SPDX-License-Identifier: Apache-2.0
#include "FaultyWire.h"

#include <arpa/inet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace kestrune::netns {

namespace {

using Clock = std::chrono::steady_clock;

// Relays every frame between the segment's device interface and a new veth pair, so that a
// simulator on the pair's far end talks to the tool only through this relay. Each of two
// directions has a reader thread and a sender thread. The reader applies loss, duplication, jitter
// and reordering, then queues each surviving copy under its due time. The sender sends each copy
// once that time passes. One mutex guards the faults, counters, queues and stop flag of both
// directions, and one condition variable wakes the senders.
int OpenRawSocket(const std::string& interface)
{
    const int fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
    if (fd < 0)
        return -1;
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(ETH_P_ALL);
    // if_nametoindex gives 0 for an unknown name, and binding an AF_PACKET socket to index 0 would
    // capture every interface, so 0 is treated as failure.
    address.sll_ifindex = static_cast<int>(::if_nametoindex(interface.c_str()));
    if (address.sll_ifindex == 0 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    // Our own sends must not come back to the relay.
    const int ignore = 1;
    ::setsockopt(fd, SOL_PACKET, PACKET_IGNORE_OUTGOING, &ignore, sizeof ignore);
    // Bursts of thousands of frames must fit while the relay catches up.
    const int buffer = 32 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &buffer, sizeof buffer);
    return fd;
}

}  // namespace

// The stem is the device interface's name without its last character. For example, "ab0d" gives
// the relay end "ab0r" and its peer "ab0s". Any failure throws only after closing whichever socket
// was opened.
FaultyWire::FaultyWire(const VirtualSegment& segment, uint32_t seed) : m_segment(segment)
{
    // The segment's device end is "<stem>d"; the relay's pair takes the same stem.
    std::string stem = segment.DeviceInterface();
    stem.pop_back();
    m_relayIf = stem + "r";
    m_simIf = stem + "s";
    const std::string ip = IpPath();
    if (segment.RunOnDeviceSide({ip, "link", "add", m_relayIf, "mtu", "9216", "type", "veth",
                                 "peer", "name", m_simIf, "mtu", "9216"}) != 0 ||
        segment.RunOnDeviceSide({ip, "link", "set", m_relayIf, "up"}) != 0 ||
        segment.RunOnDeviceSide({ip, "link", "set", m_simIf, "up"}) != 0)
        throw std::runtime_error("the relay's veth pair " + m_relayIf + " could not be made");
    bool up = false;
    int deviceEnd = -1, relayEnd = -1;
    segment.RunInDeviceNetwork([&] {
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        // Waits up to five seconds, polling every 5 ms, for both new links to run; `up` records
        // whether they did.
        while (!(up = InterfaceRunning(m_relayIf) && InterfaceRunning(m_simIf)) &&
               Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        deviceEnd = OpenRawSocket(segment.DeviceInterface());
        relayEnd = OpenRawSocket(m_relayIf);
    });
    if (!up || deviceEnd < 0 || relayEnd < 0) {
        if (deviceEnd >= 0)
            ::close(deviceEnd);
        if (relayEnd >= 0)
            ::close(relayEnd);
        throw std::runtime_error("the relay on " + m_relayIf + " could not be started");
    }
    // Only two sockets exist: the to-device direction reads the device end and writes the relay
    // end, and the to-tool direction does the reverse. The destructor therefore closes each one
    // once, through `from`.
    m_toDevice.from = deviceEnd;
    m_toDevice.to = relayEnd;
    m_toDevice.random.seed(seed);
    m_toTool.from = relayEnd;
    m_toTool.to = deviceEnd;
    // A different seed gives the two directions different fault draws, while each stays repeatable
    // for the same seed.
    m_toTool.random.seed(seed ^ 0x9e3779b9u);
    for (Direction* direction : {&m_toDevice, &m_toTool}) {
        direction->reader = std::thread([this, direction] { Read(*direction); });
        direction->sender = std::thread([this, direction] { Send(*direction); });
    }
}

FaultyWire::~FaultyWire()
{
    {
        std::lock_guard guard(m_lock);
        m_stop = true;
        m_changed.notify_all();
    }
    for (Direction* direction : {&m_toDevice, &m_toTool}) {
        direction->reader.join();
        direction->sender.join();
    }
    ::close(m_toDevice.from);
    ::close(m_toTool.from);
    // Deleting the relay end also removes its veth peer.
    m_segment.RunOnDeviceSide({IpPath(), "link", "del", m_relayIf});
}

void FaultyWire::SetFaults(const WireFaults& toDevice, const WireFaults& toTool)
{
    std::lock_guard guard(m_lock);
    m_toDevice.faults = toDevice;
    m_toTool.faults = toTool;
}

FaultyWire::Counters FaultyWire::ToDevice() const
{
    std::lock_guard guard(m_lock);
    return m_toDevice.counters;
}

FaultyWire::Counters FaultyWire::ToTool() const
{
    std::lock_guard guard(m_lock);
    return m_toTool.counters;
}

// Per frame, the loss is drawn first, then the duplication; each copy then draws its own jitter
// and reorder. For example, a 20 ms delay with 10 ms jitter puts each copy 10 to 30 ms ahead.
void FaultyWire::Read(Direction& direction)
{
    std::vector<uint8_t> buffer(65536);
    while (!m_stop) {
        pollfd ready{direction.from, POLLIN, 0};
        if (::poll(&ready, 1, 20) <= 0)
            continue;
        const ssize_t got = ::recv(direction.from, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (got <= 0)
            continue;
        const std::vector<uint8_t> frame(buffer.begin(), buffer.begin() + got);
        // The lock is held while drawing, because SetFaults may replace the faults and the
        // counters are read from other threads.
        std::lock_guard guard(m_lock);
        const WireFaults& faults = direction.faults;
        std::uniform_real_distribution<double> chance(0.0, 1.0);
        if (chance(direction.random) < faults.loss) {
            ++direction.counters.lost;
            continue;
        }
        const int copies = chance(direction.random) < faults.duplicate ? 2 : 1;
        direction.counters.duplicated += static_cast<uint64_t>(copies - 1);
        for (int copy = 0; copy < copies; ++copy) {
            auto delay = std::chrono::duration<double, std::milli>(faults.delay);
            if (faults.jitter.count() > 0)
                delay += std::chrono::duration<double, std::milli>(
                    std::uniform_real_distribution<double>(
                        -static_cast<double>(faults.jitter.count()),
                        static_cast<double>(faults.jitter.count()))(direction.random));
            if (chance(direction.random) < faults.reorder) {
                // Held back long enough for the frames behind it to pass.
                delay += std::chrono::milliseconds(10);
                ++direction.counters.reordered;
            }
            direction.due.emplace(Clock::now() + std::chrono::duration_cast<Clock::duration>(delay),
                                  frame);
        }
        m_changed.notify_all();
    }
}

void FaultyWire::Send(Direction& direction)
{
    std::unique_lock lock(m_lock);
    while (!m_stop) {
        if (direction.due.empty()) {
            m_changed.wait(lock);
            continue;
        }
        // The queue's first entry has the earliest due time. A new frame notifies the sender so it
        // can recheck, since that frame may now be first.
        const auto first = direction.due.begin();
        if (first->first > Clock::now()) {
            m_changed.wait_until(lock, first->first);
            continue;
        }
        std::vector<uint8_t> frame = std::move(first->second);
        direction.due.erase(first);
        ++direction.counters.relayed;
        // The lock is released around the send so that a slow send does not stall either reader or
        // the other sender.
        lock.unlock();
        [[maybe_unused]] const ssize_t sent = ::send(direction.to, frame.data(), frame.size(), 0);
        lock.lock();
    }
}

}  // namespace kestrune::netns
