// SPDX-License-Identifier: Apache-2.0
#include "IniDocument.h"

#include <QFile>
#include <QSaveFile>

#include <string_view>

#include "LineReader.h"

namespace kestrune {

namespace {

// Trims only spaces and tabs, so a CR or other whitespace stays in the text; an all-blank input
// gives an empty view, e.g. "  key \t" gives "key" and " \t " gives "".
std::string_view TrimSpacesAndTabs(std::string_view text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    // The last non-blank byte always exists once the first one does, so the length last - first +
    // 1 never underflows.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

bool IniDocument::Read(const QString& path)
{
    // Clearing first makes every failed Read leave the document empty, and a successful one leaves
    // no old error text behind.
    Clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("Cannot open file: ") + path;
        return false;
    }
    Section* current = nullptr;
    LineReader reader(file);
    QByteArrayView bytes;
    // Every physical line is counted, blank and comment lines included, so a duplicate's reported
    // line number matches the file.
    for (long lineNumber = 1; reader.Next(bytes); ++lineNumber) {
        const std::string_view line = TrimSpacesAndTabs(
            std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
        // A comment is recognised only at the start of the trimmed line; a ';' after a value stays
        // part of the value.
        if (line.empty() || line.front() == ';' || line.front() == '#')
            continue;
        // The name between the brackets is not trimmed, so "[ a ]" names the section " a ", and
        // "[a] ;x" is no header and, having no '=', is dropped.
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            const std::string name(line.substr(1, line.size() - 2));
            // On a duplicate, everything read so far is discarded, not just the repeated section.
            if (m_sections.count(name) != 0) {
                Clear();
                m_error = QStringLiteral("Duplicate section \"") + QString::fromStdString(name) +
                          QStringLiteral("\" found at line ") + QString::number(lineNumber);
                return false;
            }
            // Entries under a header without a name belong nowhere.
            current = name.empty() ? nullptr : &m_sections[name];
            continue;
        }
        const size_t equals = line.find('=');
        // Lines without '=' and entries before the first named section are ignored silently.
        if (equals == std::string_view::npos || current == nullptr)
            continue;
        const std::string_view key = TrimSpacesAndTabs(line.substr(0, equals));
        // The key ends at the first '=', so a value may itself contain '='; a repeated key keeps
        // its last value.
        if (!key.empty())
            (*current)[std::string(key)] = std::string(TrimSpacesAndTabs(line.substr(equals + 1)));
    }
    // The reader's false from Next means either end of file or a failed read; only Failed tells
    // them apart.
    if (reader.Failed()) {
        Clear();
        m_error = QStringLiteral("Cannot read file: ") + path;
        return false;
    }
    return true;
}

std::string IniDocument::Serialize() const
{
    std::string text;
    // The maps keep sections and keys in byte order, and each section, even an empty one, ends
    // with a blank line.
    for (const auto& [name, entries] : m_sections) {
        text += '[';
        text += name;
        text += "]\r\n";
        for (const auto& [key, value] : entries) {
            text += key;
            text += '=';
            text += value;
            text += "\r\n";
        }
        text += "\r\n";
    }
    return text;
}

bool IniDocument::Write(const QString& path) const
{
    const std::string text = Serialize();
    // QSaveFile writes into a temporary file and only commit() replaces the target.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(text.data(), static_cast<qint64>(text.size())) !=
        static_cast<qint64>(text.size())) {
        // Cancelling discards the temporary file, so a short write leaves the target untouched.
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

std::string IniDocument::GetValue(const std::string& section, const std::string& key) const
{
    const auto found = m_sections.find(section);
    if (found == m_sections.end())
        return {};
    const auto entry = found->second.find(key);
    // An empty result does not distinguish a missing key from a key whose value is empty.
    return entry == found->second.end() ? std::string() : entry->second;
}

std::vector<std::string> IniDocument::SectionNames() const
{
    std::vector<std::string> names;
    names.reserve(m_sections.size());
    for (const auto& section : m_sections)
        names.push_back(section.first);
    return names;
}

void IniDocument::SetValue(const std::string& section, const std::string& key,
                           const std::string& value)
{
    // operator[] creates the section and the key as needed, and overwrites an existing value.
    m_sections[section][key] = value;
}

void IniDocument::RemoveSection(const std::string& section)
{
    m_sections.erase(section);
}

bool IniDocument::HasSection(const std::string& section) const
{
    return m_sections.count(section) != 0;
}

void IniDocument::Clear()
{
    m_sections.clear();
    m_error.clear();
}

}  // namespace kestrune
