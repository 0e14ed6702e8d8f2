// SPDX-License-Identifier: Apache-2.0
// Anti-theft settings: the validation rows in order, the payload text byte
// for byte, and how a delivery sets statuses and hands out its jobs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "AcTransmitManage.h"
#include "AntiTheft.h"
#include "CSqlManagement.h"
#include "ProgramFolder.h"

using namespace kestrune;

namespace {

// Runs once before any test. It points the program folder at a fresh temporary directory, so
// whatever these tests write under it stays out of any other folder. The pattern is a writable
// char array because mkdtemp rewrites it in place.
class FolderEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        char folder[] = "/tmp/kestrune-antitheft-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(folder));
        OverrideProgramFolder(std::string(folder) + "/");
    }
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new FolderEnvironment);

QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Settings that pass every check.
AntiTheftSettings Valid()
{
    // The secondary DNS holds the hint text, which the checks and the payload treat as not given.
    // So Valid() yields DNS2 "" in the payload.
    AntiTheftSettings s;
    s.lockCode = s.confirmLockCode = U("Lock-42");
    s.switchOn = true;
    s.acName = U("AC-one");
    s.primaryDns = U("8.8.8.8");
    s.secondaryDns = U("e.g. 8.8.8.8");
    return s;
}

}  // namespace

