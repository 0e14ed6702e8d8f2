// SPDX-License-Identifier: Apache-2.0
#include "ResultsCsv.h"

#include "MacText.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace kestrune {

namespace {

// ReadFailedDevices recognises the current layout only when a file's first line, cut at its first
// CR, equals this text exactly, so any change here also changes which files are read as this
// layout.
constexpr const char* kHeader = "time,mac,kind,status,status_text,outcome,reason,file,sha256";

// Quotes a field only when it holds a comma, quote, CR or LF, and doubles each quote inside it;
// for example a"b becomes "a""b", while plain text passes unchanged.
std::string Field(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

// One CSV line of the fields, each quoted where it needs it.
std::string Line(const std::vector<std::string>& fields)
{
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += ',';
        line += Field(fields[i]);
    }
    // Every row ends in CRLF, as the header line does.
    return line + "\r\n";
}

// The fields of one line; quoted fields may hold separators and quotes.
std::vector<std::string> SplitLine(const std::string& line)
{
    // Starts with one empty field, so an empty line yields one empty field and n commas outside
    // quotes yield n+1 fields.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            // Inside quotes, a doubled quote adds one quote and a lone quote closes the quoting;
            // outside quotes, a quote opens quoting wherever it stands in the field.
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"')
                fields.back() += line[++i];
            else if (c == '"')
                quoted = false;
            else
                fields.back() += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else if (c != '\r') {
            fields.back() += c;
        }
    }
    return fields;
}

// The lines of a file; a quoted field may hold a line break.
std::vector<std::string> ReadRecords(std::istream& in)
{
    std::vector<std::string> records;
    std::string record;
    bool quoted = false;
    for (std::string line; std::getline(in, line);) {
        record += line;
        // An odd count of quotes on a physical line flips whether a quoted field is still open,
        // while escaped quotes come in pairs and keep the parity; for example a,"b then c",d join
        // into the one record a,"b\nc",d, with the LF that getline removed put back.
        quoted = (std::count(line.begin(), line.end(), '"') % 2 == 1) != quoted;
        if (quoted) {
            record += '\n';
            continue;
        }
        records.push_back(record);
        record.clear();
    }
    // A file that ends inside an open quote still gives its partial record.
    if (!record.empty())
        records.push_back(record);
    return records;
}

// Stores the address as MacText prints the parsed bytes, so two spellings of one address count
// once, in order of first appearance; text that does not parse is ignored.
void AddFailed(const std::string& macText, std::vector<std::string>& macs)
{
    MacAddress mac{};
    if (!ParseMacText(macText, mac))
        return;
    const std::string text = MacText(mac.data());
    if (std::find(macs.begin(), macs.end(), text) == macs.end())
        macs.push_back(text);
}

// The whole text must be a base-10 number: "" and "3x" fail, while the leading blanks strtol skips
// are accepted.
bool ParseStatus(const std::string& text, long& status)
{
    char* end = nullptr;
    status = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0';
}

}  // namespace

// ResultWaiting and any value outside the enum both end up as "Waiting".
const char* ResultEnglishText(ResultClass result)
{
    switch (result) {
        case ResultSuccess:
            return "Success";
        case ResultFail:
            return "Failure";
        case ResultOperating:
            return "Operating";
        case ResultWaiting:
            break;
    }
    return "Waiting";
}

// Only the file name and digest of the payload are kept; bytes, batch row and LOID have no column
// in the CSV.
ResultRow ResultRowOf(const OutcomeRecord& record)
{
    ResultRow row;
    row.time = record.time;
    row.mac = record.mac;
    row.kind = record.kind;
    row.status = record.status;
    row.statusText = StatusEnglishText(record.status);
    row.outcome = record.Succeeded() ? "success" : "failure";
    row.reason = OutcomeReasonName(record.reason);
    row.file = record.payload.file;
    row.sha256 = record.payload.sha256;
    return row;
}

std::vector<ResultRow> DeviceResultRows(const ap_info_stu& device)
{
    std::vector<ResultRow> rows;
    const std::string mac = FieldText(device.mac);
    // The kinds go in a fixed order (configuration, logo, anti-theft), so a device's rows always
    // come in that order; a kind still at WaitOperate gets no row.
    const std::pair<int32_t, int32_t> kinds[] = {{KindPara, device.para_status},
                                                 {KindLogo, device.logo_status},
                                                 {KindAntiTheft, device.antitheft_status}};
    for (const auto& [kind, status] : kinds) {
        if (status == WaitOperate)
            continue;
        OutcomeRecord record;
        // A final outcome of the current delivery takes precedence; otherwise the row carries the
        // grid's status with empty time, outcome and reason, which marks it as not final.
        if (CurrentOutcome(mac, kind, record)) {
            rows.push_back(ResultRowOf(record));
            continue;
        }
        ResultRow row;
        row.mac = mac;
        row.kind = kind;
        row.status = status;
        row.statusText = StatusEnglishText(status);
        rows.push_back(row);
    }
    return rows;
}

