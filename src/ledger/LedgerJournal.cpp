// SPDX-License-Identifier: Apache-2.0
#include "LedgerJournal.h"

#include <fcntl.h>
#include <unistd.h>

#include <QByteArray>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <regex>

namespace kestrune::ledger {

namespace {

// The journal's file name inside each day folder; JournalDays lists a day only when this file is
// there.
constexpr const char* kJournalName = "Outcomes.jsonl";
// The position file beside the journal holds two decimal numbers, the byte offset and the line
// count, separated by a space and ended by a newline.
constexpr const char* kPositionName = "Outcomes.ledger";

// How a key's value is checked and turned into column text; any key not named in TypeOf is Text.
enum class Type { Text, Time, Int32, Int64 };

// Maps an index into kJournalKeys to its type by the key's name, so reordering kJournalKeys keeps
// each key's type; a new integer or time key needs its own case here.
Type TypeOf(size_t key)
{
    const std::string name = kJournalKeys[key];
    if (name == "time")
        return Type::Time;
    if (name == "status" || name == "batch_row")
        return Type::Int32;
    if (name == "bytes")
        return Type::Int64;
    return Type::Text;
}

// Accepts only a JSON number that is whole and within [low, high], and writes it as decimal text:
// 200.0 gives "200", while 200.5, the string "200" or true fail.
bool IntegerText(const QJsonValue& value, double low, double high, std::string& text)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    if (std::floor(number) != number || number < low || number > high)
        return false;
    // The range check keeps the number within long long, so the cast keeps every digit.
    text = std::to_string(static_cast<long long>(number));
    return true;
}

}  // namespace

bool ParseJournalLine(const std::string& text, JournalRow& row, std::string& reason)
{
    QJsonParseError error{};
    // fromRawData wraps text's bytes for the call; text is held by the caller until fromJson
    // returns.
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray::fromRawData(text.data(), qsizetype(text.size())), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        reason = "not a JSON object";
        return false;
    }
    const QJsonObject object = document.object();
    // A first pass refuses the whole line on any key outside kJournalKeys, so a line with an extra
    // key is never stored without it.
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::string key = it.key().toStdString();
        if (std::find_if(kJournalKeys.begin(), kJournalKeys.end(),
                         [&](const char* known) { return key == known; }) == kJournalKeys.end()) {
            reason = "unknown key \"" + key + "\"";
            return false;
        }
    }
    // The second pass goes in kJournalKeys order, so values[k] lines up with the table's columns;
    // each slot is reset first, so a reused row carries nothing over from an earlier line.
    for (size_t k = 0; k < kJournalKeys.size(); ++k) {
        const QJsonValue value = object.value(QString::fromLatin1(kJournalKeys[k]));
        row.values[k].reset();
        // A missing key and an explicit null both become SQL NULL.
        if (value.isUndefined() || value.isNull())
            continue;
        std::string cell;
        bool fits = false;
        switch (TypeOf(k)) {
            case Type::Text:
                fits = value.isString();
                cell = value.toString().toStdString();
                break;
            case Type::Time:
                // The time must be a string Qt's ISODateWithMs parser accepts; the text is stored
                // as written, not as QDateTime would print it.
                fits = value.isString() &&
                       QDateTime::fromString(value.toString(), Qt::ISODateWithMs).isValid();
                cell = value.toString().toStdString();
                break;
            case Type::Int32:
                fits = IntegerText(value, std::numeric_limits<int32_t>::min(),
                                   std::numeric_limits<int32_t>::max(), cell);
                break;
            case Type::Int64:
                // Doubles hold integers exactly up to 2^53.
                fits = IntegerText(value, -9007199254740992.0, 9007199254740992.0, cell);
                break;
        }
        if (!fits) {
            reason = std::string("bad value for \"") + kJournalKeys[k] + "\"";
            return false;
        }
        row.values[k] = std::move(cell);
    }
    // values[0] is "time", the first of kJournalKeys; a line without it, or with a null time, is
    // refused even when every other value fits.
    if (!row.values[0]) {
        reason = "no \"time\"";
        return false;
    }
    return true;
}

std::vector<std::string> JournalDays(const std::string& logFolder)
{
    // regex_match needs the whole name to match, so a folder name with anything before or after
    // the digits is skipped.
    static const std::regex dayName("[0-9]{4}-[0-9]{2}-[0-9]{2}");
    std::vector<std::string> days;
    std::error_code error;
    // With the error_code overloads, a missing or unreadable logFolder gives no days instead of
    // throwing.
    for (const auto& entry : std::filesystem::directory_iterator(logFolder, error)) {
        const std::string name = entry.path().filename().string();
        if (std::regex_match(name, dayName) &&
            std::filesystem::is_regular_file(entry.path() / kJournalName, error))
            days.push_back(name);
    }
    // YYYY-MM-DD names sort as text in time order, which gives oldest first.
    std::sort(days.begin(), days.end());
    return days;
}

