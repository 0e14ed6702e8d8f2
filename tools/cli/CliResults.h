// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The texts of a delivery run's outcomes; the results file itself is the
// window's (ResultsCsv.h).
namespace kestrune::cli {

// A device that did not answer the scan gets this code in the results file.
inline constexpr int32_t kNotFound = -1;

// "configuration", "logo" or "anti-theft".
std::string KindName(int kind);
// The status text of a code, "Not found in the scan" for kNotFound.
std::string OutcomeText(int32_t status);
// Whether the device applied the payload (status 2).
bool Succeeded(int32_t status);

}  // namespace kestrune::cli
