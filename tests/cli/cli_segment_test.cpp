// SPDX-License-Identifier: Apache-2.0
// kestrune-cli end to end on the virtual segment: a scan of 50 simulated
// devices, a batch configuration delivered to all of them while ten fail on
// purpose, and a second run that retries exactly those ten.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <QCryptographicHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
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
    "<Value Name=\"GPON_PLOAM_PASSWD\" Value=\"ploam0\"/>\r\n"
    "<Value Name=\"LOID\" Value=\"loid0\"/>\r\n"
    "<Value Name=\"LOID_PASSWD\" Value=\"lpw0\"/>\r\n"
    "<Value Name=\"SUSER_PASSWORD\" Value=\"admin0\"/>\r\n"
    "<Value Name=\"SSID\" Value=\"wifi0\"/>\r\n"
    "<Value Name=\"WLAN_WPA_PSK\" Value=\"key0key0key0\"/>\r\n"
    "<Table Name=\"ATM_VC_TBL\">\r\n"
    "<Value Name=\"WanName\" Value=\"INTERNET\"/>\r\n"
    "<Value Name=\"vid\" Value=\"10\"/>\r\n"
    "<Value Name=\"pppUser\" Value=\"user0\"/>\r\n"
    "<Value Name=\"pppPasswd\" Value=\"pass0\"/>\r\n"
    "<Value Name=\"ChannelMode\" Value=\"2\"/>\r\n"
    "</Table>\r\n"
    "</Config>\r\n";

struct CliRun {
    int exitCode = -1;
    std::string output;
};

class CliSegmentTest : public LinkSegmentTest {
protected:
    void SetUp() override
    {
        LinkSegmentTest::SetUp();
        if (HasFatalFailure())
            return;
        // The program runs from a folder of its own (its per-device files and
        // logs go there) with a runtime folder of its own (its instance lock).
        folder = MakeFolder(std::string("cli-") +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_FALSE(folder.empty());
        for (const char* name : {"ModifyXml", "Log", "runtime"})
            std::filesystem::create_directories(folder + "/" + name);
        // With the workbook reader beside it, as installed.
        for (const char* program : {"kestrune-cli", "kestrune-xlsread"})
            std::filesystem::copy_file(
                std::string(std::getenv("KESTRUNE_BUILD_DIR")) + "/bin/" + program,
                folder + "/" + program);
    }

    CliRun Cli(const std::string& args)
    {
        return Run("XDG_RUNTIME_DIR='" + folder + "/runtime' timeout 150 '" + folder +
                   "/kestrune-cli' " + args + " 2>&1");
    }

    // A shell command's exit code and output.
    static CliRun Run(const std::string& command)
    {
        CliRun run;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[4096];
            size_t got;
            while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
                run.output.append(buffer, got);
            const int status = pclose(pipe);
            run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return run;
    }

    // The program started in the background, its output in files, for a test
    // that signals it.
    pid_t Start(const std::vector<std::string>& args, const std::string& out,
                const std::string& err)
    {
        std::vector<std::string> argv = {folder + "/kestrune-cli"};
        argv.insert(argv.end(), args.begin(), args.end());
        const std::string runtime = folder + "/runtime";
        const pid_t pid = fork();
        if (pid == 0) {
            setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            const int in = open("/dev/null", O_RDONLY);
            const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (in < 0 || o < 0 || e < 0)
                _exit(127);
            dup2(in, 0);
            dup2(o, 1);
            dup2(e, 2);
            std::vector<char*> pointers;
            for (std::string& arg : argv)
                pointers.push_back(arg.data());
            pointers.push_back(nullptr);
            execv(pointers[0], pointers.data());
            _exit(127);
        }
        return pid;
    }

    // The exit code, or -1 when it did not end within limit (it is then killed).
    static int WaitExit(pid_t pid, std::chrono::milliseconds limit)
    {
        int status = 0;
        const bool ended = WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit);
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The run folders left in the program's runtime folder.
    std::vector<std::string> RunFolders() const
    {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder + "/runtime"))
            if (entry.path().filename().string().rfind("kestrune-cli-", 0) == 0)
                found.push_back(entry.path().string());
        return found;
    }

    std::unique_ptr<netns::ChildProcess> Sim(const std::string& base, int devices,
                                             const std::string& out, const std::string& para)
    {
        return segment->StartDevsimReady({"--devices", std::to_string(devices), "--base-mac", base,
                                          "--out", out, "--para-result", para, "--result-delay",
                                          "200"});
    }

    std::string folder;
};

// The batch sheet a technician fills: one row per device, its own values.
bool WriteBatchBook(const std::string& configPath, const std::vector<std::string>& macs,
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
            QString value;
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
                case BatchField::PppPassword:
                    value = QStringLiteral("pass-") + n;
                    break;
                case BatchField::Ssid5g:
                case BatchField::Ssid24g:
                    value = QStringLiteral("bench-") + n;
                    break;
                case BatchField::WlanPsk5g:
                case BatchField::WlanPsk24g:
                    value = QStringLiteral("wifikey-") + n;
                    break;
                case BatchField::Loid:
                    value = QStringLiteral("loid") + n;
                    break;
                case BatchField::LoidPassword:
                    value = QStringLiteral("lpw") + n;
                    break;
                case BatchField::PloamPassword:
                    value = QStringLiteral("ploam") + n;
                    break;
                case BatchField::LoginPassword:
                    value = QStringLiteral("admin") + n;
                    break;
            }
            sheet.WriteText(static_cast<int>(d + 1), static_cast<int>(c), value);
        }
    }
    return book.Save(bookPath);
}

