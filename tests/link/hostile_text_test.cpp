// SPDX-License-Identifier: Apache-2.0
// Wireless names and keys in discovery answers are whatever a device sends:
// quotes, tabs, line breaks, printf directives, invalid UTF-8, fields filled
// to the last byte. They are stored as sent (cut only to the database's field
// widths, never inside a character), queries stay exact whatever text they
// meet, and the result logs keep one whole line per outcome.
#include <gtest/gtest.h>

#include <ctime>

#include "LinkTestSupport.h"

using namespace kestrune;
using namespace kestrune::linktest;
using namespace std::chrono_literals;

namespace {

const auto* const environment = ::testing::AddGlobalTestEnvironment(new ProgramFolderEnvironment);

struct HostileDevice {
    std::string label, ssid2, ssid5, key2, key5;
};

// The texts as the simulator puts them in its answers: at most the field's
// width (a text as long as the field or longer fills it with no NUL).
std::string OnTheWire(const std::string& text, size_t width)
{
    return text.substr(0, std::min(text.size(), width));
}

// A stored text is the sent one, or a prefix of it that stops before a cut
// character; nothing else.
void ExpectStoredPrefix(const std::string& sent, const std::string& stored, size_t storedWidth,
                        const std::string& what)
{
    if (sent.size() < storedWidth) {
        EXPECT_EQ(sent, stored) << what;
        return;
    }
    ASSERT_LE(stored.size(), storedWidth - 1) << what;
    EXPECT_EQ(sent.substr(0, stored.size()), stored) << what;
    // Cut at most the bytes of one character back from the field's end.
    EXPECT_GE(stored.size() + 3, storedWidth - 1) << what;
    if (stored.size() < sent.size()) {
        EXPECT_NE(0x80, static_cast<unsigned char>(sent[stored.size()]) & 0xC0) << what;
    }
}

class HostileTextTest : public LinkSegmentTest {};

}  // namespace

TEST_F(HostileTextTest, DiscoveryTextsAreStoredQueriedAndLoggedSafely)
{
    const MacAddress base = Mac(0x02, 0x6B, 0x73, 0x70, 0x00, 0x01);
    const std::string chinese = "\xE4\xB8\xAD\xE6\x96\x87\xE7\xBD\x91\xE7\xBB\x9C";  // 4 chars
    const std::vector<HostileDevice> devices = {
        {"quotes and tabs", "\"net\" 'one'\tx", "a\"b'c`d", "key\twith\ttabs", "k';--"},
        {"line breaks", "line\nbreak", "cr\rlf\r\n", "\n", "end\n"},
        {"printf directives", "%s%s%s%n", "%d %x %p", "100%", "%1$s"},
        {"invalid UTF-8", "\xFF\xFE bad", "\xC3\x28 half", "\xE4\xB8 cut", "\xF0\x9F\x98"},
        // Filled to the last byte, a character straddling the database's cut.
        {"full width", std::string(32, 'w') + chinese, std::string(34, 'x'),
         std::string(64, 'k') + chinese, std::string(66, 'z')},
    };
    std::vector<std::unique_ptr<netns::ChildProcess>> sims;
    for (size_t i = 0; i < devices.size(); ++i) {
        const HostileDevice& d = devices[i];
        sims.push_back(segment->StartDevsim({"--devices", "1", "--base-mac",
                                             NthMac(base, static_cast<unsigned>(i)), "--ssid2",
                                             d.ssid2, "--ssid5", d.ssid5, "--key2", d.key2,
                                             "--key5", d.key5, "--result-delay", "300"}));
        ASSERT_NE("", sims.back()->WaitForLine("READY", 10s)) << d.label;
    }
    ASSERT_TRUE(manage->Init());
    ASSERT_TRUE(manage->BroadcastDiscover());
    ASSERT_TRUE(WaitUntil([&] { return RowCount() == static_cast<int>(devices.size()); }, 5s))
        << RowCount() << " rows";

    const auto table = manage->DeviceTable();
    for (size_t i = 0; i < devices.size(); ++i) {
        const HostileDevice& d = devices[i];
        const std::string mac = NthMac(base, static_cast<unsigned>(i));
        SCOPED_TRACE(d.label);
        // The device record holds the bytes as they came.
        const auto record =
            std::find_if(table.begin(), table.end(), [&](const auto& r) { return mac == r.mac; });
        ASSERT_NE(table.end(), record);
        EXPECT_EQ(OnTheWire(d.ssid2, 34), FieldText(record->ssid2));
        EXPECT_EQ(OnTheWire(d.ssid5, 34), FieldText(record->ssid5));
        EXPECT_EQ(OnTheWire(d.key2, 66), FieldText(record->wpakey2));
        EXPECT_EQ(OnTheWire(d.key5, 66), FieldText(record->wpakey5));
        // The row holds them too, cut only to its field widths.
        const ap_info_stu row = Row(mac);
        ExpectStoredPrefix(OnTheWire(d.ssid2, 34), row.ssid2, sizeof row.ssid2, "ssid2");
        ExpectStoredPrefix(OnTheWire(d.ssid5, 34), row.ssid5, sizeof row.ssid5, "ssid5");
        ExpectStoredPrefix(OnTheWire(d.key2, 66), row.wpakey2, sizeof row.wpakey2, "key2");
        ExpectStoredPrefix(OnTheWire(d.key5, 66), row.wpakey5, sizeof row.wpakey5, "key5");
    }

    // Queries: a filter is a piece of a MAC text, never a pattern or SQL.
    auto matches = [&](const std::string& filter) {
        DeviceList rows;
        int count = 0, success = 0, fail = 0;
        EXPECT_TRUE(sql->QueryDevices(rows, count, success, fail, true, SortByMac, filter));
        return count;
    };
    EXPECT_EQ(1, matches(NthMac(base, 3).substr(9)));
    for (const std::string filter : {"%", "_", "'", "' OR '1'='1", "\"", "%s", "\t", "\n"})
        EXPECT_EQ(0, matches(filter)) << filter;
    EXPECT_EQ(static_cast<int>(devices.size()), RowCount());

    // A result from each: one whole log line apiece in the success log.
    const std::string empty = ProgramFolder() + "hostile-empty.xml";
    WriteWholeFile(empty, "");
    for (size_t i = 0; i < devices.size(); ++i) {
        const std::string mac = NthMac(base, static_cast<unsigned>(i));
        ASSERT_TRUE(sql->UpdateParaStatus(mac, Operating));
        ASSERT_TRUE(StartJob(mac, TransmitConfig, empty));
    }
    ASSERT_TRUE(WaitTransmitJobsIdle(30s));
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (size_t i = 0; i < devices.size(); ++i)
                if (Row(NthMac(base, static_cast<unsigned>(i))).para_status != OperateSuccess)
                    return false;
            return true;
        },
        5s));
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char day[16];
    std::strftime(day, sizeof day, "%Y-%m-%d", &local);
    const std::string log = ReadWholeFile(ProgramFolder() + "Log/" + day + "/Success.txt");
    size_t records = 0;
    for (size_t start = 0, end; (end = log.find("\n\r\n", start)) != std::string::npos;
         start = end + 3) {
        const std::string line = log.substr(start, end - start);
        if (start == 0) {
            EXPECT_EQ("MAC\t\t\tType\t\tDate", line);
            continue;
        }
        EXPECT_EQ(2, std::count(line.begin(), line.end(), '\t')) << line;
        EXPECT_EQ(std::string::npos, line.find_first_of("\r\n")) << line;
        if (line.rfind("02:6B:73:70:", 0) == 0)
            ++records;
    }
    EXPECT_EQ(devices.size(), records);
}
