// SPDX-License-Identifier: Apache-2.0
// kestrune-cli: the bench's tool for scripts. It finds the adapters, scans a
// segment and delivers configuration files (with a batch sheet), logos and
// anti-theft settings to the devices found, with a results file for a
// second run. It shares the window's one-tool-per-bench rule and keeps its
// run's database apart.
#include <unistd.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "AcTransmitManage.h"
#include "CSqlManagement.h"
#include "CaptureRights.h"
#include "CliDeliver.h"
#include "CliLedger.h"
#include "CliOptions.h"
#include "CliProvision.h"
#include "CliRun.h"
#include "CliScan.h"
#include "OutcomeJournal.h"
#include "ResultLog.h"
#include "SingleInstance.h"

using namespace kestrune;
using namespace kestrune::cli;

namespace {

// The --devices-from list, from its file or standard input.
bool ReadDevicesFrom(CliOptions& options)
{
    const std::string& path = options.devicesFrom;
    const bool standardInput = path == "-";
    std::ifstream file;
    if (!standardInput) {
        file.open(path, std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "kestrune-cli: cannot read %s: %s\n", path.c_str(),
                         std::strerror(errno));
            return false;
        }
    }
    std::istream& in = standardInput ? std::cin : file;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string name = standardInput ? "standard input" : path;
    if (in.bad()) {
        std::fprintf(stderr, "kestrune-cli: cannot read %s: %s\n", name.c_str(),
                     std::strerror(errno));
        return false;
    }
    std::string error;
    if (!ParseDeviceList(text, options.devices, error)) {
        std::fprintf(stderr, "kestrune-cli: %s: %s\n", name.c_str(), error.c_str());
        return false;
    }
    if (options.devices.empty()) {
        std::fprintf(stderr, "kestrune-cli: %s lists no device\n", name.c_str());
        return false;
    }
    return true;
}

int ListAdapters(bool json)
{
    AdapterList adapters;
    AcTransmitManage::Instance()->GetAdapterList(adapters);
    if (adapters.empty()) {
        std::fprintf(stderr, "kestrune-cli: no Ethernet adapter found\n");
        return 2;
    }
    if (json) {
        QJsonArray list;
        for (const adapter_info_stu& adapter : adapters)
            list.append(QJsonObject{
                {QStringLiteral("name"), QString::fromStdString(FieldText(adapter.adapterName))},
                {QStringLiteral("mac"), QString::fromStdString(MacText(adapter.mac))},
                {QStringLiteral("description"),
                 QString::fromStdString(FieldText(adapter.description))}});
        std::printf("%s", QJsonDocument(list).toJson(QJsonDocument::Indented).constData());
        return 0;
    }
    for (const adapter_info_stu& adapter : adapters)
        std::printf("%s\t%s\t%s\n", FieldText(adapter.adapterName).c_str(),
                    MacText(adapter.mac).c_str(), FieldText(adapter.description).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    CliOptions options = ParseCliArguments(args);
    if (!options.error.empty()) {
        const std::string name = CommandName(options.command);
        std::fprintf(stderr, "kestrune-cli: %s\nTry \"kestrune-cli %s--help\".\n",
                     options.error.c_str(), name.empty() ? "" : (name + " ").c_str());
        return 2;
    }
    if (options.command == Command::Version) {
        std::fputs(VersionText(KESTRUNE_VERSION).c_str(), stdout);
        return 0;
    }
    if (options.command == Command::Help || options.help) {
        std::fputs(CommandHelpText(options.command).c_str(), stdout);
        return 0;
    }
    if (!options.devicesFrom.empty() && !ReadDevicesFrom(options))
        return 2;
    // The ledger reads the journal and talks to the database only: it runs
    // beside the window or another delivery, without the bench's lock.
    if (options.command == Command::Ledger)
        return RunLedger(options.ledgerAction);

    // One bench, one tool: the window and the command line take the same lock.
    SingleInstanceLock lock;
    if (!lock.TryAcquire()) {
        std::fprintf(stderr, "kestrune-cli: another Kestrune is running for this user (%s)\n",
                     lock.FilePath().c_str());
        return 2;
    }
    InstallInterruptHandlers();
    // Made before the database instance, so removed after it deleted its file.
    static RunFolder runFolder(RunFolderBase());
    if (runFolder.Path().empty()) {
        std::fprintf(stderr, "kestrune-cli: %s\n", runFolder.Error().c_str());
        return 2;
    }
    CSqlManagement::SetInstanceFolder(runFolder.Path());
    QCoreApplication application(argc, argv);
    SetJournalProgram("kestrune-cli", KESTRUNE_VERSION);
    // A lost log or journal line is said once, as the window's note does.
    SetResultLogFailureHook([](const std::string& path) {
        std::fprintf(stderr, "kestrune-cli: the result log cannot be written: %s\n", path.c_str());
    });

    if (options.command == Command::Adapters)
        return ListAdapters(options.json);

    if (options.command == Command::Provision)
        return Provision(options, [] { runFolder.Remove(); });
    if (options.command == Command::Deliver) {
        if (!CheckDeliveryFiles(options))
            return 2;
        const int chosen = ReadRetryList(options);
        if (chosen >= 0)
            return chosen;
    }
    ScanOutcome scan;
    if (!OpenAdapter(options.interface, scan))
        return 2;
    if (!Scan(options, scan))
        return 2;
    int code = 0;
    if (options.command == Command::Scan)
        PrintScan(options, scan);
    if (options.command == Command::Deliver) {
        // A configured ledger ships the outcomes while the delivery runs; an
        // interrupted run does not wait for its last pass.
        DeliveryLedger ledger;
        code = Deliver(options, scan);
        if (!Interrupted())
            return ledger.Finish(code);
    }
    if (!Interrupted())
        return code;
    // Transfers may still run on their threads: the results are out, so the
    // run ends here without waiting for them, leaving no folder behind.
    std::fflush(stdout);
    std::fflush(stderr);
    runFolder.Remove();
    std::_Exit(kInterruptedExit);
}