std::vector<std::string> CsvRows(const std::string& path)
{
    std::vector<std::string> rows;
    std::istringstream lines(ReadWholeFile(path));
    for (std::string line; std::getline(lines, line);)
        rows.push_back(line.substr(0, line.find('\r')));
    return rows;
}

std::string Sha256(const std::string& bytes)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

std::string Text(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key)).toString().toStdString();
}

// The one day folder of a program folder's logs.
std::string LogDay(const std::string& folder)
{
    for (const auto& entry : std::filesystem::directory_iterator(folder + "/Log"))
        if (entry.is_directory())
            return entry.path().string() + "/";
    return {};
}

}  // namespace

// Four devices, four fates: one applies the file, one refuses it, one never
// acknowledges a block and one takes the file but never reports. Each gets
// one journal line with its reason and the digest of what went out, which is
// what the simulator received; the day's text logs keep their layout.
TEST_F(CliSegmentTest, JournalHoldsOneLinePerDeviceWithItsReason)
{
    struct Device {
        std::string mac;
        std::vector<std::string> args;
        std::string outcome, reason;
        int status;
        bool receives;
    };
    std::vector<Device> devices = {
        {"02:6B:73:40:00:01", {}, "success", "device-result", 2, true},
        {"02:6B:73:40:00:02", {"--para-result", "fail"}, "failure", "device-result", 3, true},
        {"02:6B:73:40:00:03", {"--silent"}, "failure", "transfer-failed", 5, false},
        {"02:6B:73:40:00:04", {"--no-results"}, "failure", "no-result", 4, true},
    };
    const std::string out = MakeFolder("cli-four");
    std::vector<std::unique_ptr<netns::ChildProcess>> sims;
    for (const Device& device : devices) {
        std::vector<std::string> args = {"--devices", "1", "--base-mac", device.mac, "--out", out};
        args.insert(args.end(), device.args.begin(), device.args.end());
        sims.push_back(segment->StartDevsimReady(args));
    }
    const std::string config = folder + "/config.xml";
    WriteWholeFile(config, kConfig);
    const CliRun deliver =
        Cli("deliver --interface " + segment->ToolInterface() + " --config " + config + " --all");
    EXPECT_EQ(1, deliver.exitCode) << deliver.output;
    EXPECT_NE(std::string::npos, deliver.output.find("4 devices, 1 succeeded, 3 failed"))
        << deliver.output;

    const std::string day = LogDay(folder);
    ASSERT_FALSE(day.empty());
    std::istringstream journal(ReadWholeFile(day + "Outcomes.jsonl"));
    std::map<std::string, QJsonObject> lines;
    size_t count = 0;
    for (std::string line; std::getline(journal, line); ++count) {
        QJsonParseError error{};
        const QJsonDocument document =
            QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
        ASSERT_EQ(QJsonParseError::NoError, error.error) << line;
        ASSERT_TRUE(document.isObject()) << line;
        EXPECT_EQ(17, document.object().size()) << line;
        lines[Text(document.object(), "mac")] = document.object();
    }
    EXPECT_EQ(4u, count);
    for (const Device& device : devices) {
        SCOPED_TRACE(device.mac);
        ASSERT_EQ(1u, lines.count(device.mac));
        const QJsonObject& line = lines[device.mac];
        EXPECT_EQ(device.outcome, Text(line, "outcome"));
        EXPECT_EQ(device.reason, Text(line, "reason"));
        EXPECT_EQ(device.status, line.value(QLatin1String("status")).toInt());
        EXPECT_EQ("configuration", Text(line, "kind"));
        EXPECT_EQ("kestrune-cli", Text(line, "program"));
        EXPECT_EQ(segment->ToolInterface(), Text(line, "adapter"));
        EXPECT_EQ(segment->ToolMacText(), Text(line, "adapter_mac"));
        EXPECT_EQ(Plain(device.mac) + ".xml", Text(line, "file"));
        EXPECT_TRUE(line.value(QLatin1String("batch_row")).isNull());
        const std::string sent = ReadWholeFile(folder + "/ModifyXml/" + Plain(device.mac) + ".xml");
        EXPECT_EQ(Sha256(sent), Text(line, "sha256"));
        EXPECT_EQ(static_cast<qint64>(sent.size()), line.value(QLatin1String("bytes")).toInteger());
        if (device.receives) {
            EXPECT_EQ(Sha256(ReadWholeFile(out + "/" + Plain(device.mac) + ".1.bin")),
                      Text(line, "sha256"));
        }
        // No secret of the file reaches the journal.
        for (const char* secret : {"ploam0", "lpw0", "admin0", "key0key0key0", "pass0"})
            EXPECT_EQ(std::string::npos, QJsonDocument(line).toJson().toStdString().find(secret));
    }
    // The text logs hold what the devices reported, as before.
    const std::string header = "MAC\t\t\tType\t\tDate\n\r\n";
    const std::string success = ReadWholeFile(day + "Success.txt");
    const std::string fail = ReadWholeFile(day + "Fail.txt");
    EXPECT_EQ(0u, success.find(header + devices[0].mac + "\tPARA_DATA\t")) << success;
    EXPECT_EQ(header.size() + 17 + 11 + 19 + 3, success.size()) << success;
    EXPECT_EQ(0u, fail.find(header + devices[1].mac + "\tPARA_DATA\t")) << fail;
    EXPECT_EQ(header.size() + 17 + 11 + 19 + 3, fail.size()) << fail;
}

