// SPDX-License-Identifier: Apache-2.0
#include "BatchSheet.h"

#include "BatchLayout.h"
#include "BatchRules.h"
#include "CSqlManagement.h"
#include "DeviceRecords.h"
#include "Language.h"
#include "MacText.h"
#include "ProgramFolder.h"
#include "Workbook.h"

#include <QDateTime>
#include <QFile>
#include <algorithm>
#include <cstring>
#include <map>

namespace kestrune {

namespace {

QString StoredText(const std::string& text)
{
    // Because of the trim, a stored value made only of spaces counts as empty.
    return QString::fromStdString(text).trimmed();
}

std::string WorkingCopyPath()
{
    // The name is the literal folder and prefix, a yyyy-MM-dd-HH-mm-ss time stamp and ".xls". Two
    // sheets created within the same second share one path, and the removal below replaces the
    // earlier file.
    const QString name = QDateTime::currentDateTime().toString(
        QStringLiteral("'ModifyExcel/ExcelFiels'yyyy-MM-dd-HH-mm-ss'.xls'"));
    return DataFolder() + name.toStdString();
}

}  // namespace

bool BatchUsesWirelessColumns(const std::vector<std::string>& macs)
{
    // The Wi-Fi columns are written when the first selected device has a stored
    // 2.4 GHz name: every device has that radio, so a name there means the
    // devices reported their Wi-Fi settings and the operator may change them.
    CSqlManagement* database = CSqlManagement::GetInstance();
    ap_info_stu device{};
    return !macs.empty() && database && database->GetDevice(macs.front(), device) &&
           !StoredText(FieldText(device.ssid2)).isEmpty();
}

bool CreateBatchSheet(const DeviceConfigRecord& templ, const std::vector<std::string>& macs,
                      BatchSheet& sheet, QString& note)
{
    note.clear();
    sheet.path = WorkingCopyPath();
    const QString copy = QString::fromStdString(sheet.path);
    // QFile::copy does not overwrite an existing file, so any file at the path is removed first.
    // Neither result is checked here; a failed copy shows up as a failed Load below.
    QFile::remove(copy);
    QFile::copy(QString::fromStdString(ProgramFolder() + "ExcelTemplate/Template.xls"), copy);
    // The working sheet gets every device's values: the owner's alone.
    RestrictToOwner(sheet.path);

    Workbook book;
    // A failed load is the only failure with a note; a missing first sheet returns false with an
    // empty note.
    if (!book.Load(sheet.path)) {
        note = Translate(QStringLiteral("Failed to load the excel file!"));
        return false;
    }
    WorkbookSheet* page = book.Sheet(0);
    if (!page)
        return false;

    CSqlManagement* database = CSqlManagement::GetInstance();
    // A device missing from the database, or no database at all, gives a zeroed record, so its
    // Wi-Fi cells are written from empty fields instead of refusing the sheet.
    auto storedDevice = [database](const std::string& mac) {
        ap_info_stu device{};
        if (!database || !database->GetDevice(mac, device))
            device = ap_info_stu{};
        return device;
    };
    // This is kept in sheet so that ReadBatchSheet and ValidateBatchRows can be called with the
    // same layout.
    sheet.wirelessColumns = BatchUsesWirelessColumns(macs);
    const std::vector<BatchColumn> columns =
        BatchColumns(templ, templ.wanCount, sheet.wirelessColumns);

    for (size_t c = 0; c < columns.size(); ++c)
        page->WriteText(0, static_cast<int>(c), columns[c].title);
    // Row 0 holds the titles, and device d goes to row d + 1, in the order of macs.
    for (size_t d = 0; d < macs.size(); ++d) {
        const ap_info_stu device = storedDevice(macs[d]);
        const int row = static_cast<int>(d) + 1;
        for (size_t c = 0; c < columns.size(); ++c) {
            QString text;
            size_t width = 0;
            // Only the MAC and the four Wi-Fi columns differ from device to device. Every other
            // cell (WAN names, VLAN IDs, PPP credentials, LOID and passwords) is copied from the
            // template, so all rows start alike until the operator edits them.
            switch (columns[c].field) {
                case BatchField::Mac:
                    text = QString::fromStdString(macs[d]);
                    break;
                case BatchField::Ssid5g:
                    text = StoredText(FieldText(device.ssid5));
                    break;
                case BatchField::WlanPsk5g:
                    text = StoredText(FieldText(device.wpakey5));
                    break;
                case BatchField::Ssid24g:
                    text = StoredText(FieldText(device.ssid2));
                    break;
                case BatchField::WlanPsk24g:
                    text = StoredText(FieldText(device.wpakey2));
                    break;
                default: {
                    const char* field = FieldOf(templ, columns[c], width);
                    // Passing width bounds the read to the field's array.
                    text = QString::fromStdString(FieldText(field, width));
                    break;
                }
            }
            page->WriteText(row, static_cast<int>(c), text);
        }
    }
    // True only when both saving and restricting succeed; the restriction runs after the save, on
    // the file as written.
    return book.Save(sheet.path) && RestrictToOwner(sheet.path);
}

namespace {

// The form a MAC cell is compared in: trimmed, upper case, dashes as colons;
// a valid address in the device list's own form.
QString MacKey(const QString& text)
{
    // Case and separator are made uniform: "aa-bb-cc-dd-ee-ff" becomes "AA:BB:CC:DD:EE:FF", and
    // when it parses, MacText renders it, so a selected MAC and a cell compare equal however each
    // was written.
    QString key = text.trimmed().toUpper();
    key.replace(QLatin1Char('-'), QLatin1Char(':'));
    MacAddress mac{};
    if (ParseMacText(key.toStdString(), mac))
        return QString::fromStdString(MacText(mac.data()));
    // Text that does not parse stays as its trimmed upper-case form, so two cells holding the same
    // junk still count as a duplicate; a blank cell gives an empty key.
    return key;
}

// A cell's text as a note shows it: junk typed into the MAC column may be long.
QString ShownMac(const QString& text)
{
    const QString trimmed = text.trimmed();
    // A cell over 32 UTF-16 units shows only its first 20 plus "...", so a 40-unit cell shows as
    // 23 units.
    return trimmed.size() > 32 ? trimmed.left(20) + QStringLiteral("...") : trimmed;
}

}  // namespace

bool AssignBatchRowsByMac(const std::vector<std::string>& macs,
                          const std::vector<BatchSheetRow>& rows,
                          std::vector<BatchSheetRow>& assigned, QString& note,
                          BatchOtherRows otherRows)
{
    assigned.clear();
    note.clear();
    // emplace keeps the first index for a MAC selected twice; later code only uses whether a key
    // is present.
    std::map<QString, size_t> deviceOf;
    for (size_t i = 0; i < macs.size(); ++i)
        deviceOf.emplace(MacKey(QString::fromStdString(macs[i])), i);

    std::map<QString, const BatchSheetRow*> rowOf;
    // Rows are checked in sheet order, and the first fault in that order decides the note.
    for (const BatchSheetRow& row : rows) {
        const QString key = MacKey(row.mac);
        if (key.isEmpty()) {
            note = FormatNote(Translate(QStringLiteral("Row %d has no MAC!")),
                              {QString::number(row.sheetRow)});
            return false;
        }
        const auto [at, added] = rowOf.emplace(key, &row);
        if (!added) {
            // The note names the earlier row first, then the current one.
            note = FormatNote(Translate(QStringLiteral("The MAC:%s is given in rows %d and %d!")),
                              {ShownMac(row.mac), QString::number(at->second->sheetRow),
                               QString::number(row.sheetRow)});
            return false;
        }
        // With Ignore, such rows stay in rowOf, but no selected MAC ever looks them up.
        if (otherRows == BatchOtherRows::Refuse && !deviceOf.count(key)) {
            note = FormatNote(
                Translate(QStringLiteral("Row %d: the MAC %s is not one of the selected devices!")),
                {QString::number(row.sheetRow), ShownMac(row.mac)});
            return false;
        }
    }

    std::vector<BatchSheetRow> found;
    found.reserve(macs.size());
    // The loop walks the selected devices so that assigned[i] matches macs[i]; a MAC selected
    // twice gets the same row twice.
    for (const std::string& mac : macs) {
        const auto at = rowOf.find(MacKey(QString::fromStdString(mac)));
        if (at == rowOf.end()) {
            note = FormatNote(Translate(QStringLiteral("The MAC:%s has no row in the sheet!")),
                              {QString::fromStdString(mac)});
            return false;
        }
        found.push_back(*at->second);
    }
    // assigned is filled only on success; on any failure it stays empty, as cleared above.
    assigned = std::move(found);
    return true;
}

bool ReadBatchSheet(const std::string& path, const DeviceConfigRecord& templ, bool wirelessColumns,
                    const std::vector<std::string>& macs, std::vector<DeviceConfigRecord>& records,
                    QString& note, BatchOtherRows otherRows, std::vector<int>* sheetRows)
{
    records.clear();
    note.clear();
    if (sheetRows)
        sheetRows->clear();
    Workbook book;
    // A failed load returns false with an empty note.
    if (!book.Load(path))
        return false;
    return ReadBatchRows(book, templ, wirelessColumns, macs, records, note, otherRows, sheetRows);
}

bool ListBatchSheetRows(const Workbook& book, std::vector<BatchSheetRow>& rows)
{
    rows.clear();
    const WorkbookSheet* page = book.Sheet(0);
    // This is the same title test as in ReadBatchRows: a sheet whose first cell does not start
    // with "mac" is not a batch sheet.
    if (!page || !page->ReadText(0, 0).startsWith(QStringLiteral("mac")))
        return false;
    for (int r = 1; r < page->RowCount(); ++r) {
        // Rows with no cells are skipped, so blank rows do not raise the no-MAC note, while a row
        // with cells but an empty MAC cell is listed and then refused. r + 1 turns the 0-based
        // index into the spreadsheet's numbering.
        if (page->ColumnCount(r) > 0)
            rows.push_back({r + 1, page->ReadText(r, 0)});
    }
    return true;
}

bool ReadBatchRows(const Workbook& book, const DeviceConfigRecord& templ, bool wirelessColumns,
                   const std::vector<std::string>& macs, std::vector<DeviceConfigRecord>& records,
                   QString& note, BatchOtherRows otherRows, std::vector<int>* sheetRows)
{
    records.clear();
    note.clear();
    if (sheetRows)
        sheetRows->clear();
    const WorkbookSheet* page = book.Sheet(0);
    if (!page || !page->ReadText(0, 0).startsWith(QStringLiteral("mac")))
        return false;

    const int groups =
        CountWanGroups(templ, [page](int column) { return page->ReadText(0, column); });
    const std::vector<BatchColumn> columns = BatchColumns(templ, groups, wirelessColumns);

    // Only the MAC cells are read for the matching; the values only for the
    // rows that are used, so a sheet of 65,536 rows costs no more memory than
    // its workbook.
    std::vector<BatchSheetRow> rows;
    // The result is not checked because the same title test has just passed.
    ListBatchSheetRows(book, rows);
    std::vector<BatchSheetRow> assigned;
    if (!AssignBatchRowsByMac(macs, rows, assigned, note, otherRows))
        return false;

    std::vector<DeviceConfigRecord> read;
    read.reserve(assigned.size());
    for (size_t d = 0; d < assigned.size(); ++d) {
        // This turns the row number back into the 0-based row index.
        const int r = assigned[d].sheetRow - 1;
        DeviceConfigRecord record{};
        const QString mac = QString::fromStdString(macs[d]);
        for (size_t c = 0; c < columns.size(); ++c) {
            const BatchColumn& column = columns[c];
            // The device's own MAC text, whichever way the row wrote it.
            const std::string text = column.field == BatchField::Mac
                                         ? macs[d]
                                         : page->ReadText(r, static_cast<int>(c)).toStdString();
            size_t width = 0;
            char* field = FieldOf(record, column, width);
            // width includes the terminator byte, so the text must be shorter than it: a 33-byte
            // field takes at most 32 bytes, which the note reports as width - 1.
            if (text.size() >= width) {
                // Never cut a value: the device would get something the operator
                // did not type.
                note =
                    FormatNote(Translate(QStringLiteral("Row %d: ")),
                               {QString::number(assigned[d].sheetRow)}) +
                    FormatNote(
                        Translate(QStringLiteral("The MAC:%s %s is too long: at most %d bytes!")),
                        {ShownMac(mac), column.name, QString::number(width - 1)});
                return false;
            }
            // The record was zeroed and the text is shorter than width, so the byte after the
            // copied text stays 0 and the field ends terminated.
            std::memcpy(field, text.data(), text.size());
        }
        // wanCount records the groups read, so ValidateBatchRows walks the same groups.
        record.wanCount = groups;
        read.push_back(record);
    }
    if (sheetRows) {
        for (const BatchSheetRow& row : assigned)
            sheetRows->push_back(row.sheetRow);
    }
    // records and sheetRows hold results only on success; any earlier false leaves both as cleared
    // at the start.
    records = std::move(read);
    return true;
}

}  // namespace kestrune
