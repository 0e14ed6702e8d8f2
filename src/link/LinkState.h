// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

// Whether an adapter's link is up, as the kernel reports it. A scan on an
// adapter without link would only wait for answers that cannot come.
namespace kestrune {

enum class LinkState {
    Up,
    Down,     // the interface is down or has no carrier (no cable, peer down)
    Unknown,  // nothing to read: a made-up adapter, a vanished interface
};

// Reads operstate, then carrier, of an interface under sysNet (normally
// "/sys/class/net/").
LinkState InterfaceLinkState(const std::string& interfaceName,
                             const std::string& sysNet = "/sys/class/net/");

}  // namespace kestrune