// A lone device whose answer fills every text field to its end with no NUL:
// each text is read within its field, never into the next or beyond.
TEST_F(CliSegmentTest, ScanJsonReadsEachTextWithinItsField)
{
    auto sim = segment->StartDevsimReady({"--devices", "1", "--base-mac", "02:6B:73:32:00:01",
                                          "--ssid2", "S{n}", "--ssid5", "T{n}", "--key2", "K{n}",
                                          "--key5", "L{n}", "--full-width"});
    const CliRun scan = Cli("scan --interface " + segment->ToolInterface() + " --json");
    ASSERT_EQ(0, scan.exitCode) << scan.output;
    const QJsonArray found =
        QJsonDocument::fromJson(QByteArray::fromStdString(scan.output)).array();
    ASSERT_EQ(1, found.size()) << scan.output;
    const QJsonObject device = found[0].toObject();
    const std::pair<const char*, int> fields[] = {
        {"ssid2", 34}, {"ssid5", 34}, {"wpakey2", 66}, {"wpakey5", 66}};
    const char* starts[] = {"S1", "T1", "K1", "L1"};
    for (size_t i = 0; i < std::size(fields); ++i) {
        const QString text = device.value(QLatin1String(fields[i].first)).toString();
        EXPECT_EQ(fields[i].second, text.size()) << fields[i].first << ": " << text.toStdString();
        EXPECT_TRUE(text.startsWith(QLatin1String(starts[i]))) << text.toStdString();
        if (i + 1 < std::size(fields)) {
            EXPECT_FALSE(text.contains(QLatin1String(starts[i + 1]))) << text.toStdString();
        }
    }
    EXPECT_EQ(device.value(QStringLiteral("mac")).toString(), QStringLiteral("02:6B:73:32:00:01"));
}

TEST_F(CliSegmentTest, ScansDeliversWithBatchAndRetriesTheFailed)
{
    const MacAddress okBase = Mac(0x02, 0x6B, 0x73, 0x30, 0x00, 0x01);
    const MacAddress failBase = Mac(0x02, 0x6B, 0x73, 0x31, 0x00, 0x01);
    const std::string okOut = MakeFolder("cli-ok"), failOut = MakeFolder("cli-fail"),
                      retryOut = MakeFolder("cli-retry");
    auto okSim = Sim(NthMac(okBase, 0), 40, okOut, "ok");
    auto failSim = Sim(NthMac(failBase, 0), 10, failOut, "fail");
    const std::string iface = " --interface " + segment->ToolInterface();

    // The scan lists every simulated device once.
    const CliRun scan = Cli("scan" + iface + " --json");
    ASSERT_EQ(0, scan.exitCode) << scan.output;
    const QJsonArray found =
        QJsonDocument::fromJson(QByteArray::fromStdString(scan.output)).array();
    std::set<std::string> scanned;
    for (const QJsonValue& device : found)
        scanned.insert(device.toObject().value(QStringLiteral("mac")).toString().toStdString());
    std::vector<std::string> all, failing;
    for (unsigned i = 0; i < 40; ++i)
        all.push_back(NthMac(okBase, i));
    for (unsigned i = 0; i < 10; ++i)
        failing.push_back(NthMac(failBase, i));
    all.insert(all.end(), failing.begin(), failing.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()), scanned);
    EXPECT_EQ(50, found.size());

    // A batch configuration to all: each device gets its own row's values.
    const std::string config = folder + "/config.xml", book = folder + "/batch.xls";
    WriteWholeFile(config, kConfig);
    ASSERT_TRUE(WriteBatchBook(config, all, book));
    const std::string first = folder + "/first.csv", second = folder + "/second.csv";
    const CliRun deliver = Cli("deliver" + iface + " --config " + config + " --batch " + book +
                               " --all --results " + first);
    EXPECT_EQ(1, deliver.exitCode) << deliver.output;
    EXPECT_NE(std::string::npos, deliver.output.find("50 devices, 40 succeeded, 10 failed"))
        << deliver.output;
    const std::vector<std::string> rows = CsvRows(first);
    ASSERT_EQ(51u, rows.size());
    EXPECT_EQ("time,mac,kind,status,status_text,outcome,reason,file,sha256", rows[0]);
    for (size_t i = 0; i < all.size(); ++i) {
        const bool fails = std::find(failing.begin(), failing.end(), all[i]) != failing.end();
        const std::string expected = "," + all[i] + ",configuration," +
                                     (fails ? "3,Operate fail,failure,device-result,"
                                            : "2,Operate success,success,device-result,") +
                                     Plain(all[i]) + ".xml,";
        EXPECT_NE(std::string::npos, rows[i + 1].find(expected)) << rows[i + 1];
        const std::string received =
            ReadWholeFile((fails ? failOut : okOut) + "/" + Plain(all[i]) + ".1.bin");
        const std::string n = std::to_string(i + 1);
        EXPECT_NE(std::string::npos, received.find("Value=\"user-" + n + "\"")) << all[i];
        EXPECT_NE(std::string::npos, received.find("Value=\"loid" + n + "\"")) << all[i];
    }

    // The failing devices are fixed; the second run sends to them alone.
    failSim.reset();
    const size_t okReceived = LinesFor(*okSim, "RECEIVED", "").size();
    auto fixedSim = Sim(NthMac(failBase, 0), 10, retryOut, "ok");
    const CliRun retry = Cli("deliver" + iface + " --config " + config + " --batch " + book +
                             " --retry-failed " + first + " --results " + second);
    EXPECT_EQ(0, retry.exitCode) << retry.output;
    const std::vector<std::string> retried = CsvRows(second);
    ASSERT_EQ(11u, retried.size());
    for (size_t i = 0; i < failing.size(); ++i)
        EXPECT_NE(std::string::npos,
                  retried[i + 1].find("," + failing[i] + ",configuration,2,Operate success,"));
    EXPECT_EQ(okReceived, LinesFor(*okSim, "RECEIVED", "").size());
    EXPECT_EQ(10u, LinesFor(*fixedSim, "RECEIVED", "").size());
}

