// Three benches at once, as a factory runs them: three kestrune-cli processes
// with their own bench names, each delivering a configuration and a logo to
// 50 simulated devices on a private segment of its own while it ships its
// journal to one PostgreSQL server. Every journal line arrives once.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>

#include "PgCluster.h"
#include "TempFolder.h"
#include "VirtualSegment.h"

namespace kestrune {
namespace {

constexpr int kBenches = 3;
constexpr int kDevices = 50;

const char kConfig[] =
    "<Config>\r\n"
    "<Value Name=\"LOID\" Value=\"loid0\"/>\r\n"
    "<Value Name=\"SSID\" Value=\"wifi0\"/>\r\n"
    "</Config>\r\n";

std::string RunProgram(const std::string& command, int& code)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, got);
    const int status = ::pclose(pipe);
    code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

TEST(LedgerBenches, ThreeDeliveringBenchesShipAtOnceEachLineOnce)
{
    PgCluster server;
    std::vector<std::unique_ptr<netns::VirtualSegment>> segments;
    std::vector<std::unique_ptr<netns::ChildProcess>> sims;
    std::vector<std::unique_ptr<TempFolder>> folders;
    const std::string build = std::getenv("KESTRUNE_BUILD_DIR");
    for (int b = 0; b < kBenches; ++b) {
        try {
            segments.push_back(std::make_unique<netns::VirtualSegment>());
        } catch (const std::exception& error) {
            FAIL() << error.what();
        }
        char base[32];
        std::snprintf(base, sizeof base, "02:6B:73:5%d:00:01", b);
        const std::string out =
            (folders.emplace_back(std::make_unique<TempFolder>()), folders.back()->Path());
        sims.push_back(segments[b]->StartDevsimReady(
            {"--devices", std::to_string(kDevices), "--base-mac", base, "--out", out}));
        folders.push_back(std::make_unique<TempFolder>());
        const std::string folder = folders.back()->Path();
        for (const char* name : {"ModifyXml", "ModifyPicture", "Log", "runtime"})
            std::filesystem::create_directories(folder + name);
        std::filesystem::copy_file(build + "/bin/kestrune-cli", folder + "kestrune-cli");
        std::ofstream(folder + "Setting.ini") << "[Ledger]\nBench=bench-" << b << "\n";
        std::ofstream(folder + "config.xml", std::ios::binary) << kConfig;
        QImage logo(100, 40, QImage::Format_RGB32);
        logo.fill(QColor(10, 20, 30 + b));
        ASSERT_TRUE(logo.save(QString::fromStdString(folder + "logo.png")));
    }

    std::vector<std::future<std::pair<int, std::string>>> runs;
    for (int b = 0; b < kBenches; ++b) {
        const std::string folder = folders[size_t(2 * b + 1)]->Path();
        const std::string command =
            "XDG_RUNTIME_DIR='" + folder + "runtime' KESTRUNE_LEDGER_URL='" + server.Url() +
            "' timeout 200 '" + folder + "kestrune-cli' deliver --interface " +
            segments[size_t(b)]->ToolInterface() + " --config " + folder + "config.xml --logo " +
            folder + "logo.png --all 2>&1";
        runs.push_back(std::async(std::launch::async, [command] {
            int code = -1;
            std::string out = RunProgram(command, code);
            return std::make_pair(code, out);
        }));
    }
    for (auto& run : runs) {
        const auto [code, out] = run.get();
        EXPECT_EQ(code, 0) << out;
        EXPECT_EQ(out.find("ledger:"), std::string::npos) << out;
    }

    size_t journalLines = 0;
    for (int b = 0; b < kBenches; ++b) {
        const std::string folder = folders[size_t(2 * b + 1)]->Path();
        for (const auto& day : std::filesystem::directory_iterator(folder + "Log")) {
            std::ifstream in(day.path() / "Outcomes.jsonl");
            uint64_t offset = 0;
            for (std::string line; std::getline(in, line); offset += line.size() + 1) {
                ++journalLines;
                // The row of that line, found by its key, holds its MAC and kind.
                const auto rows = server.Query(
                    "SELECT mac, kind, outcome FROM kestrune_outcomes WHERE bench = 'bench-" +
                    std::to_string(b) + "' AND journal_day = '" + day.path().filename().string() +
                    "' AND journal_offset = " + std::to_string(offset));
                ASSERT_EQ(rows.size(), 1u) << line;
                EXPECT_NE(line.find("\"mac\":\"" + *rows[0][0] + "\""), std::string::npos) << line;
                EXPECT_NE(line.find("\"kind\":\"" + *rows[0][1] + "\""), std::string::npos) << line;
            }
        }
    }
    EXPECT_EQ(journalLines, size_t(kBenches * kDevices * 2));
    EXPECT_EQ(server.Scalar("SELECT count(*) FROM kestrune_outcomes"),
              std::to_string(journalLines));
    for (const char* kind : {"configuration", "logo"})
        EXPECT_EQ(
            server.Scalar(std::string("SELECT count(*) FROM kestrune_outcomes WHERE kind = '") +
                          kind + "' AND outcome = 'success'"),
            std::to_string(kBenches * kDevices))
            << kind;
    EXPECT_EQ(server.Scalar("SELECT count(DISTINCT mac) FROM kestrune_outcomes"),
              std::to_string(kBenches * kDevices));
    for (auto& sim : sims)
        sim->Stop();
}

}  // namespace
}  // namespace kestrune
