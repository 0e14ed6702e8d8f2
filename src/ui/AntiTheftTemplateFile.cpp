// SPDX-License-Identifier: Apache-2.0
#include "AntiTheftTemplateFile.h"

#include "IniDocument.h"
#include "Language.h"
#include "ProgramFolder.h"

namespace kestrune {

namespace {

// Key names within one template's section; the section itself is named by the template.
const char kSwitchOn[] = "SwitchOn";
const char kAcName[] = "ACName";
const char kPrimaryDns[] = "PrimaryDns";
const char kSecondaryDns[] = "SecondaryDns";

}  // namespace

// The relative part is appended with no separator added here, so the result is exactly
// DataFolder's text followed by it.
QString AntiTheftTemplatePath()
{
    return QString::fromStdString(DataFolder()) + QStringLiteral("IniTemplate/Config.ini");
}

void StoreAntiTheftTemplate(IniDocument& document, const QString& name,
                            const AntiTheftSettings& settings)
{
    const std::string section = name.toStdString();
    const bool on = settings.switchOn;
    // All four keys are written every time; with the switch off the three values go in empty, so a
    // template saved off reads back with no AC name or DNS.
    document.SetValue(section, kSwitchOn, on ? "1" : "0");
    document.SetValue(section, kAcName, on ? settings.acName.toStdString() : std::string());
    document.SetValue(section, kPrimaryDns, on ? settings.primaryDns.toStdString() : std::string());
    document.SetValue(section, kSecondaryDns,
                      on ? settings.secondaryDns.toStdString() : std::string());
}

AntiTheftTemplate LoadAntiTheftTemplate(const IniDocument& document, const QString& name)
{
    const std::string section = name.toStdString();
    AntiTheftTemplate loaded;
    loaded.name = name;
    // Only the exact text "1" turns the switch on; "0", "true" or a missing key read as off. The
    // selected flag stays false for the caller to set.
    loaded.switchOn = document.GetValue(section, kSwitchOn) == "1";
    loaded.acName = QString::fromStdString(document.GetValue(section, kAcName));
    loaded.primaryDns = QString::fromStdString(document.GetValue(section, kPrimaryDns));
    loaded.secondaryDns = QString::fromStdString(document.GetValue(section, kSecondaryDns));
    return loaded;
}

QString TranslateTemplateError(const QString& error)
{
    QString shown = error;
    // Each fixed fragment is replaced wherever it occurs; the path, section name and line number
    // around it stay as they came.
    for (const QString& part :
         {QStringLiteral("Cannot open file: "), QStringLiteral("Duplicate section "),
          QStringLiteral(" found at line ")})
        shown.replace(part, Translate(part));
    return shown;
}

}  // namespace kestrune