TEST_F(CliSegmentTest, ClearErrorsForBadUsageMissingInterfaceAndFiles)
{
    auto sim = Sim("02:6B:73:32:00:01", 1, MakeFolder("cli-errors"), "ok");
    const std::string iface = " --interface " + segment->ToolInterface();
    struct Case {
        std::string args;
        int exitCode;
        std::string says;
    };
    // What is no configuration file or picture: refused at once, before
    // anything is copied, with the file and the limit named.
    const std::string fifo = folder + "/fifo.xml", huge = folder + "/huge.xml",
                      link = folder + "/link.xml", fifoLogo = folder + "/fifo.png";
    EXPECT_EQ(0, mkfifo(fifo.c_str(), 0600));
    EXPECT_EQ(0, mkfifo(fifoLogo.c_str(), 0600));
    std::ofstream{huge}.put('<');
    std::filesystem::resize_file(huge, std::uintmax_t{2} << 30);  // sparse, 2 GiB
    std::filesystem::create_symlink(huge, link);
    const std::string small = folder + "/small.xml";
    std::ofstream{small} << "<Config/>\n";
    const std::string limit = " is not a regular file of at most 4 MiB!";
    const Case cases[] = {
        {"deliver" + iface + " --config " + fifo + " --all", 2,
         "The configuration file " + fifo + limit},
        {"deliver" + iface + " --config " + link + " --all", 2,
         "The configuration file " + link + limit},
        {"deliver" + iface + " --config " + folder + " --all", 2,
         "The configuration file " + folder + limit},
        {"deliver" + iface + " --config /dev/zero --all", 2,
         "The configuration file /dev/zero" + limit},
        {"deliver" + iface + " --logo " + fifoLogo + " --all", 2, "cannot read " + fifoLogo},
        {"scan", 2, "scan needs --interface"},
        {"scan --interface no-such-if0", 2, "no Ethernet adapter named \"no-such-if0\""},
        {"deliver" + iface + " --config /nonexistent.xml --all", 2, "cannot read /nonexistent.xml"},
        {"deliver" + iface + " --anti-theft /nonexistent.json --all", 2,
         "cannot read /nonexistent.json"},
        {"deliver" + iface + " --logo " + folder + "/kestrune-cli --all", 2, "is not a picture"},
        {"deliver" + iface + " --config " + small + " --retry-failed /nonexistent.csv", 2,
         "cannot read /nonexistent.csv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const CliRun run = Cli(c.args);
        EXPECT_EQ(c.exitCode, run.exitCode) << run.output;
        EXPECT_NE(std::string::npos, run.output.find(c.says)) << run.output;
    }
}

// Ctrl+C while two devices still owe their result: the run ends at once with
// 130, and what it gathered is written: the three that answered with their
// result, the two others as interrupted, in the results file, the JSON lines
// and the journal. No run folder is left behind.
TEST_F(CliSegmentTest, CtrlCWritesThePartialResultsAndExits130)
{
    const std::string out = MakeFolder("cli-interrupt");
    auto answering = segment->StartDevsimReady(
        {"--devices", "3", "--base-mac", "02:6B:73:50:00:01", "--out", out});
    auto mute = segment->StartDevsimReady(
        {"--devices", "2", "--base-mac", "02:6B:73:51:00:01", "--out", out, "--no-results"});
    const std::string config = folder + "/config.xml", results = folder + "/results.csv";
    WriteWholeFile(config, kConfig);
    const std::string stdoutPath = folder + "/out.txt", stderrPath = folder + "/err.txt";
    const pid_t pid = Start({"deliver", "-i", segment->ToolInterface(), "-c", config, "--all", "-w",
                             "2", "--json", "-o", results},
                            stdoutPath, stderrPath);
    ASSERT_GT(pid, 0);
    // Once the three results are in the journal (the two others wait for 30 s).
    const bool three = WaitUntil(
        [&] {
            const std::string day = std::filesystem::exists(folder + "/Log") ? LogDay(folder) : "";
            const std::string journal = day.empty() ? "" : ReadWholeFile(day + "Outcomes.jsonl");
            return std::count(journal.begin(), journal.end(), '\n') >= 3;
        },
        20s);
    EXPECT_TRUE(three);
    EXPECT_EQ(1u, RunFolders().size());
    ASSERT_EQ(0, kill(pid, SIGINT));
    const auto signalled = std::chrono::steady_clock::now();
    // Well before the devices' 30 s would have ended it.
    EXPECT_EQ(130, WaitExit(pid, 15s)) << ReadWholeFile(stderrPath);
    // Shown, not judged: timings never decide a test.
    std::printf("Ctrl+C to exit: %.0f ms\n", std::chrono::duration<double, std::milli>(
                                                 std::chrono::steady_clock::now() - signalled)
                                                 .count());
    EXPECT_TRUE(RunFolders().empty());

    std::map<std::string, std::string> reasons;
    std::istringstream lines(ReadWholeFile(stdoutPath));
    for (std::string line; std::getline(lines, line);) {
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line));
        ASSERT_TRUE(document.isObject()) << line;
        EXPECT_EQ(17, document.object().size()) << line;
        reasons[Text(document.object(), "mac")] =
            Text(document.object(), "outcome") + " " + Text(document.object(), "reason");
    }
    const std::map<std::string, std::string> expected = {
        {"02:6B:73:50:00:01", "success device-result"},
        {"02:6B:73:50:00:02", "success device-result"},
        {"02:6B:73:50:00:03", "success device-result"},
        {"02:6B:73:51:00:01", "failure interrupted"},
        {"02:6B:73:51:00:02", "failure interrupted"}};
    EXPECT_EQ(expected, reasons);
    const std::string err = ReadWholeFile(stderrPath);
    EXPECT_NE(std::string::npos, err.find("5 devices, 3 succeeded, 2 failed")) << err;
    EXPECT_NE(std::string::npos, err.find("failed 02:6B:73:51:00:02\tconfiguration: ")) << err;
    const std::vector<std::string> rows = CsvRows(results);
    ASSERT_EQ(6u, rows.size());
    EXPECT_NE(std::string::npos, rows[4].find(",02:6B:73:51:00:01,configuration,")) << rows[4];
    EXPECT_NE(std::string::npos, rows[4].find(",failure,interrupted,")) << rows[4];
    const std::string journal = ReadWholeFile(LogDay(folder) + "Outcomes.jsonl");
    EXPECT_EQ(5, std::count(journal.begin(), journal.end(), '\n'));
    size_t interrupted = 0;
    for (size_t at = journal.find("\"reason\":\"interrupted\""); at != std::string::npos;
         at = journal.find("\"reason\":\"interrupted\"", at + 1))
        ++interrupted;
    EXPECT_EQ(2u, interrupted) << journal;
}

