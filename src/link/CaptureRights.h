#pragma once

#include <string>

// Whether this process may open raw captures: root, or the raw-capture
// capability in its effective set (given once with setcap).
namespace kestrune {

bool ProcessMayCapture();

// The command that gives an executable the capture rights for good.
std::string CaptureCapabilityCommand(const std::string& executable);

}  // namespace kestrune
