// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "DeviceConfigRecord.h"

#include <QString>
#include <string_view>
#include <vector>

// The columns of the batch sheet, decided by the template record. The writer,
// the reader and the validator all walk this one list, so a sheet is read back
// with the layout it was written with.
namespace kestrune {

enum class BatchField {
    Mac,
    WanName,
    Vid,
    PppUser,
    PppPassword,
    Ssid5g,
    WlanPsk5g,
    Ssid24g,
    WlanPsk24g,
    Loid,
    LoidPassword,
    PloamPassword,
    LoginPassword,
};

struct BatchColumn {
    BatchField field;
    int wan;        // WAN instance, from 0; -1 for the other fields
    QString title;  // the title in row 0
    QString name;   // the title without its "cannot be modified" remark
};

// A C-style decimal reading: leading blanks, an optional sign, digits up to
// the first other character; 0 without leading digits. Saturates at the
// limits of int.
int ReadNumber(std::string_view text);

// Whether WAN instance k (from 0) of the template has a VLAN ID column and
// PPP columns.
bool TemplateHasVid(const DeviceConfigRecord& templ, int wan);
bool TemplateHasPpp(const DeviceConfigRecord& templ, int wan);

// The columns from column 0 on, with wanGroups WAN groups (0 to 10).
std::vector<BatchColumn> BatchColumns(const DeviceConfigRecord& templ, int wanGroups,
                                      bool wirelessColumns);

// The record's field behind a column, and its width in bytes.
char* FieldOf(DeviceConfigRecord& record, const BatchColumn& column, size_t& width);
const char* FieldOf(const DeviceConfigRecord& record, const BatchColumn& column, size_t& width);

// The number of complete WAN groups that the titles of row 0 hold, read
// against the template: titleAt(c) gives the title of column c.
template <typename TitleAt>
int CountWanGroups(const DeviceConfigRecord& templ, TitleAt titleAt)
{
    int column = 1;
    for (int k = 1; k <= kMaxWanInstances; ++k) {
        const QString number = QString::number(k);
        if (!titleAt(column).startsWith(QStringLiteral("WanName") + number))
            return k - 1;
        ++column;
        if (TemplateHasVid(templ, k - 1)) {
            if (titleAt(column) != QStringLiteral("vid") + number)
                return k - 1;
            ++column;
        }
        if (TemplateHasPpp(templ, k - 1)) {
            if (titleAt(column) != QStringLiteral("pppUser") + number ||
                titleAt(column + 1) != QStringLiteral("pppPassword") + number)
                return k - 1;
            column += 2;
        }
    }
    return kMaxWanInstances;
}

}  // namespace kestrune
