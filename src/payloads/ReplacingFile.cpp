// SPDX-License-Identifier: Apache-2.0
#include "ReplacingFile.h"

#include <QRandomGenerator>

#include <cstdio>

namespace kestrune {

// Writes a target file through a uniquely named owner-only temporary file beside it. Open must
// succeed before Write, which appends while every earlier write succeeded; m_ok stays false after
// any failure, so Commit then refuses. Commit flushes, closes and renames over the target. Cancel,
// which the destructor also runs, deletes an uncommitted temporary file.
bool ReplacingFile::Open()
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        m_file.setFileName(m_target + QStringLiteral(".tmp-") +
                           QString::number(QRandomGenerator::global()->generate(), 36));
        // Per-device files hold passwords: the owner's alone, whatever the umask.
        if (m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            m_ok = true;
            return true;
        }
        // Only a name collision leads to another random name, up to 16 tries; any other open
        // failure ends at once.
        if (m_file.error() != QFileDevice::OpenError || !m_file.exists())
            break;
    }
    return false;
}

bool ReplacingFile::Write(const char* data, qint64 size)
{
    m_ok = m_ok && m_file.write(data, size) == size;
    return m_ok;
}

bool ReplacingFile::Commit()
{
    if (!m_file.isOpen())
        return false;
    m_ok = m_ok && m_file.flush();
    m_file.close();
    m_ok = m_ok && m_file.error() == QFileDevice::NoError;
    // rename(2) replaces an existing target in one step.
    if (m_ok && std::rename(QFile::encodeName(m_file.fileName()).constData(),
                            QFile::encodeName(m_target).constData()) == 0)
        return true;
    // A failed rename deletes the temporary file and leaves the target as it was.
    Cancel();
    return false;
}

void ReplacingFile::Cancel()
{
    // After a successful Commit the name is still set, but the renamed file no longer exists under
    // it, so nothing is removed.
    if (m_file.fileName().isEmpty())
        return;
    m_file.close();
    if (m_file.exists())
        m_file.remove();
    m_file.setFileName(QString());
    m_ok = false;
}

}  // namespace kestrune
