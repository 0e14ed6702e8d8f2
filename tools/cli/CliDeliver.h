#pragma once

#include "CliOptions.h"
#include "CliScan.h"

namespace kestrune::cli {

// Whether every file the command line names can be read, saying which one
// cannot; checked before the scan so that a typing error costs no time.
bool CheckDeliveryFiles(const CliOptions& options);

// With --retry-failed, puts the devices that did not succeed in its file into
// options.devices. Returns the exit code when the run ends here (0: nothing
// to retry, said so; 2: the file cannot be read), -1 to go on.
int ReadRetryList(CliOptions& options);

// Prepares what the command line names, delivers it to the chosen devices
// found by the scan, waits for their results and writes the results file.
// Returns the exit code: 0 every device succeeded, 1 some failed, 2 nothing
// could be started (bad files, bad settings), 130 ended by a signal (with the
// results gathered so far written).
int Deliver(const CliOptions& options, const ScanOutcome& scan);

}  // namespace kestrune::cli
