// SPDX-License-Identifier: Apache-2.0
#include "CliDeliver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "AntiTheft.h"
#include "BatchSheet.h"
#include "CSqlManagement.h"
#include "CliResults.h"
#include "CliRun.h"
#include "ConfigXml.h"
#include "Delivery.h"
#include "DeviceConfigRecord.h"
#include "MacText.h"
#include "OutcomeJournal.h"
#include "ResultsCsv.h"
#include "TransmitEngine.h"

namespace kestrune::cli {

namespace {

using Clock = std::chrono::steady_clock;

// How long a device has to report its result once its file has arrived.
constexpr auto kResultWait = std::chrono::seconds(30);

void Say(const std::string& text)
{
    std::fprintf(stderr, "kestrune-cli: %s\n", text.c_str());
}

uint64_t FileSize(const std::string& path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

// Why a file cannot be opened for reading, in the system's words.
std::string ReadError(const std::string& path)
{
    // Looked at before it is opened: opening a FIFO waits for a writer.
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return std::strerror(errno);
    if (!S_ISREG(info.st_mode))
        return "not a regular file";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::strerror(errno);
    close(fd);
    return "";
}

// One device of the run and what it is sent.
struct Target {
    explicit Target(std::string text) : mac(std::move(text)) {}
    std::string mac;
    bool found = true;
    std::string configPath;        // per-device file; empty when none is sent
    std::map<int, int32_t> final;  // kind -> final status
    std::map<int, Clock::time_point> arrived;
};

// The devices of the run in their order: all found, or those named.
bool ChooseTargets(const CliOptions& options, const ScanOutcome& scan, std::vector<Target>& targets)
{
    const std::vector<std::string>& named = options.devices;
    std::set<std::string> found;
    for (const ap_discover_stu& device : scan.devices)
        found.insert(device.mac);
    if (options.all) {
        // In MAC order, as the devices page lists them sorted by MAC.
        for (const std::string& mac : found)
            targets.emplace_back(mac);
        return true;
    }
    for (const std::string& mac : named) {
        Target target(mac);
        target.found = found.count(mac) > 0;
        if (!target.found)
            Say(mac + " did not answer the scan");
        targets.push_back(target);
    }
    return true;
}

}  // namespace

bool LoadAntiTheft(const std::string& path, std::string& payload)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        Say("cannot read " + path + ": " + file.errorString().toStdString());
        return false;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (!document.isObject()) {
        Say(path + ": not a JSON object (" + error.errorString().toStdString() + ")");
        return false;
    }
    const QJsonObject object = document.object();
    auto text = [&](const char* key) {
        const QJsonValue value = object.value(QLatin1String(key));
        return value.isDouble() ? QString::number(value.toDouble()) : value.toString();
    };
    AntiTheftSettings settings;
    settings.lockCode = settings.confirmLockCode = text("Lockcode");
    const QJsonValue enable = object.value(QLatin1String("Enable"));
    settings.switchOn = enable.isUndefined() || enable.toBool() || enable.toInt() == 1 ||
                        enable.toString() == QLatin1String("1");
    settings.acName = text("ACName");
    // An empty DNS server is "not given", as an empty field showing its hint is
    // in the window.
    auto dns = [&](const char* key) {
        const QString value = text(key);
        return value.isEmpty() ? QString::fromLatin1(kDnsHint) : value;
    };
    settings.primaryDns = dns("DNS1");
    settings.secondaryDns = dns("DNS2");
    const AntiTheftValidation check = ValidateAntiTheftSettings(settings);
    if (!check.ok) {
        Say(path + ": " + check.message.toStdString());
        return false;
    }
    payload = BuildAntiTheftPayload(settings);
    if (payload.size() > kMaxAntiTheftPayload) {
        Say(path + ": The anti-theft settings are too long to send.");
        return false;
    }
    return true;
}

bool PlanConfigFile(const CliOptions& options, DeliveryPlan& plan, DeviceConfigRecord& templ)
{
    const QString chosen = QString::fromStdString(options.config);
    // Before it is opened (a FIFO would hold the run and its lock) or copied
    // once per device.
    QString fileNote;
    if (QFileInfo::exists(chosen) && !CheckConfigFile(chosen, fileNote)) {
        Say(fileNote.toStdString());
        return false;
    }
    templ = DeviceConfigRecord{};
    const ConfigXmlReadResult read = ReadConfigXml(chosen, templ);
    if (!read.opened) {
        Say("cannot read " + options.config + ": " + ReadError(options.config));
        return false;
    }
    if (!read.overlongKey.empty()) {
        Say(options.config + ": " + ConfigValueTooLongNote(read.overlongKey).toStdString());
        return false;
    }
    plan.configPath = chosen;
    plan.prepareConfig = plan.sendConfig = true;
    plan.dualBand = templ.dualBand != 0;
    plan.batchInUse = !options.batch.empty();
    return true;
}

namespace {

// The plan's configuration: the chosen file and, with a batch sheet, the row
// of each device.
bool PlanConfig(const CliOptions& options, const std::vector<std::string>& macs, DeliveryPlan& plan)
{
    DeviceConfigRecord templ{};
    if (!PlanConfigFile(options, plan, templ))
        return false;
    if (!plan.batchInUse)
        return true;
    // Rows are matched to devices by the MAC text of their first column, so a
    // sheet made for a whole bench also serves a run that retries a few; a
    // device without a row, a MAC given twice or a row without one refuses it.
    QString note;
    if (ReadPlanBatchRows(plan, options.batch, templ, BatchUsesWirelessColumns(macs),
                          BatchOtherRows::Ignore, note) != BatchRowsRead::Read) {
        if (note.isEmpty())
            note = QStringLiteral("Obtaining excel format information is incorrect!");
        Say(options.batch + ": " + note.toStdString());
        return false;
    }
    return true;
}

}  // namespace

bool CheckLogo(const std::string& path)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        Say(path + " is not a picture");
        return false;
    }
    QImageReader reader(QString::fromStdString(path));
    const QSize size = reader.size();
    if (!reader.canRead() || !size.isValid() || size.isEmpty()) {
        Say(path + " is not a picture");
        return false;
    }
    // The window lets the operator choose the part to keep; here the logo
    // must already fit the device's logo box.
    if (size.width() > 229 || size.height() > 51) {
        Say(path + " is " + std::to_string(size.width()) + " x " + std::to_string(size.height()) +
            ": a logo is at most 229 x 51; crop it first (the window's Device Customization does)");
        return false;
    }
    return true;
}