// A device list on standard input, in the forms people paste: dashes, bare
// hex, either case, comments. The failed devices are listed without
// --results; a results file or result log that cannot be written is said.
// Before it, a run killed outright leaves its folder, which this run removes.
TEST_F(CliSegmentTest, StandardInputListAndFailedDevicesListed)
{
    auto sim = Sim("02:6B:73:52:00:01", 3, MakeFolder("cli-stdin"), "ok");
    const std::string iface = segment->ToolInterface();

    const pid_t killed =
        Start({"scan", "-i", iface, "-w", "60"}, folder + "/k.out", folder + "/k.err");
    ASSERT_GT(killed, 0);
    EXPECT_TRUE(WaitUntil([&] { return RunFolders().size() == 1; }, 10s));
    kill(killed, SIGKILL);
    WaitExit(killed, 5s);
    EXPECT_EQ(1u, RunFolders().size());

    // The adapters as JSON name the tool's end of the segment.
    const CliRun adapters = Cli("adapters --json");
    ASSERT_EQ(0, adapters.exitCode) << adapters.output;
    bool listed = false;
    for (const QJsonValue& adapter :
         QJsonDocument::fromJson(QByteArray::fromStdString(adapters.output)).array())
        listed = listed || (Text(adapter.toObject(), "name") == iface &&
                            Text(adapter.toObject(), "mac") == segment->ToolMacText());
    EXPECT_TRUE(listed) << adapters.output;

    const std::string list = folder + "/list.txt", config = folder + "/config.xml";
    WriteWholeFile(list,
                   "# bench 2\n02-6b-73-52-00-01\n026B73520003  # the last one\n"
                   "02:6B:73:52:00:09\n");
    WriteWholeFile(config, kConfig);
    // No log folder can be made where a file has its name.
    std::filesystem::remove_all(folder + "/Log");
    WriteWholeFile(folder + "/Log", "");
    const CliRun run = Cli("deliver --interface=" + iface + " --config=" + config +
                           " --devices-from - -w 2 -o " + folder + "/no-such-dir/r.csv < " + list);
    EXPECT_EQ(1, run.exitCode) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("3 devices, 2 succeeded, 1 failed")) << run.output;
    EXPECT_NE(std::string::npos,
              run.output.find("failed 02:6B:73:52:00:09\tconfiguration: Not found in the scan "
                              "(not-started)\n"))
        << run.output;
    EXPECT_EQ(std::string::npos, run.output.find("failed 02:6B:73:52:00:01")) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("cannot write " + folder +
                                                 "/no-such-dir/r.csv: No such file or directory"))
        << run.output;
    EXPECT_NE(std::string::npos, run.output.find("the result log cannot be written: " + folder))
        << run.output;
    EXPECT_EQ(std::string::npos, run.output.find("devices done")) << run.output;
    EXPECT_EQ(std::string::npos, run.output.find('\r')) << run.output;
    EXPECT_EQ(2u, LinesFor(*sim, "RECEIVED", "").size());
    EXPECT_TRUE(RunFolders().empty());
}

