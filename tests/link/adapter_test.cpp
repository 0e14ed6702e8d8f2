// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "AcTransmitManage.h"
#include "LocalAdapter.h"
#include "ProgramFolder.h"
#include "TemporaryProgramFolder.h"

using namespace kestrune;

namespace {

// Every byte starts as 0xAB, so after a copy any field still reading 0xAB was carried over and any
// zero was cleared. Only the mark, MAC, description, name and link are then set. The MAC is
// 00:e0:4c:68:12 followed by lastMacByte, and the two bytes after it are zero. strcpy needs both
// strings to fit their fields.
adapter_node MakeNode(uint8_t mark, uint8_t lastMacByte, const char* description, const char* name)
{
    adapter_node node;
    std::memset(&node, 0xAB, sizeof node);  // junk everywhere the copy must not carry over
    node.info.flag = mark;
    const uint8_t mac[8] = {0x00, 0xe0, 0x4c, 0x68, 0x12, lastMacByte, 0, 0};
    std::memcpy(node.info.mac, mac, sizeof mac);
    std::memset(node.info.description, 0, sizeof node.info.description);
    std::strcpy(node.info.description, description);
    std::memset(node.info.adapterName, 0, sizeof node.info.adapterName);
    std::strcpy(node.info.adapterName, name);
    node.next = nullptr;
    return node;
}

// A made-up source that counts its calls.
struct FakeSource {
    // Source links these elements in place, so the vector must not be resized after Source is
    // called or the next pointers dangle.
    std::vector<adapter_node> nodes;
    // gets counts calls to the source's first function and clears counts calls to its second.
    int gets = 0;
    int clears = 0;
    // The returned lambdas capture this, so the FakeSource must outlive every use of the source.
    AdapterSource Source()
    {
        // Writing i + 1 < size rather than i < size - 1 keeps an empty vector from wrapping round.
        // The last node keeps the null link that MakeNode set.
        for (size_t i = 0; i + 1 < nodes.size(); ++i)
            nodes[i].next = &nodes[i + 1];
        return {[this]() -> const adapter_node* {
                    ++gets;
                    return nodes.empty() ? nullptr : &nodes[0];
                },
                [this] { ++clears; }};
    }
};

// gtest takes ownership of the environment and runs its SetUp before the first test.
const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new TemporaryProgramFolder("kestrune-adapter"));

}  // namespace

// The middle node has mark 0 and must be dropped, while the two marked nodes keep their source
// order.
TEST(AdapterList, OnlyMarkedNodesAreCopiedInOrderAndCleanly)
{
    FakeSource fake;
    fake.nodes = {MakeNode(1, 0x01, "First NIC", "eth0"), MakeNode(0, 0x02, "Hidden", "eth1"),
                  MakeNode(1, 0x03, "Third NIC", "eth2")};
    AdapterList list(5);  // stale content is cleared
    ReadAdapterList(fake.Source(), list);
    ASSERT_EQ(2u, list.size());
    // The display text is the description, a space, then the MAC in uppercase colon-separated hex
    // inside parentheses. lastMacByte 0x01 gives the final ":01".
    EXPECT_EQ("First NIC (00:E0:4C:68:12:01)", AdapterDisplayText(list[0]));
    EXPECT_EQ("Third NIC (00:E0:4C:68:12:03)", AdapterDisplayText(list[1]));
    EXPECT_STREQ("eth2", list[1].adapterName);
    // Mark, reserved bytes and the link are zero in the copy; the carried areas are copied.
    EXPECT_EQ(0, list[0].flag);
    EXPECT_EQ(0, list[0].reserved1[0] | list[0].reserved1[1] | list[0].reserved1[2]);
    EXPECT_EQ(0, list[0].reserved2[0] | list[0].reserved2[3]);
    // values[7] reads four untouched 0xAB fill bytes, which is why the expected value is
    // 0xABABABAB.
    EXPECT_EQ(0xAB, list[0].extra[483]);
    EXPECT_EQ(0xABABABABu, list[0].values[7]);
    // One read makes exactly one get, because the chain is walked from a single head pointer, and
    // exactly one clear.
    EXPECT_EQ(1, fake.gets);
    EXPECT_EQ(1, fake.clears);
}

// Even when the getter returns null the clear call still runs. A default AdapterSource with
// neither call set must also leave the list empty without failing.
TEST(AdapterList, EmptySourceStillClearsAndMissingCallsAreSafe)
{
    FakeSource fake;
    AdapterList list(2);
    ReadAdapterList(fake.Source(), list);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(1, fake.clears);
    ReadAdapterList(AdapterSource{}, list);
    EXPECT_TRUE(list.empty());
}

