// SPDX-License-Identifier: Apache-2.0
#include "LinkState.h"

#include <fstream>

namespace kestrune {
namespace {

// The first word of a one-line sysfs file; empty when it cannot be read (a
// carrier file of an interface that is down refuses to be read).
std::string FirstWord(const std::string& path)
{
    std::ifstream file(path);
    std::string word;
    file >> word;
    return file ? word : std::string();
}

}  // namespace

LinkState InterfaceLinkState(const std::string& interfaceName, const std::string& sysNet)
{
    // A name that would leave the folder is no interface.
    if (interfaceName.empty() || interfaceName.find('/') != std::string::npos ||
        interfaceName == "." || interfaceName == "..")
        return LinkState::Unknown;
    const std::string folder = sysNet + interfaceName + "/";
    const std::string operstate = FirstWord(folder + "operstate");
    if (operstate == "up")
        return LinkState::Up;
    if (operstate == "down" || operstate == "lowerlayerdown" || operstate == "notpresent")
        return LinkState::Down;
    // "unknown" (drivers that do not report it) and "dormant" or "testing":
    // the carrier decides.
    const std::string carrier = FirstWord(folder + "carrier");
    if (carrier == "1")
        return LinkState::Up;
    if (carrier == "0")
        return LinkState::Down;
    return LinkState::Unknown;
}

}  // namespace kestrune
