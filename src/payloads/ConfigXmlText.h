// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArrayView>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

// The pieces of a value element `<Value Name="KEY" Value="VALUE"/>` that the
// reader and the rewriter look for.
namespace kestrune::configxml {

// `<Value Name="KEY" Value` : what the rewriter matches.
inline std::string ElementStart(std::string_view key)
{
    std::string start = "<Value Name=\"";
    start += key;
    start += "\" Value";
    return start;
}

inline bool Contains(QByteArrayView line, std::string_view text)
{
    return std::string_view(line.data(), static_cast<size_t>(line.size())).find(text) !=
           std::string_view::npos;
}

// The value from position from (just past `Value="`) up to the first `"/>`,
// empty when none follows.
inline QByteArrayView ValueFrom(QByteArrayView line, qsizetype from)
{
    const std::string_view rest(line.data() + from, static_cast<size_t>(line.size() - from));
    const size_t end = rest.find("\"/>");
    return end == std::string_view::npos ? QByteArrayView()
                                         : QByteArrayView(rest.data(), static_cast<qsizetype>(end));
}

// A value as it is written between the quotes of `Value="..."`: the five
// characters with a meaning in XML as their entities, and control characters
// as character references, so the value reads back exactly and a line stays
// one line.
inline std::string EscapeValue(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    out += "&#";
                    out += std::to_string(static_cast<unsigned char>(c));
                    out += ';';
                } else {
                    out += c;
                }
        }
    }
    return out;
}

// The text of a written value: the five entities and decimal or hexadecimal
// character references replaced by their characters (UTF-8); anything else,
// a lone '&' included, is kept as it stands.
inline std::string UnescapeValue(std::string_view value)
{
    static constexpr std::pair<std::string_view, char> kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size();) {
        if (value[i] != '&') {
            out += value[i++];
            continue;
        }
        bool replaced = false;
        for (const auto& [entity, c] : kEntities) {
            if (value.compare(i, entity.size(), entity) == 0) {
                out += c;
                i += entity.size();
                replaced = true;
                break;
            }
        }
        if (replaced)
            continue;
        // &#N; or &#xH; up to U+10FFFF.
        const size_t end = value.find(';', i);
        if (value.compare(i, 2, "&#") == 0 && end != std::string_view::npos && end - i <= 10) {
            const bool hex = i + 2 < end && (value[i + 2] == 'x' || value[i + 2] == 'X');
            const std::string_view digits =
                value.substr(i + (hex ? 3 : 2), end - i - (hex ? 3 : 2));
            uint32_t code = 0;
            bool ok = !digits.empty();
            for (const char d : digits) {
                int v = -1;
                if (d >= '0' && d <= '9')
                    v = d - '0';
                else if (hex && d >= 'a' && d <= 'f')
                    v = d - 'a' + 10;
                else if (hex && d >= 'A' && d <= 'F')
                    v = d - 'A' + 10;
                ok = ok && v >= 0;
                code = code * (hex ? 16 : 10) + static_cast<uint32_t>(std::max(v, 0));
                ok = ok && code <= 0x10FFFF;
            }
            if (ok && code != 0 && !(code >= 0xD800 && code <= 0xDFFF)) {
                if (code < 0x80) {
                    out += static_cast<char>(code);
                } else if (code < 0x800) {
                    out += static_cast<char>(0xC0 | (code >> 6));
                    out += static_cast<char>(0x80 | (code & 0x3F));
                } else if (code < 0x10000) {
                    out += static_cast<char>(0xE0 | (code >> 12));
                    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                    out += static_cast<char>(0x80 | (code & 0x3F));
                } else {
                    out += static_cast<char>(0xF0 | (code >> 18));
                    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
                    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                    out += static_cast<char>(0x80 | (code & 0x3F));
                }
                i = end + 1;
                continue;
            }
        }
        out += value[i++];
    }
    return out;
}

// The value elements of one line, found in one pass: "the line contains
// `<Value Name="KEY" Value`" is the same as "KEY is among these keys", since
// no key holds a quotation mark. Most lines hold one element or none.
class LineElements {
public:
    explicit LineElements(QByteArrayView line)
    {
        static constexpr std::string_view kOpen = "<Value Name=\"";
        static constexpr std::string_view kClose = "\" Value";
        const std::string_view text(line.data(), static_cast<size_t>(line.size()));
        size_t at = 0;
        while (m_count < kMax) {
            const size_t found = text.find(kOpen, at);
            if (found == std::string_view::npos)
                break;
            const size_t keyStart = found + kOpen.size();
            const size_t quote = text.find('"', keyStart);
            if (quote == std::string_view::npos)
                break;
            if (text.compare(quote, kClose.size(), kClose) == 0)
                m_elements[m_count++] = {text.substr(keyStart, quote - keyStart),
                                         static_cast<qsizetype>(quote + kClose.size())};
            at = keyStart;
        }
        m_overflow = m_count == kMax;
        m_line = line;
    }

    bool Empty() const { return m_count == 0; }

    // Whether the line contains `<Value Name="KEY" Value`.
    bool Has(std::string_view key) const
    {
        for (int i = 0; i < m_count; ++i)
            if (m_elements[i].key == key)
                return true;
        return m_overflow && Contains(m_line, ElementStart(key));
    }

    // The position just past the first `<Value Name="KEY" Value="` of the
    // line, -1 when there is none.
    qsizetype ValueStart(std::string_view key) const
    {
        for (int i = 0; i < m_count; ++i) {
            const Element& e = m_elements[i];
            if (e.key == key && e.end + 1 < m_line.size() && m_line[e.end] == '=' &&
                m_line[e.end + 1] == '"')
                return e.end + 2;
        }
        if (!m_overflow)
            return -1;
        const std::string prefix = ElementStart(key) + "=\"";
        const qsizetype at = m_line.indexOf(QByteArrayView(prefix));
        return at < 0 ? -1 : at + static_cast<qsizetype>(prefix.size());
    }

private:
    static constexpr int kMax = 8;
    struct Element {
        std::string_view key;
        qsizetype end = 0;  // just past `" Value`
    };
    Element m_elements[kMax];
    int m_count = 0;
    bool m_overflow = false;
    QByteArrayView m_line;
};

}  // namespace kestrune::configxml
