// SPDX-License-Identifier: Apache-2.0
#pragma once

namespace kestrune {

// Tooltips of the windows appear after this long over their control.
inline constexpr int kToolTipDelayMs = 500;

// Gives the application's style the program's tooltip delay (Qt's own is
// 700 ms). Safe to call again.
void InstallToolTipTiming();

}  // namespace kestrune
