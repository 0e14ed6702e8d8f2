// The command line end to end: process start to exit of kestrune-cli
// delivering a 64 KiB configuration to 200 simulated devices, with the scan
// cut to one second (--wait 1) so the figure is the delivery's.
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "BenchReport.h"
#include "BenchSegment.h"

using namespace kestrune;

int main()
{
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
