// What the receive thread believes from the wire, as tables of cases.
#include <gtest/gtest.h>

#include "DeviceRecords.h"
#include "FrameAcceptance.h"
#include "TransmitFrame.h"

using namespace kestrune;

TEST(FrameAcceptance, ResultsOnlyFromWholeFramesOfDiscoveredDevicesForStartedKinds)
{
    struct Case {
        const char* name;
        size_t length;
        bool discovered;
        int32_t status;
        bool accepted;
    };
    const Case cases[] = {
        {"operating", kFrameSize, true, Operating, true},
        {"transfer finished", kFrameSize, true, TransmitFinish, true},
        {"true success after lost acknowledgements", kFrameSize, true, TransmitFail, true},
        {"second report", kFrameSize, true, OperateSuccess, true},
        {"longer than a frame", 1600, true, Operating, true},
        {"nothing was started", kFrameSize, true, WaitOperate, false},
        {"never discovered", kFrameSize, false, Operating, false},
        {"one byte short", kFrameSize - 1, true, Operating, false},
        {"23 bytes", 23, true, Operating, false},
        {"empty", 0, true, Operating, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AcceptResult(c.length, c.discovered, c.status), c.accepted) << c.name;
}

TEST(FrameAcceptance, DevicesAnswerOnlyFromUnicastAddressesOfTheirOwn)
{
    const MacAddress adapter{0x02, 0x00, 0x00, 0x00, 0x00, 0x10};
    struct Case {
        MacAddress source;
        bool device;
    };
    const Case cases[] = {
        {{0x0C, 0x11, 0x22, 0x33, 0x44, 0x55}, true},
        {{0x02, 0x6B, 0x73, 0x00, 0x00, 0x01}, true},   // locally administered
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x01}, true},   // not all zero
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, false},  // broadcast
        {{0x01, 0x00, 0x5E, 0x00, 0x00, 0x01}, false},  // IPv4 multicast
        {{0x33, 0x33, 0x00, 0x00, 0x00, 0x01}, false},  // IPv6 multicast
        {{0x03, 0x00, 0x00, 0x00, 0x00, 0x00}, false},  // any group address
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, false},
        {adapter, false},  // the adapter's own
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsDeviceSource(c.source.data(), adapter), c.device) << MacText(c.source.data());
}
