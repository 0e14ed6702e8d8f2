#pragma once

#include <string>
#include <vector>

// The command line of kestrune-cli, parsed into what the run must do. Parsing
// is pure: it never touches the network or the files it names.
namespace kestrune::cli {

enum class Command { Help, Adapters, Scan, Deliver };

struct CliOptions {
    Command command = Command::Help;
    std::string interface;
    int waitSeconds = -1;  // -1: end the scan by the window's rule
    bool json = false;
    std::string config;
    std::string batch;
    std::string logo;
    std::string antiTheft;
    std::vector<std::string> devices;  // upper-case MAC texts
    bool all = false;
    std::string retryFailed;
    std::string results;
    std::string error;  // non-empty: bad usage, said this way
};

// args without the program name.
CliOptions ParseCliArguments(const std::vector<std::string>& args);

// The usage text printed for --help and after a usage error.
const char* UsageText();

}  // namespace kestrune::cli
