// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

#include <map>
#include <string>
#include <vector>

// The anti-theft template file: sections of keys and values in UTF-8, read
// with strict rules (a repeated section makes the file unreadable) and
// written whole, sorted by bytes, with CR LF line ends.
namespace kestrune {

class IniDocument {
public:
    // Replaces the content by the file's. On failure the content is empty and
    // ErrorText() says why: "Cannot open file: <path>" or
    // "Duplicate section \"NAME\" found at line N".
    bool Read(const QString& path);
    // Writes the whole content, replacing the file through a temporary file
    // renamed over it, so a failed write leaves the old file as it was.
    bool Write(const QString& path) const;

    // The value, empty when the section or the key is missing.
    std::string GetValue(const std::string& section, const std::string& key) const;
    // Section names in ascending byte order.
    std::vector<std::string> SectionNames() const;
    // Sets a value, creating the section when needed.
    void SetValue(const std::string& section, const std::string& key, const std::string& value);
    void RemoveSection(const std::string& section);
    bool HasSection(const std::string& section) const;
    void Clear();

    // The error text of the last failed Read (English, with the path or name).
    const QString& ErrorText() const { return m_error; }

    // The file's bytes as Write lays them out.
    std::string Serialize() const;

private:
    using Section = std::map<std::string, std::string>;
    std::map<std::string, Section> m_sections;
    QString m_error;
};

}  // namespace kestrune
