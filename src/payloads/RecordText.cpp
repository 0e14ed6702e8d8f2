// SPDX-License-Identifier: Apache-2.0
#include "RecordText.h"

#include <cstring>

namespace kestrune {

size_t Utf8CutLength(std::string_view value, size_t limit)
{
    if (value.size() <= limit)
        return value.size();
    size_t cut = limit;
    // Back off over continuation bytes to the lead byte of the split sequence,
    // which then goes too.
    while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}

bool SetRecordText(char* field, size_t width, std::string_view value)
{
    if (width == 0)
        return value.empty();
    const size_t length = Utf8CutLength(value, width - 1);
    if (length > 0)
        std::memcpy(field, value.data(), length);
    std::memset(field + length, 0, width - length);
    return length == value.size();
}

std::string_view RecordText(const char* field, size_t width)
{
    const void* end = std::memchr(field, '\0', width);
    return std::string_view(
        field, end ? static_cast<size_t>(static_cast<const char*>(end) - field) : width);
}

}  // namespace kestrune
