// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Reading the outcome journal for the ledger: which day folders hold lines,
// how far each was shipped (a small position file per day, replaced
// atomically), and the lines past that point as table rows. The journal stays
// the source of truth; nothing here writes to it.
namespace kestrune::ledger {

// The journal's keys, in the table's column order after bench, journal_day
// and journal_offset.
constexpr std::array<const char*, 17> kJournalKeys = {
    "time", "host",  "program", "version",     "adapter", "adapter_mac",
    "mac",  "kind",  "status",  "status_text", "outcome", "reason",
    "file", "bytes", "sha256",  "batch_row",   "loid"};

// One journal line as column texts (empty optional: SQL NULL).
struct JournalRow {
    uint64_t offset = 0;  // the line's first byte in the file
    uint64_t line = 0;    // its line number, from 1
    std::array<std::optional<std::string>, kJournalKeys.size()> values;
};

// Parses one line (without its LF). False, with the reason, for a line that
// is not a JSON object, has a key the journal does not write, or a value of
// the wrong type (a time that is not ISO 8601 with offset, a non-integer
// status, bytes or batch_row).
bool ParseJournalLine(const std::string& text, JournalRow& row, std::string& reason);

// How far a day was shipped: the byte after the last shipped (or skipped)
// line, and the number of lines before it.
struct Position {
    uint64_t offset = 0;
    uint64_t lines = 0;
};

// The journal's day folders under logFolder ("<...>/Log/"), oldest first:
// only names YYYY-MM-DD holding an Outcomes.jsonl.
std::vector<std::string> JournalDays(const std::string& logFolder);
std::string JournalPath(const std::string& logFolder, const std::string& day);
// The position file sits in the day folder beside the journal.
std::string PositionPath(const std::string& logFolder, const std::string& day);
// A missing or unreadable position file is the journal's start.
Position ReadPosition(const std::string& logFolder, const std::string& day);
// Writes a temporary file, flushes it to disk and renames it over the old one,
// so a crash leaves either the old position or the new one. False when the
// day folder is gone or the disk refuses.
bool WritePosition(const std::string& logFolder, const std::string& day, const Position& position);

// What lies past a day's position: whole lines (a last line still without its
// LF is left for later), parsed or refused.
struct Chunk {
    std::vector<JournalRow> rows;
    std::vector<std::string> refused;  // "<path>:<line>: <reason>"
    Position end;                      // the position after the lines read
    bool missing = false;              // the journal could not be opened
};
// Reads up to maxRows valid lines from the position on.
Chunk ReadChunk(const std::string& logFolder, const std::string& day, const Position& from,
                size_t maxRows);

// Whole lines past the position (valid or not).
uint64_t PendingLines(const std::string& logFolder, const std::string& day);

}  // namespace kestrune::ledger