namespace {

std::vector<int> KindsOf(const CliOptions& options)
{
    std::vector<int> kinds;
    if (!options.config.empty())
        kinds.push_back(KindPara);
    if (!options.logo.empty())
        kinds.push_back(KindLogo);
    if (!options.antiTheft.empty())
        kinds.push_back(KindAntiTheft);
    return kinds;
}

int32_t StatusOf(const ap_info_stu& row, int kind)
{
    return kind == KindPara   ? row.para_status
           : kind == KindLogo ? row.logo_status
                              : row.antitheft_status;
}

// Waits until every started kind of every device is final or has waited its
// time for a result, showing progress; the run's block rate counts the blocks
// of the files that arrived.
void WaitForResults(CSqlManagement* sql, std::vector<Target>& targets,
                    const std::vector<int>& kinds, const std::string& logo, bool json)
{
    // Progress for a person watching; a line per device for a script reading
    // the output (JSON gives its lines at the end).
    const bool progress = isatty(STDERR_FILENO);
    const bool lines = !json && !isatty(STDOUT_FILENO);
    const auto start = Clock::now();
    const uint32_t logoBlocks = logo.empty() ? 0 : BlockCount(FileSize(logo));
    uint64_t blocks = 0;
    for (;;) {
        // One query a round: the statuses live in the run's database rows.
        DeviceList list;
        int count = 0, successes = 0, failures = 0;
        sql->QueryDevices(list, count, successes, failures, true, SortByMac);
        std::map<std::string, ap_info_stu> rows;
        for (const ap_info_stu& row : list)
            rows.emplace(row.mac, row);
        size_t done = 0, failed = 0;
        for (Target& target : targets) {
            if (!target.found) {
                ++done;
                ++failed;
                continue;
            }
            const auto stored = rows.find(target.mac);
            const ap_info_stu row = stored == rows.end() ? ap_info_stu{} : stored->second;
            bool all = true, ok = true;
            for (int kind : kinds) {
                if (target.final.count(kind)) {
                    ok = ok && Succeeded(target.final[kind]);
                    continue;
                }
                const int32_t status = StatusOf(row, kind);
                const bool crossed = status == TransmitFinish || status == OperateSuccess ||
                                     status == OperateFail || status == LockcodeMismatch;
                if (crossed && !target.arrived.count(kind)) {
                    target.arrived[kind] = Clock::now();
                    blocks += kind == KindPara   ? BlockCount(FileSize(target.configPath))
                              : kind == KindLogo ? logoBlocks
                                                 : 1;
                }
                if (IsFinalStatus(status) ||
                    (status == TransmitFinish && Clock::now() - target.arrived[kind] > kResultWait))
                    target.final[kind] = status;
                if (target.final.count(kind))
                    ok = ok && Succeeded(target.final[kind]);
                else
                    all = false;
            }
            if (all) {
                ++done;
                failed += ok ? 0 : 1;
                if (lines && !target.arrived.count(-1)) {
                    target.arrived[-1] = Clock::now();  // reported
                    std::string line = target.mac;
                    for (int kind : kinds)
                        line += " " + KindName(kind) + "=" + OutcomeText(target.final[kind]);
                    std::printf("%s\n", line.c_str());
                    std::fflush(stdout);
                }
            }
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count() + 1e-9;
        if (progress)
            std::fprintf(stderr, "\r%zu/%zu devices done, %zu failed, %.0f blocks/s   ", done,
                         targets.size(), failed, static_cast<double>(blocks) / seconds);
        if (done == targets.size() || Interrupted()) {
            if (progress)
                std::fputs("\n", stderr);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// Written whole or not at all; false with the system's reason.
bool WriteResults(const std::string& path, const std::string& csv, std::string& reason)
{
    const std::string temporary = path + ".part";
    FILE* out = std::fopen(temporary.c_str(), "wb");
    if (!out) {
        reason = std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(csv.data(), 1, csv.size(), out) == csv.size();
    int error = written ? 0 : errno;
    if (std::fclose(out) != 0 && error == 0)
        error = errno;
    if (!written || error != 0 || std::rename(temporary.c_str(), path.c_str()) != 0) {
        reason = std::strerror(error ? error : errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

bool CheckDeliveryFiles(const CliOptions& options)
{
    for (const std::string* path : {&options.config, &options.batch, &options.logo,
                                    &options.antiTheft, &options.retryFailed}) {
        if (path->empty())
            continue;
        std::error_code missing;
        if (path == &options.config && std::filesystem::exists(*path, missing)) {
            QString note;
            if (!CheckConfigFile(QString::fromStdString(*path), note)) {
                Say(note.toStdString());
                return false;
            }
        }
        const std::string error = ReadError(*path);
        if (!error.empty()) {
            Say("cannot read " + *path + ": " + error);
            return false;
        }
    }
    return true;
}

int ReadRetryList(CliOptions& options)
{
    if (options.retryFailed.empty())
        return -1;
    std::string error;
    if (!ReadFailedDevices(options.retryFailed, options.devices, error)) {
        Say(error);
        return 2;
    }
    if (options.devices.empty()) {
        // Said on standard output: it is the run's result, not a fault.
        std::printf("nothing to retry: no device failed in %s\n", options.retryFailed.c_str());
        return 0;
    }
    return -1;
}

int Deliver(const CliOptions& options, const ScanOutcome& scan)
{
    std::vector<Target> targets;
    if (!ChooseTargets(options, scan, targets))
        return 2;
    if (targets.empty()) {
        if (Interrupted())
            return kInterruptedExit;
        Say("no device to deliver to: none answered the scan");
        return 1;
    }
    DeliveryPlan plan;
    for (const Target& target : targets)
        if (target.found)
            plan.macs.push_back(target.mac);
    if (!options.antiTheft.empty() && !LoadAntiTheft(options.antiTheft, plan.antiTheftText))
        return 2;
    if (!options.logo.empty() && !CheckLogo(options.logo))
        return 2;
    plan.logoPath = options.logo;
    if (!options.config.empty() && !PlanConfig(options, plan.macs, plan))
        return 2;

    CSqlManagement* sql = CSqlManagement::GetInstance();
    const std::vector<int> kinds = KindsOf(options);
    if (!Interrupted() && !plan.macs.empty()) {
        // The delivery starts on a thread of its own (with the anti-theft text
        // it waits for the files to cross), so that Ctrl+C is heard meanwhile.
        auto configPaths = std::make_shared<std::map<std::string, std::string>>();
        auto lock = std::make_shared<std::mutex>();
        auto started = std::make_shared<std::atomic<bool>>(false);
        auto shared = std::make_shared<DeliveryPlan>(plan);
        std::thread runner([=] {
            RunDelivery(sql, *shared, StartTransmitThread, [&](const PreparedDevice& device, bool) {
                {
                    std::lock_guard guard(*lock);
                    (*configPaths)[device.mac] = device.configPath;
                }
                if (shared->SendsConfig() && !device.configReady)
                    Say(device.mac + ": the configuration file could not be prepared" +
                        (device.note.isEmpty() ? "" : " (" + device.note.toStdString() + ")"));
            });
            started->store(true);
        });
        while (!started->load() && !Interrupted())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (started->load()) {
            runner.join();
        } else {
            runner.detach();  // the process ends without it
        }
        {
            std::lock_guard guard(*lock);
            for (Target& target : targets)
                target.configPath = (*configPaths)[target.mac];
        }
        WaitForResults(sql, targets, kinds, options.logo, options.json);
    }
    const bool interrupted = Interrupted();
    if (interrupted) {
        // What is still open ends here, as interrupted.
        Say("interrupted: the results gathered so far follow");
        JournalNoResults(*sql, OutcomeReason::Interrupted);
    } else {
        WaitTransmitJobsIdle(std::chrono::seconds(10));
        // What never came is final now.
        EndDeliveryWatch(sql);
    }

    std::vector<ResultRow> rows;
    std::vector<std::string> failures;  // "MAC\tkind: text (reason), ..."
    std::string jsonLines;
    const JournalOrigin origin = CurrentJournalOrigin();
    for (Target& target : targets) {
        std::string why;
        for (int kind : kinds) {
            OutcomeRecord outcome;
            if (!target.found || !CurrentOutcome(target.mac, kind, outcome)) {
                // Never sent (not in the scan, or the run ended first), or a
                // kind without a journal line: its status alone.
                outcome = OutcomeRecord{};
                outcome.time = IsoLocalTimeNow();
                outcome.mac = target.mac;
                outcome.kind = kind;
                int32_t status = WaitOperate;
                if (!target.found)
                    status = kNotFound;
                else if (target.final.count(kind))
                    status = target.final[kind];
                else
                    sql->GetOperateStatus(target.mac, kind, status);
                outcome.status = status;
                // A device the scan did not reach before Ctrl+C is unfinished too.
                outcome.reason = !target.found && !scan.cut ? OutcomeReason::NotStarted
                                 : interrupted              ? OutcomeReason::Interrupted
                                                            : OutcomeReason::NoResult;
            }
            ResultRow row = ResultRowOf(outcome);
            row.statusText = OutcomeText(outcome.status);
            rows.push_back(row);
            jsonLines += OutcomeJsonLine(outcome, origin);
            if (!outcome.Succeeded())
                why += (why.empty() ? "" : ", ") + KindName(kind) + ": " + row.statusText + " (" +
                       row.reason + ")";
        }
        if (!why.empty())
            failures.push_back(target.mac + "\t" + why);
    }
    // With --json standard output holds only the JSON lines; the summary and
    // the failed devices then go to standard error.
    FILE* text = options.json ? stderr : stdout;
    if (options.json)
        std::fputs(jsonLines.c_str(), stdout);
    std::fprintf(text, "%zu devices, %zu succeeded, %zu failed\n", targets.size(),
                 targets.size() - failures.size(), failures.size());
    for (const std::string& line : failures)
        std::fprintf(text, "failed %s\n", line.c_str());
    std::fflush(stdout);
    std::string reason;
    if (!options.results.empty() && !WriteResults(options.results, ResultsCsv(rows), reason)) {
        Say("cannot write " + options.results + ": " + reason);
        return interrupted ? kInterruptedExit : 1;
    }
    if (interrupted)
        return kInterruptedExit;
    return failures.empty() ? 0 : 1;
}

}  // namespace kestrune::cli
