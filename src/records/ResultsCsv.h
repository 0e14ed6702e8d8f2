#pragma once

#include "DeviceRecords.h"

#include <string>
#include <vector>

namespace kestrune {

// The text of a result class: "Success", "Failure", "Operating" or "Waiting".
const char* ResultEnglishText(ResultClass result);

// The devices' results as a CSV text for a spreadsheet: a header line, then
// one line per row in the given order with the MAC, the configuration, logo
// and anti-theft status texts and the result, every text through the language
// table. Comma-separated, fields with a comma, quote or line break quoted,
// CRLF line ends, UTF-8.
std::string ResultsCsv(const std::vector<ap_info_stu>& rows);

}  // namespace kestrune
