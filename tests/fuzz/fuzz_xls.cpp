// SPDX-License-Identifier: Apache-2.0
// The batch workbook reader on any file, read inside this process with the
// code the reader program runs: the first byte picks the layout (wireless
// columns or not) and how many device rows are asked for. A workbook read
// whole crosses the reader's stream and back unchanged, unless it lies beyond
// the stream's bounds (then the program refuses it); a sheet read whole gives
// one record per row, every text inside its field, and the row rules run on
// it.
#include <QString>

#include <cstdint>
#include <vector>

#include "BatchSheet.h"
#include "PayloadFuzz.h"
#include "Workbook.h"
#include "WorkbookStream.h"

using namespace kestrune;

namespace {

// The rows and column slots the sheets span, as the stream bounds them.
qsizetype SpannedSlots(const Workbook& book)
{
    qsizetype spanned = 0;
    for (int s = 0; s < book.SheetCount(); ++s) {
        const WorkbookSheet& sheet = *book.Sheet(s);
        spanned += sheet.RowCount();
        for (int r = 0; r < sheet.RowCount(); ++r)
            spanned += sheet.ColumnCount(r);
    }
    return spanned;
}

void CheckStreamRoundTrip(const Workbook& book)
{
    const QByteArray stream = EncodeWorkbook(book);
    Workbook back;
    // The program refuses only a workbook beyond the stream's bounds.
    if (!DecodeWorkbook(stream, back)) {
        FUZZ_CHECK(stream.size() > kWorkbookStreamMaxBytes ||
                   SpannedSlots(book) > kWorkbookStreamMaxSlots);
        return;
    }
    FUZZ_CHECK(back.SheetCount() == book.SheetCount());
    for (int s = 0; s < book.SheetCount(); ++s) {
        const WorkbookSheet& a = *book.Sheet(s);
        const WorkbookSheet& b = *back.Sheet(s);
        FUZZ_CHECK(a.Name() == b.Name() && a.RowCount() == b.RowCount());
        for (int r = 0; r < a.RowCount(); ++r) {
            FUZZ_CHECK(a.ColumnCount(r) == b.ColumnCount(r));
            for (int c = 0; c < a.ColumnCount(r); ++c)
                FUZZ_CHECK(a.ReadText(r, c) == b.ReadText(r, c));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1024 * 1024)
        return 0;
    const bool wireless = (data[0] & 1) != 0;
    const int rows = 1 + (data[0] >> 1) % 8;
    const QString path = fuzz::WriteScratch("batch.xls", data + 1, size - 1);
    Workbook book;
    if (!book.LoadInProcess(path.toStdString()))
        return 0;
    CheckStreamRoundTrip(book);
    DeviceConfigRecord templ{};
    templ.wanCount = 2;
    templ.dualBand = 1;
    // The selected devices; the top bit lets other rows stand, as the command
    // line does.
    std::vector<std::string> macs;
    for (int i = 1; i <= rows; ++i)
        macs.push_back("02:00:00:00:00:0" + std::to_string(i));
    const BatchOtherRows other = (data[0] & 0x80) ? BatchOtherRows::Ignore : BatchOtherRows::Refuse;
    std::vector<DeviceConfigRecord> records;
    QString note;
    if (!ReadBatchRows(book, templ, wireless, macs, records, note, other))
        return 0;
    FUZZ_CHECK(records.size() == macs.size());
    for (const DeviceConfigRecord& record : records)
        fuzz::CheckRecordFields(record);
    ValidateBatchRows(records, templ, wireless, note);
    return 0;
}
