// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>

// The form in which the workbook reader program hands a workbook to the
// program: "KWB1", then little-endian 32-bit numbers and UTF-8 texts, each
// text preceded by its length in bytes:
//   sheet count, then per sheet: name, cell count, then per cell: row,
//   column, text (non-empty).
// The program trusts nothing in it: every length, count and position is
// checked before it is used.
namespace kestrune {

class Workbook;

// Bounds of what a stream may hold: the positions of an .xls sheet, and a
// size far above any batch sheet that still keeps the program's memory small.
inline constexpr int kWorkbookStreamMaxRows = 65536;
inline constexpr int kWorkbookStreamMaxColumns = 256;
inline constexpr int kWorkbookStreamMaxSheets = 0xFFFF;
inline constexpr qsizetype kWorkbookStreamMaxBytes = 64 * 1024 * 1024;
// A sheet keeps an entry per row up to its last and a slot per column up to
// each row's last cell, so a few cells far out would cost far more memory
// than their bytes: the rows and slots of all sheets together are bounded
// (2M: 65536 rows of 31 columns; a batch sheet of 1,000 devices needs 60,000).
inline constexpr qsizetype kWorkbookStreamMaxSlots = 2 * 1024 * 1024;

QByteArray EncodeWorkbook(const Workbook& book);

// Replaces book's content with the stream's; false (book left empty) when
// the stream is cut short, has bytes left over, exceeds a bound (the slots
// included) or holds a text that is not UTF-8.
bool DecodeWorkbook(const QByteArray& stream, Workbook& book);

}  // namespace kestrune
