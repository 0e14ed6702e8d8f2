// SPDX-License-Identifier: Apache-2.0
// The anti-theft template file reader on any file: what it reads, written out
// and read again, gives the same sections, keys and values.
#include <cstdint>

#include "IniDocument.h"
#include "PayloadFuzz.h"

using namespace kestrune;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 256 * 1024)
        return 0;
    IniDocument document;
    if (!document.Read(fuzz::WriteScratch("template.ini", data, size))) {
        FUZZ_CHECK(!document.ErrorText().isEmpty());
        FUZZ_CHECK(document.SectionNames().empty());
        return 0;
    }
    const std::string bytes = document.Serialize();
    IniDocument again;
    FUZZ_CHECK(again.Read(fuzz::WriteScratch(
        "again.ini", reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())));
    FUZZ_CHECK(again.Serialize() == bytes);
    FUZZ_CHECK(again.SectionNames() == document.SectionNames());
    return 0;
}