std::string ResultsCsv(const std::vector<ResultRow>& rows)
{
    // With no rows the text is the header line alone.
    std::string text = std::string(kHeader) + "\r\n";
    for (const ResultRow& row : rows)
        text += Line({row.time, row.mac, OutcomeKindName(row.kind), std::to_string(row.status),
                      row.statusText, row.outcome, row.reason, row.file, row.sha256});
    return text;
}

bool ReadFailedDevices(const std::string& path, std::vector<std::string>& macs, std::string& error)
{
    // errno is cleared so the message adds strerror only when opening the file set it.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path + (errno ? std::string(": ") + std::strerror(errno) : "");
        return false;
    }
    // The list is cleared only once the file has opened, so a read that fails at once leaves the
    // caller's list as it was.
    macs.clear();
    const std::vector<std::string> lines = ReadRecords(in);
    const std::string first = lines.empty() ? std::string() : lines[0];
    // Reports the 1-based record number, which counts a quoted field spanning several lines as one
    // record.
    auto refuse = [&](size_t index) {
        error = path + ":" + std::to_string(index + 1) + ": not a results row";
        return false;
    };

    // The journal: one JSON object a line.
    if (!first.empty() && first[0] == '{') {
        // Each non-empty line must be a JSON object with a parsable mac and a non-empty outcome;
        // the first bad line fails the whole read, and macs keeps what was found before it.
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].empty())
                continue;
            const QJsonDocument document =
                QJsonDocument::fromJson(QByteArray::fromStdString(lines[i]));
            if (!document.isObject())
                return refuse(i);
            const QJsonObject object = document.object();
            const QString outcome = object.value(QLatin1String("outcome")).toString();
            const std::string mac = object.value(QLatin1String("mac")).toString().toStdString();
            MacAddress parsed{};
            if (!ParseMacText(mac, parsed) || outcome.isEmpty())
                return refuse(i);
            if (outcome != QLatin1String("success"))
                AddFailed(mac, macs);
        }
        return true;
    }

    // An empty file gives one empty field here, so header.at(0) below is safe and such a file is
    // refused.
    const std::vector<std::string> header = SplitLine(first);
    // Which layout: this one, the command line's earlier one, the window's earlier one.
    enum class Layout { Now, OldCli, OldWindow } layout;
    // The current layout needs the exact header; the old command-line layout needs "MAC" first and
    // at least three fields; the old window layout needs "MAC Address" and exactly five.
    if (first.substr(0, first.find('\r')) == kHeader)
        layout = Layout::Now;
    else if (header.at(0) == "MAC" && header.size() >= 3)
        layout = Layout::OldCli;
    else if (header.at(0) == "MAC Address" && header.size() == 5)
        layout = Layout::OldWindow;
    else {
        error = path + " is not a results file of Kestrune";
        return false;
    }
    // Record 0 is the header; blank records, or ones holding only a CR, are skipped.
    for (size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].empty() || lines[i] == "\r")
            continue;
        const std::vector<std::string> fields = SplitLine(lines[i]);
        MacAddress mac{};
        long status = 0;
        switch (layout) {
            case Layout::Now:
                // The status field must be numeric even though only the outcome in field 5
                // decides.
                if (fields.size() != 9 || !ParseMacText(fields[1], mac) ||
                    !ParseStatus(fields[3], status))
                    return refuse(i);
                // A kind without its outcome yet did not succeed either.
                if (fields[5] != "success")
                    AddFailed(fields[1], macs);
                break;
            case Layout::OldCli:
                if (fields.size() < 3 || !ParseMacText(fields[0], mac) ||
                    !ParseStatus(fields[2], status))
                    return refuse(i);
                // In this layout the number in the third field decides, and any value other than
                // OperateSuccess counts as a failure.
                if (status != OperateSuccess)
                    AddFailed(fields[0], macs);
                break;
            case Layout::OldWindow:
                // Any fifth field other than "Success" or "Waiting", such as "Failure" or
                // "Operating", counts as a failure.
                if (fields.size() != 5 || !ParseMacText(fields[0], mac))
                    return refuse(i);
                // A device the delivery left alone is no failure.
                if (fields[4] != "Success" && fields[4] != "Waiting")
                    AddFailed(fields[0], macs);
                break;
        }
    }
    return true;
}

}  // namespace kestrune
