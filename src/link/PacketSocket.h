// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <linux/filter.h>

#include <string>
#include <vector>

// The one kind of packet socket the link uses, on one interface: EtherType
// 0x6262 only, the protocol's filter attached before any frame is queued,
// promiscuous, our own sends not looped back, close-on-exec. Opening one needs
// the raw-socket right; the capture helper and a process that holds the right
// itself open it through the same code, so both hand the link the same socket.
// Plain C and libpcap's filter compiler only: the helper links no more.
namespace kestrune {

// Enough of any frame for a protocol frame; the rest is cut in the kernel.
inline constexpr unsigned kPacketSnapLength = 1600;
// The filter every packet socket starts with.
inline constexpr const char* kProtocolFilter = "ether proto 0x6262";

// Why name cannot be an interface name (empty: it can): empty, too long for
// the kernel, a path separator, or a character outside [A-Za-z0-9_.:-].
std::string InterfaceNameProblem(const std::string& name);

// Whether the interface can carry frames now. anySocket is any open socket
// of this network namespace; it answers the interface's flags.
enum class InterfaceState { Up, Missing, Down };
InterfaceState InterfaceStateOf(const std::string& name, int anySocket);
// "no interface NAME" or "interface NAME is down"; empty for Up.
std::string InterfaceStateText(InterfaceState state, const std::string& name);

// A filter expression compiled by libpcap without a capture (on a dead
// Ethernet handle), cutting frames to the snapshot length; false when it
// does not compile.
bool CompileFilter(const std::string& expression, std::vector<sock_filter>& code);
// Installs code as the socket's filter.
bool AttachFilter(int fd, const std::vector<sock_filter>& code);

// Opens the socket on the interface; -1 with errno set and the reason in
// error (when given) on failure. A down interface is refused (ENETDOWN) with
// the helper's words. The kernel buffers are asked for
// bufferBytes; without the right to exceed the system's limit they get that.
int OpenPacketSocket(const std::string& interfaceName, int bufferBytes,
                     std::string* error = nullptr);

// Asks for kernel buffers of bytes each way, beyond the system's limit where
// the process may.
void SizePacketBuffers(int fd, int bytes);

}  // namespace kestrune
