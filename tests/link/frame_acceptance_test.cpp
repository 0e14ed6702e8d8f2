// SPDX-License-Identifier: Apache-2.0
// What the receive thread believes from the wire, as tables of cases.
#include <gtest/gtest.h>

#include "AcTransmitManage.h"
#include "CSqlManagement.h"
#include "DeviceRecords.h"
#include "FrameAcceptance.h"
#include "ProgramFolder.h"
#include "TransmitFrame.h"

#include <QTemporaryDir>

#include <array>
#include <cstring>

using namespace kestrune;

TEST(FrameAcceptance, ResultsOnlyFromDiscoveredDevicesForStartedKinds)
{
    struct Case {
        const char* name;
        bool discovered;
        int32_t status;
        bool accepted;
    };
    const Case cases[] = {
        {"operating", true, Operating, true},
        {"transfer finished", true, TransmitFinish, true},
        {"true success after lost acknowledgements", true, TransmitFail, true},
        {"second report", true, OperateSuccess, true},
        {"nothing was started", true, WaitOperate, false},
        {"never discovered", false, Operating, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AcceptResult(c.discovered, c.status), c.accepted) << c.name;
}

// Every length a frame can have on the wire (the 14-byte header up to a whole
// frame), for every type and op and one beyond each: read zero-filled, no
// crash, discovery answers only from what answered, and a result in a short
// frame taken like a whole one.
TEST(FrameAcceptance, FramesOfEveryLengthForEveryTypeAndOp)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    OverrideProgramFolder(folder.path().toStdString() + "/");
    AcTransmitManage* manage = AcTransmitManage::Instance();
    CSqlManagement* sql = manage->Database();
    ASSERT_TRUE(sql && sql->IsOpen());
    const MacAddress adapter{0x02, 0x00, 0x5E, 0x10, 0x20, 0x30};
    const MacAddress device{0x02, 0x6B, 0x73, 0x00, 0x00, 0x01};
    const std::string mac = MacText(device.data());
    manage->SetAdapterMac(adapter);
    manage->ClearDeviceTable();

    std::array<uint8_t, kFrameSize> bytes{};
    auto frameOf = [&](uint16_t type, uint16_t op, size_t length) {
        transmit_frame_stu whole;
        BuildHeader(whole, adapter, device, type, op, 1);
        // Texts without a NUL, as a careless device sends them.
        std::memset(whole.deviceInfo, 'A', sizeof whole.deviceInfo);
        std::memset(whole.payload, 'P', sizeof whole.payload);
        SetPayloadLen(whole, 0xFFFF);
        std::memcpy(bytes.data(), &whole, sizeof whole);
        transmit_frame_stu read;
        ReadFrame(std::span<const uint8_t>(bytes.data(), length), read);
        return read;
    };
    for (uint16_t type = FrameDiscover; type <= FrameAntiTheft + 1; ++type) {
        for (uint16_t op = 0; op <= OpAntiTheftData + 1; ++op) {
            for (size_t length = 14; length <= kFrameSize; ++length) {
                const transmit_frame_stu frame = frameOf(type, op, length);
                EXPECT_EQ(FrameTypeOf(frame), length >= 16 ? type : 0);
                EXPECT_EQ(FrameOpOf(frame), length >= 20 ? op : 0);
                if (length == 60 || length == kFrameSize)
                    sql->UpdateParaStatus(mac, Operating);
                manage->TakeFrame(frame, adapter);
                if (length % 97 == 0)
                    manage->ManageQueuedAnswers();
            }
        }
    }
    manage->ManageQueuedAnswers();
    const std::vector<ap_discover_stu> table = manage->DeviceTable();
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(FieldText(table[0].mac), mac);
    // The first answer came as 20 bytes: every text field read as empty.
    EXPECT_EQ(FieldText(table[0].ssid2), "");

    // A 60-byte "configuration applied" from the discovered device is taken.
    sql->UpdateParaStatus(mac, TransmitFinish);
    manage->TakeFrame(frameOf(FramePara, OpParaOk, 60), adapter);
    int32_t status = 0;
    ASSERT_TRUE(sql->GetOperateStatus(mac, KindPara, status));
    EXPECT_EQ(status, OperateSuccess);
    sql->UpdateParaStatus(mac, TransmitFinish);
    manage->TakeFrame(frameOf(FramePara, OpParaFail, 20), adapter);
    ASSERT_TRUE(sql->GetOperateStatus(mac, KindPara, status));
    EXPECT_EQ(status, OperateFail);
    manage->ClearDeviceTable();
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
