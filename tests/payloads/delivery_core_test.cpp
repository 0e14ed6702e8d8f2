// SPDX-License-Identifier: Apache-2.0
// The delivery core without a network: what each device's job carries, the
// statuses it sets, and what it notes in the journal, with a starter that
// keeps the jobs instead of running them.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "CSqlManagement.h"
#include "Delivery.h"
#include "MacText.h"
#include "ProgramFolder.h"

using namespace kestrune;

namespace {

// kA and kB are the two devices added in SetUp. Their per-device configuration file is named by
// the MAC without colons, so kA's file is ModifyXml/0C0000000001.xml.
constexpr const char* kA = "0C:00:00:00:00:01";
constexpr const char* kB = "0C:00:00:00:00:02";

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string, so a day
// folder without Outcomes.jsonl adds no journal lines.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Returns an empty string when the key is missing or its value is not a JSON string, so a test can
// compare any field directly.
std::string Text(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key)).toString().toStdString();
}

// Each test gets a fresh temporary program folder, a database holding exactly the two devices kA
// and kB, and an empty outcome journal.
class DeliveryCoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array. The
        // trailing slash lets every path be built by plain concatenation.
        char made[] = "/tmp/kestrune-core-XXXXXX";
        // A failed assertion here ends SetUp, and gtest then skips the test body.
        ASSERT_NE(nullptr, mkdtemp(made));
        folder = std::string(made) + "/";
        // The program folder is overridden before the database manager is built on it, and
        // ModifyXml is where the per-device configuration copies are expected to appear.
        OverrideProgramFolder(folder);
        std::filesystem::create_directories(folder + "ModifyXml");
        sql = std::make_unique<CSqlManagement>(folder);
        // Each record is zero-initialised apart from its mac, so both devices start from the same
        // default statuses.
        for (const char* mac : {kA, kB}) {
            ap_discover_stu record{};
            CopyField(record.mac, mac);
            ASSERT_TRUE(sql->AddDevice(record));
        }
        // The journal is reset here and again in TearDown, so no outcome from another test is
        // counted.
        ResetOutcomeJournal();
    }
    void TearDown() override
    {
        ResetOutcomeJournal();
        // The database manager is released before its folder is deleted.
        sql.reset();
        std::filesystem::remove_all(folder);
    }

    // Lists every device sorted by MAC and picks the one whose MAC matches. An unknown MAC gives a
    // value-initialised record, and the count outputs are not used.
    ap_info_stu Row(const char* mac)
    {
        DeviceList rows;
        int count = 0, success = 0, fail = 0;
        sql->QueryDevices(rows, count, success, fail, true, SortByMac);
        for (const ap_info_stu& row : rows)
            if (FieldText(row.mac) == mac)
                return row;
        return {};
    }

    // Parses every line of each day folder's Outcomes.jsonl as a JSON object. Lines keep their
    // order within a file, while the order of day folders is whatever directory_iterator gives.
    std::vector<QJsonObject> Journal()
    {
        std::vector<QJsonObject> lines;
        for (const auto& day : std::filesystem::directory_iterator(folder + "Log")) {
            std::istringstream text(ReadAll(day.path().string() + "/Outcomes.jsonl"));
            for (std::string line; std::getline(text, line);)
                lines.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
        }
        return lines;
    }

    std::string folder;
    std::unique_ptr<CSqlManagement> sql;
    // Copies of the jobs handed to the starter, in the order they were started. The starter never
    // runs them.
    std::vector<transmit_job_stu> jobs;
};

}  // namespace

