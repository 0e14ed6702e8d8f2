// SPDX-License-Identifier: Apache-2.0
// Lines as the configuration and template readers see them.
#include <gtest/gtest.h>

#include <QBuffer>

#include <string>
#include <vector>

#include "LineReader.h"

using namespace kestrune;

namespace {

// Feeds the text through a QBuffer to a LineReader and keeps each line as raw bytes, so embedded
// NUL bytes survive; it also expects the reader to report no failure once the lines run out.
std::vector<std::string> LinesOf(const std::string& text)
{
    QByteArray bytes = QByteArray::fromStdString(text);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    LineReader reader(buffer);
    std::vector<std::string> lines;
    QByteArrayView line;
    while (reader.Next(line))
        lines.emplace_back(line.data(), static_cast<size_t>(line.size()));
    EXPECT_FALSE(reader.Failed());
    return lines;
}

}  // namespace

TEST(LineReader, SplitsAtEveryKindOfLineEnd)
{
    using Lines = std::vector<std::string>;
    // The long cases are built from the reader's chunk size so that a CR falls on the last byte of
    // one read and its LF on the next; for example almost + "\r" must give one line with no empty
    // line after it.
    const auto chunkSize = static_cast<size_t>(LineReader::kChunk);
    const std::string chunk(chunkSize, 'x');
    const std::string almost(chunkSize - 1, 'x');
    const struct {
        std::string text;
        Lines lines;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\r\n", {"a"}},
        {"a\r", {"a"}},
        {"\n", {""}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\r\rb\r", {"a", "", "b"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a\n\rb", {"a", "", "b"}},
        {std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
        // A CR LF split across two chunks is one line end.
        {almost + "\r\ny", {almost, "y"}},
        {chunk + "\r\ny", {chunk, "y"}},
        {almost + "\r", {almost}},
        {almost + "\ry", {almost, "y"}},
        {chunk + chunk + chunk + "z", {chunk + chunk + chunk + "z"}},
    };
    // Only the size is streamed on failure because the chunk-sized texts run to thousands of x's.
    for (const auto& c : cases)
        EXPECT_EQ(c.lines, LinesOf(c.text)) << c.text.size() << " bytes";
}
