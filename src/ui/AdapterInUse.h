// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

namespace kestrune {

// The display text of the adapter in use, set by the adapter page's fill and
// each scan; the devices page shows it.
QString CurrentAdapterText();
void SetCurrentAdapterText(const QString& text);

}  // namespace kestrune