// Each case starts from Valid(), applies one change and expects one outcome. A result is ok
// exactly when the message is empty, and the message and focus field must match too. Only the
// first failing check in order is reported.
TEST(AntiTheftValidation, ChecksRunInOrderWithTheirMessageAndField)
{
    using F = AntiTheftField;
    const QString lockChars = U("The input Lock Code cannot contain the characters \" or \\ ");
    const QString confirmChars =
        U("The input Confirm Lock Code cannot contain the characters \" or \\ ");
    const QString acChars = U("The input AC Name cannot contain the characters \" or \\ ");
    const QString primary = U("The Primary DNS is invalid!");
    const QString secondary = U("The Secondary DNS is invalid!");
    struct Case {
        const char* what;
        void (*change)(AntiTheftSettings&);
        QString message;
        F focus;
    };
    // The cases follow the check order: lock code empty then characters, confirm code empty then
    // characters then equality (case-sensitive), AC name, primary DNS, secondary DNS. For the DNS
    // fields, empty, blanks only or the hint all mean "not given". A leading space and IPv6 are
    // accepted, but two addresses are rejected.
    const Case cases[] = {
        {"valid", [](AntiTheftSettings&) {}, {}, F::None},
        {"lock empty", [](AntiTheftSettings& s) { s.lockCode.clear(); },
         U("Please input the Lock Code information!"), F::LockCode},
        {"lock empty, all else wrong too",
         [](AntiTheftSettings& s) {
             // With three fields wrong, only the lock code is reported, because it is checked
             // first.
             s.lockCode.clear();
             s.acName.clear();
             s.primaryDns = U("x");
         },
         U("Please input the Lock Code information!"), F::LockCode},
        {"lock quote", [](AntiTheftSettings& s) { s.lockCode = s.confirmLockCode = U("a\"b"); },
         lockChars, F::LockCode},
        {"lock backslash", [](AntiTheftSettings& s) { s.lockCode = s.confirmLockCode = U("ab\\"); },
         lockChars, F::LockCode},
        {"switch off: nothing after the lock code counts",
         [](AntiTheftSettings& s) {
             // With the switch off, the mismatching confirm code, the bad AC name and the bad DNS
             // all pass. Only the lock code is still checked, as the next case shows.
             s.switchOn = false;
             s.confirmLockCode = U("other");
             s.acName = U("a\"c");
             s.primaryDns = U("8.8.8");
             s.secondaryDns.clear();
         },
         {},
         F::None},
        {"switch off, lock empty",
         [](AntiTheftSettings& s) {
             s.switchOn = false;
             s.lockCode.clear();
         },
         U("Please input the Lock Code information!"), F::LockCode},
        {"confirm empty", [](AntiTheftSettings& s) { s.confirmLockCode.clear(); },
         U("Please input the Confirm Lock Code information!"), F::ConfirmLockCode},
        {"confirm quote", [](AntiTheftSettings& s) { s.confirmLockCode = U("\""); }, confirmChars,
         F::ConfirmLockCode},
        {"confirm backslash", [](AntiTheftSettings& s) { s.confirmLockCode = U("x\\y"); },
         confirmChars, F::ConfirmLockCode},
        {"confirm differs in case", [](AntiTheftSettings& s) { s.confirmLockCode = U("lock-42"); },
         U("The input information of the two is inconsistent!"), F::ConfirmLockCode},
        {"ac name empty", [](AntiTheftSettings& s) { s.acName.clear(); },
         U("Please input the AC Name information!"), F::AcName},
        {"ac name quote", [](AntiTheftSettings& s) { s.acName = U("a\"c"); }, acChars, F::AcName},
        {"ac name backslash", [](AntiTheftSettings& s) { s.acName = U("a\\c"); }, acChars,
         F::AcName},
        {"primary 8.8.8", [](AntiTheftSettings& s) { s.primaryDns = U("8.8.8"); }, primary,
         F::PrimaryDns},
        {"primary 256.1.1.1", [](AntiTheftSettings& s) { s.primaryDns = U("256.1.1.1"); }, primary,
         F::PrimaryDns},
        // An optional field left empty is not given, like its hint.
        {"primary empty", [](AntiTheftSettings& s) { s.primaryDns.clear(); }, {}, F::None},
        {"primary blanks only", [](AntiTheftSettings& s) { s.primaryDns = U("   "); }, {}, F::None},
        {"primary hint",
         [](AntiTheftSettings& s) { s.primaryDns = U("e.g. 8.8.8.8"); },
         {},
         F::None},
        {"primary with a leading space",
         [](AntiTheftSettings& s) { s.primaryDns = U(" 8.8.8.8"); },
         {},
         F::None},
        {"primary IPv6",
         [](AntiTheftSettings& s) { s.primaryDns = U("2001:db8::1"); },
         {},
         F::None},
        {"primary bad and secondary bad",
         [](AntiTheftSettings& s) {
             // Both DNS values are wrong, but the primary comes first and is the one reported.
             s.primaryDns = U("1.2.3.4.5");
             s.secondaryDns = U("x");
         },
         primary, F::PrimaryDns},
        {"secondary empty", [](AntiTheftSettings& s) { s.secondaryDns.clear(); }, {}, F::None},
        {"secondary 1.1.1", [](AntiTheftSettings& s) { s.secondaryDns = U("1.1.1"); }, secondary,
         F::SecondaryDns},
        {"secondary two addresses",
         [](AntiTheftSettings& s) { s.secondaryDns = U("1.1.1.1 8.8.8.8"); }, secondary,
         F::SecondaryDns},
        {"secondary IPv6 loopback",
         [](AntiTheftSettings& s) { s.secondaryDns = U("::1"); },
         {},
         F::None},
    };
    for (const Case& c : cases) {
        AntiTheftSettings settings = Valid();
        c.change(settings);
        const AntiTheftValidation result = ValidateAntiTheftSettings(settings);
        EXPECT_EQ(c.message.isEmpty(), result.ok) << c.what;
        EXPECT_EQ(c.message, result.message) << c.what;
        EXPECT_EQ(c.focus, result.focus) << c.what;
    }
}

TEST(AntiTheftPayload, IsTheOneLineTextByteForByte)
{
    struct Case {
        const char* what;
        void (*change)(AntiTheftSettings&);
        std::string payload;
    };
    // The keys always come in the same order. With the switch off, Enable is "0" and ACName, DNS1
    // and DNS2 are empty even when values were given. DNS text is sent exactly as entered, and
    // non-ASCII text goes as raw UTF-8 bytes.
    const Case cases[] = {
        {"switch on, no secondary", [](AntiTheftSettings&) {},
         R"({"Lockcode":"Lock-42","Enable":"1","ACName":"AC-one","DNS1":"8.8.8.8","DNS2":""})"},
        {"switch off sends three empty strings",
         [](AntiTheftSettings& s) {
             s.switchOn = false;
             s.secondaryDns = U("1.1.1.1");
         },
         R"({"Lockcode":"Lock-42","Enable":"0","ACName":"","DNS1":"","DNS2":""})"},
        {"the hint counts as not given",
         [](AntiTheftSettings& s) {
             s.primaryDns = U("e.g. 8.8.8.8");
             s.secondaryDns = U("1.1.1.1");
         },
         R"({"Lockcode":"Lock-42","Enable":"1","ACName":"AC-one","DNS1":"","DNS2":"1.1.1.1"})"},
        {"the DNS text goes as entered", [](AntiTheftSettings& s) { s.primaryDns = U(" 8.8.8.8"); },
         R"({"Lockcode":"Lock-42","Enable":"1","ACName":"AC-one","DNS1":" 8.8.8.8","DNS2":""})"},
        {"UTF-8", [](AntiTheftSettings& s) { s.acName = U("机房-1"); },
         "{\"Lockcode\":\"Lock-42\",\"Enable\":\"1\",\"ACName\":\"\xE6\x9C\xBA\xE6\x88\xBF-1\","
         "\"DNS1\":\"8.8.8.8\",\"DNS2\":\"\"}"},
    };
    for (const Case& c : cases) {
        AntiTheftSettings settings = Valid();
        c.change(settings);
        EXPECT_EQ(c.payload, BuildAntiTheftPayload(settings)) << c.what;
    }
}

