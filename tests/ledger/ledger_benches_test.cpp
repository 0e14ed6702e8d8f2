// SPDX-License-Identifier: Apache-2.0
// Three benches at once, as a factory runs them: three kestrune-cli processes
// with their own bench names, each delivering a configuration and a logo to
// 50 simulated devices on a private segment of its own while it ships its
// journal to one PostgreSQL server. Every journal line arrives once.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <chrono>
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
        // A loaded machine may leave lines for later ("did not answer in
        // time"), never refuse them.
        EXPECT_EQ(out.find("refused"), std::string::npos) << out;
    }
    // Whatever the deliveries left waiting goes with the three benches' sync,
    // again at once.
    std::vector<std::future<std::pair<int, std::string>>> syncs;
    for (int b = 0; b < kBenches; ++b) {
        const std::string folder = folders[size_t(2 * b + 1)]->Path();
        const std::string command = "XDG_RUNTIME_DIR='" + folder +
                                    "runtime' KESTRUNE_LEDGER_URL='" + server.Url() +
                                    "' timeout 120 '" + folder + "kestrune-cli' ledger sync 2>&1";
        syncs.push_back(std::async(std::launch::async, [command] {
            int code = -1;
            std::string out = RunProgram(command, code);
            return std::make_pair(code, out);
        }));
    }
    for (auto& sync : syncs) {
        const auto [code, out] = sync.get();
        EXPECT_EQ(code, 0) << out;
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

// A listening socket on 127.0.0.1 that never answers, and a port checked closed.
struct LoopbackPorts {
    int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    int silentPort = 0;
    int closedPort = 0;
    LoopbackPorts()
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(silent, 16);
        ::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
        silentPort = ntohs(address.sin_port);
        const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        address.sin_port = 0;
        ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
        ::close(probe);
        const int check = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(check, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            closedPort = ntohs(address.sin_port);
        ::close(check);
    }
    ~LoopbackPorts() { ::close(silent); }
};

// A ledger that cannot take the lines: the delivery ends as without one, one
// clear ledger line is printed (no password), and every line waits.
TEST(LedgerBenches, FailingLedgerLeavesTheDeliveryAloneAndTheLinesWaiting)
{
    PgCluster server;
    server.Query("CREATE ROLE bench LOGIN PASSWORD 'right-secret'");
    LoopbackPorts ports;
    ASSERT_GT(ports.closedPort, 0);
    netns::VirtualSegment segment;
    const struct {
        const char* name;
        std::string url;
        const char* says;
    } cases[] = {
        {"no ledger", "", nullptr},
        {"wrong password", server.Url("bench", "wrong-secret"), "refused access"},
        {"closed port",
         "postgresql://bench:wrong-secret@127.0.0.1:" + std::to_string(ports.closedPort) +
             "/postgres",
         "cannot be reached"},
        {"silent server",
         "postgresql://bench:wrong-secret@127.0.0.1:" + std::to_string(ports.silentPort) +
             "/postgres",
         "answer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh devices each time: a device that just took a configuration restarts.
        TempFolder received;
        auto sim = segment.StartDevsimReady({"--devices", std::to_string(kDevices), "--base-mac",
                                             "02:6B:73:58:00:01", "--out", received.Path()});
        TempFolder bench;
        const std::string folder = bench.Path();
        for (const char* name : {"ModifyXml", "Log", "runtime"})
            std::filesystem::create_directories(folder + name);
        std::filesystem::copy_file(
            std::string(std::getenv("KESTRUNE_BUILD_DIR")) + "/bin/kestrune-cli",
            folder + "kestrune-cli");
        std::ofstream(folder + "config.xml", std::ios::binary) << kConfig;
        const auto start = std::chrono::steady_clock::now();
        int code = -1;
        const std::string out = RunProgram(
            "XDG_RUNTIME_DIR='" + folder + "runtime' KESTRUNE_LEDGER_URL='" + c.url +
                "' timeout 200 '" + folder + "kestrune-cli' deliver --interface " +
                segment.ToolInterface() + " --config " + folder + "config.xml --all 2>&1",
            code);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%s: delivery of %d devices took %.2f s\n", c.name, kDevices, seconds);
        EXPECT_EQ(code, 0) << out;
        EXPECT_EQ(out.find("wrong-secret"), std::string::npos) << out;
        size_t told = 0;
        for (size_t at = out.find("ledger:"); at != std::string::npos;
             at = out.find("ledger:", at + 1))
            ++told;
        EXPECT_EQ(told, c.says ? 1u : 0u) << out;
        if (c.says) {
            EXPECT_NE(out.find(c.says), std::string::npos) << out;
        }
        // Every outcome is in the journal, none was shipped.
        size_t lines = 0;
        for (const auto& day : std::filesystem::directory_iterator(folder + "Log")) {
            std::ifstream in(day.path() / "Outcomes.jsonl");
            for (std::string line; std::getline(in, line);)
                ++lines;
            EXPECT_FALSE(std::filesystem::exists(day.path() / "Outcomes.ledger"));
        }
        EXPECT_EQ(lines, size_t(kDevices));
        sim->Stop();
    }
    EXPECT_EQ(server.Scalar("SELECT to_regclass('kestrune_outcomes') IS NULL"), "t");
}

}  // namespace
}  // namespace kestrune
