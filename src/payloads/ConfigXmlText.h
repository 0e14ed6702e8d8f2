#pragma once

#include <QByteArrayView>

#include <cstring>
#include <string>
#include <string_view>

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