// B's per-device file cannot be made (a folder holds its place): its
// configuration is failed as not started and its logo still goes; A gets
// both. What went out is noted with its digest.
TEST_F(DeliveryCoreTest, AConfigurationThatCannotBeMadeIsNotStartedAndTheLogoStillGoes)
{
    const std::string config = folder + "chosen.xml";
    std::ofstream(config, std::ios::binary)
        << "<Config>\r\n<Value Name=\"SSID\" Value=\"x\"/>\r\n</Config>\r\n";
    const std::string logo = folder + "logo.png";
    std::ofstream(logo, std::ios::binary) << std::string(700, 'L');
    // A directory placed at the path of B's per-device file means that file cannot be written, so
    // B's configuration is not ready.
    std::filesystem::create_directories(folder + "ModifyXml/0C0000000002.xml/in-the-way");

    DeliveryPlan plan;
    plan.macs = {kA, kB};
    plan.configPath = QString::fromStdString(config);
    plan.prepareConfig = plan.sendConfig = true;
    plan.logoPath = logo;
    // Filled by the prepare callback with each device's configReady flag, in call order: true for
    // A, false for B.
    std::vector<bool> prepared;
    // The starter keeps the job and returns true, so the core counts it as started. That gives two
    // jobs: a combined logo and configuration job for A, and a logo-only job for B.
    const int started = RunDelivery(
        sql.get(), plan,
        [this](std::unique_ptr<transmit_job_stu> job) {
            jobs.push_back(*job);
            return true;
        },
        [&](const PreparedDevice& device, bool) { prepared.push_back(device.configReady); });
    EXPECT_EQ(2, started);
    EXPECT_EQ((std::vector<bool>{true, false}), prepared);
    ASSERT_EQ(2u, jobs.size());
    EXPECT_EQ(TransmitLogoAndConfig, jobs[0].transmitKind);
    EXPECT_EQ(folder + "ModifyXml/0C0000000001.xml", FieldText(jobs[0].configPath));
    EXPECT_EQ(logo, FieldText(jobs[0].logoPath));
    EXPECT_EQ(TransmitLogo, jobs[1].transmitKind);
    EXPECT_EQ(ReadAll(config), ReadAll(folder + "ModifyXml/0C0000000001.xml"));

    // Work that was handed off is Operating, while B's configuration, which was never started, is
    // TransmitFail at once.
    EXPECT_EQ(Operating, Row(kA).para_status);
    EXPECT_EQ(Operating, Row(kA).logo_status);
    EXPECT_EQ(TransmitFail, Row(kB).para_status);
    EXPECT_EQ(Operating, Row(kB).logo_status);

    // Before the watch ends, only the not-started configuration is journaled. Its sha256 is null
    // because nothing was sent.
    std::vector<QJsonObject> lines = Journal();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(kB, Text(lines[0], "mac"));
    EXPECT_EQ("configuration", Text(lines[0], "kind"));
    EXPECT_EQ("not-started", Text(lines[0], "reason"));
    EXPECT_EQ(5, lines[0].value(QLatin1String("status")).toInt());
    EXPECT_EQ("0C0000000002.xml", Text(lines[0], "file"));
    EXPECT_TRUE(lines[0].value(QLatin1String("sha256")).isNull());

    // The watch ends: the rest had no result, each with what it was sent.
    EndDeliveryWatch(sql.get());
    // Ending the watch adds three no-result lines: A's configuration, A's logo and B's logo. Each
    // carries the SHA-256 of the bytes sent, and A's copy has the same digest as chosen.xml.
    lines = Journal();
    ASSERT_EQ(4u, lines.size());
    const auto digest = [](const std::string& bytes) {
        return QCryptographicHash::hash(QByteArray::fromStdString(bytes),
                                        QCryptographicHash::Sha256)
            .toHex()
            .toStdString();
    };
    for (size_t i = 1; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ("no-result", Text(lines[i], "reason"));
        const bool isLogo = Text(lines[i], "kind") == "logo";
        EXPECT_EQ(isLogo ? digest(ReadAll(logo)) : digest(ReadAll(config)),
                  Text(lines[i], "sha256"));
        EXPECT_EQ(isLogo ? "logo.png" : "0C0000000001.xml", Text(lines[i], "file"));
    }
}

// The anti-theft text follows the files in a plan that has both, as a job
// of its own, once the file jobs are idle.
TEST_F(DeliveryCoreTest, FilesThenTheAntiTheftText)
{
    const std::string logo = folder + "logo.png";
    std::ofstream(logo, std::ios::binary) << "LOGO";
    DeliveryPlan plan;
    plan.macs = {kA, kB};
    plan.logoPath = logo;
    plan.antiTheftText = R"({"Lockcode":"secret-7","Enable":"0","ACName":"","DNS1":"","DNS2":""})";
    // Four jobs are started: the two logo jobs come first, then one anti-theft job per device
    // carrying the JSON text and an empty logo path.
    EXPECT_EQ(4, RunDelivery(sql.get(), plan, [this](std::unique_ptr<transmit_job_stu> job) {
                  jobs.push_back(*job);
                  return true;
              }));
    ASSERT_EQ(4u, jobs.size());
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(TransmitLogo, jobs[i].transmitKind);
        EXPECT_EQ(TransmitAntiTheft, jobs[i + 2].transmitKind);
        EXPECT_EQ(plan.antiTheftText, FieldText(jobs[i + 2].jsonText));
        EXPECT_STREQ("", jobs[i + 2].logoPath);
    }
    EXPECT_EQ(Operating, Row(kA).antitheft_status);
    // The journal never holds the lock code.
    EndDeliveryWatch(sql.get());
    // Each journal line is serialised back to JSON and searched for the lock code. Ending the
    // watch gives one no-result line per job, four in all.
    for (const QJsonObject& line : Journal())
        EXPECT_EQ(std::string::npos, QJsonDocument(line).toJson().toStdString().find("secret-7"));
    EXPECT_EQ(4u, Journal().size());
}
