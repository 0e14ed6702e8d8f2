// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>

// Reads a file's lines as bytes, a chunk at a time, so a huge file is never
// held whole. A line ends at LF, CR LF or a lone CR; the end is not part of
// the line, and a last line without an end is still a line.
namespace kestrune {

class LineReader {
public:
    // Bytes read at a time.
    static constexpr qsizetype kChunk = 32 * 1024;

    explicit LineReader(QIODevice& device) : m_device(device) {}

    // The next line, valid until the next call; false at the end of the file
    // or when reading failed.
    bool Next(QByteArrayView& line);
    bool Failed() const { return m_failed; }

private:
    bool Fill();

    QIODevice& m_device;
    QByteArray m_buffer;
    qsizetype m_start = 0;  // first byte of the next line
    qsizetype m_scan = 0;   // bytes before this hold no line end
    bool m_atEnd = false;
    bool m_failed = false;
};

}  // namespace kestrune
