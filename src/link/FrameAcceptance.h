#pragma once

#include <cstddef>
#include <cstdint>

#include "MacText.h"

// What the receive thread takes from the wire. Anyone on the segment can send
// our EtherType, so a device result is believed only when a device of ours
// can have sent it.
namespace kestrune {

// Whether a device's result for one operation kind is taken: a whole frame,
// from a device in this scan's device table, for a kind whose delivery was
// started in this run (its status is no longer 0, "Wait operate"). A device
// whose acknowledgements were lost may still report a true success after
// "Transmit fail", so any started status counts.
bool AcceptResult(size_t frameLength, bool inDeviceTable, int32_t kindStatus);

}  // namespace kestrune
