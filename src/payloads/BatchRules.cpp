// SPDX-License-Identifier: Apache-2.0
#include "BatchRules.h"

#include "BatchLayout.h"
#include "BatchSheet.h"
#include "DeviceRecords.h"
#include "Language.h"

#include <QList>
#include <QStringList>
#include <algorithm>

// The rules a batch sheet row must meet before any device gets its file. Each
// value is checked as Unicode text; lengths are counted in UTF-8 bytes or in
// UTF-16 units as each rule states.
namespace kestrune {

// For example, "Row %d: %s" with {"3", "AA"} gives "Row 3: AA", and "100%%" gives "100%".
QString FormatNote(const QString& format, std::initializer_list<QString> args)
{
    QString out;
    out.reserve(format.size() + 64);
    auto next = args.begin();
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        // A '%' that ends the format is copied as it is, and so is a '%' followed by any character
        // other than '%', 's' or 'd': "%x" stays "%x".
        if (c == QLatin1Char('%') && i + 1 < format.size()) {
            const QChar kind = format[i + 1];
            if (kind == QLatin1Char('%')) {
                out += QLatin1Char('%');
                ++i;
                continue;
            }
            if (kind == QLatin1Char('s') || kind == QLatin1Char('d')) {
                // When the arguments run out, the placeholder is dropped and nothing takes its
                // place.
                if (next != args.end())
                    out += *next++;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

namespace {

// Code points matched here are refused in Wi-Fi names. The test is one range, a second range and a
// fixed list, each compared as a single code point.
bool IsChinese(char32_t c)
{
    if (c >= 0x4E00 && c <= 0x9FA5)
        return true;
    if (c >= 0x3008 && c <= 0x3011)
        return true;
    static constexpr char32_t kOthers[] = {0x00B7, 0x2014, 0x2018, 0x2019, 0x201C, 0x201D,
                                           0x2026, 0x3001, 0x3002, 0x3014, 0x3015, 0xFE43,
                                           0xFE44, 0xFE4F, 0xFF01, 0xFF08, 0xFF09, 0xFF0C,
                                           0xFF1A, 0xFF1B, 0xFF1F, 0xFF5E, 0xFFE5};
    return std::find(std::begin(kOthers), std::end(kOthers), c) != std::end(kOthers);
}

bool PppCharacter(char32_t c)
{
    // These are the characters that the PPP notes list as not allowed; every other character
    // passes, non-ASCII included.
    static constexpr char32_t kRefused[] = {U'"', U'&', U'\'', U'(', U')', U';',
                                            U'<', U'>', U'\\', U'`', U'|'};
    return std::find(std::begin(kRefused), std::end(kRefused), c) == std::end(kRefused);
}

bool WifiNameCharacter(char32_t c)
{
    // Only space and the code points of IsChinese are refused; other non-ASCII characters pass and
    // are limited only by the byte count.
    return c != U' ' && !IsChinese(c);
}

bool WifiKeyCharacter(char32_t c)
{
    // Only ASCII passes, control characters included, except the double quote, the apostrophe and
    // the backslash.
    return c <= 0x7F && c != U'"' && c != U'\'' && c != U'\\';
}

bool LoidCharacter(char32_t c)
{
    // Printable ASCII without the space, and without the question mark.
    return c >= 0x21 && c <= 0x7E && c != U'?';
}

bool LoidPasswordCharacter(char32_t c)
{
    // Letters, digits and - . / : @ _ pass; the PLOAM rule uses this same set.
    return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') ||
           c == U'-' || c == U'.' || c == U'/' || c == U':' || c == U'@' || c == U'_';
}

bool LoginCharacter(char32_t c)
{
    // Any ASCII character passes except the space; control characters pass too.
    return c <= 0x7F && c != U' ';
}

// A value of a record: its UTF-8 bytes and its Unicode text.
struct Value {
    // bytes holds the field's text as FieldText returns it, and text holds those bytes decoded as
    // UTF-8.
    std::string bytes;
    QString text;

    template <size_t N>
    explicit Value(const char (&field)[N])
        : bytes(FieldText(field)), text(QString::fromStdString(bytes))
    {
    }
    // Bytes counts UTF-8 bytes and Units counts UTF-16 units: a two-character CJK name is 6 bytes
    // but 2 units, and a character outside the BMP is 4 bytes but 2 units.
    qsizetype Bytes() const { return static_cast<qsizetype>(bytes.size()); }
    qsizetype Units() const { return text.size(); }
    template <typename Allowed>
    bool Only(Allowed allowed) const
    {
        // The test runs on code points, so a surrogate pair counts as one character. Empty text
        // passes every character rule, which leaves the empty case to the length bounds.
        const auto points = text.toUcs4();
        return std::all_of(points.begin(), points.end(), allowed);
    }
};

bool PppUserOk(const Value& v)
{
    return v.Bytes() >= 1 && v.Bytes() <= 63 && v.Only(PppCharacter);
}
bool PppPasswordOk(const Value& v)
{
    return v.Bytes() >= 1 && v.Bytes() <= 29 && v.Only(PppCharacter);
}
bool WifiNameOk(const Value& v)
{
    return v.Bytes() >= 1 && v.Bytes() <= 32 && v.Only(WifiNameCharacter);
}
bool WifiKeyOk(const Value& v)
{
    return v.Units() >= 8 && v.Units() <= 63 && v.Only(WifiKeyCharacter);
}
bool LoidOk(const Value& v)
{
    // There is no lower bound, so an empty LOID passes here.
    return v.Bytes() <= 24 && v.Only(LoidCharacter);
}
bool LoidPasswordOk(const Value& v)
{
    return v.Bytes() <= 12 && v.Only(LoidPasswordCharacter);
}
bool PloamOk(const Value& v)
{
    // This is the loidPassword character set with a length of 1 to 10 bytes; CheckRecord does not
    // run it on an empty PLOAM password.
    return v.Bytes() >= 1 && v.Bytes() <= 10 && v.Only(LoidPasswordCharacter);
}
bool LoginOk(const Value& v)
{
    return v.Units() >= 1 && v.Units() <= 30 && v.Only(LoginCharacter);
}

// The first broken rule of one record, or an empty text.
QString CheckRecord(const DeviceConfigRecord& record, const DeviceConfigRecord& templ,
                    bool wirelessColumns)
{
    const QString mac = QString::fromStdString(FieldText(record.mac));
    const QString intro =
        QStringLiteral(" is invalid. Please check that the following rules are met");
    // The MAC is always the first argument, followed by the WAN number and the number read where
    // given; args.value returns an empty text for a missing one. With translated false, as for the
    // vid and pppPassword notes, the format is used as written.
    auto note = [&mac](const QString& format, bool translated,
                       std::initializer_list<QString> more = {}) {
        QStringList args{mac};
        args.append(QStringList(more));
        const QString shown = translated ? Translate(format) : format;
        // Up to three arguments: MAC, WAN number, number read.
        return FormatNote(shown, {args.value(0), args.value(1), args.value(2)});
    };

    // The groups come from the record's own wanCount, clamped to 0 to kMaxWanInstances. Whether a
    // group has vid or PPP values comes from the template, the same way the column layout is
    // built.
    const int groups = std::clamp<int>(record.wanCount, 0, kMaxWanInstances);
    for (int k = 0; k < groups; ++k) {
        const QString number = QString::number(k + 1);
        if (TemplateHasVid(templ, k)) {
            // Only the leading number counts: "12abc" passes as 12, empty text or "abc" reads 0
            // and fails, and "5000" fails with 5000 shown in the note.
            const int vid = ReadNumber(FieldText(record.vid[k]));
            if (vid < 1 || vid > 4094)
                return note(
                    QStringLiteral("The MAC:%s vid%d value:%d") + intro +
                        QStringLiteral(":VLAN ID must be an integer ranging from 1 to 4094!"),
                    false, {number, QString::number(vid)});
        }
        if (TemplateHasPpp(templ, k)) {
            if (!PppUserOk(Value(record.pppUser[k])))
                return note(QStringLiteral("The MAC:%s pppUser%d") + intro +
                                QStringLiteral(":userName must contain 1 to 63 characters, except "
                                               "special characters &`()|\\<>;'\""),
                            true, {number});
            if (!PppPasswordOk(Value(record.pppPassword[k])))
                return note(QStringLiteral("The MAC:%s pppPassword%d") + intro +
                                QStringLiteral(":must contain 1 to 29 characters, except special "
                                               "characters &`()|\\<>;'\""),
                            false, {number});
        }
    }

    // The order is 5 GHz name, 2.4 GHz name, 5 GHz key, 2.4 GHz key, so a name fault is reported
    // before any key fault.
    if (wirelessColumns) {
        if (templ.dualBand && !WifiNameOk(Value(record.ssid5g)))
            return note(QStringLiteral("The MAC:%s ssid_5g") + intro +
                            QStringLiteral(":ssid_5G must contain 1 to 32 UTF-8 bytes.except "
                                           "Chinese or empty!"),
                        true);
        if (!WifiNameOk(Value(record.ssid24g)))
            return note(QStringLiteral("The MAC:%s ssid_2.4g") + intro +
                            QStringLiteral(":ssid_2.4G must contain 1 to 32 UTF-8 bytes.except "
                                           "Chinese or empty!"),
                        true);
        if (templ.dualBand && !WifiKeyOk(Value(record.wlanPsk5g)))
            return note(QStringLiteral("The MAC:%s wlanPsk_5g") + intro +
                            QStringLiteral(":wlanPsk_5G must contain 8 to 63 ASCII characters, "
                                           "except special characters \\ ' \" "),
                        true);
        if (!WifiKeyOk(Value(record.wlanPsk24g)))
            return note(QStringLiteral("The MAC:%s wlanPsk_2.4g") + intro +
                            QStringLiteral("：wlanPsk_2.4G must contain 8 to 63 ASCII characters, "
                                           "except special characters \\ ' \" "),
                        true);
    }

    // Both values are read up front because the pair rule below needs both of them.
    const Value loid(record.loid);
    const Value loidPassword(record.loidPassword);
    if (!LoidOk(loid))
        return note(QStringLiteral("The MAC:%s loidis") + intro +
                        QStringLiteral("：loid contains a maximum of 24 characters, including "
                                       "digits, uppercase and lowercase letters, and special "
                                       "characters  `~!@#$%%^&*()_+-=[]\\{}|;':\"<>,./"),
                    true);
    if (!LoidPasswordOk(loidPassword))
        return note(QStringLiteral("The MAC:%s loidPassword") + intro +
                        QStringLiteral("：to enter the loidPassword, you must first enter "
                                       "loid;The 'loidPassword' support 12 characters, including "
                                       "digits, letters, and special characters.:-_/@;"),
                    true);
    // This runs only after both values pass their own checks; an empty LOID with a non-empty
    // password fails here.
    if (loid.bytes.empty() && !loidPassword.bytes.empty())
        return note(QStringLiteral("The MAC:%s to set loidPassword, you must set loid first."),
                    true);
    const Value ploam(record.ploamPassword);
    // An empty PLOAM password is allowed; any other must meet PloamOk.
    if (!ploam.bytes.empty() && !PloamOk(ploam))
        return note(QStringLiteral("The MAC:%s ploamPassword") + intro +
                        QStringLiteral("：ploamPassword must contain 1 to 10 characters, including "
                                       "digits, letters, and special characters .:-_/@"),
                    true);
    // An empty login password fails, because LoginOk needs at least one unit.
    if (!LoginOk(Value(record.loginPassword)))
        return note(QStringLiteral("The MAC:%s loginPassword") + intro +
                        QStringLiteral("：loginPassword must contain 1 to 30 ASCII characters "
                                       "without spaces,not allowed blank space!"),
                    true);
    // An empty text means the record meets every rule.
    return {};
}

}  // namespace

bool ValidateBatchRows(const std::vector<DeviceConfigRecord>& records,
                       const DeviceConfigRecord& templ, bool wirelessColumns, QString& note)
{
    // Clearing the note first means an empty records list returns true with an empty note.
    note.clear();
    for (const DeviceConfigRecord& record : records) {
        // Records are checked in order and the first one that fails stops the loop, so later
        // records are not checked; on success the note holds the last empty result.
        note = CheckRecord(record, templ, wirelessColumns);
        if (!note.isEmpty())
            return false;
    }
    return true;
}

}  // namespace kestrune