// A configuration file, a logo and anti-theft settings to three devices whose
// acknowledgements come late, so the files take a while: every device gets
// the files as they were and the settings as the rule writes them, and, as
// the simulator saw it, a device's settings arrive only after both its files
// were whole, never between or during them.
TEST_F(CliSegmentTest, LogoAndAntiTheftSettingsFollowTheFiles)
{
    const MacAddress base = Mac(0x02, 0x6B, 0x73, 0x53, 0x00, 0x01);
    const std::string out = MakeFolder("cli-antitheft");
    auto sim = segment->StartDevsimReady({"--devices", "3", "--base-mac", NthMac(base, 0), "--out",
                                          out, "--log-blocks", "--ack-delay", "20", "--lock-code",
                                          "2468", "--result-delay", "100"});
    const std::string config = folder + "/config.xml", logo = folder + "/logo.png",
                      settings = folder + "/lock.json";
    WriteWholeFile(config, kConfig);
    // Noise, so the PNG spans several blocks.
    QImage picture(229, 51, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, (x * 2654435761u) ^ (y * 40503u));
    ASSERT_TRUE(picture.save(QString::fromStdString(logo)));
    WriteWholeFile(settings, R"({"Lockcode":"2468","Enable":"1","ACName":"bench-ac",)"
                             R"("DNS1":"10.0.0.53","DNS2":""})");
    const CliRun run = Cli("deliver -i " + segment->ToolInterface() + " -c " + config + " -l " +
                           logo + " --anti-theft " + settings + " --all -w 2");
    EXPECT_EQ(0, run.exitCode) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("3 devices, 3 succeeded, 0 failed")) << run.output;

    const std::string logoBytes = ReadWholeFile(logo);
    ASSERT_GT(logoBytes.size(), 2048u);
    const std::vector<std::string> lines = sim->Lines();
    for (unsigned i = 0; i < 3; ++i) {
        const std::string mac = NthMac(base, i);
        SCOPED_TRACE(mac);
        EXPECT_EQ(logoBytes, ReadWholeFile(out + "/" + Plain(mac) + ".2.bin"));
        EXPECT_EQ(R"({"Lockcode":"2468","Enable":"1","ACName":"bench-ac","DNS1":"10.0.0.53",)"
                  R"("DNS2":""})",
                  ReadWholeFile(out + "/" + Plain(mac) + ".3.json"));
        // Where in the simulator's output each file was whole, and where the
        // device's blocks of each kind came.
        size_t configWhole = 0, logoWhole = 0, lastFileBlock = 0, firstSettings = 0;
        size_t settingsFrames = 0;
        for (size_t at = 0; at < lines.size(); ++at) {
            const std::string& line = lines[at];
            if (line.find(" " + mac + " ") == std::string::npos)
                continue;
            if (line.rfind("RECEIVED", 0) == 0 && line.find("kind=1") != std::string::npos)
                configWhole = at;
            if (line.rfind("RECEIVED", 0) == 0 && line.find("kind=2") != std::string::npos)
                logoWhole = at;
            if (line.rfind("BLOCK ", 0) != 0)
                continue;
            if (line.find(" type=3 ") != std::string::npos) {
                firstSettings = settingsFrames++ == 0 ? at : firstSettings;
            } else {
                lastFileBlock = at;
            }
        }
        ASSERT_GT(configWhole, 0u);
        ASSERT_GT(logoWhole, 0u);
        ASSERT_GT(settingsFrames, 0u);
        EXPECT_GT(firstSettings, configWhole);
        EXPECT_GT(firstSettings, logoWhole);
        EXPECT_GT(firstSettings, lastFileBlock);
    }
    // One journal line per device and kind, each a success.
    std::istringstream journal(ReadWholeFile(LogDay(folder) + "Outcomes.jsonl"));
    std::map<std::string, std::set<std::string>> kinds;
    for (std::string line; std::getline(journal, line);) {
        const QJsonObject object =
            QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        EXPECT_EQ("success", Text(object, "outcome")) << line;
        kinds[Text(object, "mac")].insert(Text(object, "kind"));
    }
    ASSERT_EQ(3u, kinds.size());
    for (const auto& [mac, got] : kinds)
        EXPECT_EQ((std::set<std::string>{"anti-theft", "configuration", "logo"}), got) << mac;
}

