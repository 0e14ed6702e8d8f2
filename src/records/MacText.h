// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kestrune {

using MacAddress = std::array<uint8_t, 6>;

// "AA:BB:CC:DD:EE:FF" (upper case), the text that names a device everywhere.
std::string MacText(const uint8_t* mac);
// "aa:bb:cc:dd:ee:ff", the form the capture filters use.
std::string MacTextLower(const uint8_t* mac);
// "AABBCCDDEEFF", the form per-device file names use.
std::string MacTextPlain(const uint8_t* mac);
// Parses either case of the colon form; false on anything else.
bool ParseMacText(const std::string& text, MacAddress& mac);

// A MAC address as a 48-bit number and back, for counting devices up from a
// base address.
uint64_t MacNumber(const MacAddress& mac);
MacAddress MacFromNumber(uint64_t value);
// The address n places after base (base itself for 0), wrapping at 48 bits.
MacAddress MacAfter(const MacAddress& base, uint64_t n);

}  // namespace kestrune
