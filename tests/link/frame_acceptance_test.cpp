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
