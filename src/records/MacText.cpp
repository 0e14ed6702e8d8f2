// SPDX-License-Identifier: Apache-2.0
#include "MacText.h"

#include <cstdio>

namespace kestrune {

namespace {
std::string FormatMac(const uint8_t* mac, const char* format)
{
    // 17 characters of "XX:XX:XX:XX:XX:XX" plus the NUL fill the buffer exactly.
    char text[18];
    std::snprintf(text, sizeof text, format, mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return text;
}
}  // namespace

std::string MacText(const uint8_t* mac)
{
    return FormatMac(mac, "%02X:%02X:%02X:%02X:%02X:%02X");
}

std::string MacTextLower(const uint8_t* mac)
{
    return FormatMac(mac, "%02x:%02x:%02x:%02x:%02x:%02x");
}

std::string MacTextPlain(const uint8_t* mac)
{
    char text[13];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", mac[0], mac[1], mac[2], mac[3],
                  mac[4], mac[5]);
    return text;
}

uint64_t MacNumber(const MacAddress& mac)
{
    // The first byte becomes the most significant, e.g. 00:00:00:00:01:FF gives 0x1FF.
    uint64_t value = 0;
    for (uint8_t byte : mac)
        value = value << 8 | byte;
    return value;
}

MacAddress MacFromNumber(uint64_t value)
{
    MacAddress mac{};
    // The bytes are filled from the last one, and bits above 48 are dropped; that drop is the
    // wrap, e.g. FF:FF:FF:FF:FF:FF plus 1 gives 00:00:00:00:00:00.
    for (size_t i = mac.size(); i-- > 0; value >>= 8)
        mac[i] = static_cast<uint8_t>(value & 0xFF);
    return mac;
}

MacAddress MacAfter(const MacAddress& base, uint64_t n)
{
    return MacFromNumber(MacNumber(base) + n);
}

bool ParseMacText(const std::string& text, MacAddress& mac)
{
    if (text.size() != 17)
        return false;
    MacAddress parsed{};
    for (size_t i = 0; i < 6; ++i) {
        // Separators must sit at positions 2, 5, 8, 11 and 14. Digits of either case may be mixed
        // within one address.
        if (i > 0 && text[i * 3 - 1] != ':')
            return false;
        unsigned value = 0;
        for (size_t j = 0; j < 2; ++j) {
            const char c = text[i * 3 + j];
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                value |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                value |= static_cast<unsigned>(c - 'A' + 10);
            else
                return false;
        }
        parsed[i] = static_cast<uint8_t>(value);
    }
    // mac is written only after all six bytes parse, so a failed parse leaves the caller's value
    // untouched.
    mac = parsed;
    return true;
}

}  // namespace kestrune
