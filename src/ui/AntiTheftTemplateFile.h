// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "AntiTheft.h"

#include <QString>

namespace kestrune {

class IniDocument;

// What Load hands back to the anti-theft page.
struct AntiTheftTemplate {
    // Whether an entry was selected (Load on an empty list applies empty values).
    bool selected = false;
    QString name;
    bool switchOn = false;
    QString acName;
    QString primaryDns;
    QString secondaryDns;
};

// The template file beside the program: IniTemplate/Config.ini.
QString AntiTheftTemplatePath();

// Adds a template section: "SwitchOn" 1 or 0, and with the switch on the AC
// name and DNS fields as they read (a DNS field showing its hint stores the
// hint); with it off those three keys stay empty. The lock code is never stored.
void StoreAntiTheftTemplate(IniDocument& document, const QString& name,
                            const AntiTheftSettings& settings);

// The template of that name; a missing section or key reads as empty text,
// and the switch is on exactly when "SwitchOn" is "1".
AntiTheftTemplate LoadAntiTheftTemplate(const IniDocument& document, const QString& name);

// A read error of the template file with its fixed English parts translated
// ("Cannot open file: ", "Duplicate section ", " found at line ").
QString TranslateTemplateError(const QString& error);

}  // namespace kestrune
