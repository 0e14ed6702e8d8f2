// SPDX-License-Identifier: Apache-2.0
#include "CliScan.h"

#include <net/if.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "AcTransmitManage.h"
#include "CSqlManagement.h"
#include "CaptureRights.h"
#include "CliRun.h"
#include "ScanDecision.h"

namespace kestrune::cli {

namespace {

// Reads the kernel's carrier flag for the interface; only a readable 0 counts as down, so a
// missing file or unreadable content leaves the link treated as up and the open goes on.
bool LinkIsDown(const std::string& interface)
{
    std::ifstream carrier("/sys/class/net/" + interface + "/carrier");
    int up = 1;
    return carrier >> up && up == 0;
}

// A text field of a device record, read within its width: a device may fill
// a field to its end with no NUL.
template <size_t N>
QString Text(const char (&field)[N])
{
    return QString::fromStdString(FieldText(field));
}

}  // namespace

// Checks run in a fixed order: the name among the listed adapters, group membership, the capture
// helper's rights, the carrier, then applying the adapter, Init and Receiving; each failing step
// prints its own reason to stderr and returns false before any later step runs.
bool OpenAdapter(const std::string& interface, ScanOutcome& scan)
{
    (void)scan;
    AcTransmitManage* manage = AcTransmitManage::Instance();
    AdapterList adapters;
    manage->GetAdapterList(adapters);
    // When several listed adapters carry the same name, the loop keeps the last one it meets.
    const adapter_info_stu* chosen = nullptr;
    for (const adapter_info_stu& adapter : adapters)
        if (FieldText(adapter.adapterName) == interface)
            chosen = &adapter;
    if (!chosen) {
        // The system's word on the name: no such interface, or not Ethernet.
        errno = 0;
        const bool exists = if_nametoindex(interface.c_str()) != 0;
        // errno is cleared first so the strerror text reflects only if_nametoindex's failure; when
        // the name does resolve, the interface exists but is not in the adapter list, which is
        // reported as not being Ethernet.
        const std::string reason = exists ? "not an Ethernet adapter" : std::strerror(errno);
        std::fprintf(stderr,
                     "kestrune-cli: no Ethernet adapter named \"%s\": %s (kestrune-cli adapters "
                     "lists them)\n",
                     interface.c_str(), reason.c_str());
        return false;
    }
    const CaptureAccess access = ProcessCaptureAccess();
    if (access == CaptureAccess::NotMember) {
        std::fprintf(stderr, "kestrune-cli: %s\n", GroupMembershipNote(CurrentUserName()).c_str());
        return false;
    }
    if (access == CaptureAccess::NoHelper) {
        std::fprintf(stderr,
                     "kestrune-cli: no capture rights. Run it as root, or give the capture "
                     "helper the right once:\n  %s\n",
                     CaptureCapabilityCommand(CaptureHelperPath()).c_str());
        return false;
    }
    if (LinkIsDown(interface)) {
        std::fprintf(stderr,
                     "kestrune-cli: %s: the adapter's link is down (no carrier): check the "
                     "cable\n",
                     interface.c_str());
        return false;
    }
    // Cleared so a step that fails without setting errno reports "no reason given" rather than a
    // value left by an earlier call; the || chain stops at the first step that fails.
    errno = 0;
    if (!manage->ApplyAdapter(*chosen) || !manage->Init() || !manage->Receiving()) {
        const int error = errno;
        std::fprintf(stderr, "kestrune-cli: the capture could not be opened on %s: %s\n",
                     interface.c_str(), error ? std::strerror(error) : "no reason given");
        return false;
    }
    return true;
}

bool Scan(const CliOptions& options, ScanOutcome& scan)
{
    AcTransmitManage* manage = AcTransmitManage::Instance();
    // The device table and the database's devices are emptied before the broadcast, so the outcome
    // holds only devices that answered this run.
    manage->ClearDeviceTable();
    CSqlManagement::GetInstance()->DeleteAllDevices();
    errno = 0;
    if (!manage->BroadcastDiscover()) {
        const int error = errno;
        std::fprintf(stderr, "kestrune-cli: the discovery request could not be sent on %s: %s\n",
                     options.interface.c_str(), error ? std::strerror(error) : "no reason given");
        return false;
    }
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    // Sleeps in short steps so that Ctrl+C ends the scan at once.
    const auto sleepUntil = [](Clock::time_point until) {
        // Each step sleeps 50 ms or the time left, whichever is less; the lambda returns false
        // only when an interrupt ended the wait.
        while (!Interrupted() && Clock::now() < until)
            std::this_thread::sleep_for(
                std::min<Clock::duration>(until - Clock::now(), std::chrono::milliseconds(50)));
        return !Interrupted();
    };
    if (options.waitSeconds > 0) {
        // A fixed --wait ignores the device count; an interrupt ends it early and is recorded in
        // scan.cut below.
        sleepUntil(start + std::chrono::seconds(options.waitSeconds));
    } else {
        ScanDecision decision;
        // Each tick is anchored to the scan's start, so tick 3 wakes at start plus 3 s however
        // long earlier ticks took; ScanDecision sees the device count once a second and says
        // whether to finish, broadcast again or keep waiting.
        for (int tick = 1;; ++tick) {
            if (!sleepUntil(start + std::chrono::seconds(tick)))
                break;
            const ScanDecision::Action action =
                decision.Tick(static_cast<int>(manage->DeviceCount()));
            if (action == ScanDecision::Action::Finish)
                break;
            if (action == ScanDecision::Action::Rebroadcast)
                manage->BroadcastDiscover();
        }
    }
    // Returns true even after an interrupt: the devices found so far are kept, and cut tells the
    // caller the scan ended early.
    scan.devices = manage->DeviceTable();
    scan.cut = Interrupted();
    return true;
}

void PrintScan(const CliOptions& options, const ScanOutcome& scan)
{
    if (!options.json) {
        // Plain output prints each device's mac field as it stands, one per line, in arrival
        // order.
        for (const ap_discover_stu& device : scan.devices)
            std::printf("%s\n", device.mac);
        return;
    }
    QJsonArray devices;
    for (const ap_discover_stu& device : scan.devices)
        devices.append(QJsonObject{{QStringLiteral("mac"), Text(device.mac)},
                                   {QStringLiteral("ssid2"), Text(device.ssid2)},
                                   {QStringLiteral("ssid5"), Text(device.ssid5)},
                                   {QStringLiteral("wpakey2"), Text(device.wpakey2)},
                                   {QStringLiteral("wpakey5"), Text(device.wpakey5)},
                                   {QStringLiteral("date"), Text(device.date)}});
    std::printf("%s\n", QJsonDocument(devices).toJson(QJsonDocument::Indented).constData());
}

}  // namespace kestrune::cli
