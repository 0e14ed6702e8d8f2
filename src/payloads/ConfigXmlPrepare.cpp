// SPDX-License-Identifier: Apache-2.0
#include <QFile>

#include "ConfigXml.h"
#include "ProgramFolder.h"
#include "ReplacingFile.h"

namespace kestrune {

namespace {

// A byte copy that replaces target only once it is complete.
bool CopyReplacing(const QString& sourcePath, const QString& targetPath)
{
    QFile source(sourcePath);
    ReplacingFile target(targetPath);
    if (!source.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || !target.Open())
        return false;
    char chunk[32 * 1024];
    for (;;) {
        const qint64 got = source.read(chunk, sizeof chunk);
        if (got < 0)
            return false;
        if (got == 0)
            break;
        if (!target.Write(chunk, got))
            return false;
    }
    return source.error() == QFileDevice::NoError && target.Commit();
}

}  // namespace

QString DeviceConfigPath(const std::string& macText)
{
    std::string plain;
    for (char c : macText)
        if (c != ':')
            plain += c;
    return QFile::decodeName(
        QByteArray::fromStdString(DataFolder() + "ModifyXml/" + plain + ".xml"));
}

PrepareConfigResult PrepareDeviceConfigFile(const std::string& macText,
                                            const DeviceConfigRecord& deviceRecord,
                                            bool templateDualBand, const QString& chosenPath,
                                            bool batchInUse)
{
    PrepareConfigResult result;
    result.path = DeviceConfigPath(macText);
    if (batchInUse) {
        result.ok = WriteDeviceConfigXml(chosenPath, result.path, deviceRecord, templateDualBand);
        if (!result.ok)
            result.note = QStringLiteral("Modify New Xml file fail!");
        return result;
    }
    result.ok = CopyReplacing(chosenPath, result.path);
    // A failed copy shows no note, but an older file of this name must not be
    // delivered in its place.
    if (!result.ok)
        QFile::remove(result.path);
    return result;
}

}  // namespace kestrune
