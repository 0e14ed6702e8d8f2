// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "Workbook.h"

#include <QByteArray>
#include <string>
#include <vector>

// Our own writer of Excel 97-2003 workbooks: the BIFF8 "Workbook" stream
// built in memory, then stored in an OLE2 compound file through libgsf.
namespace kestrune {

// Largest number of rows and columns a BIFF8 sheet can hold.
inline constexpr int kBiffMaxRows = 65536;
inline constexpr int kBiffMaxColumns = 256;
// Longest cell text a BIFF8 string can hold (UTF-16 units).
inline constexpr int kBiffMaxTextUnits = 32767;

// The workbook stream of the given sheets; empty when a sheet exceeds the
// limits above or no sheet is given.
QByteArray BuildBiff8Stream(const std::vector<const WorkbookSheet*>& sheets);

// Stores a workbook stream as the only stream of a new compound file,
// replacing the file at path. ("Book" is the stream name of older formats.)
bool WriteOle2Workbook(const std::string& path, const QByteArray& stream,
                       const char* streamName = "Workbook");

}  // namespace kestrune
