// SPDX-License-Identifier: Apache-2.0
#include "WorkbookStream.h"

#include "Workbook.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstdint>

namespace kestrune {

namespace {

// Only the four tag characters are written and compared, never the terminating NUL.
constexpr char kTag[] = "KWB1";
constexpr qsizetype kTagSize = 4;

// Little-endian, lowest byte first: 0x01020304 is appended as 04 03 02 01.
void PutNumber(QByteArray& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.append(static_cast<char>((value >> shift) & 0xFF));
}

// The length counts UTF-8 bytes, not QString characters, so "é" is written with length 2.
void PutText(QByteArray& out, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    PutNumber(out, static_cast<uint32_t>(bytes.size()));
    out.append(bytes);
}

// Reads a stream front to back from a single cursor, m_at. It holds a reference to the stream,
// which must outlive the reader. Each method returns false instead of reading past the end.
class StreamReader {
public:
    explicit StreamReader(const QByteArray& stream) : m_data(stream) {}

    bool Number(uint32_t& value)
    {
        if (m_data.size() - m_at < 4)
            return false;
        value = 0;
        for (int k = 0; k < 4; ++k)
            value |= static_cast<uint32_t>(static_cast<unsigned char>(m_data[m_at + k])) << (8 * k);
        m_at += 4;
        return true;
    }
    // A number below the bound.
    bool Below(uint32_t bound, uint32_t& value) { return Number(value) && value < bound; }
    bool Text(QString& text)
    {
        uint32_t length = 0;
        // The length is compared with the bytes remaining before any slice is taken, so a forged
        // length cannot reach past the buffer.
        if (!Number(length) || length > static_cast<uint64_t>(m_data.size() - m_at))
            return false;
        // Decoding is stateless, so every text is decoded on its own. Invalid UTF-8 sets the error
        // flag, which makes the read fail after the cursor has moved on.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text = decoder(QByteArrayView(m_data).sliced(m_at, length));
        m_at += length;
        return !decoder.hasError();
    }
    qsizetype Left() const { return m_data.size() - m_at; }
    bool Tag()
    {
        if (m_data.size() < kTagSize || QByteArrayView(m_data).first(kTagSize) != kTag)
            return false;
        m_at = kTagSize;
        return true;
    }

private:
    const QByteArray& m_data;
    qsizetype m_at = 0;
};

// The smallest a cell takes in a stream: row, column, length and one byte.
constexpr qsizetype kSmallestCell = 13;

}  // namespace

QByteArray EncodeWorkbook(const Workbook& book)
{
    // The cells of each sheet are gathered in a separate buffer because their count, known only
    // after the loop, has to come before them.
    QByteArray out(kTag, kTagSize);
    PutNumber(out, static_cast<uint32_t>(book.SheetCount()));
    for (int s = 0; s < book.SheetCount(); ++s) {
        const WorkbookSheet& sheet = *book.Sheet(s);
        PutText(out, sheet.Name());
        QByteArray cells;
        uint32_t count = 0;
        for (int r = 0; r < sheet.RowCount(); ++r) {
            for (int c = 0; c < sheet.ColumnCount(r); ++c) {
                const QString text = sheet.ReadText(r, c);
                // Cleared cells are skipped, because the decoder refuses an empty cell text.
                if (text.isEmpty())
                    continue;
                PutNumber(cells, static_cast<uint32_t>(r));
                PutNumber(cells, static_cast<uint32_t>(c));
                PutText(cells, text);
                ++count;
            }
        }
        PutNumber(out, count);
        out.append(cells);
    }
    return out;
}

bool DecodeWorkbook(const QByteArray& stream, Workbook& book)
{
    book = Workbook();
    if (stream.size() > kWorkbookStreamMaxBytes)
        return false;
    StreamReader in(stream);
    uint32_t sheets = 0;
    if (!in.Tag() || !in.Number(sheets) || sheets == 0 || sheets > kWorkbookStreamMaxSheets)
        return false;
    Workbook read;
    qsizetype spanned = 0;
    for (uint32_t s = 0; s < sheets; ++s) {
        QString name;
        uint32_t cells = 0;
        // Each cell takes at least kSmallestCell bytes, so the count cannot exceed what remains
        // divided by 13. With 100 bytes left, at most 7 cells pass.
        if (!in.Text(name) || !in.Number(cells) || cells > in.Left() / kSmallestCell)
            return false;
        WorkbookSheet& sheet = read.AddSheet(name);
        for (uint32_t k = 0; k < cells; ++k) {
            uint32_t row = 0, column = 0;
            QString text;
            if (!in.Below(kWorkbookStreamMaxRows, row) ||
                !in.Below(kWorkbookStreamMaxColumns, column) || !in.Text(text) || text.isEmpty())
                return false;
            const int r = static_cast<int>(row), c = static_cast<int>(column);
            // This adds the row entries and column slots the write will create. On an empty sheet,
            // a first cell at row 9, column 4 adds 10 rows and 5 slots, 15 in all. The total runs
            // across all sheets.
            spanned +=
                std::max(0, r + 1 - sheet.RowCount()) + std::max(0, c + 1 - sheet.ColumnCount(r));
            if (spanned > kWorkbookStreamMaxSlots)
                return false;
            sheet.WriteText(r, c, text);
        }
    }
    // Trailing bytes after the last sheet refuse the stream, just as a cut-short stream does.
    if (in.Left() != 0)
        return false;
    book = std::move(read);
    return true;
}

}  // namespace kestrune
