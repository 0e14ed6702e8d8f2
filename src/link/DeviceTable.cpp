// SPDX-License-Identifier: Apache-2.0
#include "DeviceTable.h"

namespace kestrune {

bool DeviceTable::Add(const std::string& mac, const ap_discover_stu& record,
                      const std::function<void(const ap_discover_stu&)>& added)
{
    std::lock_guard guard(m_lock);
    // A duplicate is refused before the bound check, so a known device's repeat answer never sets
    // the full flag.
    if (m_macs.count(mac) > 0)
        return false;
    if (m_rows.size() >= m_limit.load()) {
        m_full = true;
        return false;
    }
    m_macs.insert(mac);
    m_rows.push_back(record);
    // Full is set once the last slot fills: with limit 3, the third add returns true and marks the
    // table full.
    if (m_rows.size() >= m_limit.load())
        m_full = true;
    // added runs under the non-recursive lock, so calling back into this table from it deadlocks.
    if (added)
        added(record);
    return true;
}

bool DeviceTable::Contains(const std::string& mac) const
{
    std::lock_guard guard(m_lock);
    return m_macs.count(mac) > 0;
}

std::vector<ap_discover_stu> DeviceTable::Rows() const
{
    std::lock_guard guard(m_lock);
    return m_rows;
}

size_t DeviceTable::Count() const
{
    std::lock_guard guard(m_lock);
    return m_rows.size();
}

void DeviceTable::Clear()
{
    std::lock_guard guard(m_lock);
    m_rows.clear();
    m_macs.clear();
    m_full = false;
}

}  // namespace kestrune
