// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "PgCluster.h"

// The journal's lines and the ledger table's rows in one form, so that a test
// compares them field by field.
namespace kestrune::ledger_test {

// Every journal line of a folder, read on their own, keyed by (day, offset):
// the columns as the table should hold them (time as epoch milliseconds).
using Expected = std::map<std::pair<std::string, std::string>, std::vector<std::string>>;

inline const char* const kTextKeys[] = {
    "host",        "program", "version", "adapter", "adapter_mac", "mac",    "kind",      "status",
    "status_text", "outcome", "reason",  "file",    "bytes",       "sha256", "batch_row", "loid"};

inline std::string Cell(const QJsonValue& value)
{
    if (value.isNull() || value.isUndefined())
        return "<null>";
    if (value.isDouble())
        return std::to_string(static_cast<long long>(value.toDouble()));
    return value.toString().toStdString();
}

inline Expected JournalLines(const std::string& programFolder)
{
    Expected expected;
    for (const auto& entry : std::filesystem::directory_iterator(programFolder + "Log")) {
        std::ifstream in(entry.path() / "Outcomes.jsonl", std::ios::binary);
        uint64_t offset = 0;
        for (std::string line; std::getline(in, line);) {
            const QJsonObject object =
                QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
            std::vector<std::string> row{std::to_string(
                QDateTime::fromString(object.value(QStringLiteral("time")).toString(),
                                      Qt::ISODateWithMs)
                    .toMSecsSinceEpoch())};
            for (const char* key : kTextKeys)
                row.push_back(Cell(object.value(QLatin1String(key))));
            expected[{entry.path().filename().string(), std::to_string(offset)}] = row;
            offset += line.size() + 1;
        }
    }
    return expected;
}

inline Expected TableRows(const PgCluster& server, const std::string& bench)
{
    std::string sql =
        "SELECT journal_day::text, journal_offset::text, "
        "(extract(epoch from time) * 1000)::bigint::text";
    for (const char* key : kTextKeys)
        sql += std::string(", ") + key + "::text";
    sql += " FROM kestrune_outcomes WHERE bench = '" + bench + "'";
    Expected rows;
    for (const auto& row : server.Query(sql)) {
        std::vector<std::string> cells;
        for (size_t c = 2; c < row.size(); ++c)
            cells.push_back(row[c] ? *row[c] : "<null>");
        const auto key = std::make_pair(*row[0], *row[1]);
        EXPECT_EQ(rows.count(key), 0u) << "twice: " << key.first << " " << key.second;
        rows[key] = cells;
    }
    return rows;
}

}  // namespace kestrune::ledger_test
