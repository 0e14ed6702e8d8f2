// SPDX-License-Identifier: Apache-2.0
// kestrune-cli provision on the virtual segment: devices come in waves while
// it runs; each is sent its own batch row once, a device that fails is sent
// again when it answers later and then succeeds, one without a row is skipped and
// recorded, and Ctrl+C records what still runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <csignal>
#include <map>
#include <set>
#include <sstream>

#include "BatchLayout.h"
#include "ConfigXml.h"
#include "LinkTestSupport.h"
#include "Workbook.h"

using namespace kestrune;
using namespace kestrune::linktest;
using namespace std::chrono_literals;

namespace {

const auto* const environment = ::testing::AddGlobalTestEnvironment(new ProgramFolderEnvironment);

const char kConfig[] =
    "<Config>\r\n"
    "<Value Name=\"LOID\" Value=\"loid0\"/>\r\n"
    "<Value Name=\"SSID\" Value=\"wifi0\"/>\r\n"
    "<Table Name=\"ATM_VC_TBL\">\r\n"
    "<Value Name=\"WanName\" Value=\"INTERNET\"/>\r\n"
    "<Value Name=\"vid\" Value=\"10\"/>\r\n"
    "<Value Name=\"pppUser\" Value=\"user0\"/>\r\n"
    "<Value Name=\"pppPasswd\" Value=\"pass0\"/>\r\n"
    "<Value Name=\"ChannelMode\" Value=\"2\"/>\r\n"
    "</Table>\r\n"
    "</Config>\r\n";

// A bench-wide sheet: row n+2 holds device n, with PPP user "user-<n+1>".
bool WriteBenchSheet(const std::string& configPath, const std::vector<std::string>& macs,
                     const std::string& bookPath)
{
    DeviceConfigRecord templ{};
    if (!ReadConfigXml(QString::fromStdString(configPath), templ).opened)
        return false;
    const std::vector<BatchColumn> columns = BatchColumns(templ, templ.wanCount, true);
    Workbook book;
    WorkbookSheet& sheet = book.AddSheet(QStringLiteral("Sheet1"));
    for (size_t c = 0; c < columns.size(); ++c)
        sheet.WriteText(0, static_cast<int>(c), columns[c].title);
    for (size_t d = 0; d < macs.size(); ++d) {
        const QString n = QString::number(d + 1);
        for (size_t c = 0; c < columns.size(); ++c) {
            QString value = QStringLiteral("v") + n;
            switch (columns[c].field) {
                case BatchField::Mac:
                    value = QString::fromStdString(macs[d]);
                    break;
                case BatchField::WanName:
                    value = QStringLiteral("INTERNET");
                    break;
                case BatchField::Vid:
                    value = QString::number(100 + d);
                    break;
                case BatchField::PppUser:
                    value = QStringLiteral("user-") + n;
                    break;
                case BatchField::WlanPsk5g:
                case BatchField::WlanPsk24g:
                    value = QStringLiteral("wifikey-") + n;
                    break;
                default:
                    break;
            }
            sheet.WriteText(static_cast<int>(d + 1), static_cast<int>(c), value);
        }
    }
    return book.Save(bookPath);
}

QJsonObject JsonLine(const std::string& line)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
}

std::string Dump(const netns::ChildProcess& process)
{
    std::string output;
    for (const std::string& line : process.Lines())
        output += line + "\n";
    return output;
}

std::string Text(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key)).toString().toStdString();
}

