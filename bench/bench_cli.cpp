// SPDX-License-Identifier: Apache-2.0
// The command line end to end: process start to exit of kestrune-cli
// delivering a 64 KiB configuration to 200 simulated devices, with the scan
// cut to one second (--wait 1) so the figure is the delivery's; and before it
// the time --version and --help take, process start to exit.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchReport.h"
#include "BenchSegment.h"

using namespace kestrune;

namespace {

// Milliseconds from start to exit of the program with one argument, its
// output thrown away; a negative value when it did not end with 0.
double RunMilliseconds(const std::string& program, const char* argument)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string name = program, arg = argument;
    char* argv[] = {name.data(), arg.data(), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int status = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) == 0)
        waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

// The slower of the medians of --version and --help over 21 runs each.
void BenchHelp(const std::string& program)
{
    double slowest = 0;
    for (const char* argument : {"--version", "--help"}) {
        std::vector<double> runs;
        for (int i = 0; i < 21; ++i) {
            const double ms = RunMilliseconds(program, argument);
            if (ms < 0) {
                std::fprintf(stderr, "bench_cli: %s %s failed\n", program.c_str(), argument);
                return;
            }
            runs.push_back(ms);
        }
        slowest = std::max(slowest, MedianOf(runs));
    }
    ReportBench("cli_help_ms", slowest, "ms", "<", 50);
}

}  // namespace

int main()
{
    BenchHelp(std::string(std::getenv("KESTRUNE_BUILD_DIR")) + "/bin/kestrune-cli");
    return RunOnBenchSegment(
        "cli_deliver_200_devices_s", [](netns::VirtualSegment& segment, const std::string& folder) {
            const std::string build = std::getenv("KESTRUNE_BUILD_DIR");
            // The program runs from a folder of its own: per-device files and logs land there.
            for (const char* name : {"ModifyXml", "Log", "runtime"})
                std::filesystem::create_directories(folder + name);
            std::filesystem::copy_file(build + "/bin/kestrune-cli", folder + "kestrune-cli");
            std::string config(64 * 1024, 'x');
            std::ofstream(folder + "config.xml", std::ios::binary) << config;

            auto sim = segment.StartDevsimReady({"--devices", "200", "--out", folder + "received"});
            const std::string command = "XDG_RUNTIME_DIR='" + folder + "runtime' '" + folder +
                                        "kestrune-cli' deliver --interface " +
                                        segment.ToolInterface() + " --config '" + folder +
                                        "config.xml' --all --wait 1 --results '" + folder +
                                        "results.csv' > '" + folder + "cli.log' 2>&1";
            const auto start = std::chrono::steady_clock::now();
            const int status = std::system(command.c_str());
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                std::fprintf(stderr, "bench_cli: kestrune-cli ended with %d (see %scli.log)\n",
                             status, folder.c_str());
                std::ifstream log(folder + "cli.log");
                std::fprintf(stderr, "%s\n",
                             std::string(std::istreambuf_iterator<char>(log), {}).c_str());
            }
            ReportBench("cli_deliver_200_devices_s", seconds, "s", "<", 3);
        });
}
