// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "VirtualSegment.h"

namespace kestrune::netns {

// What the wire does to the frames of one direction, like a netem queue:
// loss, duplication, reordering (a frame held back so that later ones pass
// it) and a delay with jitter (uniform in delay +- jitter).
struct WireFaults {
    double loss = 0;
    double duplicate = 0;
    double reorder = 0;
    std::chrono::milliseconds delay{0};
    std::chrono::milliseconds jitter{0};
};

// A faulty wire between the tool and the devices, in user space. It builds a
// second veth pair inside the device namespace and relays every frame between
// the segment's device end and that pair, applying the faults of each
// direction. Programs on the device side run on DeviceInterface() and reach
// the tool only through the relay. (The kernel's netem queue does the same
// job where it is built in; this relay needs nothing of the kernel beyond
// veth and packet sockets, and its faults follow a seed.)
class FaultyWire {
public:
    // Throws std::runtime_error when the pair or the sockets cannot be made.
    FaultyWire(const VirtualSegment& segment, uint32_t seed);
    ~FaultyWire();
    FaultyWire(const FaultyWire&) = delete;
    FaultyWire& operator=(const FaultyWire&) = delete;

    // The interface for device-side programs.
    const std::string& DeviceInterface() const { return m_simIf; }

    // Faults from now on; may be changed while frames flow.
    void SetFaults(const WireFaults& toDevice, const WireFaults& toTool);

    struct Counters {
        uint64_t relayed = 0, lost = 0, duplicated = 0, reordered = 0;
    };
    Counters ToDevice() const;
    Counters ToTool() const;

private:
    struct Direction {
        int from = -1, to = -1;
        WireFaults faults;
        Counters counters;
        std::mt19937 random;
        // Frames waiting for their time, by due time then arrival.
        std::multimap<std::chrono::steady_clock::time_point, std::vector<uint8_t>> due;
        std::thread reader, sender;
    };
    void Read(Direction& direction);
    void Send(Direction& direction);

    const VirtualSegment& m_segment;
    std::string m_relayIf, m_simIf;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::atomic<bool> m_stop{false};
    Direction m_toDevice, m_toTool;
};

}  // namespace kestrune::netns