std::string JournalPath(const std::string& logFolder, const std::string& day)
{
    // No separator is added, so logFolder must end in '/' as in "<...>/Log/".
    return logFolder + day + "/" + kJournalName;
}

std::string PositionPath(const std::string& logFolder, const std::string& day)
{
    return logFolder + day + "/" + kPositionName;
}

Position ReadPosition(const std::string& logFolder, const std::string& day)
{
    Position position;
    std::ifstream in(PositionPath(logFolder, day));
    unsigned long long offset = 0, lines = 0;
    // Both numbers must read; a file with one number or other text leaves (0, 0), and the day is
    // read again from its first line.
    if (in >> offset >> lines) {
        position.offset = offset;
        position.lines = lines;
    }
    return position;
}

bool WritePosition(const std::string& logFolder, const std::string& day, const Position& position)
{
    const std::string path = PositionPath(logFolder, day);
    const std::string temporary = path + ".tmp";
    // O_TRUNC clears a temporary left behind by an earlier failed write.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    char text[64];
    const int length = std::snprintf(text, sizeof text, "%llu %llu\n",
                                     static_cast<unsigned long long>(position.offset),
                                     static_cast<unsigned long long>(position.lines));
    // A short write or a failed fsync counts as failure; the fsync puts the new content on disk
    // before rename lets it replace the old file.
    const bool written = ::write(fd, text, size_t(length)) == length && ::fsync(fd) == 0;
    ::close(fd);
    // On any failure the temporary is removed and the old position file stays as it was.
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    // The folder is flushed so the rename itself is on disk; a failure here does not change the
    // result, since the new position is already in place.
    const int folder = ::open((logFolder + day).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

Chunk ReadChunk(const std::string& logFolder, const std::string& day, const Position& from,
                size_t maxRows)
{
    Chunk chunk;
    // end starts at from, so a chunk without a whole line keeps end.offset equal to from.offset,
    // which ShipDay reads as nothing to ship.
    chunk.end = from;
    const std::string path = JournalPath(logFolder, day);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        chunk.missing = true;
        return chunk;
    }
    // Offsets count bytes including each LF, so from.offset is the first byte of the first line
    // not yet shipped.
    in.seekg(std::streamoff(from.offset));
    std::string buffer;
    std::vector<char> block(1 << 16);
    size_t used = 0;  // bytes of buffer already taken as whole lines
    // maxRows counts valid rows only; refused lines still advance end, so one chunk can cover more
    // than maxRows lines.
    while (chunk.rows.size() < maxRows) {
        const size_t newline = buffer.find('\n', used);
        // No whole line is left in buffer: drop the bytes already used, then read up to 64 KiB
        // more; a line longer than a block grows buffer over several reads.
        if (newline == std::string::npos) {
            buffer.erase(0, used);
            used = 0;
            in.read(block.data(), std::streamsize(block.size()));
            const auto got = in.gcount();
            if (got <= 0)
                break;  // the rest, if any, is a line still being written
            buffer.append(block.data(), size_t(got));
            continue;
        }
        const std::string text = buffer.substr(used, newline - used);
        JournalRow row;
        // Taken before end moves: the line's first byte and its number counted from 1.
        row.offset = chunk.end.offset;
        row.line = chunk.end.lines + 1;
        std::string reason;
        if (ParseJournalLine(text, row, reason))
            chunk.rows.push_back(std::move(row));
        else
            chunk.refused.push_back(path + ":" + std::to_string(row.line) + ": " + reason);
        // From offset 100, a 40-byte line plus its LF moves end.offset to 141 and adds one to
        // end.lines, while that row keeps offset 100.
        chunk.end.offset += newline - used + 1;
        chunk.end.lines += 1;
        used = newline + 1;
    }
    return chunk;
}

// Counts LF bytes from the stored offset to the end of the file, so a last line without its LF is
// not counted; 0 when the journal cannot be opened.
uint64_t PendingLines(const std::string& logFolder, const std::string& day)
{
    std::ifstream in(JournalPath(logFolder, day), std::ios::binary);
    if (!in)
        return 0;
    in.seekg(std::streamoff(ReadPosition(logFolder, day).offset));
    std::vector<char> block(1 << 16);
    uint64_t lines = 0;
    // The || gcount() test also counts the last, partial block, where read fails but still
    // delivered bytes.
    while (in.read(block.data(), std::streamsize(block.size())) || in.gcount() > 0)
        lines += uint64_t(std::count(block.data(), block.data() + in.gcount(), '\n'));
    return lines;
}

}  // namespace kestrune::ledger
