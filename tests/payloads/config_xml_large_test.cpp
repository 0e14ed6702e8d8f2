// SPDX-License-Identifier: Apache-2.0
// 50 MB configuration files: read and rewritten a piece at a time, so memory
// stays bounded whatever the size.
#include <QTemporaryDir>

#include <fstream>

#include "ConfigXml.h"
#include "PayloadTestSupport.h"

using namespace kestrune;
using namespace kestrune::payloadtest;

#ifdef __SANITIZE_ADDRESS__
// Freed blocks are reused at once, as without the sanitizer, so the peak
// measures what the code holds rather than the sanitizer's quarantine.
extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=0:thread_local_quarantine_size_kb=0";
}
#endif

namespace {

constexpr size_t kFileBytes = 50u << 20;

// Peak resident memory since the last reset, in bytes.
long PeakResidentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6)) * 1024;
    return -1;
}

long ResidentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6)) * 1024;
    return -1;
}

// Resets the peak to the current resident size.
void ResetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

class LargeConfigTest : public ::testing::Test {
protected:
    std::string Temp(const std::string& name) const
    {
        return dir.path().toStdString() + "/" + name;
    }
    // How far the peak rose above the resident size while fn ran.
    template <typename F>
    long PeakGrowth(F&& fn)
    {
        ResetPeak();
        const long before = ResidentBytes();
        fn();
        return PeakResidentBytes() - before;
    }
    QTemporaryDir dir;
};

}  // namespace

TEST_F(LargeConfigTest, FiftyMegabytesOfLinesInBoundedMemory)
{
    const std::string realistic = ReadBytes(DataPath("realistic.xml"));
    const std::string source = Temp("big.xml");
    {
        std::ofstream out(source, std::ios::binary);
        for (size_t written = 0; written < kFileBytes; written += realistic.size())
            out << realistic;
    }
    DeviceConfigRecord templ{};
    const long readGrowth =
        PeakGrowth([&] { ASSERT_TRUE(ReadConfigXml(Q(source), templ).opened); });
    EXPECT_EQ(10, templ.wanCount);  // hundreds of instances; ten kept
    EXPECT_EQ(1, templ.dualBand);

    DeviceConfigRecord record = LoadRecord(DataPath("xml/common.record"));
    record.wanCount = 3;
    const std::string target = Temp("big.out.xml");
    const long writeGrowth =
        PeakGrowth([&] { ASSERT_TRUE(WriteDeviceConfigXml(Q(source), Q(target), record, true)); });
    EXPECT_LT(readGrowth, 8L << 20);
    EXPECT_LT(writeGrowth, 8L << 20);

    // The first copy of the export comes out as the export alone would.
    const std::string single = Temp("single.xml");
    ASSERT_TRUE(WriteDeviceConfigXml(Q(DataPath("realistic.xml")), Q(single), record, true));
    const std::string expectedStart = ReadBytes(single);
    std::ifstream out(target, std::ios::binary);
    std::string start(expectedStart.size(), '\0');
    out.read(start.data(), static_cast<std::streamsize>(start.size()));
    EXPECT_TRUE(start == expectedStart);
}

TEST_F(LargeConfigTest, FiftyMegabytesWithoutLineEndHeldOnce)
{
    const std::string source = Temp("oneline.xml");
    {
        std::ofstream out(source, std::ios::binary);
        const std::string block(1 << 20, 'q');
        for (size_t written = 0; written < kFileBytes; written += block.size())
            out << block;
    }
    DeviceConfigRecord templ{};
    const long readGrowth =
        PeakGrowth([&] { ASSERT_TRUE(ReadConfigXml(Q(source), templ).opened); });
    const std::string target = Temp("oneline.out.xml");
    const long writeGrowth =
        PeakGrowth([&] { ASSERT_TRUE(WriteDeviceConfigXml(Q(source), Q(target), templ, false)); });
    // One line must be held whole; never two or three copies of it.
    EXPECT_LT(readGrowth, static_cast<long>(kFileBytes * 3 / 2));
    EXPECT_LT(writeGrowth, static_cast<long>(kFileBytes * 3 / 2));
    EXPECT_EQ(QFileInfo(Q(source)).size() + 2, QFileInfo(Q(target)).size());
    std::printf("peak growth: read %ld MB, write %ld MB\n", readGrowth >> 20, writeGrowth >> 20);
}
