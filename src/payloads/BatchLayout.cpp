// SPDX-License-Identifier: Apache-2.0
#include "BatchLayout.h"

#include "DeviceRecords.h"

#include <algorithm>
#include <climits>
#include <string>

namespace kestrune {

// Reads like C atoi but never overflows: " -12abc" skips the blank, takes the minus sign, reads
// 12, stops at 'a' and gives -12, while "abc" or "" gives 0.
int ReadNumber(std::string_view text)
{
    size_t at = 0;
    // A blank is a space or any character from tab through carriage return, which is the C-locale
    // white space.
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r')))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    long long value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + (text[at] - '0');
        // Capping at INT_MAX + 1 keeps a long run of digits from overflowing long long and leaves
        // room for "-2147483648", which negates to INT_MIN exactly; a positive capped value is
        // brought down to INT_MAX by the clamp below.
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        value = -value;
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

bool TemplateHasVid(const DeviceConfigRecord& templ, int wan)
{
    // Any VLAN ID that reads other than 0 gives the WAN its vid column, so "5x" or a negative
    // number counts; empty text reads as 0 and gives no column.
    return ReadNumber(FieldText(templ.vid[wan])) != 0;
}

bool TemplateHasPpp(const DeviceConfigRecord& templ, int wan)
{
    // Only a channel mode that reads exactly 2 gives the WAN its two PPP columns.
    return ReadNumber(FieldText(templ.channelMode[wan])) == 2;
}

namespace {

BatchColumn Column(BatchField field, const QString& name, int wan = -1)
{
    // Columns made here have the same title and name, so they carry no remark; only the MAC and
    // WanName columns carry it.
    return {field, wan, name, name};
}

}  // namespace

std::vector<BatchColumn> BatchColumns(const DeviceConfigRecord& templ, int wanGroups,
                                      bool wirelessColumns)
{
    const QString fixed = QStringLiteral("(*This column cannot be modified*)");
    std::vector<BatchColumn> columns;
    // The MAC column always comes first. Its title, like each WanName title, ends with the remark,
    // so CountWanGroups matches those titles with startsWith rather than with equality.
    columns.push_back({BatchField::Mac, -1, QStringLiteral("mac") + fixed, QStringLiteral("mac")});
    // A negative count gives no WAN group, and a count above kMaxWanInstances gives
    // kMaxWanInstances groups.
    wanGroups = std::clamp(wanGroups, 0, kMaxWanInstances);
    // For example, with two groups where WAN 1 has a VLAN ID and channel mode 2 and WAN 2 has
    // neither, the columns run mac, WanName1, vid1, pppUser1, pppPassword1, WanName2.
    for (int k = 0; k < wanGroups; ++k) {
        const QString number = QString::number(k + 1);
        const QString wanName = QStringLiteral("WanName") + number;
        columns.push_back({BatchField::WanName, k, wanName + fixed, wanName});
        if (TemplateHasVid(templ, k))
            columns.push_back(Column(BatchField::Vid, QStringLiteral("vid") + number, k));
        if (TemplateHasPpp(templ, k)) {
            columns.push_back(Column(BatchField::PppUser, QStringLiteral("pppUser") + number, k));
            columns.push_back(
                Column(BatchField::PppPassword, QStringLiteral("pppPassword") + number, k));
        }
    }
    if (wirelessColumns) {
        // The 5 GHz pair appears only for a dual-band template and comes before the 2.4 GHz pair;
        // the four LOID, PLOAM and login columns always close the list.
        if (templ.dualBand) {
            columns.push_back(Column(BatchField::Ssid5g, QStringLiteral("ssid_5g")));
            columns.push_back(Column(BatchField::WlanPsk5g, QStringLiteral("wlanPsk_5g")));
        }
        columns.push_back(Column(BatchField::Ssid24g, QStringLiteral("ssid_2.4g")));
        columns.push_back(Column(BatchField::WlanPsk24g, QStringLiteral("wlanPsk_2.4g")));
    }
    columns.push_back(Column(BatchField::Loid, QStringLiteral("loid")));
    columns.push_back(Column(BatchField::LoidPassword, QStringLiteral("loidPassword")));
    columns.push_back(Column(BatchField::PloamPassword, QStringLiteral("ploamPassword")));
    columns.push_back(Column(BatchField::LoginPassword, QStringLiteral("loginPassword")));
    return columns;
}

char* FieldOf(DeviceConfigRecord& record, const BatchColumn& column, size_t& width)
{
    // A non-WAN column's -1 becomes 0 here, and the cases for those fields never use k.
    const int k = std::clamp(column.wan, 0, kMaxWanInstances - 1);
    auto pick = [&width](auto& field) -> char* {
        // sizeof of a char array is its full length, terminator byte included, so a field of width
        // w holds at most w - 1 bytes of text.
        width = sizeof(field);
        return field;
    };
    switch (column.field) {
        case BatchField::Mac:
            return pick(record.mac);
        case BatchField::WanName:
            return pick(record.wanName[k]);
        case BatchField::Vid:
            return pick(record.vid[k]);
        case BatchField::PppUser:
            return pick(record.pppUser[k]);
        case BatchField::PppPassword:
            return pick(record.pppPassword[k]);
        case BatchField::Ssid5g:
            return pick(record.ssid5g);
        case BatchField::WlanPsk5g:
            return pick(record.wlanPsk5g);
        case BatchField::Ssid24g:
            return pick(record.ssid24g);
        case BatchField::WlanPsk24g:
            return pick(record.wlanPsk24g);
        case BatchField::Loid:
            return pick(record.loid);
        case BatchField::LoidPassword:
            return pick(record.loidPassword);
        case BatchField::PloamPassword:
            return pick(record.ploamPassword);
        case BatchField::LoginPassword:
            return pick(record.loginPassword);
    }
    // This is reached only by a field value outside the enumerators, which falls back to the MAC
    // field.
    return pick(record.mac);
}

const char* FieldOf(const DeviceConfigRecord& record, const BatchColumn& column, size_t& width)
{
    // The const overload reuses the mutable one, which only takes the field's address and width,
    // and hands the address back as const.
    return FieldOf(const_cast<DeviceConfigRecord&>(record), column, width);
}

}  // namespace kestrune