class ProvisionSegmentTest : public LinkSegmentTest {
protected:
    void SetUp() override
    {
        LinkSegmentTest::SetUp();
        if (HasFatalFailure())
            return;
        folder = MakeFolder(std::string("provision-") +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_FALSE(folder.empty());
        for (const char* name : {"ModifyXml", "Log", "runtime"})
            std::filesystem::create_directories(folder + "/" + name);
        for (const char* program : {"kestrune-cli", "kestrune-xlsread"})
            std::filesystem::copy_file(
                std::string(std::getenv("KESTRUNE_BUILD_DIR")) + "/bin/" + program,
                folder + "/" + program, std::filesystem::copy_options::overwrite_existing);
        config = folder + "/config.xml";
        WriteWholeFile(config, kConfig);
    }

    // kestrune-cli with its output read line by line, standard error too.
    std::unique_ptr<netns::ChildProcess> StartCli(const std::vector<std::string>& args)
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return nullptr;
        const std::string program = folder + "/kestrune-cli";
        const std::string runtime = "XDG_RUNTIME_DIR=" + folder + "/runtime";
        std::vector<std::string> argv = {program};
        argv.insert(argv.end(), args.begin(), args.end());
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(fds[1], 1);
            dup2(fds[1], 2);
            putenv(const_cast<char*>(runtime.c_str()));
            std::vector<char*> raw;
            for (std::string& arg : argv)
                raw.push_back(arg.data());
            raw.push_back(nullptr);
            execv(program.c_str(), raw.data());
            _exit(127);
        }
        close(fds[1]);
        return std::make_unique<netns::ChildProcess>(pid, fds[0]);
    }

    std::unique_ptr<netns::ChildProcess> Sim(const std::string& base, int devices,
                                             const std::string& out,
                                             std::vector<std::string> more = {})
    {
        std::vector<std::string> args = {
            "--devices", std::to_string(devices), "--base-mac", base, "--out",
            out,         "--result-delay",        "100"};
        args.insert(args.end(), more.begin(), more.end());
        return segment->StartDevsimReady(args);
    }

    std::vector<QJsonObject> Journal() const
    {
        std::vector<QJsonObject> lines;
        for (const auto& entry : std::filesystem::directory_iterator(folder + "/Log")) {
            std::istringstream text(ReadWholeFile(entry.path().string() + "/Outcomes.jsonl"));
            for (std::string line; std::getline(text, line);)
                lines.push_back(JsonLine(line));
        }
        return lines;
    }

    static size_t Received(const netns::ChildProcess& sim)
    {
        return LinesFor(sim, "RECEIVED", "").size();
    }

    std::string folder, config;
};

}  // namespace

