// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DeviceTable.h"

using namespace kestrune;

namespace {

ap_discover_stu Record(const std::string& mac, const std::string& date)
{
    // The record starts zeroed, so every field other than mac and date stays empty.
    ap_discover_stu record{};
    CopyField(record.mac, mac);
    CopyField(record.date, date);
    return record;
}

}  // namespace

TEST(DeviceTable, EachMacOnceInArrivalOrderUpToItsBound)
{
    DeviceTable table;
    // A limit of 3 makes the table full after three distinct MACs.
    table.SetLimit(3);
    std::vector<std::string> told;
    const auto tell = [&told](const ap_discover_stu& device) { told.emplace_back(device.mac); };

    EXPECT_TRUE(table.Add("00:00:00:00:00:02", Record("00:00:00:00:00:02", "first"), tell));
    EXPECT_TRUE(table.Add("00:00:00:00:00:01", Record("00:00:00:00:00:01", "first"), tell));
    // A device answering again keeps its first record.
    EXPECT_FALSE(table.Add("00:00:00:00:00:02", Record("00:00:00:00:00:02", "again"), tell));
    EXPECT_FALSE(table.Full());
    EXPECT_TRUE(table.Add("00:00:00:00:00:03", Record("00:00:00:00:00:03", "first"), tell));
    EXPECT_TRUE(table.Full());
    // The table is full, so a new MAC is refused and tell is not called for it.
    EXPECT_FALSE(table.Add("00:00:00:00:00:04", Record("00:00:00:00:00:04", "first"), tell));

    const std::vector<ap_discover_stu> rows = table.Rows();
    ASSERT_EQ(3u, rows.size());
    // The rows come back in arrival order (02, 01, 03), not sorted by MAC.
    EXPECT_STREQ("00:00:00:00:00:02", rows[0].mac);
    EXPECT_STREQ("first", rows[0].date);
    EXPECT_STREQ("00:00:00:00:00:01", rows[1].mac);
    EXPECT_STREQ("00:00:00:00:00:03", rows[2].mac);
    // Only what was added was told on.
    EXPECT_EQ(
        (std::vector<std::string>{"00:00:00:00:00:02", "00:00:00:00:00:01", "00:00:00:00:00:03"}),
        told);
    EXPECT_TRUE(table.Contains("00:00:00:00:00:03"));
    EXPECT_FALSE(table.Contains("00:00:00:00:00:04"));

    // The next scan starts empty, with room again.
    table.Clear();
    EXPECT_EQ(0u, table.Count());
    EXPECT_FALSE(table.Full());
    EXPECT_FALSE(table.Contains("00:00:00:00:00:02"));
    // Add also works without a callback.
    EXPECT_TRUE(table.Add("00:00:00:00:00:04", Record("00:00:00:00:00:04", "first")));
    EXPECT_EQ(1u, table.Count());
}
