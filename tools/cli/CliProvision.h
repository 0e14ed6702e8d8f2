// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <functional>

#include "CliOptions.h"

namespace kestrune::cli {

// Line mode on the adapter of --interface: discovery every --interval
// seconds, each answering device given the plan at once (LineDelivery),
// outcomes to the journal and standard output, progress to standard error.
// Returns 0 when every device started succeeded, 1 when one did not, 2 when
// nothing could run, 130 after Ctrl+C or SIGTERM. beforeQuickExit is called
// when deliveries still run at the end and the process must leave without
// waiting for them.
int Provision(const CliOptions& options, const std::function<void()>& beforeQuickExit);

}  // namespace kestrune::cli