// Three waves of ten (a few seconds apart here, to keep the test short), a
// device that fails its first time, one without a row, and the first wave
// unplugged and plugged back after its success.
TEST_F(ProvisionSegmentTest, WavesAreDeliveredOnceEachWithTheirOwnRows)
{
    const MacAddress base = Mac(0x02, 0x6B, 0x73, 0x50, 0x00, 0x01);
    std::vector<std::string> macs;  // the 30 of the waves, then the failing one
    for (unsigned i = 0; i < 31; ++i)
        macs.push_back(NthMac(base, i));
    const std::string failing = macs[30];
    const std::string unlisted = "02:6B:73:5F:00:01";
    const std::string book = folder + "/bench.xls";
    ASSERT_TRUE(WriteBenchSheet(config, macs, book));

    std::vector<std::string> outs;
    for (const char* name : {"w1", "w2", "w3", "fail", "none", "again", "fixed"})
        outs.push_back(MakeFolder(std::string("provision-out-") + name));
    auto wave1 = Sim(macs[0], 10, outs[0]);
    auto broken = Sim(failing, 1, outs[3], {"--para-result", "fail"});
    auto unlistedSim = Sim(unlisted, 1, outs[4]);
    // A second retry only covers a retry that reached the failing device
    // before the test replaced it (the simulator takes that resend of a
    // finished file as a duplicate and never reports on it).
    auto cli =
        StartCli({"provision", "--interface", segment->ToolInterface(), "--config", config,
                  "--batch", book, "--json", "--interval", "1", "--until", "31", "--retries", "2"});
    ASSERT_TRUE(cli);

    ASSERT_TRUE(WaitUntil([&] { return Received(*wave1) == 10; }, 30s));
    ASSERT_FALSE(cli->WaitForLine("kestrune-cli: no batch row for MAC " + unlisted, 10s).empty());
    // The failing device fails, is unplugged, fixed, and answers again.
    ASSERT_FALSE(broken->WaitForLine("RESULT " + failing, 30s).empty()) << Dump(*cli);
    broken.reset();
    auto fixed = Sim(failing, 1, outs[6]);
    auto wave2 = Sim(macs[10], 10, outs[1]);
    ASSERT_TRUE(WaitUntil([&] { return Received(*wave2) == 10 && Received(*fixed) == 1; }, 60s))
        << Dump(*cli);
    // The first wave is unplugged and plugged back: it answers, gets nothing.
    wave1.reset();
    auto again = Sim(macs[0], 10, outs[5]);
    ASSERT_FALSE(again->WaitForLine("DISCOVER", 5s).empty());
    ASSERT_FALSE(again->WaitForLine("DISCOVER", 5s, again->Lines().size()).empty());
    auto wave3 = Sim(macs[20], 10, outs[2]);
    const int exitCode = cli->Wait(60s);
    std::string output;
    for (const std::string& line : cli->Lines())
        output += line + "\n";
    EXPECT_EQ(0, exitCode) << output;
    EXPECT_EQ(0u, Received(*again)) << "a device that succeeded was sent its file again";
    EXPECT_EQ(10u, Received(*wave3));
    EXPECT_EQ(0u, Received(*unlistedSim));
    EXPECT_EQ(1u, Received(*fixed));

    // Every device's file holds its own row's values.
    for (size_t i = 0; i < macs.size(); ++i) {
        SCOPED_TRACE(macs[i]);
        const std::string& out = i < 30 ? outs[i / 10] : outs[6];
        const std::string received = ReadWholeFile(out + "/" + Plain(macs[i]) + ".1.bin");
        EXPECT_NE(std::string::npos, received.find("Value=\"user-" + std::to_string(i + 1) + "\""));
    }

    // The journal and standard output hold the same outcomes: one success for
    // each device, a failure before the failing device's success, and the
    // unlisted device's skip.
    const auto brief = [](const QJsonObject& line) {
        return Text(line, "outcome") + "/" + Text(line, "reason") + "/" +
               std::to_string(line.value(QLatin1String("batch_row")).toInt());
    };
    std::map<std::string, std::vector<std::string>> journal, printed;
    for (const QJsonObject& line : Journal())
        journal[Text(line, "mac")].push_back(brief(line));
    for (const std::string& text : cli->Lines())
        if (!text.empty() && text[0] == '{')
            printed[Text(JsonLine(text), "mac")].push_back(brief(JsonLine(text)));
    EXPECT_EQ(journal, printed);
    EXPECT_EQ(32u, journal.size());
    for (size_t i = 0; i < 30; ++i)
        EXPECT_EQ(std::vector<std::string>{"success/device-result/" + std::to_string(i + 2)},
                  journal[macs[i]])
            << macs[i];
    const std::vector<std::string>& retried = journal[failing];
    ASSERT_LE(2u, retried.size());
    EXPECT_GE(3u, retried.size());
    EXPECT_EQ("failure/device-result/32", retried.front());
    EXPECT_EQ("success/device-result/32", retried.back());
    EXPECT_EQ(std::vector<std::string>{"failure/no-batch-row/0"}, journal[unlisted]);
    EXPECT_EQ(1u, LinesFor(*cli, "kestrune-cli: no batch row for MAC", "").size());

    // A later run of the day finds every success with the same files in the
    // journal and sends nothing.
    auto rerun = StartCli({"provision", "--interface", segment->ToolInterface(), "--config", config,
                           "--batch", book, "--interval", "1", "--idle", "3"});
    ASSERT_TRUE(rerun);
    EXPECT_EQ(0, rerun->Wait(30s)) << Dump(*rerun);
    EXPECT_EQ(10u, Received(*wave3));
    EXPECT_EQ(0u, Received(*again));
    EXPECT_EQ(31u, LinesFor(*rerun, "kestrune-cli: 02:6B:73:50:00", "already succeeded").size())
        << Dump(*rerun);
}

