// SPDX-License-Identifier: Apache-2.0
// Line mode: kestrune-cli provision while three waves of ten simulated devices
// come up ten seconds apart. provision_answer_to_first_block_ms is, per
// device and on its simulator's clock, the time from its first discovery
// answer to its first block (median of 30); provision_30_devices_s runs from
// the first wave's first answer to the program's end after the thirtieth
// success (the two gaps of ten seconds included).
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "BenchReport.h"
#include "BenchSegment.h"

using namespace kestrune;
using namespace std::chrono_literals;

namespace {

// Finds " key=" and parses the integer after it, or returns -1 if the key is absent. For "BLOCK x
// t=1520" with key "t", the offset key.size()+2 skips " t=" and yields 1520. A key at the very
// start of the line, with no space before it, is not found.
long Field(const std::string& line, const std::string& key)
{
    const size_t at = line.find(" " + key + "=");
    return at == std::string::npos ? -1
                                   : std::strtol(line.c_str() + at + key.size() + 2, nullptr, 10);
}

// Forks and execs args, with both stdout and stderr going into one pipe whose read end the
// returned ChildProcess holds. XDG_RUNTIME_DIR is set to the runtime folder.
std::unique_ptr<netns::ChildProcess> Start(const std::vector<std::string>& args,
                                           const std::string& runtime)
{
    int fds[2];
    // O_CLOEXEC keeps both pipe ends out of the executed program. dup2 clears that flag on
    // descriptors 1 and 2, so only those survive execv.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return nullptr;
    // The arguments are copied because execv needs non-const char pointers, which data() gives on
    // a non-const string.
    std::vector<std::string> argv = args;
    const std::string env = "XDG_RUNTIME_DIR=" + runtime;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        // putenv stores the pointer itself; env lives on in the child until execv replaces the
        // image.
        putenv(const_cast<char*>(env.c_str()));
        std::vector<char*> raw;
        for (std::string& arg : argv)
            raw.push_back(arg.data());
        raw.push_back(nullptr);
        // execv does not search PATH, so raw[0] must be a full path. If exec fails, the child
        // exits with 127.
        execv(raw[0], raw.data());
        _exit(127);
    }
    // The parent closes its write end so that reading the pipe sees end of file once the child
    // exits.
    close(fds[1]);
    return std::make_unique<netns::ChildProcess>(pid, fds[0]);
}

}  // namespace

int main()
{
    return RunOnBenchSegment("provision", [](netns::VirtualSegment& segment,
                                             const std::string& folder) {
        const std::string build = std::getenv("KESTRUNE_BUILD_DIR");
        for (const char* name : {"ModifyXml", "Log", "runtime"})
            std::filesystem::create_directories(folder + name);
        std::filesystem::copy_file(build + "/bin/kestrune-cli", folder + "kestrune-cli");
        // Lines ending in CRLF are added until the text reaches at least 16 KiB.
        std::string config = "<Config>\r\n";
        for (int i = 0; config.size() < 16 * 1024; ++i)
            config += "<Value Name=\"K" + std::to_string(i) + "\" Value=\"value\"/>\r\n";
        config += "</Config>\r\n";
        std::ofstream(folder + "config.xml", std::ios::binary) << config;

        auto cli =
            Start({folder + "kestrune-cli", "provision", "--interface", segment.ToolInterface(),
                   "--config", folder + "config.xml", "--until", "30"},
                  folder + "runtime");
        std::vector<std::unique_ptr<netns::ChildProcess>> waves;
        std::chrono::steady_clock::time_point firstAnswer{};
        const char* bases[] = {"02:6B:73:60:00:01", "02:6B:73:61:00:01", "02:6B:73:62:00:01"};
        for (int w = 0; w < 3; ++w) {
            // The second and third waves each start 10 s after the one before.
            if (w > 0)
                std::this_thread::sleep_for(10s);
            waves.push_back(segment.StartDevsimReady(
                {"--devices", "10", "--base-mac", bases[w], "--log-blocks"}));
            // The total is timed from the first DISCOVER line of the first wave.
            if (w == 0 && !waves[0]->WaitForLine("DISCOVER", 10s).empty())
                firstAnswer = std::chrono::steady_clock::now();
        }
        const int code = cli->Wait(120s);
        const double total =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - firstAnswer).count();
        if (code != 0) {
            std::fprintf(stderr, "bench_provision: kestrune-cli ended with %d\n", code);
            for (const std::string& line : cli->Lines())
                std::fprintf(stderr, "  %s\n", line.c_str());
            return;
        }
        std::vector<double> delays;
        for (const auto& wave : waves) {
            long answered = -1;
            std::map<std::string, long> firstBlock;
            for (const std::string& line : wave->Lines()) {
                // rfind at position 0 is a prefix test. Each wave's first DISCOVER line gives its
                // start time.
                if (line.rfind("DISCOVER", 0) == 0 && answered < 0)
                    answered = Field(line, "t");
                // The 17 characters after "BLOCK " are the device MAC. try_emplace keeps only each
                // device's first block.
                if (line.rfind("BLOCK ", 0) == 0)
                    firstBlock.try_emplace(line.substr(6, 17), Field(line, "t"));
            }
            // Both times come from the same wave's simulator clock. For example, an answer at 1000
            // and a block at 1042 give 42 ms.
            for (const auto& [mac, at] : firstBlock)
                delays.push_back(static_cast<double>(at - answered));
        }
        // Three waves of ten should give 30 delays; a shortfall is only logged, and the median is
        // still reported.
        if (delays.size() != 30)
            std::fprintf(stderr, "bench_provision: %zu devices had a block\n", delays.size());
        ReportBench("provision_answer_to_first_block_ms", MedianOf(delays), "ms", "<", 100);
        ReportBench("provision_30_devices_s", total, "s", "<", 25);
    });
}
