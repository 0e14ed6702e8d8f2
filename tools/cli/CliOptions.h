// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <istream>
#include <string>
#include <vector>

// The command line of kestrune-cli, parsed into what the run must do. Parsing
// is pure: it never touches the network or the files it names.
//
// A subcommand is one entry of the table in CliOptions.cpp: its name, its
// synopsis and its options (each with the field of CliOptions it sets), and a
// check of the whole once every option is read. A new subcommand adds a
// Command value, its fields below and its table entry.
namespace kestrune::cli {

enum class Command { Help, Version, Adapters, Scan, Deliver, Ledger, Provision };

struct CliOptions {
    Command command = Command::Help;
    bool help = false;  // -h/--help after a subcommand: its own help
    std::string interface;
    int waitSeconds = -1;  // -1: end the scan by the window's rule
    bool json = false;
    std::string config;
    std::string batch;
    std::string logo;
    std::string antiTheft;
    std::vector<std::string> devices;  // upper-case colon MAC texts
    std::string devicesFrom;           // a list file, "-" for standard input
    bool all = false;
    std::string retryFailed;
    std::string results;
    std::string ledgerAction;  // status, sync or init
    // provision: a discovery request every intervalSeconds; a failed device
    // started again up to retries times; stop after until successes or
    // idleSeconds without a new device (0: never).
    int intervalSeconds = 2;
    int retries = 1;
    int until = 0;
    int idleSeconds = 0;
    std::string error;  // non-empty: bad usage, said this way (exit code 2)
};

// args without the program name.
CliOptions ParseCliArguments(const std::vector<std::string>& args);

// The overview printed for kestrune-cli --help.
std::string UsageText();
// A subcommand's help: its synopsis and every option it takes.
std::string CommandHelpText(Command command);
// The subcommand's name as typed ("scan"); "" for Help and Version.
std::string CommandName(Command command);
// "kestrune-cli 0.1".
std::string VersionText(const std::string& version);

// A MAC address with colons, dashes or none (bare hex), in either case, as the
// upper-case colon text; false when it is none of these.
bool ParseDeviceMac(const std::string& text, std::string& mac);
// MACs separated by commas, blanks or line ends, with "#" starting a comment
// to the end of its line (a list file). Appended to devices; false with error
// naming the first bad entry (and its line when there are several lines).
bool ParseDeviceList(const std::string& text, std::vector<std::string>& devices,
                     std::string& error);

// The option names nearest to a mistyped one ("--interfce" -> "--interface"),
// by edit distance; "" when none is near enough.
std::string NearestName(const std::string& typed, const std::vector<std::string>& names);

}  // namespace kestrune::cli