TEST(AdapterList, DisplayTextCopesWithFullWidthDescription)
{
    adapter_info_stu adapter;
    std::memset(&adapter, 0, sizeof adapter);
    std::memset(adapter.description, 'x', sizeof adapter.description);  // no NUL
    const uint8_t mac[6] = {0xab, 0xcd, 0xef, 0x01, 0x02, 0x03};
    std::memcpy(adapter.mac, mac, 6);
    // The description field holds no NUL, yet only 132 'x' characters appear in the text, so the
    // text stops at the field's width. Lowercase input bytes such as 0xab print as "AB".
    EXPECT_EQ(std::string(132, 'x') + " (AB:CD:EF:01:02:03)", AdapterDisplayText(adapter));
}

// Runs on the real machine, where an empty adapter list also passes.
TEST(AdapterList, SystemSourceListsEthernetWithoutLoopback)
{
    AdapterList list;
    ReadAdapterList(SystemAdapterSource(), list);
    for (const adapter_info_stu& adapter : list) {
        EXPECT_STRNE("lo", adapter.adapterName);
        EXPECT_NE('\0', adapter.adapterName[0]);
        EXPECT_NE('\0', adapter.description[0]);
    }
}

// FindCaptureDevice returns an index into devices, or -1 when nothing matches.
TEST(CaptureDevice, ChoiceByName)
{
    struct Case {
        std::vector<std::string> devices;
        std::string adapter;
        int expected;
    };
    // With {"veth10", "veth1"} and "veth1", index 0 contains the name but index 1 equals it, so
    // the result is 1. An empty adapter name gives -1 even though every device name contains the
    // empty string.
    const Case cases[] = {
        {{"any", "eth0", "eth1"}, "eth1", 2},
        // Neither exact: the first device that contains the name wins.
        {{"a-eth0-x", "b-eth0-y"}, "eth0", 0},
        // An exact name beats an earlier device that merely contains it.
        {{"veth10", "veth1"}, "veth1", 1},
        {{"eth0", "eth1"}, "wlan0", -1},
        {{"eth0"}, "", -1},
        {{}, "eth0", -1},
        // Case matters.
        {{"ETH0"}, "eth0", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, FindCaptureDevice(c.devices, c.adapter)) << c.adapter;
}

TEST(CaptureDevice, ManagerSelectsReportsAndKeepsOldName)
{
    // The manager is a process-wide instance, so every hook and source set here is reset at the
    // end.
    AcTransmitManage& manage = *AcTransmitManage::Instance();
    std::vector<std::string> reported;
    manage.SetCaptureListFailureHook([&](const std::string& text) { reported.push_back(text); });
    bool listFails = false;
    manage.SetCaptureDeviceSource([&](std::vector<std::string>& names) {
        if (listFails)
            return false;
        // "dummy-eth7x" contains "eth7" and comes before the exact "eth7", so selecting eth7 must
        // still pick index 2.
        names = {"any", "dummy-eth7x", "eth7"};
        return true;
    });

    FakeSource fake;
    fake.nodes = {MakeNode(1, 0x07, "Seven", "eth7"), MakeNode(1, 0x08, "Eight", "eth8")};
    manage.SetAdapterSource(fake.Source());
    AdapterList list;
    manage.GetAdapterList(list);
    ASSERT_EQ(2u, list.size());

    EXPECT_TRUE(manage.ApplyAdapter(list[0]));
    EXPECT_EQ("eth7", manage.CaptureName());
    const MacAddress seven{0x00, 0xe0, 0x4c, 0x68, 0x12, 0x07};
    // The MAC comes from MakeNode with 0x07 as its last byte.
    EXPECT_EQ(seven, manage.AdapterMac());

    // No capture device for eth8: the name stays, no report.
    EXPECT_FALSE(manage.SelectCaptureDevice(list[1]));
    EXPECT_EQ("eth7", manage.CaptureName());
    EXPECT_TRUE(reported.empty());

    // The capture device list fails: reported once, the name stays.
    listFails = true;
    EXPECT_FALSE(manage.SelectCaptureDevice(list[0]));
    EXPECT_EQ("eth7", manage.CaptureName());
    EXPECT_EQ(std::vector<std::string>{"pcap_findalldevs error"}, reported);

    // The hooks capture reported, listFails and fake, which die when this test returns. Leaving
    // them installed would leave the manager holding dangling references.
    manage.SetCaptureListFailureHook({});
    manage.SetCaptureDeviceSource({});
    manage.SetAdapterSource(SystemAdapterSource());
}
