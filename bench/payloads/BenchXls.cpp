/*
 * Times writing and reading back a batch sheet of 1,000 devices. First it builds a temporary
 * program folder holding a copy of the built Template.xls and fills the device table with made-up
 * devices. Then it times three things: creating the sheet, loading the workbook alone, and reading
 * and validating the rows. A single `ok` flag carries every failure through the rounds, and no
 * figure is printed unless it is still true at the end. The temporary folder is removed before the
 * figures are reported.
 */
#include "BenchXls.h"

#include "BatchSheet.h"
#include "BenchReport.h"
#include "CSqlManagement.h"
#include "DeviceRecords.h"
#include "ProgramFolder.h"
#include "Workbook.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace kestrune;

namespace {

// kDevices is the sheet's row count; kRuns is the number of timed rounds for each of the three
// figures.
constexpr int kDevices = 1000;
constexpr int kRuns = 7;

// The last two bytes carry n; for example, n = 1000 (0x03E8) gives "02:6B:73:00:03:E8".
std::string MacOf(int n)
{
    char mac[18];
    std::snprintf(mac, sizeof mac, "02:6B:73:00:%02X:%02X", (n >> 8) & 0xFF, n & 0xFF);
    return mac;
}

// Two WAN connections (one with VLAN ID and PPP) on a dual-band device: 17
// columns per row.
DeviceConfigRecord BenchTemplate()
{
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

bool RunXlsBenchmarks()
{
    // The built Template.xls is copied from this build folder, so the benchmark fails early
    // without it.
    const char* build = std::getenv("KESTRUNE_BUILD_DIR");
    if (!build) {
        std::fprintf(stderr, "KESTRUNE_BUILD_DIR is not set\n");
        return false;
    }
    // mkdtemp replaces the XXXXXX in place, giving a fresh folder for each run.
    std::string folder =
        (std::filesystem::temp_directory_path() / "kestrune-bench-XXXXXX").string();
    if (!::mkdtemp(folder.data()))
        return false;
    folder += "/";
    std::filesystem::create_directories(folder + "ExcelTemplate");
    std::filesystem::create_directories(folder + "ModifyExcel");
    std::filesystem::copy_file(std::string(build) + "/bin/ExcelTemplate/Template.xls",
                               folder + "ExcelTemplate/Template.xls");
    OverrideProgramFolder(folder);

    bool ok = true;
    CSqlManagement* db = CSqlManagement::GetInstance();
    std::vector<std::string> macs;
    // AddDevice is called before `&& ok`, so every device is still attempted after a failure; a
    // null database skips the loop.
    for (int n = 1; n <= kDevices && db; ++n) {
        ap_discover_stu d{};
        CopyField(d.mac, MacOf(n));
        CopyField(d.date, "2024-03-07 09:05:02");
        CopyField(d.ssid2, "Net-" + std::to_string(n));
        CopyField(d.wpakey2, "key-2.4-" + std::to_string(n));
        CopyField(d.ssid5, "Net5-" + std::to_string(n));
        CopyField(d.wpakey5, "key-5ghz-" + std::to_string(n));
        ok = db->AddDevice(d) && ok;
        macs.push_back(MacOf(n));
    }
    // Also turns a null database into failure, so no round runs.
    ok = ok && db;

    const DeviceConfigRecord templ = BenchTemplate();
    std::vector<double> create, load, readValidate;
    BatchSheet sheet;
    // Each round's sheet file is removed afterwards, so every timed creation starts without an
    // earlier sheet on disk.
    for (int run = 0; run < kRuns && ok; ++run) {
        QString note;
        create.push_back(
            MicrosecondsOf([&] { ok = CreateBatchSheet(templ, macs, sheet, note) && ok; }) /
            1000.0);
        std::filesystem::remove(sheet.path);
    }
    QString createNote;
    // One untimed creation whose sheet is kept: it is the file that the load and read rounds below
    // use.
    ok = ok && CreateBatchSheet(templ, macs, sheet, createNote);
    for (int run = 0; run < kRuns && ok; ++run) {
        load.push_back(MicrosecondsOf([&] {
                           Workbook book;
                           ok = book.Load(sheet.path) && ok;
                       }) /
                       1000.0);
        std::vector<DeviceConfigRecord> records;
        QString note;
        readValidate.push_back(
            MicrosecondsOf([&] {
                // Validation runs only when the read succeeded; the time covers both steps.
                ok = ReadBatchSheet(sheet.path, templ, sheet.wirelessColumns, kDevices, records,
                                    note) &&
                     ValidateBatchRows(records, templ, sheet.wirelessColumns, note) && ok;
            }) /
            1000.0);
        // Messages from reading or validating are printed but do not fail the run.
        if (!note.isEmpty())
            std::fprintf(stderr, "%s\n", note.toUtf8().constData());
    }
    // Removed before the failure check, so the folder goes on both paths.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    if (!ok) {
        std::fprintf(stderr, "the batch sheet work failed\n");
        return false;
    }
    ReportBench("xls_create_1000_rows_ms", MedianOf(create), "ms", "<", 100);
    ReportBench("xls_read_validate_1000_rows_ms", MedianOf(readValidate), "ms", "<", 100);
    // Baseline in the same run: loading the workbook alone, without the layout
    // and the rules.
    ReportBench("xls_load_1000_rows_ms", MedianOf(load), "ms", "info", 0);
    // How many times longer reading with the layout and rules takes than loading alone; an info
    // line with no target.
    ReportBench("xls_read_validate_over_load_ratio", MedianOf(readValidate) / MedianOf(load), "x",
                "info", 0);
    return true;
}