namespace {

// Uses the AcTransmitManage singleton and its database. SetUp clears all devices, sets the adapter
// MAC and adds four devices marked as finished from an earlier delivery, so a test can see what a
// new delivery resets.
class AntiTheftDeliveryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manage = AcTransmitManage::Instance();
        sql = manage->Database();
        ASSERT_TRUE(sql && sql->IsOpen());
        sql->DeleteAllDevices();
        // This MAC is expected later as every job's adapterMac.
        manage->SetAdapterMac({0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE});
        for (const char* mac : {kA, kB, kC, kOther}) {
            ap_discover_stu record{};
            std::strcpy(record.mac, mac);
            std::strcpy(record.date, "2026-01-01 00:00:00");
            ASSERT_TRUE(sql->AddDevice(record));
            // Left over from an earlier delivery.
            sql->UpdateParaStatus(mac, TransmitFinish);
            sql->UpdateAntiTheftStatus(mac, OperateSuccess);
        }
    }

    // Queries every stored device sorted by MAC and returns the first row with this MAC. If none
    // matches, it records a failure and returns an empty row.
    ap_info_stu Row(const char* mac)
    {
        DeviceList rows;
        int count = 0, success = 0, fail = 0;
        EXPECT_TRUE(sql->QueryDevices(rows, count, success, fail, true, SortByMac));
        for (const ap_info_stu& row : rows)
            if (std::strcmp(row.mac, mac) == 0)
                return row;
        ADD_FAILURE() << "no row for " << mac;
        return {};
    }

    // A starter that keeps the jobs and refuses those for one device.
    TransmitStarter Recorder(const std::string& refuse = {})
    {
        // Stands in for starting a transmit thread. It captures refuse by value because the
        // starter outlives this call. For each job it copies the job and records the device's
        // stored anti-theft status at that moment. It returns false only for the refused device.
        return [this, refuse](std::unique_ptr<transmit_job_stu> job) {
            jobs.push_back(*job);
            statusAtStart.push_back(Row(MacText(job->deviceMac).c_str()).antitheft_status);
            const MacAddress refused = [&] {
                MacAddress mac{};
                ParseMacText(refuse, mac);
                return mac;
            }();
            // Returning false tells DeliverAntiTheftSettings that this job did not start.
            return refuse.empty() || std::memcmp(job->deviceMac, refused.data(), 6) != 0;
        };
    }

    // The last bytes run 1, 2, 3, so job i is expected to go to the device whose last byte is i +
    // 1.
    static constexpr const char* kA = "0C:00:00:00:00:01";
    static constexpr const char* kB = "0C:00:00:00:00:02";
    static constexpr const char* kC = "0C:00:00:00:00:03";
    static constexpr const char* kOther = "0C:00:00:00:00:09";
    AcTransmitManage* manage = nullptr;
    CSqlManagement* sql = nullptr;
    std::vector<transmit_job_stu> jobs;
    std::vector<int> statusAtStart;
};

}  // namespace

