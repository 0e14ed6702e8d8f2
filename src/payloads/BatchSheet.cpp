#include "BatchSheet.h"

#include "BatchLayout.h"
#include "BatchRules.h"
#include "CSqlManagement.h"
#include "DeviceRecords.h"
#include "Language.h"
#include "ProgramFolder.h"
#include "Workbook.h"

#include <QDateTime>
#include <QFile>
#include <algorithm>
#include <cstring>

namespace kestrune {

namespace {

QString StoredText(const std::string& text)
{
    return QString::fromStdString(text).trimmed();
}

std::string WorkingCopyPath()
{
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
    QFile::remove(copy);
    QFile::copy(QString::fromStdString(ProgramFolder() + "ExcelTemplate/Template.xls"), copy);
    // The working sheet gets every device's values: the owner's alone.
    RestrictToOwner(sheet.path);

    Workbook book;
    if (!book.Load(sheet.path)) {
        note = Translate(QStringLiteral("Failed to load the excel file!"));
        return false;
    }
    WorkbookSheet* page = book.Sheet(0);
    if (!page)
        return false;

    CSqlManagement* database = CSqlManagement::GetInstance();
    auto storedDevice = [database](const std::string& mac) {
        ap_info_stu device{};
        if (!database || !database->GetDevice(mac, device))
            device = ap_info_stu{};
        return device;
    };
    sheet.wirelessColumns = BatchUsesWirelessColumns(macs);
    const std::vector<BatchColumn> columns =
        BatchColumns(templ, templ.wanCount, sheet.wirelessColumns);

    for (size_t c = 0; c < columns.size(); ++c)
        page->WriteText(0, static_cast<int>(c), columns[c].title);
    for (size_t d = 0; d < macs.size(); ++d) {
        const ap_info_stu device = storedDevice(macs[d]);
        const int row = static_cast<int>(d) + 1;
        for (size_t c = 0; c < columns.size(); ++c) {
            QString text;
            size_t width = 0;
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
                    text = QString::fromStdString(FieldText(field, width));
                    break;
                }
            }
            page->WriteText(row, static_cast<int>(c), text);
        }
    }
    return book.Save(sheet.path) && RestrictToOwner(sheet.path);
}

bool ReadBatchSheet(const std::string& path, const DeviceConfigRecord& templ, bool wirelessColumns,
                    int rowCount, std::vector<DeviceConfigRecord>& records, QString& note)
{
    records.clear();
    note.clear();
    Workbook book;
    if (!book.Load(path))
        return false;
    return ReadBatchRows(book, templ, wirelessColumns, rowCount, records, note);
}

bool ReadBatchRows(const Workbook& book, const DeviceConfigRecord& templ, bool wirelessColumns,
                   int rowCount, std::vector<DeviceConfigRecord>& records, QString& note)
{
    records.clear();
    note.clear();
    const WorkbookSheet* page = book.Sheet(0);
    if (!page || !page->ReadText(0, 0).startsWith(QStringLiteral("mac")))
        return false;

    const int groups =
        CountWanGroups(templ, [page](int column) { return page->ReadText(0, column); });
    const std::vector<BatchColumn> columns = BatchColumns(templ, groups, wirelessColumns);

    std::vector<DeviceConfigRecord> read;
    read.reserve(static_cast<size_t>(std::max(rowCount, 0)));
    for (int r = 1; r <= rowCount; ++r) {
        // A selected device without a row of its own: refuse the sheet rather
        // than let the devices after it take rows that are not theirs.
        if (page->ColumnCount(r) == 0)
            return false;
        DeviceConfigRecord record{};
        const std::string mac = page->ReadText(r, 0).toStdString();
        for (size_t c = 0; c < columns.size(); ++c) {
            const BatchColumn& column = columns[c];
            const std::string text = page->ReadText(r, static_cast<int>(c)).toStdString();
            size_t width = 0;
            char* field = FieldOf(record, column, width);
            if (text.size() >= width) {
                // Never cut a value: the device would get something the operator
                // did not type.
                const QString shownMac =
                    column.field == BatchField::Mac
                        ? QString::fromStdString(mac).left(20) + QStringLiteral("...")
                        : QString::fromStdString(mac);
                note = FormatNote(
                    Translate(QStringLiteral("The MAC:%s %s is too long: at most %d bytes!")),
                    {shownMac, column.name, QString::number(width - 1)});
                return false;
            }
            std::memcpy(field, text.data(), text.size());
        }
        record.wanCount = groups;
        read.push_back(record);
    }
    records = std::move(read);
    return true;
}

}  // namespace kestrune
