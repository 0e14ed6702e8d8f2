// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

#include "CliOptions.h"
#include "CliScan.h"
#include "Delivery.h"

namespace kestrune::cli {

// Whether every file the command line names can be read, saying which one
// cannot; checked before the scan so that a typing error costs no time.
bool CheckDeliveryFiles(const CliOptions& options);

// The anti-theft settings file as the text sent; false after saying why.
bool LoadAntiTheft(const std::string& path, std::string& payload);
// Whether the logo is a picture that fits the device's logo box; false after
// saying why.
bool CheckLogo(const std::string& path);
// The configuration file of --config into the plan and its values into templ
// (batchInUse set from --batch, no rows read); false after saying why.
bool PlanConfigFile(const CliOptions& options, DeliveryPlan& plan, DeviceConfigRecord& templ);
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
