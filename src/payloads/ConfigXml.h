// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

#include <string>

#include "DeviceConfigRecord.h"

// The configuration file the operator delivers: an XML export read and
// rewritten line by line on its bytes (never parsed as XML), so that every
// line the rules below do not name reaches the device as it went in.
namespace kestrune {

// A device's export is a few tens of KiB; anything much larger is not one, and
// would be copied once per device.
inline constexpr qint64 kMaxConfigFileBytes = 4 * 1024 * 1024;

// Whether path (a symbolic link followed) is a regular file of at most
// kMaxConfigFileBytes; otherwise false with a translated note naming the file
// and the limit. Checked before the file is opened, so a FIFO or a device
// never holds the caller.
bool CheckConfigFile(const QString& path, QString& note);

// What ReadConfigXml found besides the values.
struct ConfigXmlReadResult {
    bool opened = false;  // false only when the file could not be opened
    // The first key whose value did not fit its record field (empty when all
    // fit); the stored value is cut at a character boundary, and the caller
    // refuses the file with ConfigValueTooLongNote(overlongKey).
    std::string overlongKey;
};

// Reads the template values of a configuration file into a cleared record:
// PLOAM, LOID, LOID password and login password from their _OLD / plain
// lines, the WAN instances (each closed by its ChannelMode line, ten at most)
// and whether the file describes a dual-band device.
ConfigXmlReadResult ReadConfigXml(const QString& path, DeviceConfigRecord& record);

// The note that refuses a configuration file holding a value too long for its
// field, translated and naming the key.
QString ConfigValueTooLongNote(const std::string& key);

// Rewrites source into target with the record's values: common keys, the
// wireless keys of one or two radios (dualBand from the template record) and
// the vid / pppUser / pppPasswd lines of the first wanCount WAN instances.
// Every output line ends in CR LF. The text goes to a temporary file beside
// target that is renamed over it only when complete. False when the source
// cannot be read or the target cannot be written; a previous target is then
// removed, so no stale or partial file is left to deliver.
bool WriteDeviceConfigXml(const QString& sourcePath, const QString& targetPath,
                          const DeviceConfigRecord& record, bool dualBand);

// The per-device file: program folder + "ModifyXml/" + the MAC text without
// colons + ".xml".
QString DeviceConfigPath(const std::string& macText);

struct PrepareConfigResult {
    bool ok = false;
    QString path;  // the per-device path, also when preparing failed
    // English text of the note to show (the dialog translates it and shows it
    // with the title "Note"); empty when there is nothing to show.
    QString note;
};

// Builds the per-device file for one device: with a batch in use the rewrite
// of the chosen file, else a byte copy of it. A failed rewrite gives the note
// "Modify New Xml file fail!"; a failed copy gives ok false and no note. On
// failure no per-device file remains, so the transfer reports a failure
// instead of delivering an old file.
PrepareConfigResult PrepareDeviceConfigFile(const std::string& macText,
                                            const DeviceConfigRecord& deviceRecord,
                                            bool templateDualBand, const QString& chosenPath,
                                            bool batchInUse);

}  // namespace kestrune
