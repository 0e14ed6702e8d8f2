// SPDX-License-Identifier: Apache-2.0
// Line mode over the delivery core without a network, on a clock the test
// sets: the anti-theft text waits for the device's files, a device silent
// after its file arrived gets no-result after the wait, a failed device is
// started again on its next answer, and the end records what still runs.
#include <gtest/gtest.h>

#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "CSqlManagement.h"
#include "LineDelivery.h"
#include "MacText.h"
#include "ProgramFolder.h"
#include "TransmitKinds.h"

using namespace kestrune;
using namespace std::chrono_literals;

namespace {

constexpr const char* kA = "0C:00:00:00:00:0A";

class LineDeliveryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char made[] = "/tmp/kestrune-line-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(made));
        folder = std::string(made) + "/";
        OverrideProgramFolder(folder);
        sql = std::make_unique<CSqlManagement>(folder);
        ap_discover_stu record{};
        CopyField(record.mac, kA);
        ASSERT_TRUE(sql->AddDevice(record));
        ResetOutcomeJournal();
        QImage logo(100, 20, QImage::Format_RGB32);
        logo.fill(Qt::red);
        ASSERT_TRUE(logo.save(QString::fromStdString(folder + "logo.png")));
    }
    void TearDown() override
    {
        ResetOutcomeJournal();
        sql.reset();
        std::filesystem::remove_all(folder);
    }
    void SetStatus(int32_t kind, int32_t status)
    {
        SetKindStatus(*sql, *KindOfOperate(kind), kA, status);
    }
    std::vector<std::string> Journal()
    {
        std::vector<std::string> lines;
        for (const auto& day : std::filesystem::directory_iterator(folder + "Log")) {
            std::ifstream in(day.path().string() + "/Outcomes.jsonl");
            for (std::string line; std::getline(in, line);) {
                const QJsonObject object =
                    QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
                lines.push_back(object.value(QStringLiteral("kind")).toString().toStdString() +
                                "/" +
                                object.value(QStringLiteral("reason")).toString().toStdString());
            }
        }
        return lines;
    }

    std::string folder;
    std::unique_ptr<CSqlManagement> sql;
};

}  // namespace

TEST_F(LineDeliveryTest, TextAfterFilesNoResultAfterTheWaitRetryAndInterrupt)
{
    LinePlan line;
    line.plan.logoPath = folder + "logo.png";
    line.plan.antiTheftText = R"({"Lockcode":"1"})";
    std::vector<int32_t> jobs;
    const ProvisionRule::Time t0{};
    LineDelivery delivery(
        sql.get(), line, {},
        [&](std::unique_ptr<transmit_job_stu> job) {
            jobs.push_back(job->transmitKind);
            return true;
        },
        t0);
    QString note;
    ASSERT_TRUE(delivery.Begin(note));
    std::vector<LineDelivery::Event> events;

    delivery.Answer(kA, t0, events);
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(LineDelivery::Event::Kind::Started, events[0].kind);
    EXPECT_EQ(std::vector<int32_t>{TransmitLogo}, jobs);
    delivery.Answer(kA, t0 + 1s, events);  // in progress: nothing
    delivery.Poll(t0 + 1s, events);
    EXPECT_EQ(1u, jobs.size());

    // The logo crossed: the text goes; the logo waits for the device's word.
    SetStatus(KindLogo, TransmitFinish);
    delivery.Poll(t0 + 2s, events);
    EXPECT_EQ((std::vector<int32_t>{TransmitLogo, TransmitAntiTheft}), jobs);
    JournalDeviceResult(kA, KindAntiTheft, OperateSuccess);
    events.clear();
    delivery.Poll(t0 + 31s, events);
    EXPECT_TRUE(events.empty());
    delivery.Poll(t0 + 33s, events);
    ASSERT_EQ(2u, events.size());
    EXPECT_EQ(1, delivery.Rule().Started());
    EXPECT_FALSE(delivery.Rule().AllStartedSucceeded());
    EXPECT_EQ((std::vector<std::string>{"anti-theft/device-result", "logo/no-result"}), Journal());

    // Its next answer starts it again; the end finds it running.
    events.clear();
    delivery.Answer(kA, t0 + 34s, events);
    EXPECT_EQ(3u, jobs.size());
    delivery.Answer(kA, t0 + 35s, events);
    EXPECT_EQ(3u, jobs.size());
    events.clear();
    delivery.Interrupt(events);
    // The text waiting for the files was never sent: only the logo is recorded.
    EXPECT_EQ(1u, events.size());
    EXPECT_TRUE(delivery.RunningDevices().empty());
    EXPECT_EQ((std::vector<std::string>{"anti-theft/device-result", "logo/no-result",
                                        "logo/interrupted"}),
              Journal());
}
