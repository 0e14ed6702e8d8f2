// SPDX-License-Identifier: Apache-2.0
// The batch sheet with 1000 devices: writing the working copy (the stored
// Wi-Fi values looked up per device included), and reading it back with
// every rule checked. Loading the workbook alone is the baseline.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BatchSheet.h"
#include "CSqlManagement.h"
#include "DeviceRecords.h"
#include "PayloadBench.h"
#include "Workbook.h"

using namespace kestrune;
using namespace kestrune::bench;

namespace {

// One row in the batch sheet and one device in the results database for each of these; every MAC
// made below is distinct because n fits in two bytes.
constexpr int kXlsDevices = 1000;
// Each figure is the median of this many timed runs, so one slow run does not move it.
constexpr int kXlsRuns = 7;

// n goes into the last two bytes, high byte first: n = 1000 (0x03E8) gives "02:6B:73:00:03:E8",
// which is 17 characters plus the terminator in the 18-byte buffer.
std::string XlsMacOf(int n)
{
    char mac[18];
    std::snprintf(mac, sizeof mac, "02:6B:73:00:%02X:%02X", (n >> 8) & 0xFF, n & 0xFF);
    return mac;
}

// Two WAN connections (one with VLAN ID and PPP) on a dual-band device: 17
// columns per row.
DeviceConfigRecord XlsTemplate()
{
    // Value-initialized, so every field not set below starts zeroed.
    DeviceConfigRecord t{};
    CopyField(t.wanName[0], "1_TR069_R_VID_46");
    CopyField(t.vid[0], "46");
    CopyField(t.channelMode[0], "1");
    CopyField(t.wanName[1], "2_INTERNET_R_VID_41");
    CopyField(t.vid[1], "41");
    CopyField(t.channelMode[1], "2");
    CopyField(t.pppUser[1], "user");
    CopyField(t.pppPassword[1], "secret");
    t.wanCount = 2;
    t.dualBand = 1;
    CopyField(t.loid, "LOID0001");
    CopyField(t.ploamPassword, "ploam1");
    CopyField(t.loginPassword, "admin123");
    return t;
}

}  // namespace

KESTRUNE_PAYLOAD_BENCH(xls)
{
    const char* build = std::getenv("KESTRUNE_BUILD_DIR");
    if (!build) {
        std::fprintf(stderr, "xls: KESTRUNE_BUILD_DIR is not set\n");
        return;
    }
    std::error_code error;
    // The errors of both calls land in the same code, and the check below sees what is left in it
    // after the copy.
    std::filesystem::create_directories(context.programFolder + "ExcelTemplate", error);
    std::filesystem::copy_file(std::string(build) + "/bin/ExcelTemplate/Template.xls",
                               context.programFolder + "ExcelTemplate/Template.xls",
                               std::filesystem::copy_options::overwrite_existing, error);
    CSqlManagement* db = CSqlManagement::GetInstance();
    // The table is emptied so that the Wi-Fi lookups while writing the sheet find exactly the
    // devices added next.
    if (error || !db || !db->DeleteAllDevices()) {
        std::fprintf(stderr, "xls: no template workbook or no results database\n");
        return;
    }
    bool ok = true;
    std::vector<std::string> macs;
    for (int n = 1; n <= kXlsDevices; ++n) {
        ap_discover_stu d{};
        CopyField(d.mac, XlsMacOf(n));
        CopyField(d.date, "2024-03-07 09:05:02");
        CopyField(d.ssid2, "Net-" + std::to_string(n));
        CopyField(d.wpakey2, "key-2.4-" + std::to_string(n));
        CopyField(d.ssid5, "Net5-" + std::to_string(n));
        CopyField(d.wpakey5, "key-5ghz-" + std::to_string(n));
        // AddDevice comes before ok, so every device is still added after one fails.
        ok = db->AddDevice(d) && ok;
        // The MAC list keeps the order of insertion, and the sheet is written for these MACs in
        // this order.
        macs.push_back(XlsMacOf(n));
    }

    const DeviceConfigRecord templ = XlsTemplate();
    std::vector<double> create, load, readValidate;
    BatchSheet sheet;
    QString note;
    for (int run = 0; run < kXlsRuns && ok; ++run) {
        // MicrosecondsOf returns microseconds, so dividing by 1000.0 records milliseconds.
        create.push_back(
            MicrosecondsOf([&] { ok = CreateBatchSheet(templ, macs, sheet, note) && ok; }) /
            1000.0);
        // Removing the file makes each run create the sheet from nothing; a failed removal is
        // ignored.
        std::filesystem::remove(sheet.path, error);
    }
    // The timed runs deleted their files, so one more sheet is made and kept for the read runs.
    ok = ok && CreateBatchSheet(templ, macs, sheet, note);
    for (int run = 0; run < kXlsRuns && ok; ++run) {
        load.push_back(MicrosecondsOf([&] {
                           // The workbook is only loaded here, giving the baseline that the
                           // read-and-check figure is compared with.
                           Workbook book;
                           ok = book.Load(sheet.path) && ok;
                       }) /
                       1000.0);
        std::vector<DeviceConfigRecord> records;
        readValidate.push_back(
            MicrosecondsOf([&] {
                // The rows are checked only when reading them succeeded; ok comes last so a
                // failure in an earlier run does not skip the read.
                ok =
                    ReadBatchSheet(sheet.path, templ, sheet.wirelessColumns, macs, records, note) &&
                    ValidateBatchRows(records, templ, sheet.wirelessColumns, note) && ok;
            }) /
            1000.0);
    }
    if (!ok) {
        std::fprintf(stderr, "xls: the batch sheet work failed: %s\n", note.toUtf8().constData());
        return;
    }
    ReportBench("xls_create_1000_rows_ms", MedianOf(create), "ms", "<", 100);
    ReportBench("xls_read_validate_1000_rows_ms", MedianOf(readValidate), "ms", "<", 100);
    ReportBench("xls_load_1000_rows_ms", MedianOf(load), "ms", "info", 0);
    // The ratio of the medians shows how much the read and the rule checks cost on top of loading
    // alone.
    ReportBench("xls_read_validate_over_load_ratio", MedianOf(readValidate) / MedianOf(load), "x",
                "info", 0);
}
