// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <initializer_list>

// The notes of the batch sheet and their printf-style formatting.
namespace kestrune {

// Replaces each %s and %d of a note's format by the next argument, in order,
// and "%%" by one percent sign.
QString FormatNote(const QString& format, std::initializer_list<QString> args);

}  // namespace kestrune
