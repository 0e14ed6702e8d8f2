// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "DeviceConfigRecord.h"

#include <QString>
#include <string>
#include <vector>

// The batch sheet: a workbook with one row per selected device, written from
// the template record and each device's stored Wi-Fi values, edited by the
// operator in the spreadsheet program and read back into one record per row.
// Operations that have a note for the operator hand back its text (already
// translated where it is meant to be); the dialog shows it.
namespace kestrune {

class Workbook;

// What the dialog keeps of the sheet it created last.
struct BatchSheet {
    // The working copy (program folder + "ModifyExcel/ExcelFiels<date-time>.xls");
    // empty when no batch is in use.
    std::string path;
    // Whether the Wi-Fi columns were written; the reader and the validator
    // follow the same layout.
    bool wirelessColumns = false;
};

// Whether a sheet for these devices carries the Wi-Fi columns: when the first
// device has a stored 2.4 GHz name.
bool BatchUsesWirelessColumns(const std::vector<std::string>& macs);

// Writes a new working copy from ExcelTemplate/Template.xls with the titles and
// one row per MAC, in the order given. sheet.path is set in every case, also
// when the writing fails. On false, note holds "Failed to load the excel
// file!" (translated) when the copy could not be loaded, else it is empty.
bool CreateBatchSheet(const DeviceConfigRecord& templ, const std::vector<std::string>& macs,
                      BatchSheet& sheet, QString& note);

// Starts the operator's spreadsheet program on the workbook as a child process
// and returns when it has ended, running a local event loop meanwhile (the
// caller disables its dialog around the call and brings it to the front
// afterwards). False with note "Open excel fail!" (translated) when no program
// could be started; false without a note when the application is quitting.
bool OpenBatchSheetAndWait(const std::string& path, QString& note);

// One data row of the sheet as it stands: its number as the spreadsheet
// program shows it (the titles are row 1) and the text of its MAC cell.
struct BatchSheetRow {
    int sheetRow = 0;
    QString mac;
};

// What to make of a row whose MAC names none of the selected devices. The
// window refuses it (the operator sorted or edited the sheet made for this
// selection); the command line lets a sheet made for a whole bench serve a
// run that retries a few of its devices.
enum class BatchOtherRows { Refuse, Ignore };

// Matches the selected devices (their MAC texts, in order) to the sheet's
// rows by the MAC in column 0, wherever the row stands; the MAC may be written
// in either case and with dashes. On success assigned[i] is the row of
// macs[i]. A selected device without a row, a MAC in two rows, a row without
// a MAC, or (with BatchOtherRows::Refuse) a row naming no selected device
// refuses the sheet: false, with a translated note naming the MAC or row.
bool AssignBatchRowsByMac(const std::vector<std::string>& macs,
                          const std::vector<BatchSheetRow>& rows,
                          std::vector<BatchSheetRow>& assigned, QString& note,
                          BatchOtherRows otherRows = BatchOtherRows::Refuse);

// Reads the row of each selected device (AssignBatchRowsByMac) into records,
// records[i] for macs[i], with the device's MAC text in its mac field;
// sheetRows, when given, receives each record's row number. Rows that hold
// no cell at all are not rows. On false, note holds a note of its own (no or
// no matching row; a cell text longer than its field, naming the row, the MAC
// and the column) or is empty; when it is empty the caller shows "Obtaining excel
// format information is incorrect!".
bool ReadBatchSheet(const std::string& path, const DeviceConfigRecord& templ, bool wirelessColumns,
                    const std::vector<std::string>& macs, std::vector<DeviceConfigRecord>& records,
                    QString& note, BatchOtherRows otherRows = BatchOtherRows::Refuse,
                    std::vector<int>* sheetRows = nullptr);

// The data rows of a loaded sheet with their MAC cells; false when its first
// sheet is not a batch sheet (no "mac" title).
bool ListBatchSheetRows(const Workbook& book, std::vector<BatchSheetRow>& rows);

// ReadBatchSheet on a workbook already loaded.
bool ReadBatchRows(const Workbook& book, const DeviceConfigRecord& templ, bool wirelessColumns,
                   const std::vector<std::string>& macs, std::vector<DeviceConfigRecord>& records,
                   QString& note, BatchOtherRows otherRows = BatchOtherRows::Refuse,
                   std::vector<int>* sheetRows = nullptr);

// Checks the records rule by rule; on the first broken rule returns false with
// its note text (formatted with the record's MAC).
bool ValidateBatchRows(const std::vector<DeviceConfigRecord>& records,
                       const DeviceConfigRecord& templ, bool wirelessColumns, QString& note);

}  // namespace kestrune
