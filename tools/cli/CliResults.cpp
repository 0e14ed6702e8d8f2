// SPDX-License-Identifier: Apache-2.0
#include "CliResults.h"

#include "DeviceRecords.h"
#include "OutcomeJournal.h"

namespace kestrune::cli {

// An unnamed kind falls back to its number, e.g. 7 gives "kind 7".
std::string KindName(int kind)
{
    const std::string name = OutcomeKindName(kind);
    return name.empty() ? "kind " + std::to_string(kind) : name;
}

// kNotFound is checked first because it is not a device status code.
std::string OutcomeText(int32_t status)
{
    return status == kNotFound ? "Not found in the scan" : StatusText(status);
}

bool Succeeded(int32_t status)
{
    return status == OperateSuccess;
}

}  // namespace kestrune::cli