TEST_F(AntiTheftDeliveryTest, ResetsThenStartsOneJobPerDeviceWithStatusOne)
{
    const AntiTheftSettings settings = Valid();
    const std::string payload = BuildAntiTheftPayload(settings);
    // The list mixes a text that is not a MAC with a device whose start is refused. That gives 3
    // jobs handed over but only 2 started, and result.ok stays true.
    const AntiTheftDeliveryResult result =
        DeliverAntiTheftSettings(settings, {kA, kB, "not a mac", kC}, Recorder(kB));
    EXPECT_TRUE(result.ok);
    EXPECT_TRUE(result.note.isEmpty());
    EXPECT_EQ(2, result.started);

    // The loop below checks jobs[i] against the device whose last byte is i + 1. That proves jobs
    // are handed over in list order, with the text that is not a MAC skipped.
    ASSERT_EQ(3u, jobs.size());  // the text that is not a MAC gets no job
    const uint8_t adapter[6] = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
    for (size_t i = 0; i < jobs.size(); ++i) {
        const transmit_job_stu& job = jobs[i];
        const uint8_t device[6] = {0x0C, 0, 0, 0, 0, static_cast<uint8_t>(i + 1)};
        EXPECT_EQ(0, std::memcmp(device, job.deviceMac, 6)) << i;
        EXPECT_EQ(0, std::memcmp(adapter, job.adapterMac, 6)) << i;
        // EtherType bytes 0x62 0x62, the same type used on the virtual segment.
        EXPECT_EQ(0x62, job.etherType[0]);
        EXPECT_EQ(0x62, job.etherType[1]);
        EXPECT_EQ(TransmitAntiTheft, job.transmitKind);
        EXPECT_EQ(payload, job.jsonText);
        // An anti-theft job carries only the JSON text, with no config file or logo.
        EXPECT_STREQ("", job.configPath);
        EXPECT_STREQ("", job.logoPath);
    }
    // Each device was at 1 when its job was handed over.
    EXPECT_EQ((std::vector<int>{Operating, Operating, Operating}), statusAtStart);

    EXPECT_EQ(Operating, Row(kA).antitheft_status);
    // A refused start leaves that device at TransmitFail, not Operating.
    EXPECT_EQ(TransmitFail, Row(kB).antitheft_status);  // its thread never started
    EXPECT_EQ(Operating, Row(kC).antitheft_status);
    // Every stored status was reset first.
    EXPECT_EQ(WaitOperate, Row(kOther).antitheft_status);
    for (const char* mac : {kA, kB, kC, kOther})
        EXPECT_EQ(WaitOperate, Row(mac).para_status) << mac;
}

TEST_F(AntiTheftDeliveryTest, PayloadOverItsFieldIsRefusedBeforeAnything)
{
    // This is the payload with an empty lock code: 62 bytes. A lock code of 449 'k' characters
    // makes it 511 bytes, and 448 of them plus a two-byte character makes it 512.
    const std::string frame = R"({"Lockcode":"","Enable":"1","ACName":"ac","DNS1":"","DNS2":""})";
    AntiTheftSettings settings = Valid();
    settings.acName = U("ac");
    settings.primaryDns = settings.secondaryDns = U("e.g. 8.8.8.8");

    // 511 bytes go.
    settings.lockCode = QString(static_cast<qsizetype>(511 - frame.size()), QLatin1Char('k'));
    ASSERT_EQ(511u, BuildAntiTheftPayload(settings).size());
    AntiTheftDeliveryResult result = DeliverAntiTheftSettings(settings, {kA}, Recorder());
    EXPECT_TRUE(result.ok);
    ASSERT_EQ(1u, jobs.size());
    EXPECT_EQ(BuildAntiTheftPayload(settings), jobs[0].jsonText);

    // 512 bytes (here a two-byte character at the end) do not.
    jobs.clear();
    // The statuses are put back to their SetUp values so the "nothing reset" checks below mean
    // something.
    sql->UpdateAntiTheftStatus(kA, OperateSuccess);
    sql->UpdateParaStatus(kA, TransmitFinish);
    settings.lockCode =
        QString(static_cast<qsizetype>(510 - frame.size()), QLatin1Char('k')) + U("\xC3\xBC");
    ASSERT_EQ(512u, BuildAntiTheftPayload(settings).size());
    // A payload that is too long is refused before any status reset or job, even with two devices
    // given.
    result = DeliverAntiTheftSettings(settings, {kA, kB}, Recorder());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(U("The anti-theft settings are too long to send."), result.note);
    EXPECT_EQ(0, result.started);
    EXPECT_TRUE(jobs.empty());
    EXPECT_EQ(OperateSuccess, Row(kA).antitheft_status);  // nothing reset
    EXPECT_EQ(TransmitFinish, Row(kA).para_status);
}
