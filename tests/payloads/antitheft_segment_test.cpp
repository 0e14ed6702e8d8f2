// SPDX-License-Identifier: Apache-2.0
// Anti-theft settings delivered on the virtual segment to simulated devices:
// one job per device with the same text and its own destination, statuses 1
// then 2, and 7 when the device holds another lock code.
#include <gtest/gtest.h>

#include <map>

#include "AntiTheft.h"
#include "LinkTestSupport.h"

using namespace kestrune;
using namespace kestrune::linktest;
using namespace std::chrono_literals;

namespace {

const auto* const environment = ::testing::AddGlobalTestEnvironment(new ProgramFolderEnvironment);

// Devices that send whole frames, and devices that send their acknowledgements
// and results as minimal 60-byte frames.
class AntiTheftSegmentTest : public LinkSegmentTest, public ::testing::WithParamInterface<bool> {
protected:
    void TearDown() override
    {
        EXPECT_TRUE(WaitTransmitJobsIdle(30s));
        LinkSegmentTest::TearDown();
    }

    // Three devices counting up from base, statuses at 0; the transport
    // manager listens for their results.
    std::vector<std::string> StartDevices(const MacAddress& base, std::vector<std::string> extra)
    {
        outDir = MakeFolder("received-" + NthMac(base, 0).substr(9, 2));
        std::vector<std::string> args = {"--devices", "3",    "--base-mac",  NthMac(base, 0),
                                         "--out",     outDir, "--lock-code", "Lock-42"};
        args.insert(args.end(), extra.begin(), extra.end());
        if (GetParam())
            args.push_back("--short-frames");
        sim = segment->StartDevsim(args);
        EXPECT_NE("", sim->WaitForLine("READY", 10s)) << "the simulator did not start";
        // Found by a scan, as results count only from this scan's devices.
        EXPECT_TRUE(manage->Init());
        EXPECT_TRUE(manage->BroadcastDiscover());
        EXPECT_TRUE(WaitUntil([&] { return RowCount() == 3; }, 5s))
            << "the scan found " << RowCount();
        std::vector<std::string> macs;
        for (unsigned n = 0; n < 3; ++n)
            macs.push_back(NthMac(base, n));
        return macs;
    }

    static AntiTheftSettings Settings(const char* lockCode)
    {
        AntiTheftSettings settings;
        settings.lockCode = settings.confirmLockCode = QString::fromUtf8(lockCode);
        settings.acName = QStringLiteral("AC-7");
        settings.primaryDns = QStringLiteral("8.8.8.8");
        settings.secondaryDns = QString::fromUtf8(kDnsHint);
        return settings;
    }

    bool AllAt(const std::vector<std::string>& macs, int status)
    {
        for (const std::string& mac : macs)
            if (Row(mac).antitheft_status != status)
                return false;
        return true;
    }

    std::unique_ptr<netns::ChildProcess> sim;
    std::string outDir;
};

INSTANTIATE_TEST_SUITE_P(Frames, AntiTheftSegmentTest, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "Short" : "Whole"; });

}  // namespace

TEST_P(AntiTheftSegmentTest, ThreeDevicesGetTheSameTextAndSucceed)
{
    const MacAddress base = Mac(0x02, 0x6B, 0x73, GetParam() ? 0xA8 : 0xA0, 0x00, 0x01);
    // Acknowledgements wait a while, so the state before any answer shows.
    const std::vector<std::string> macs = StartDevices(base, {"--ack-delay", "400"});
    DeviceTap tap(*segment);
    ASSERT_TRUE(tap.Ok());
    const AntiTheftSettings settings = Settings("Lock-42");
    ASSERT_TRUE(ValidateAntiTheftSettings(settings).ok);
    const std::string payload = BuildAntiTheftPayload(settings);

    const AntiTheftDeliveryResult result = DeliverAntiTheftSettings(settings, macs);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(3, result.started);
    EXPECT_TRUE(AllAt(macs, Operating))
        << "before any answer: " << Row(macs[0]).antitheft_status << " "
        << Row(macs[1]).antitheft_status << " " << Row(macs[2]).antitheft_status;

    EXPECT_TRUE(WaitUntil([&] { return AllAt(macs, OperateSuccess); }, 15s))
        << Row(macs[0]).antitheft_status << " " << Row(macs[1]).antitheft_status << " "
        << Row(macs[2]).antitheft_status;
    for (const std::string& mac : macs)
        EXPECT_EQ(payload, ReadWholeFile(outDir + "/" + Plain(mac) + ".3.json")) << mac;

    // On the wire: anti-theft frames, each to its own device, all with one text.
    std::map<std::string, int> framesTo;
    for (const DeviceTap::Seen& seen : tap.Frames([](const transmit_frame_stu& frame) {
             return FrameTypeOf(frame) == FrameAntiTheft;
         })) {
        const std::string to = MacText(seen.frame.dstMac);
        ++framesTo[to];
        EXPECT_EQ(payload, std::string(reinterpret_cast<const char*>(seen.frame.payload),
                                       PayloadLenOf(seen.frame)))
            << to;
    }
    for (const std::string& mac : macs)
        EXPECT_LE(1, framesTo[mac]) << mac;
    EXPECT_EQ(3u, framesTo.size());
}

TEST_P(AntiTheftSegmentTest, AnotherLockCodeGivesLockcodeMismatch)
{
    const MacAddress base = Mac(0x02, 0x6B, 0x73, GetParam() ? 0xB8 : 0xB0, 0x00, 0x01);
    const std::vector<std::string> macs = StartDevices(base, {});
    const AntiTheftDeliveryResult result = DeliverAntiTheftSettings(Settings("Wrong-1"), macs);
    EXPECT_EQ(3, result.started);
    EXPECT_TRUE(WaitUntil([&] { return AllAt(macs, LockcodeMismatch); }, 15s))
        << Row(macs[0]).antitheft_status << " " << Row(macs[1]).antitheft_status << " "
        << Row(macs[2]).antitheft_status;
}
