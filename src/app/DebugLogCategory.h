// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QLoggingCategory>

// The Qt logging category through which a developer sees the debug log's
// lines ("kestrune.debuglog", off by default).
namespace kestrune {

Q_DECLARE_LOGGING_CATEGORY(lcDebugLog)

}  // namespace kestrune
