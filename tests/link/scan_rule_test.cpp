// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "LinkState.h"
#include "ScanDecision.h"

using namespace kestrune;
using Action = ScanDecision::Action;

namespace {

// Runs a sequence of device counts (one per tick) and writes the actions as
// text: '.' continue, 'B' re-broadcast, 'F' finish.
std::string RunTicks(const std::vector<int>& counts)
{
    ScanDecision scan;
    std::string actions;
    for (int count : counts) {
        switch (scan.Tick(count)) {
            case Action::Continue:
                actions += '.';
                break;
            case Action::Rebroadcast:
                actions += 'B';
                break;
            case Action::Finish:
                actions += 'F';
                break;
        }
    }
    return actions;
}

// Counts that grow by one at every tick, for n ticks.
std::vector<int> Growing(int n)
{
    std::vector<int> counts;
    for (int i = 1; i <= n; ++i)
        counts.push_back(i);
    return counts;
}

}  // namespace

TEST(ScanRule, TickSequences)
{
    struct Case {
        const char* what;
        std::vector<int> counts;
        std::string expected;
    };
    const Case cases[] = {
        {"no device at all ends at tick 4", {0, 0, 0, 0}, "...F"},
        {"all found before the first tick ends at tick 4", {50, 50, 50, 50}, "...F"},
        {"a device between ticks 1 and 4 keeps it to tick 8", {1, 1, 2, 2, 2, 2, 2, 2}, ".......F"},
        {"a device just at tick 4 counts for the first window",
         {3, 3, 3, 4, 4, 4, 4, 4},
         ".......F"},
        {"quiet at tick 12 finishes instead of re-broadcasting",
         {1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3},
         "...........F"},
        {"growth in every window re-broadcasts at 12, 24, 36", Growing(36),
         "...........B...........B...........B"},
        {"after a re-broadcast a quiet window ends the scan",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 12, 12, 12, 12},
         "...........B...F"},
        {"a shrinking count is a change too", {5, 5, 5, 4, 4, 4, 4, 4}, ".......F"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, RunTicks(c.counts)) << c.what;
}

TEST(ScanRule, FinishResetsForTheNextScan)
{
    ScanDecision scan;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Action::Continue, scan.Tick(7));
    EXPECT_EQ(Action::Finish, scan.Tick(7));
    EXPECT_EQ(0, scan.Ticks());
    EXPECT_EQ(0, scan.LastCount());
    // The next scan takes its first count afresh at its own first tick.
    EXPECT_EQ(Action::Continue, scan.Tick(9));
    EXPECT_EQ(9, scan.LastCount());
    scan.Reset();
    EXPECT_EQ(0, scan.Ticks());
}

// A scan that could not listen stops and says why; a link that is down comes
// first, since it also explains a capture that failed with it.
TEST(ScanRule, BlockedScans)
{
    struct Case {
        LinkState link;
        bool receiving, permitted;
        ScanBlock expected;
    } cases[] = {
        {LinkState::Up, true, true, ScanBlock::None},
        {LinkState::Unknown, true, false, ScanBlock::None},
        {LinkState::Down, true, true, ScanBlock::LinkDown},
        {LinkState::Down, false, false, ScanBlock::LinkDown},
        {LinkState::Up, false, false, ScanBlock::NoCaptureRights},
        {LinkState::Unknown, false, false, ScanBlock::NoCaptureRights},
        {LinkState::Up, false, true, ScanBlock::NoCapture},
        {LinkState::Unknown, false, true, ScanBlock::NoCapture},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, ScanBlockOf(c.link, c.receiving, c.permitted))
            << static_cast<int>(c.link) << " " << c.receiving << " " << c.permitted;
}

// The kernel's operstate decides; where it says nothing certain the carrier
// does; nothing readable is no verdict.
TEST(ScanRule, LinkStateFromTheKernelsFiles)
{
    char pattern[] = "/tmp/kestrune-sysnet-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(pattern));
    const std::string root = std::string(pattern) + "/";
    struct Case {
        const char* name;
        const char* operstate;  // null: no file
        const char* carrier;
        LinkState expected;
    } cases[] = {
        {"eth0", "up", "1", LinkState::Up},
        {"eth1", "down", nullptr, LinkState::Down},
        {"veth2", "lowerlayerdown", "0", LinkState::Down},
        {"tun3", "unknown", "1", LinkState::Up},
        {"dummy4", "unknown", "0", LinkState::Down},
        {"odd5", "unknown", nullptr, LinkState::Unknown},
        {"wlan6", "dormant", "1", LinkState::Up},
        {"gone7", nullptr, nullptr, LinkState::Unknown},
    };
    for (const Case& c : cases) {
        std::filesystem::create_directory(root + c.name);
        if (c.operstate)
            std::ofstream(root + c.name + "/operstate") << c.operstate << "\n";
        if (c.carrier)
            std::ofstream(root + c.name + "/carrier") << c.carrier << "\n";
        EXPECT_EQ(c.expected, InterfaceLinkState(c.name, root)) << c.name;
    }
    EXPECT_EQ(LinkState::Unknown, InterfaceLinkState("../eth0/", root));
    EXPECT_EQ(LinkState::Unknown, InterfaceLinkState("", root));
    EXPECT_EQ(LinkState::Unknown, InterfaceLinkState("kt-no-such-if"));
    std::filesystem::remove_all(root);
}
