// SPDX-License-Identifier: Apache-2.0
#include "BiffWriter.h"

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>

#include <QHash>
#include <algorithm>
#include <cstdint>
#include <mutex>

namespace kestrune {

namespace {

// Record types.
constexpr uint16_t kBof = 0x0809;
// The record type of each record this writer emits; each is written as the first 16-bit field of
// that record's header by ByteWriter::Record.
constexpr uint16_t kEof = 0x000A;
constexpr uint16_t kCodepage = 0x0042;
constexpr uint16_t kWindow1 = 0x003D;
constexpr uint16_t kFont = 0x0031;
constexpr uint16_t kXf = 0x00E0;
constexpr uint16_t kStyle = 0x0293;
constexpr uint16_t kBoundSheet = 0x0085;
constexpr uint16_t kSst = 0x00FC;
constexpr uint16_t kContinue = 0x003C;
constexpr uint16_t kExtSst = 0x00FF;
constexpr uint16_t kColInfo = 0x007D;
constexpr uint16_t kDimensions = 0x0200;
constexpr uint16_t kLabelSst = 0x00FD;
constexpr uint16_t kWindow2 = 0x023E;

// Largest record body.
constexpr int kMaxRecordData = 8224;
// The one cell format: index of the XF after the fifteen style XFs.
constexpr uint16_t kCellXf = 15;
// Built-in number format "@": what the operator types stays text.
constexpr uint16_t kTextFormat = 49;

// Collects a stream in a growing byte array, low byte first: U16(0x0809) appends 09 then 08, and
// U32 is two such halves, low half first.
class ByteWriter {
public:
    void U8(unsigned value) { m_bytes.append(static_cast<char>(value & 0xFF)); }
    void U16(unsigned value)
    {
        U8(value);
        U8(value >> 8);
    }
    void U32(uint32_t value)
    {
        U16(value & 0xFFFF);
        U16(value >> 16);
    }
    void Bytes(const QByteArray& bytes) { m_bytes.append(bytes); }
    void Bytes(const char* bytes, qsizetype size) { m_bytes.append(bytes, size); }
    void Clear() { m_bytes.clear(); }
    // A record is its type, its body length as a 16-bit field, then the body; callers keep each
    // body within kMaxRecordData, as SstBuilder does by moving the rest into CONTINUE records.
    void Record(uint16_t type, const QByteArray& body)
    {
        U16(type);
        U16(static_cast<unsigned>(body.size()));
        Bytes(body);
    }
    // Overwrites four bytes already written at offset at, low byte first; BuildBiff8Stream fills
    // the BOUNDSHEET positions this way, once each sheet's start is known.
    void PatchU32(qsizetype at, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            m_bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    qsizetype Size() const { return m_bytes.size(); }
    const QByteArray& Data() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

// True when every UTF-16 unit is at most 0xFF, so the text can be stored one byte per character;
// an empty string fits.
bool FitsLatin1(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 0xFF; });
}

// Characters of a string: one byte each when all fit Latin-1, else UTF-16LE.
QByteArray StringChars(const QString& text, bool wide)
{
    QByteArray bytes;
    // Narrow keeps the low byte of each unit; wide appends low then high byte, so U+00E9 becomes
    // E9 when narrow and E9 00 when wide.
    bytes.reserve(text.size() * (wide ? 2 : 1));
    for (QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
        if (wide)
            bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    return bytes;
}

// Character count in one byte, a width flag byte of 1 for wide or 0 for narrow, then the
// characters: "Arial" gives 5, 0 and five bytes.
QByteArray ShortString(const QString& text)
{
    ByteWriter w;
    const bool wide = !FitsLatin1(text);
    w.U8(static_cast<unsigned>(text.size()));
    w.U8(wide ? 1 : 0);
    w.Bytes(StringChars(text, wide));
    return w.Data();
}

// Every FONT record of the workbook gets this same body.
QByteArray FontBody()
{
    ByteWriter w;
    w.U16(200);     // 10 pt
    w.U16(0);       // no attributes
    w.U16(0x7FFF);  // automatic colour
    w.U16(400);     // normal weight
    w.U16(0);
    w.U8(0);
    w.U8(0);
    w.U8(0);
    w.U8(0);
    w.Bytes(ShortString(QStringLiteral("Arial")));
    return w.Data();
}

// format fills the second field and usedAttributes the byte after the alignment bytes;
// BuildBiff8Stream passes 0 or 0xF4 for style XFs and 0x04 for its one cell XF.
QByteArray XfBody(bool style, uint16_t format, unsigned usedAttributes)
{
    ByteWriter w;
    w.U16(0);
    w.U16(format);
    w.U16(style ? 0xFFF5 : 0x0001);  // style XF, or a locked cell XF of the Normal style
    w.U8(0x20);                      // bottom aligned
    w.U8(0);
    w.U8(0);
    w.U8(usedAttributes);
    w.U32(0);
    w.U32(0);
    w.U16(0x20C0);  // automatic pattern colours
    return w.Data();
}

// The shared string table: SST and its CONTINUE records, and the EXTSST
// index into them. A string header is never split, and a string that fits in
// one record is moved to a fresh one rather than spread over three.
class SstBuilder {
public:
    // All layout happens here: one SST record headed by total (cell references) and unique
    // (distinct strings), CONTINUE records as needed, and an index entry for every m_bucketSize-th
    // string. streamOffset is where the SST record starts in the stream, so the index offsets are
    // absolute.
    SstBuilder(const std::vector<QString>& strings, uint32_t total, qsizetype streamOffset)
        : m_streamOffset(streamOffset)
    {
        const auto unique = static_cast<uint32_t>(strings.size());
        // At least eight strings per bucket, more when needed to keep the index near 128 entries:
        // 1000 strings give 1127 / 128 = 8, 2000 give 2127 / 128 = 16.
        m_bucketSize = std::max<uint32_t>(8, (unique + 127) / 128);
        Begin(kSst);
        m_body.U32(total);
        m_body.U32(unique);
        for (size_t i = 0; i < strings.size(); ++i)
            AddString(strings[i], i % m_bucketSize == 0);
        Finish();
    }

    const QByteArray& Records() const { return m_out.Data(); }
    QByteArray ExtSstBody() const
    {
        ByteWriter w;
        w.U16(m_bucketSize);
        w.Bytes(m_index.Data());
        return w.Data();
    }

private:
    // m_type is the type the body is emitted under when it is finished.
    void Begin(uint16_t type)
    {
        m_type = type;
        m_body.Clear();
    }
    void Finish()
    {
        m_out.Record(m_type, m_body.Data());
        m_body.Clear();
    }
    // Closes the current record and opens an empty CONTINUE; the first close emits the SST record
    // itself.
    void NewContinue()
    {
        Finish();
        Begin(kContinue);
    }
    // The eight header bytes written in the constructor count against the SST record's room.
    qsizetype Room() const { return kMaxRecordData - m_body.Size(); }

    void AddString(const QString& text, bool indexed)
    {
        const bool wide = !FitsLatin1(text);
        const QByteArray chars = StringChars(text, wide);
        const qsizetype need = 3 + chars.size();
        // A new record opens when fewer than three bytes remain, or when the string does not fit
        // the rest here unless it is longer than one record yet can end within the next, which
        // loses one byte to the repeated width flag. Room 100, need 500: moved to a fresh record.
        // Room 100, need 8300: started here, 8300 <= 100 + 8223.
        if (Room() < 3 ||
            (need > Room() && (need <= kMaxRecordData || need > Room() + kMaxRecordData - 1)))
            NewContinue();
        if (indexed) {
            // Offset of the string's header within its record, with 4 skipping the record's type
            // and length fields; the index stores it both absolute in the stream and relative to
            // the record.
            const qsizetype inRecord = 4 + m_body.Size();
            m_index.U32(static_cast<uint32_t>(m_streamOffset + m_out.Size() + inRecord));
            m_index.U16(static_cast<unsigned>(inRecord));
            m_index.U16(0);
        }
        // The count is in UTF-16 units, as is the width of the characters that follow.
        m_body.U16(static_cast<unsigned>(text.size()));
        m_body.U8(wide ? 1 : 0);
        const int unit = wide ? 2 : 1;
        qsizetype at = 0;
        while (at < chars.size()) {
            // As many bytes as remain or as fit, rounded down to whole units: 7 bytes of room with
            // wide text take 6.
            qsizetype take = std::min(chars.size() - at, Room() / unit * unit);
            // Never part a surrogate pair between two records.
            if (wide && take > 0 && at + take < chars.size()) {
                // The last unit taken, read low byte first; when it is a high surrogate the pair
                // moves whole to the next record.
                const auto high =
                    static_cast<uint16_t>(static_cast<uint8_t>(chars[at + take - 2]) |
                                          (static_cast<uint8_t>(chars[at + take - 1]) << 8));
                if (QChar::isHighSurrogate(high))
                    take -= 2;
            }
            m_body.Bytes(chars.constData() + at, take);
            at += take;
            if (at < chars.size()) {
                NewContinue();
                m_body.U8(wide ? 1 : 0);  // a continued string repeats its width flag
            }
        }
    }

    qsizetype m_streamOffset;
    uint32_t m_bucketSize = 8;
    uint16_t m_type = kSst;
    // m_body is the record under construction, m_out the finished records, m_index the EXTSST
    // entries.
    ByteWriter m_body;
    ByteWriter m_out;
    ByteWriter m_index;
};

// kind is 0x0005 for the workbook globals and 0x0010 for each sheet, as the two callers pass.
QByteArray BofBody(uint16_t kind)
{
    ByteWriter w;
    w.U16(0x0600);  // BIFF8
    w.U16(kind);
    w.U16(0x0DBB);
    w.U16(0x07CC);
    w.U32(0);
    w.U32(6);
    return w.Data();
}

// A sheet fails with more than kBiffMaxRows rows, a name over 31 characters, a row over
// kBiffMaxColumns columns or a cell text over kBiffMaxTextUnits units.
bool SheetFits(const WorkbookSheet& sheet)
{
    const int rows = sheet.RowCount();
    if (rows > kBiffMaxRows || sheet.Name().size() > 31)
        return false;
    for (int r = 0; r < rows; ++r) {
        const int columns = sheet.ColumnCount(r);
        if (columns > kBiffMaxColumns)
            return false;
        for (int c = 0; c < columns; ++c) {
            if (sheet.ReadText(r, c).size() > kBiffMaxTextUnits)
                return false;
        }
    }
    return true;
}

// Writes one sheet from BOF to EOF; sst must map every non-empty cell text of the sheet to its
// place in the shared string table.
void WriteSheet(ByteWriter& out, const WorkbookSheet& sheet, const QHash<QString, uint32_t>& sst)
{
    out.Record(kBof, BofBody(0x0010));

    const int rows = sheet.RowCount();
    // The widest row sets the column count, so short rows share one column range.
    int columns = 0;
    for (int r = 0; r < rows; ++r)
        columns = std::max(columns, sheet.ColumnCount(r));

    // Every used column is text-formatted and wide enough for its longest text.
    for (int c = 0; c < columns; ++c) {
        qsizetype widest = 0;
        for (int r = 0; r < rows; ++r)
            widest = std::max(widest, sheet.ReadText(r, c).size());
        // Longest text plus two, clamped to 10..60 characters: a longest text of 40 gives 42, one
        // of 3 gives 10.
        const auto chars = static_cast<unsigned>(std::clamp<qsizetype>(widest + 2, 10, 60));
        ByteWriter w;
        w.U16(static_cast<unsigned>(c));
        w.U16(static_cast<unsigned>(c));
        // Widths are in 1/256 of a character, so 42 characters are written as 10752.
        w.U16(chars * 256);
        w.U16(kCellXf);
        w.U16(0);
        w.U16(0);
        out.Record(kColInfo, w.Data());
    }

    ByteWriter dims;
    dims.U32(0);
    dims.U32(static_cast<uint32_t>(rows));
    dims.U16(0);
    dims.U16(static_cast<unsigned>(columns));
    dims.U16(0);
    // Rows 0 to rows and columns 0 to columns, each end one past the last used; an empty sheet
    // gives zeros.
    out.Record(kDimensions, dims.Data());

    for (int r = 0; r < rows; ++r) {
        const int used = sheet.ColumnCount(r);
        for (int c = 0; c < used; ++c) {
            const QString text = sheet.ReadText(r, c);
            // Empty cells get no record, just as BuildBiff8Stream left them out of the table.
            if (text.isEmpty())
                continue;
            ByteWriter w;
            w.U16(static_cast<unsigned>(r));
            w.U16(static_cast<unsigned>(c));
            w.U16(kCellXf);
            w.U32(sst.value(text));
            out.Record(kLabelSst, w.Data());
        }
    }

    ByteWriter window;
    window.U16(0x06B6);  // grid, headers, zeros, outline symbols; selected and shown
    window.U16(0);
    window.U16(0);
    window.U32(64);
    window.U16(0);
    window.U16(0);
    window.U32(0);
    out.Record(kWindow2, window.Data());
    // An empty EOF body ends the sheet's substream.
    out.Record(kEof, {});
}

}  // namespace

QByteArray BuildBiff8Stream(const std::vector<const WorkbookSheet*>& sheets)
{
    // Every sheet is checked before anything is built, so an empty result means no stream at all;
    // a null sheet also refuses.
    if (sheets.empty())
        return {};
    for (const WorkbookSheet* sheet : sheets) {
        if (!sheet || !SheetFits(*sheet))
            return {};
    }

    std::vector<QString> strings;
    QHash<QString, uint32_t> index;
    // strings keeps first-seen order, index maps each text to its position and total counts every
    // non-empty cell: cells a, b, a give total 3 and two strings.
    uint32_t total = 0;
    for (const WorkbookSheet* sheet : sheets) {
        const int rows = sheet->RowCount();
        for (int r = 0; r < rows; ++r) {
            const int columns = sheet->ColumnCount(r);
            for (int c = 0; c < columns; ++c) {
                const QString text = sheet->ReadText(r, c);
                if (text.isEmpty())
                    continue;
                ++total;
                if (!index.contains(text)) {
                    index.insert(text, static_cast<uint32_t>(strings.size()));
                    strings.push_back(text);
                }
            }
        }
    }

    ByteWriter out;
    out.Record(kBof, BofBody(0x0005));
    {
        ByteWriter w;
        w.U16(1200);  // UTF-16
        out.Record(kCodepage, w.Data());
    }
    {
        ByteWriter w;
        w.U16(0x0168);
        w.U16(0x001E);
        w.U16(0x3A5C);
        w.U16(0x2328);
        w.U16(0x0038);
        w.U16(0);
        w.U16(0);
        w.U16(1);
        w.U16(0x0258);
        out.Record(kWindow1, w.Data());
    }
    // Five identical fonts; the XFs below name no other font.
    for (int i = 0; i < 5; ++i)
        out.Record(kFont, FontBody());
    out.Record(kXf, XfBody(true, 0, 0));
    // XFs 1 to 14 are further style XFs, which puts the cell XF written next at position 15, the
    // kCellXf every COLINFO and LABELSST record points to.
    for (int i = 1; i < 15; ++i)
        out.Record(kXf, XfBody(true, 0, 0xF4));
    out.Record(kXf, XfBody(false, kTextFormat, 0x04));
    {
        ByteWriter w;
        w.U16(0x8000);  // built-in style of XF 0: Normal
        w.U8(0);
        w.U8(0xFF);
        out.Record(kStyle, w.Data());
    }
    std::vector<qsizetype> sheetOffsets;
    for (const WorkbookSheet* sheet : sheets) {
        ByteWriter w;
        w.U32(0);  // patched below with the position of the sheet's BOF
        w.U8(0);
        w.U8(0);
        w.Bytes(ShortString(sheet->Name().isEmpty() ? QStringLiteral("Sheet1") : sheet->Name()));
        // The record is written just below, so its first body field lies four header bytes past
        // the current end.
        sheetOffsets.push_back(out.Size() + 4);
        out.Record(kBoundSheet, w.Data());
    }
    // The SST starts at the current end, which makes its index offsets positions in this stream.
    const SstBuilder sst(strings, total, out.Size());
    out.Bytes(sst.Records());
    out.Record(kExtSst, sst.ExtSstBody());
    out.Record(kEof, {});

    for (size_t s = 0; s < sheets.size(); ++s) {
        // Each sheet starts where out currently ends, so that size goes into its BOUNDSHEET before
        // the sheet is written.
        out.PatchU32(sheetOffsets[s], static_cast<uint32_t>(out.Size()));
        WriteSheet(out, *sheets[s], index);
    }
    return out.Data();
}

bool WriteOle2Workbook(const std::string& path, const QByteArray& stream, const char* streamName)
{
    static std::once_flag initialised;
    // gsf_init runs once per process, even with concurrent callers.
    std::call_once(initialised, [] { gsf_init(); });

    GError* error = nullptr;
    GsfOutput* sink = gsf_output_stdio_new(path.c_str(), &error);
    if (!sink) {
        if (error)
            g_error_free(error);
        return false;
    }
    GsfOutfile* outfile = gsf_outfile_msole_new(sink);
    g_object_unref(sink);
    if (!outfile)
        return false;
    bool ok = false;
    // FALSE makes the child a stream rather than a storage.
    if (GsfOutput* child = gsf_outfile_new_child(outfile, streamName, FALSE)) {
        ok = gsf_output_write(child, static_cast<size_t>(stream.size()),
                              reinterpret_cast<const guint8*>(stream.constData()));
        // The child and the outfile are closed even after a failed write; ok stays false when any
        // step failed.
        ok = gsf_output_close(child) && ok;
        g_object_unref(child);
    }
    ok = gsf_output_close(GSF_OUTPUT(outfile)) && ok;
    g_object_unref(outfile);
    return ok;
}

}  // namespace kestrune
