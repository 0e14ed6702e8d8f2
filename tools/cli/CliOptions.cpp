#include "CliOptions.h"

#include <cstdlib>
#include <map>

#include "MacText.h"

namespace kestrune::cli {

const char* UsageText()
{
    return "usage: kestrune-cli adapters\n"
           "       kestrune-cli scan --interface IF [--wait S] [--json]\n"
           "       kestrune-cli deliver --interface IF [--config FILE [--batch BOOK.xls]]\n"
           "                    [--logo FILE] [--anti-theft SETTINGS.json]\n"
           "                    (--devices MAC,... | --all | --retry-failed RESULTS.csv)\n"
           "                    [--results FILE.csv] [--wait S]\n"
           "Exit codes: 0 every device succeeded, 1 some failed, 2 bad usage or no run.\n";
}

namespace {

bool ParseDevices(const std::string& list, std::vector<std::string>& devices, std::string& error)
{
    size_t start = 0;
    while (start <= list.size()) {
        const size_t comma = std::min(list.find(',', start), list.size());
        const std::string text = list.substr(start, comma - start);
        MacAddress mac{};
        if (!ParseMacText(text, mac)) {
            error = "not a MAC address: \"" + text + "\"";
            return false;
        }
        devices.push_back(MacText(mac.data()));
        start = comma + 1;
    }
    return true;
}

bool ParseSeconds(const std::string& text, int& seconds)
{
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < 1 || value > 3600)
        return false;
    seconds = static_cast<int>(value);
    return true;
}

}  // namespace

CliOptions ParseCliArguments(const std::vector<std::string>& args)
{
    CliOptions options;
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help")
        return options;
    const std::map<std::string, Command> commands = {
        {"adapters", Command::Adapters}, {"scan", Command::Scan}, {"deliver", Command::Deliver}};
    const auto found = commands.find(args[0]);
    if (found == commands.end()) {
        options.error = "unknown command \"" + args[0] + "\"";
        return options;
    }
    options.command = found->second;

    // Options each command takes, and whether they carry a value.
    const std::map<std::string, bool> scanOptions = {
        {"--interface", true}, {"--wait", true}, {"--json", false}};
    const std::map<std::string, bool> deliverOptions = {
        {"--interface", true},    {"--wait", true},       {"--config", true},  {"--batch", true},
        {"--logo", true},         {"--anti-theft", true}, {"--devices", true}, {"--all", false},
        {"--retry-failed", true}, {"--results", true}};
    const std::map<std::string, bool> none;
    const auto& allowed = options.command == Command::Scan      ? scanOptions
                          : options.command == Command::Deliver ? deliverOptions
                                                                : none;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& name = args[i];
        const auto option = allowed.find(name);
        if (option == allowed.end()) {
            options.error = "unknown option \"" + name + "\" for " + args[0];
            return options;
        }
        std::string value;
        if (option->second) {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                options.error = name + " needs a value";
                return options;
            }
            value = args[++i];
        }
        if (name == "--interface") {
            options.interface = value;
        } else if (name == "--wait") {
            if (!ParseSeconds(value, options.waitSeconds)) {
                options.error = "--wait takes whole seconds from 1 to 3600";
                return options;
            }
        } else if (name == "--json") {
            options.json = true;
        } else if (name == "--config") {
            options.config = value;
        } else if (name == "--batch") {
            options.batch = value;
        } else if (name == "--logo") {
            options.logo = value;
        } else if (name == "--anti-theft") {
            options.antiTheft = value;
        } else if (name == "--devices") {
            if (!ParseDevices(value, options.devices, options.error))
                return options;
        } else if (name == "--all") {
            options.all = true;
        } else if (name == "--retry-failed") {
            options.retryFailed = value;
        } else if (name == "--results") {
            options.results = value;
        }
    }

    if (options.command != Command::Adapters && options.interface.empty()) {
        options.error = args[0] + " needs --interface";
    } else if (options.command == Command::Deliver) {
        const int choices = (options.devices.empty() ? 0 : 1) + (options.all ? 1 : 0) +
                            (options.retryFailed.empty() ? 0 : 1);
        if (options.config.empty() && options.logo.empty() && options.antiTheft.empty())
            options.error = "deliver needs --config, --logo or --anti-theft";
        else if (choices != 1)
            options.error = "deliver needs one of --devices, --all and --retry-failed";
        else if (!options.batch.empty() && options.config.empty())
            options.error = "--batch goes with --config";
    }
    return options;
}

}  // namespace kestrune::cli
