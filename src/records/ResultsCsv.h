// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "DeviceRecords.h"
#include "OutcomeJournal.h"

#include <string>
#include <vector>

// The one results file of the window's "Export results..." and of the command
// line's --results: RFC 4180, UTF-8, CRLF, with the header
// time,mac,kind,status,status_text,outcome,reason,file,sha256 and one row per
// device and kind, each with the time of its outcome.
namespace kestrune {

// The text of a result class: "Success", "Failure", "Operating" or "Waiting".
const char* ResultEnglishText(ResultClass result);

struct ResultRow {
    std::string time;  // of the outcome; empty while the kind has none
    std::string mac;
    int32_t kind = 0;
    int32_t status = 0;
    std::string statusText;  // English
    std::string outcome;     // "success", "failure", or empty while not final
    std::string reason;
    std::string file;
    std::string sha256;
};

// A row of a final outcome.
ResultRow ResultRowOf(const OutcomeRecord& record);

// The rows of a device as the grid shows it: one per kind of the current
// delivery (a status other than "Wait operate"), with its final outcome when
// it has one.
std::vector<ResultRow> DeviceResultRows(const ap_info_stu& device);

// The header line and one line per row.
std::string ResultsCsv(const std::vector<ResultRow>& rows);

// The devices with an outcome that is not a success, in order of first
// appearance, from a results file of this layout, the journal itself
// (Outcomes.jsonl), or the results file earlier versions of the command line
// and the window wrote. False with a reason when the file cannot be read or
// is none of these.
bool ReadFailedDevices(const std::string& path, std::vector<std::string>& macs, std::string& error);

}  // namespace kestrune
