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

// Reads rowCount data rows (the number of devices selected now) into records,
// in row order; record i belongs to the i-th selected device. On false, note
// holds a note of its own (a cell text longer than its field, naming the MAC
// and the column) or is empty; when it is empty the caller shows "Obtaining
// excel format information is incorrect!".
bool ReadBatchSheet(const std::string& path, const DeviceConfigRecord& templ, bool wirelessColumns,
                    int rowCount, std::vector<DeviceConfigRecord>& records, QString& note);

// ReadBatchSheet on a workbook already loaded.
bool ReadBatchRows(const Workbook& book, const DeviceConfigRecord& templ, bool wirelessColumns,
                   int rowCount, std::vector<DeviceConfigRecord>& records, QString& note);

// Checks the records rule by rule; on the first broken rule returns false with
// its note text (formatted with the record's MAC).
bool ValidateBatchRows(const std::vector<DeviceConfigRecord>& records,
                       const DeviceConfigRecord& templ, bool wirelessColumns, QString& note);

}  // namespace kestrune
