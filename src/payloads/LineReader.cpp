// SPDX-License-Identifier: Apache-2.0
#include "LineReader.h"

#include <cstring>

namespace kestrune {

bool LineReader::Fill()
{
    if (m_atEnd)
        return false;
    if (m_start > 0) {
        m_buffer.remove(0, m_start);
        m_scan -= m_start;
        m_start = 0;
    }
    const qsizetype had = m_buffer.size();
    m_buffer.resize(had + kChunk);
    const qint64 got = m_device.read(m_buffer.data() + had, kChunk);
    if (got < 0) {
        m_failed = true;
        m_atEnd = true;
        m_buffer.resize(had);
        return false;
    }
    m_buffer.resize(had + static_cast<qsizetype>(got));
    if (got == 0)
        m_atEnd = true;
    return got > 0;
}

bool LineReader::Next(QByteArrayView& line)
{
    for (;;) {
        if (m_failed)
            return false;
        const char* begin = m_buffer.constData();
        const char* end = begin + m_buffer.size();
        // The first LF, and the first CR before it: most lines end in one of
        // them, found by memchr rather than byte by byte.
        const char* scan = begin + m_scan;
        const auto* lf = static_cast<const char*>(std::memchr(scan, '\n', end - scan));
        const char* limit = lf ? lf : end;
        const auto* cr = static_cast<const char*>(std::memchr(scan, '\r', limit - scan));
        const char* found = cr ? cr : lf;
        if (found) {
            // A CR at the end of the buffer may be the first half of CR LF.
            if (*found == '\r' && found + 1 == end && !m_atEnd) {
                m_scan = found - begin;
                Fill();
                continue;
            }
            const qsizetype at = found - begin;
            line = QByteArrayView(m_buffer).sliced(m_start, at - m_start);
            const bool crlf = *found == '\r' && found + 1 != end && found[1] == '\n';
            m_start = at + (crlf ? 2 : 1);
            m_scan = m_start;
            return true;
        }
        m_scan = m_buffer.size();
        if (!Fill()) {
            if (m_failed || m_start >= m_buffer.size())
                return false;
            line = QByteArrayView(m_buffer).sliced(m_start);
            m_start = m_scan = m_buffer.size();
            return true;
        }
    }
}

}  // namespace kestrune
