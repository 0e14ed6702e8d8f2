// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <cstdint>

#include "MacText.h"

// What the receive thread takes from the wire. Anyone on the segment can send
// our EtherType, so a discovery answer or a device result is believed only
// when it can be a device's.
namespace kestrune {

// Devices one scan's table holds: well above any bench, and a bound on what a
// flood of made-up answers can take (memory and the results database).
inline constexpr size_t kMaxDevicesPerScan = 16384;

// Whether a discovery answer's source can be a device: a unicast address
// (broadcast and multicast have the low bit of the first byte set), not all
// zero, and not the adapter's own.
bool IsDeviceSource(const uint8_t* source, const MacAddress& adapterMac);

// Whether a device's result for one operation kind is taken: from a device in
// this scan's device table, for a kind whose delivery was started in this run
// (its status is no longer 0, "Wait operate"). A device whose acknowledgements
// were lost may still report a true success after "Transmit fail", so any
// started status counts. The frame's length does not count: devices may send
// minimal 60-byte frames, read with their missing fields as zero, and a
// forged result is as easy at full length.
bool AcceptResult(bool inDeviceTable, int32_t kindStatus);

}  // namespace kestrune
