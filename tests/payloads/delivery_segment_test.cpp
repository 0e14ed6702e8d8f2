// SPDX-License-Identifier: Apache-2.0
// The delivery core on the virtual segment: a result that arrives after the
// next delivery reset the grid still reaches the lasting record.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <filesystem>
#include <sstream>

#include "Delivery.h"
#include "LinkTestSupport.h"
#include "ProgramFolder.h"

using namespace kestrune;
using namespace kestrune::linktest;
using namespace std::chrono_literals;

namespace {

const auto* const environment = ::testing::AddGlobalTestEnvironment(new ProgramFolderEnvironment);

const char kConfig[] =
    "<Config>\r\n"
    "<Value Name=\"LOID\" Value=\"loid0\"/>\r\n"
    "<Value Name=\"SSID\" Value=\"wifi0\"/>\r\n"
    "</Config>\r\n";

std::string Text(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key)).toString().toStdString();
}

// Every journal line of the program folder's logs, parsed.
std::vector<QJsonObject> JournalLines()
{
    std::vector<QJsonObject> lines;
    std::error_code error;
    for (const auto& day : std::filesystem::directory_iterator(DataFolder() + "Log", error)) {
        std::istringstream text(ReadWholeFile(day.path().string() + "/Outcomes.jsonl"));
        for (std::string line; std::getline(text, line);) {
            const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line));
            EXPECT_TRUE(document.isObject()) << line;
            lines.push_back(document.object());
        }
    }
    return lines;
}

std::string FailLog()
{
    std::string text;
    std::error_code error;
    for (const auto& day : std::filesystem::directory_iterator(DataFolder() + "Log", error))
        text += ReadWholeFile(day.path().string() + "/Fail.txt");
    return text;
}

class LateResultTest : public LinkSegmentTest {
protected:
    void TearDown() override
    {
        EXPECT_TRUE(WaitTransmitJobsIdle(30s));
        LinkSegmentTest::TearDown();
    }
};

}  // namespace

// The configuration's refusal comes late, after a logo delivery reset every
// status: the journal and Fail.txt get it, the grid (the logo delivery's)
// does not. The journal shows the configuration without a result when the
// logo delivery began, then the device's late word.
TEST_F(LateResultTest, LateResultReachesTheLogsAndLeavesTheNewGridAlone)
{
    const std::string mac = "02:6B:73:C0:00:01";
    auto sim = segment->StartDevsimReady(
        {"--devices", "1", "--base-mac", mac, "--para-result", "fail", "--result-delay", "2500"});
    ASSERT_TRUE(manage->Init());
    ASSERT_TRUE(manage->BroadcastDiscover());
    ASSERT_TRUE(WaitUntil([&] { return RowCount() == 1; }, 5s));
    std::filesystem::remove_all(DataFolder() + "Log");

    const std::string config = DataFolder() + "late.xml";
    WriteWholeFile(config, kConfig);
    DeliveryPlan first;
    first.macs = {mac};
    first.configPath = QString::fromStdString(config);
    first.prepareConfig = first.sendConfig = true;
    EXPECT_EQ(1, RunDelivery(sql, first, StartTransmitThread));
    ASSERT_TRUE(WaitUntil([&] { return Row(mac).para_status == TransmitFinish; }, 15s))
        << Row(mac).para_status;

    // The next delivery sends a logo only; the configuration's result is due.
    const std::string logo = DataFolder() + "logo.bin";
    WriteWholeFile(logo, PatternBytes(3000, 7));
    DeliveryPlan second;
    second.macs = {mac};
    second.logoPath = logo;
    EXPECT_EQ(1, RunDelivery(sql, second, StartTransmitThread));
    EXPECT_EQ(WaitOperate, Row(mac).para_status);

    // The next delivery closed the first one: its configuration had no result.
    ASSERT_TRUE(WaitUntil(
        [&] {
            int configuration = 0;
            for (const QJsonObject& line : JournalLines())
                configuration += Text(line, "kind") == "configuration" ? 1 : 0;
            return configuration == 2;
        },
        15s));
    ASSERT_TRUE(WaitUntil([&] { return Row(mac).logo_status == OperateSuccess; }, 15s))
        << Row(mac).logo_status;
    EXPECT_EQ(WaitOperate, Row(mac).para_status) << "the late result reached the new grid";
    EXPECT_NE(std::string::npos, FailLog().find(mac + "\tPARA_DATA\t")) << FailLog();

    std::vector<QJsonObject> configuration;
    QJsonObject logoLine;
    for (const QJsonObject& line : JournalLines()) {
        if (Text(line, "kind") == "configuration")
            configuration.push_back(line);
        else
            logoLine = line;
    }
    ASSERT_EQ(2u, configuration.size());
    EXPECT_EQ("no-result", Text(configuration[0], "reason"));
    EXPECT_EQ(TransmitFinish, configuration[0].value(QLatin1String("status")).toInt());
    // The late word of the device itself.
    EXPECT_EQ("failure", Text(configuration[1], "outcome"));
    EXPECT_EQ("device-result", Text(configuration[1], "reason"));
    EXPECT_EQ(OperateFail, configuration[1].value(QLatin1String("status")).toInt());
    EXPECT_EQ(Plain(mac) + ".xml", Text(configuration[1], "file"));
    EXPECT_EQ("success", Text(logoLine, "outcome"));
    EXPECT_EQ("logo.bin", Text(logoLine, "file"));
    EXPECT_EQ(3u, JournalLines().size());
}
