#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The results file of a delivery run: one row per device and kind, and the
// reading of such a file for a second run that retries what failed.
namespace kestrune::cli {

// A device that did not answer the scan gets this code in the results file.
inline constexpr int32_t kNotFound = -1;

struct DeliveryOutcome {
    std::string mac;
    int kind = 0;  // 1 configuration file, 2 logo, 3 anti-theft settings
    int32_t status = 0;
    std::string time;  // "YYYY-MM-DD hh:mm:ss"
};

// "configuration", "logo" or "anti-theft".
std::string KindName(int kind);
// The status text of a code, "Not found in the scan" for kNotFound.
std::string OutcomeText(int32_t status);
// Whether the device applied the payload (status 2).
bool Succeeded(int32_t status);

// "MAC,kind,status code,status text,time" and one line per outcome, CR LF.
std::string ResultsCsv(const std::vector<DeliveryOutcome>& outcomes);

// The devices with a row that did not succeed, in order of first appearance.
// False with a reason when the file cannot be read or is not a results file.
bool ReadFailedDevices(const std::string& path, std::vector<std::string>& macs, std::string& error);

}  // namespace kestrune::cli
