// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <string_view>

// Text in the fixed-width fields of the narrow records (DeviceConfigRecord and
// its kin): NUL-terminated UTF-8 whose width includes the terminator.
namespace kestrune {

// Stores value in a field of width bytes. A value that does not fit is cut at
// the last whole UTF-8 sequence that fits, so no character is split; returns
// false when it had to be cut.
bool SetRecordText(char* field, size_t width, std::string_view value);

template <size_t N>
bool SetRecordText(char (&field)[N], std::string_view value)
{
    return SetRecordText(field, N, value);
}

// The text of a field: up to its NUL, or the whole width when a record from
// elsewhere left it unterminated.
std::string_view RecordText(const char* field, size_t width);

template <size_t N>
std::string_view RecordText(const char (&field)[N])
{
    return RecordText(field, N);
}

// The length of the longest start of value that is at most limit bytes and
// ends on a UTF-8 sequence boundary.
size_t Utf8CutLength(std::string_view value, size_t limit);

}  // namespace kestrune
