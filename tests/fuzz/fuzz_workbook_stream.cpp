// SPDX-License-Identifier: Apache-2.0
// What the workbook reader program writes, as the program decodes it: any
// bytes are refused or decoded within the bounds, and a decoded workbook
// crosses the stream again unchanged.
#include <QByteArray>

#include <cstdint>

#include "FuzzCheck.h"
#include "Workbook.h"
#include "WorkbookStream.h"

using namespace kestrune;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4 * 1024 * 1024)
        return 0;
    const QByteArray stream(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    Workbook book;
    if (!DecodeWorkbook(stream, book)) {
        FUZZ_CHECK(book.SheetCount() == 0);
        return 0;
    }
    FUZZ_CHECK(book.SheetCount() > 0 && book.SheetCount() <= kWorkbookStreamMaxSheets);
    for (int s = 0; s < book.SheetCount(); ++s) {
        const WorkbookSheet& sheet = *book.Sheet(s);
        FUZZ_CHECK(sheet.RowCount() <= kWorkbookStreamMaxRows);
        for (int r = 0; r < sheet.RowCount(); ++r)
            FUZZ_CHECK(sheet.ColumnCount(r) <= kWorkbookStreamMaxColumns);
    }
    const QByteArray again = EncodeWorkbook(book);
    Workbook back;
    FUZZ_CHECK(DecodeWorkbook(again, back));
    FUZZ_CHECK(EncodeWorkbook(back) == again);
    return 0;
}