// Ctrl+C while the second wave is delivered: what was started ends or is
// recorded as interrupted, and the program ends with 130.
TEST_F(ProvisionSegmentTest, CtrlCRecordsWhatStillRunsAndExits130)
{
    const MacAddress base = Mac(0x02, 0x6B, 0x73, 0x51, 0x00, 0x01);
    const std::string out1 = MakeFolder("provision-int-1"), out2 = MakeFolder("provision-int-2");
    auto wave1 = Sim(NthMac(base, 0), 10, out1);
    auto cli = StartCli(
        {"provision", "--interface", segment->ToolInterface(), "--config", config, "--json"});
    ASSERT_TRUE(cli);
    ASSERT_TRUE(WaitUntil([&] { return Received(*wave1) == 10; }, 30s));
    // The second wave's devices take five seconds to report.
    auto wave2 = Sim(NthMac(base, 10), 10, out2, {"--result-delay", "5000"});
    ASSERT_FALSE(wave2->WaitForLine("RECEIVED", 20s).empty());
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(0, kill(cli->Pid(), SIGINT));
    const int exitCode = cli->Wait(20s);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - sent);
    std::printf("provision ended %lld ms after Ctrl+C\n", static_cast<long long>(took.count()));
    std::string output;
    for (const std::string& line : cli->Lines())
        output += line + "\n";
    EXPECT_EQ(130, exitCode) << output;

    // Every device started has its final line; the second wave's are
    // interrupted unless they ended in time.
    std::map<std::string, std::string> reasons;
    for (const QJsonObject& line : Journal())
        reasons[Text(line, "mac")] = Text(line, "reason");
    std::set<std::string> started;
    for (const std::string& line : cli->Lines())
        if (line.size() > 25 && line.find(": started") != std::string::npos)
            started.insert(line.substr(std::string("kestrune-cli: ").size(), 17));
    EXPECT_LE(11u, started.size());
    size_t interrupted = 0;
    for (const std::string& mac : started) {
        SCOPED_TRACE(mac);
        ASSERT_EQ(1u, reasons.count(mac));
        EXPECT_TRUE(reasons[mac] == "device-result" || reasons[mac] == "interrupted")
            << reasons[mac];
        interrupted += reasons[mac] == "interrupted" ? 1 : 0;
    }
    for (unsigned i = 0; i < 10; ++i)
        EXPECT_EQ("device-result", reasons[NthMac(base, i)]);
    EXPECT_LT(0u, interrupted) << output;
}

// Files and the anti-theft settings: the text follows each device's files,
// and the device counts as a success only once every kind succeeded.
TEST_F(ProvisionSegmentTest, AntiTheftFollowsEachDevicesFiles)
{
    const MacAddress base = Mac(0x02, 0x6B, 0x73, 0x52, 0x00, 0x01);
    const std::string out = MakeFolder("provision-antitheft");
    const std::string logo = folder + "/logo.png", settings = folder + "/lock.json";
    QImage picture(200, 40, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(QString::fromStdString(logo)));
    WriteWholeFile(settings,
                   R"({"Lockcode":"1234","Enable":"1","ACName":"ac","DNS1":"","DNS2":""})");
    auto sim = Sim(NthMac(base, 0), 3, out);
    auto cli = StartCli({"provision", "--interface", segment->ToolInterface(), "--config", config,
                         "--logo", logo, "--anti-theft", settings, "--until", "3"});
    ASSERT_TRUE(cli);
    EXPECT_EQ(0, cli->Wait(60s)) << Dump(*cli);
    std::map<std::string, std::vector<std::string>> kinds;
    for (const QJsonObject& line : Journal())
        kinds[Text(line, "mac")].push_back(Text(line, "kind") + "/" + Text(line, "outcome"));
    ASSERT_EQ(3u, kinds.size());
    for (unsigned i = 0; i < 3; ++i) {
        const std::string mac = NthMac(base, i);
        SCOPED_TRACE(mac);
        std::vector<std::string> got = kinds[mac];
        std::sort(got.begin(), got.end());
        EXPECT_EQ((std::vector<std::string>{"anti-theft/success", "configuration/success",
                                            "logo/success"}),
                  got);
        // The text arrived after both files.
        const std::vector<std::string> received = LinesFor(*sim, "RECEIVED", mac);
        ASSERT_EQ(3u, received.size());
        EXPECT_NE(std::string::npos, received.back().find("kind=3"));
        EXPECT_NE(std::string::npos,
                  ReadWholeFile(out + "/" + Plain(mac) + ".3.json").find("1234"));
    }
}
