// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

// How this process gets its packet sockets. A process that holds the
// raw-socket right (root, or a developer's build given it with setcap) opens
// them itself; any other starts the capture helper beside the program, which
// alone holds the right and is run only by the members of its group.
namespace kestrune {

// The group whose members may run the capture helper.
inline constexpr const char* kCaptureGroup = "kestrune";

enum class CaptureAccess {
    Direct,     // the process holds the right itself
    Helper,     // the helper is there and this user may run it
    NotMember,  // the helper is there but this user may not run it
    NoHelper,   // neither the right nor a helper that holds it
};

// Whether this process holds the raw-socket right: root, or cap_net_raw in
// its effective set.
bool ProcessMayCapture();

CaptureAccess ProcessCaptureAccess();

// The helper's path: beside the running program, where the package and the
// build tree both put it. A test or benchmark may name another, or make the
// link use the helper even when it holds the right (empty path: the default).
std::string CaptureHelperPath();
void SetCaptureHelperForTesting(const std::string& path, bool always);

// A packet socket (see PacketSocket.h) on the interface, opened directly or
// by the helper; -1 on failure with the reason in error when given.
int OpenCaptureSocket(const std::string& interfaceName, int bufferBytes,
                      std::string* error = nullptr);

// The user name the membership note names.
std::string CurrentUserName();
// "Capturing needs membership of the group kestrune: sudo adduser USER
// kestrune, then log in again", USER replaced by user.
std::string GroupMembershipNote(const std::string& user);

// The command that gives the helper the right in a developer's build.
std::string CaptureCapabilityCommand(const std::string& helper);

}  // namespace kestrune
