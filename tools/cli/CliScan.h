// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <vector>

#include "CliOptions.h"
#include "DeviceRecords.h"

// The scan of the command line: the adapter named on the command line, the
// discovery broadcast and the same rule as the window for when it is over.
namespace kestrune::cli {

struct ScanOutcome {
    std::vector<ap_discover_stu> devices;  // in order of arrival
    bool cut = false;                      // ended by Ctrl+C before its time
};

// Applies the adapter of that interface name and opens its capture; false
// after saying why (no such adapter, no capture rights, a link that is down).
bool OpenAdapter(const std::string& interface, ScanOutcome& scan);

// Broadcasts and waits: --wait seconds, or until the scan settles as it does
// in the window (at least four seconds, repeated every twelve while devices
// keep coming).
bool Scan(const CliOptions& options, ScanOutcome& scan);

// The MAC list, one per line, or a JSON array with the wireless settings.
void PrintScan(const CliOptions& options, const ScanOutcome& scan);

}  // namespace kestrune::cli
