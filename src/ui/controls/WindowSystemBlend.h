// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>

namespace kestrune {

// Whether the window system blends a window's translucent pixels with what
// lies beneath (a compositor runs). Without one, translucent pixels show as
// black, so soft shadows must not be drawn.
bool WindowSystemBlends();
// Tests pretend either answer; nullopt goes back to asking the window system.
void OverrideWindowSystemBlends(std::optional<bool> blends);

}  // namespace kestrune
