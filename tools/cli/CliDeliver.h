#pragma once

#include "CliOptions.h"
#include "CliScan.h"

namespace kestrune::cli {

// Prepares what the command line names, delivers it to the chosen devices
// found by the scan, waits for their results and writes the results file.
// Returns the exit code: 0 every device succeeded, 1 some failed, 2 nothing
// could be started (bad files, bad settings).
int Deliver(const CliOptions& options, const ScanOutcome& scan);

}  // namespace kestrune::cli