// A user without the right to capture, on an interface of this test's own
// segment: refused with the way to the right and exit code 2, before any
// frame goes out. With the right given to the capture helper, the same user
// scans the same interface.
TEST_F(CliSegmentTest, MissingCaptureRightsAreToldWithExitCode2)
{
    const std::string mac = "02:6B:73:54:00:01";
    auto sim = Sim(mac, 1, MakeFolder("cli-rights"), "ok");
    // A folder the unprivileged user may enter, with the program and a
    // runtime folder of that user's own.
    char pattern[] = "/tmp/kestrune-rights-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    const std::string bin = pattern;
    struct Removal {
        std::string path;
        ~Removal() { std::filesystem::remove_all(path); }
    } removal{bin};
    ASSERT_EQ(0, chmod(bin.c_str(), 0755));
    const std::string build = std::string(std::getenv("KESTRUNE_BUILD_DIR")) + "/bin/";
    std::filesystem::copy_file(build + "kestrune-cli", bin + "/kestrune-cli");
    const std::string runtime = bin + "/runtime";
    std::filesystem::create_directory(runtime);
    ASSERT_EQ(0, chown(runtime.c_str(), 65534, 65534));
    ASSERT_EQ(0, chmod(runtime.c_str(), 0700));
    const std::string helper = bin + "/kestrune-capture";
    const std::string config = bin + "/config.xml";
    WriteWholeFile(config, kConfig);
    ASSERT_EQ(0, chmod(config.c_str(), 0644));
    const std::string iface = segment->ToolInterface();
    auto asNobody = [&](const std::string& args) {
        return Run("setpriv --reuid=nobody --regid=nogroup --clear-groups env XDG_RUNTIME_DIR=" +
                   runtime + " timeout 60 " + bin + "/kestrune-cli " + args + " 2>&1");
    };

    struct Case {
        const char* what;
        std::function<void()> helperState;
        std::string args;
        int exitCode;
        std::string says;
    };
    const Case cases[] = {
        {"a build tree: the helper without the right",
         [&] {
             std::filesystem::copy_file(build + "kestrune-capture", helper);
             chmod(helper.c_str(), 0755);
         },
         "scan -i " + iface + " -w 1", 2,
         "kestrune-cli: no capture rights. Run it as root, or give the capture helper the right "
         "once:\n  sudo setcap cap_net_raw=ep " +
             helper + "\n"},
        {"installed: the helper is the group's, the user no member",
         [&] { chmod(helper.c_str(), 0750); }, "deliver -i " + iface + " -c " + config + " --all",
         2,
         "kestrune-cli: Capturing needs membership of the group kestrune: sudo adduser nobody "
         "kestrune, then log in again\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.helperState();
        const CliRun run = asNobody(c.args);
        EXPECT_EQ(c.exitCode, run.exitCode) << run.output;
        EXPECT_EQ(c.says, run.output);
    }
    EXPECT_TRUE(LinesFor(*sim, "DISCOVER", "").empty()) << "a refused run scanned";

    // The helper given the right: the same user scans.
    chmod(helper.c_str(), 0755);
    ASSERT_EQ(0, Run("setcap cap_net_raw=ep " + helper).exitCode);
    const CliRun scan = asNobody("scan -i " + iface + " -w 1");
    EXPECT_EQ(0, scan.exitCode) << scan.output;
    EXPECT_EQ(mac + "\n", scan.output);
}

// On a terminal, standard error carries one progress line, rewritten in place
// ("\r") in one form: devices done of all, failed, blocks per second; it ends
// with the run. Standard output, a file here, gets a line per device and the
// summary, no progress.
TEST_F(CliSegmentTest, TerminalProgressLine)
{
    const MacAddress base = Mac(0x02, 0x6B, 0x73, 0x55, 0x00, 0x01);
    // Results that come late, so the line is drawn while devices are pending.
    auto sim = segment->StartDevsimReady({"--devices", "3", "--base-mac", NthMac(base, 0),
                                          "--result-delay", "600", "--para-result", "ok"});
    const std::string config = folder + "/config.xml", results = folder + "/tty-out.txt";
    WriteWholeFile(config, kConfig);
    const CliRun terminal = Run("script -qec \"XDG_RUNTIME_DIR=" + folder + "/runtime timeout 60 " +
                                folder + "/kestrune-cli deliver -i " + segment->ToolInterface() +
                                " -c " + config + " --all -w 1 >" + results + "\" /dev/null");
    EXPECT_EQ(0, terminal.exitCode) << terminal.output;
    const std::regex progress(R"(\r(\d+)/3 devices done, (\d+) failed, \d+ blocks/s   )");
    std::vector<int> done;
    std::string rest;
    size_t from = 0;
    for (std::sregex_iterator it(terminal.output.begin(), terminal.output.end(), progress), end;
         it != end; ++it) {
        rest += terminal.output.substr(from, static_cast<size_t>(it->position()) - from);
        from = static_cast<size_t>(it->position() + it->length());
        done.push_back(std::stoi((*it)[1]));
        EXPECT_EQ("0", (*it)[2].str());
    }
    rest += terminal.output.substr(from);
    // Never counting back, ending at 3/3 and a line end.
    ASSERT_FALSE(done.empty()) << terminal.output;
    EXPECT_TRUE(std::is_sorted(done.begin(), done.end())) << terminal.output;
    EXPECT_EQ(3, done.back()) << terminal.output;
    // Nothing else reached the terminal but the line's end.
    EXPECT_EQ("\r\n", rest) << terminal.output;
    std::string perDevice;
    for (unsigned i = 0; i < 3; ++i)
        perDevice += NthMac(base, i) + " configuration=Operate success\n";
    EXPECT_EQ(perDevice + "3 devices, 3 succeeded, 0 failed\n", ReadWholeFile(results));

    // Without a terminal: the same lines, no progress (to devices that take
    // the file afresh).
    sim.reset();
    sim = segment->StartDevsimReady({"--devices", "3", "--base-mac", NthMac(base, 0)});
    const CliRun plain =
        Cli("deliver -i " + segment->ToolInterface() + " -c " + config + " --all -w 1");
    EXPECT_EQ(0, plain.exitCode) << plain.output;
    EXPECT_EQ(perDevice + "3 devices, 3 succeeded, 0 failed\n", plain.output);
}

// One Kestrune per user: a second run on the same adapter, while the command
// line or the window holds the lock, is refused with the message the README
// gives and exit code 2, before it scans; a window started while the command
// line runs ends at once without making its database. Once the holder ends,
// the same run goes through.
TEST_F(CliSegmentTest, TheLockIsSharedWithTheWindow)
{
    const std::string mac = "02:6B:73:56:00:01";
    auto sim = Sim(mac, 1, MakeFolder("cli-lock"), "ok");
    const std::string iface = segment->ToolInterface();
    const std::string refused = "kestrune-cli: another Kestrune is running for this user (" +
                                folder + "/runtime/Orvik_Kestrune.lock)\n";
    const std::string scan = "scan -i " + iface + " -w 1";

    // The window from a folder of its own, sharing the runtime folder.
    const std::string window = MakeFolder("window");
    const std::string build = std::string(std::getenv("KESTRUNE_BUILD_DIR")) + "/bin/";
    std::filesystem::copy_file(build + "kestrune", window + "/kestrune");
    for (const char* name : {"Skin", "Languages"})
        std::filesystem::create_directory_symlink(build + name, window + "/" + name);
    const std::string database = window + "/data.mdb";
    auto startWindow = [&] {
        const std::string exe = window + "/kestrune", runtime = folder + "/runtime",
                          log = window + "/output.txt";
        const pid_t pid = fork();
        if (pid == 0) {
            setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            const int in = open("/dev/null", O_RDONLY);
            const int o = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (in < 0 || o < 0)
                _exit(127);
            dup2(in, 0);
            dup2(o, 1);
            dup2(o, 2);
            execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        return pid;
    };

    // The window holds it: the command line is refused.
    const pid_t shown = startWindow();
    ASSERT_GT(shown, 0);
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(database); }, 20s))
        << ReadWholeFile(window + "/output.txt");
    const CliRun whileWindow = Cli(scan);
    EXPECT_EQ(2, whileWindow.exitCode);
    EXPECT_EQ(refused, whileWindow.output);
    ASSERT_EQ(0, kill(shown, SIGTERM));
    EXPECT_EQ(0, WaitExit(shown, 10s));
    EXPECT_TRUE(LinesFor(*sim, "DISCOVER", "").empty()) << "a refused run scanned";

    // The command line holds it: a second one on the same adapter is refused,
    // and a window ends at once.
    const pid_t first =
        Start({"scan", "-i", iface, "-w", "60"}, folder + "/first.out", folder + "/first.err");
    ASSERT_GT(first, 0);
    ASSERT_TRUE(WaitUntil([&] { return RunFolders().size() == 1; }, 10s));
    const std::string config = folder + "/config.xml";
    WriteWholeFile(config, kConfig);
    const CliRun second = Cli("deliver -i " + iface + " -c " + config + " --all");
    EXPECT_EQ(2, second.exitCode);
    EXPECT_EQ(refused, second.output);
    std::filesystem::remove(database);
    const pid_t notShown = startWindow();
    ASSERT_GT(notShown, 0);
    EXPECT_EQ(0, WaitExit(notShown, 10s));
    EXPECT_FALSE(std::filesystem::exists(database));
    ASSERT_EQ(0, kill(first, SIGINT));
    EXPECT_EQ(130, WaitExit(first, 15s)) << ReadWholeFile(folder + "/first.err");

    // With no holder left, the same run scans.
    const CliRun after = Cli(scan);
    EXPECT_EQ(0, after.exitCode) << after.output;
    EXPECT_EQ(mac + "\n", after.output);
}
