// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "DeviceConfigRecord.h"
#include "RecordText.h"

namespace kestrune::payloadtest {

// A fixture file of tests/payloads/data.
inline std::string DataPath(const std::string& name)
{
    // When the variable is unset, the path is relative to the current directory.
    const char* source = std::getenv("KESTRUNE_SOURCE_DIR");
    return std::string(source ? source : ".") + "/tests/payloads/data/" + name;
}

inline QString Q(const std::string& path)
{
    // decodeName turns the local 8-bit file name bytes into a QString for Qt's file APIs.
    return QFile::decodeName(QByteArray::fromStdString(path));
}

inline std::string ReadBytes(const std::string& path, bool* exists = nullptr)
{
    // *exists tells whether the file opened. A file that cannot be opened yields an empty string.
    std::ifstream in(path, std::ios::binary);
    if (exists)
        *exists = static_cast<bool>(in);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline void WriteBytes(const std::string& path, const std::string& bytes)
{
    // The stream is a temporary, so the file is flushed and closed by the end of this statement.
    // Failures are not reported.
    std::ofstream(path, std::ios::binary) << bytes;
}

// A record described by "field=value" lines (wanN.vid, wanN.pppUser, ...
// with N from 1); fields not named stay empty.
inline DeviceConfigRecord LoadRecord(const std::string& path)
{
    DeviceConfigRecord record{};
    std::istringstream in(ReadBytes(path));
    std::string line;
    // Each line is split at its first '=', so a value may itself contain '='. Lines without '='
    // are skipped.
    while (std::getline(in, line)) {
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string field = line.substr(0, equals), value = line.substr(equals + 1);
        if (field == "wanCount") {
            record.wanCount = std::stoi(value);
            continue;
        }
        if (field.rfind("wan", 0) == 0 && field.find('.') != std::string::npos) {
            // stoi reads only leading digits. For "wan2.vid", stoi("2.vid") gives 2, so at becomes
            // 1. Any part other than vid, pppUser or pppPassword is written to wanName, always
            // with a size of 64.
            const auto at = static_cast<size_t>(std::stoi(field.substr(3)) - 1);
            const std::string part = field.substr(field.find('.') + 1);
            char* target = part == "vid"           ? record.vid[at]
                           : part == "pppUser"     ? record.pppUser[at]
                           : part == "pppPassword" ? record.pppPassword[at]
                                                   : record.wanName[at];
            SetRecordText(target, 64, value);
            continue;
        }
        // Each entry pairs a field's buffer with its own size, so SetRecordText is bounded per
        // field. An unknown name adds a test failure, and loading goes on with the next line.
        const std::map<std::string, std::pair<char*, size_t>> fields = {
            {"mac", {record.mac, sizeof record.mac}},
            {"ssid5g", {record.ssid5g, sizeof record.ssid5g}},
            {"wlanPsk5g", {record.wlanPsk5g, sizeof record.wlanPsk5g}},
            {"ssid24g", {record.ssid24g, sizeof record.ssid24g}},
            {"wlanPsk24g", {record.wlanPsk24g, sizeof record.wlanPsk24g}},
            {"loid", {record.loid, sizeof record.loid}},
            {"loidPassword", {record.loidPassword, sizeof record.loidPassword}},
            {"loginPassword", {record.loginPassword, sizeof record.loginPassword}},
            {"ploamPassword", {record.ploamPassword, sizeof record.ploamPassword}},
        };
        const auto found = fields.find(field);
        if (found == fields.end())
            ADD_FAILURE() << "unknown record field " << field << " in " << path;
        else
            SetRecordText(found->second.first, found->second.second, value);
    }
    return record;
}

// The value of a record field named as in LoadRecord.
inline std::string FieldOf(const DeviceConfigRecord& record, const std::string& field)
{
    // WAN field names are parsed the same way as in LoadRecord, so "wan1.pppUser" reads
    // pppUser[0].
    if (field.rfind("wan", 0) == 0 && field.find('.') != std::string::npos) {
        const auto at = static_cast<size_t>(std::stoi(field.substr(3)) - 1);
        const std::string part = field.substr(field.find('.') + 1);
        if (part == "vid")
            return std::string(RecordText(record.vid[at]));
        if (part == "pppUser")
            return std::string(RecordText(record.pppUser[at]));
        if (part == "pppPassword")
            return std::string(RecordText(record.pppPassword[at]));
        return std::string(RecordText(record.wanName[at]));
    }
    const std::map<std::string, std::string_view> fields = {
        {"ssid5g", RecordText(record.ssid5g)},
        {"wlanPsk5g", RecordText(record.wlanPsk5g)},
        {"ssid24g", RecordText(record.ssid24g)},
        {"wlanPsk24g", RecordText(record.wlanPsk24g)},
        {"loid", RecordText(record.loid)},
        {"loidPassword", RecordText(record.loidPassword)},
        {"loginPassword", RecordText(record.loginPassword)},
        {"ploamPassword", RecordText(record.ploamPassword)},
    };
    const auto found = fields.find(field);
    // A name missing from the map comes back as "?" plus the name. For example, FieldOf(r, "mac")
    // gives "?mac".
    return found == fields.end() ? std::string("?") + field : std::string(found->second);
}

// Splits text at CR LF; false (with a failure) when some line end is not CR LF
// or the text does not end in one.
inline std::vector<std::string> CrLfLines(const std::string& text)
{
    // For example, "a\r\nb\r\n" gives {"a","b"}, and "a\r\nb" gives the same lines plus a failure.
    // Empty text gives no lines and no failure, and a lone "\n" stays inside its line.
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "text does not end in CR LF";
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

}  // namespace kestrune::payloadtest
