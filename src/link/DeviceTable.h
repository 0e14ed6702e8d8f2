// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "DeviceRecords.h"
#include "FrameAcceptance.h"

namespace kestrune {

// The devices one scan found, in order of arrival, each MAC once, at most
// Limit() of them. Safe to use from any thread.
class DeviceTable {
public:
    // Adds the record of mac unless the MAC is in already or the table is
    // full; added runs under the table's lock, so no one sees the device in
    // the table before what added does for it is done. True when added.
    bool Add(const std::string& mac, const ap_discover_stu& record,
             const std::function<void(const ap_discover_stu&)>& added = {});
    bool Contains(const std::string& mac) const;
    // A copy of the rows, in order of arrival.
    std::vector<ap_discover_stu> Rows() const;
    size_t Count() const;
    // Empties the table for the next scan.
    void Clear();

    // Whether the table reached its bound; later devices are dropped until
    // Clear.
    bool Full() const { return m_full.load(); }
    // The bound: kMaxDevicesPerScan (tests set a smaller one).
    size_t Limit() const { return m_limit.load(); }
    void SetLimit(size_t limit) { m_limit.store(limit); }

private:
    mutable std::mutex m_lock;
    std::vector<ap_discover_stu> m_rows;
    std::unordered_set<std::string> m_macs;
    std::atomic<bool> m_full{false};
    std::atomic<size_t> m_limit{kMaxDevicesPerScan};
};

}  // namespace kestrune
