// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QFile>
#include <QString>

// A file written through a temporary file beside it that is renamed over the
// target only once complete, so a failure never leaves a part of it. Unlike
// QSaveFile it does not wait for the disk: per-device files are delivered at
// once and made again for every delivery.
namespace kestrune {

class ReplacingFile {
public:
    explicit ReplacingFile(const QString& targetPath) : m_target(targetPath) {}
    ~ReplacingFile() { Cancel(); }
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    bool Open();
    bool Write(const char* data, qint64 size);
    // Closes the temporary file and renames it over the target.
    bool Commit();
    // Drops the temporary file (also done when not committed).
    void Cancel();

private:
    QString m_target;
    QFile m_file;
    bool m_ok = false;
};

}  // namespace kestrune
