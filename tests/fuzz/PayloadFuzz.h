// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "DeviceConfigRecord.h"
#include "FuzzCheck.h"

// Pieces the payload fuzz targets share: a scratch folder on a memory file
// system (files are rewritten on every input) and the record's field check.
namespace kestrune::fuzz {

inline const std::string& ScratchFolder()
{
    static const std::string folder = [] {
        std::string path = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
        path += "/kestrune-fuzz-XXXXXX";
        if (!mkdtemp(path.data()))
            std::abort();
        return path + "/";
    }();
    return folder;
}

inline QString WriteScratch(const char* name, const uint8_t* data, size_t size)
{
    const QString path = QString::fromStdString(ScratchFolder()) + QLatin1String(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    return path;
}

// Every text of the record ends inside its field.
inline void CheckRecordFields(const DeviceConfigRecord& r)
{
    const auto ends = [](const char* field, size_t size) {
        FUZZ_CHECK(std::memchr(field, 0, size) != nullptr);
    };
    ends(r.mac, sizeof r.mac);
    for (int i = 0; i < kMaxWanInstances; ++i) {
        ends(r.wanName[i], sizeof r.wanName[i]);
        ends(r.vid[i], sizeof r.vid[i]);
        ends(r.pppUser[i], sizeof r.pppUser[i]);
        ends(r.pppPassword[i], sizeof r.pppPassword[i]);
        ends(r.channelMode[i], sizeof r.channelMode[i]);
    }
    FUZZ_CHECK(r.wanCount >= 0 && r.wanCount <= kMaxWanInstances);
    ends(r.ssid5g, sizeof r.ssid5g);
    ends(r.wlanPsk5g, sizeof r.wlanPsk5g);
    ends(r.ssid24g, sizeof r.ssid24g);
    ends(r.wlanPsk24g, sizeof r.wlanPsk24g);
    ends(r.loid, sizeof r.loid);
    ends(r.loidPassword, sizeof r.loidPassword);
    ends(r.loginPassword, sizeof r.loginPassword);
    ends(r.ploamPassword, sizeof r.ploamPassword);
}

}  // namespace kestrune::fuzz
