// SPDX-License-Identifier: Apache-2.0
#include "CliOptions.h"

#include <QCommandLineParser>
#include <QStringList>

#include <algorithm>
#include <cstdlib>

#include "MacText.h"

namespace kestrune::cli {

namespace {

// One option: its names (a one-letter short name first when it has one), the
// value it takes ("" for a flag), its help line, and what it sets; Apply
// returns the usage error, "" when the value is good.
struct OptionEntry {
    // Each name is registered with QCommandLineParser, and the last one is the key
    // ParseCliArguments reads values by. A one-letter name prints as -x, a longer one as --name.
    std::vector<const char*> names;
    // Empty makes the option a flag: the parser expects no value, the help shows none, and apply
    // is called once with an empty string.
    const char* valueName;
    const char* help;
    // Called once per value given, so a repeated --devices adds to the same list; the first
    // non-empty error it returns ends the parse.
    std::string (*apply)(CliOptions& options, const std::string& value);
};

// One subcommand as the parser, the general usage and the per-command help see it; Commands()
// holds the whole table.
struct CommandEntry {
    const char* name;
    Command command;
    const char* synopsis;  // after "kestrune-cli NAME "
    const char* summary;
    std::vector<OptionEntry> options;
    std::string (*check)(const CliOptions& options);  // the whole once read; "" when good
};

// Declared ahead because CheckLedger, defined before it, builds its error with it.
std::string Hint(const std::string& typed, const std::vector<std::string>& names);

// Accepts only a whole decimal number from 1 to 3600 with nothing after it, and leaves seconds
// unchanged on failure: "30" gives 30, while "30s", "0" and "3601" are refused.
bool ParseSeconds(const std::string& text, int& seconds)
{
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < 1 || value > 3600)
        return false;
    seconds = static_cast<int>(value);
    return true;
}

// The value is stored before it is checked, so --interface= leaves interface empty and returns the
// usage error.
const OptionEntry kInterface = {{"i", "interface"},
                                "IF",
                                "the adapter wired to the devices",
                                [](CliOptions& o, const std::string& v) {
                                    o.interface = v;
                                    return v.empty() ? std::string("--interface needs a value")
                                                     : std::string();
                                }};
// Shared by scan and deliver, so both accept the same range and give the same error.
const OptionEntry kWait = {
    {"w", "wait"},
    "S",
    "end the scan after S seconds (1 to 3600), not when it settles",
    [](CliOptions& o, const std::string& v) {
        return ParseSeconds(v, o.waitSeconds)
                   ? std::string()
                   : std::string("--wait takes whole seconds from 1 to 3600");
    }};
const OptionEntry kJson = {
    {"json"}, "", "print JSON instead of text", [](CliOptions& o, const std::string&) {
        o.json = true;
        return std::string();
    }};

// Shared by the path options: stores the value even when it is empty and names the option in the
// error, e.g. --logo= gives "--logo needs a value".
std::string SetPath(std::string& field, const char* name, const std::string& value)
{
    field = value;
    return value.empty() ? std::string(name) + " needs a value" : std::string();
}

std::string CheckScan(const CliOptions& o)
{
    return o.interface.empty() ? "scan needs --interface" : "";
}

// The checks run in a fixed order, so only the first problem is reported: the interface, then
// something to send, then the device choice, then --batch without --config.
std::string CheckDeliver(const CliOptions& o)
{
    const bool listed = !o.devices.empty() || !o.devicesFrom.empty();
    // Exactly one way of choosing devices must be given, with --devices and --devices-from
    // counting together as one: --devices plus --all gives 2 and is refused, --all alone gives 1.
    const int choices = (listed ? 1 : 0) + (o.all ? 1 : 0) + (o.retryFailed.empty() ? 0 : 1);
    if (o.interface.empty())
        return "deliver needs --interface";
    if (o.config.empty() && o.logo.empty() && o.antiTheft.empty())
        return "deliver needs --config, --logo or --anti-theft";
    if (choices != 1)
        return "deliver needs one of --devices (or --devices-from), --all and --retry-failed";
    if (!o.batch.empty() && o.config.empty())
        return "--batch goes with --config";
    return "";
}

// The actions CheckLedger accepts, and the candidates Hint offers for a misspelt one.
const char* const kLedgerActions[] = {"status", "sync", "init"};

std::string CheckLedger(const CliOptions& o)
{
    if (o.ledgerAction.empty())
        return "ledger needs status, sync or init";
    for (const char* action : kLedgerActions)
        if (o.ledgerAction == action)
            return "";
    // A misspelt action gets a suggestion: "statsu" is one swap from "status", so the error ends
    // with "; did you mean "status"?".
    return "unknown ledger action \"" + o.ledgerAction + "\"" +
           Hint(o.ledgerAction, {std::begin(kLedgerActions), std::end(kLedgerActions)});
}

// What deliver and provision send.
const OptionEntry kConfig = {
    {"c", "config"},
    "FILE",
    "the configuration file, copied per device",
    [](CliOptions& o, const std::string& v) { return SetPath(o.config, "--config", v); }};
const OptionEntry kBatch = {
    {"b", "batch"},
    "BOOK.xls",
    "per-device values from this sheet (rows by MAC)",
    [](CliOptions& o, const std::string& v) { return SetPath(o.batch, "--batch", v); }};
const OptionEntry kLogo = {
    {"l", "logo"},
    "FILE",
    "the logo picture (at most 229 x 51)",
    [](CliOptions& o, const std::string& v) { return SetPath(o.logo, "--logo", v); }};
// Has only a long name, so the help listing indents it under the options that have short ones.
const OptionEntry kAntiTheft = {
    {"anti-theft"},
    "SETTINGS.json",
    "the anti-theft settings, sent after the files",
    [](CliOptions& o, const std::string& v) { return SetPath(o.antiTheft, "--anti-theft", v); }};

// Like ParseSeconds with caller-chosen bounds. With low 0, as for --retries, the empty check
// matters: strtol of "" returns 0 and leaves end on the terminator, which would otherwise pass as
// 0.
bool ParseCount(const std::string& text, int low, int high, int& value)
{
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || parsed < low || parsed > high)
        return false;
    value = static_cast<int>(parsed);
    return true;
}

// The same checks as deliver except the device choice, which provision does not take.
std::string CheckProvision(const CliOptions& o)
{
    if (o.interface.empty())
        return "provision needs --interface";
    if (o.config.empty() && o.logo.empty() && o.antiTheft.empty())
        return "provision needs --config, --logo or --anti-theft";
    if (!o.batch.empty() && o.config.empty())
        return "--batch goes with --config";
    return "";
}

// Built once, on the first call, as a function-local static, so the entries live for the whole
// program and FindCommand can hand out pointers into them. The order here is the order UsageText
// lists.
const std::vector<CommandEntry>& Commands()
{
    static const std::vector<CommandEntry> commands = {
        {"adapters",
         Command::Adapters,
         "[--json]",
         "List the Ethernet adapters: name, MAC and description, one per line.",
         {kJson},
         [](const CliOptions&) { return std::string(); }},
        {"scan",
         Command::Scan,
         "--interface IF [--wait S] [--json]",
         "Broadcast a discovery and print the MACs of the devices that answered.",
         {kInterface, kWait, kJson},
         CheckScan},
        {"deliver",
         Command::Deliver,
         "--interface IF [--config FILE [--batch BOOK.xls]] [--logo FILE]\n"
         "        [--anti-theft SETTINGS.json]\n"
         "        (--devices MAC,... | --devices-from FILE | --all | --retry-failed RESULTS)\n"
         "        [--results FILE.csv] [--wait S] [--json]",
         "Scan, then deliver files and settings to the chosen devices that answered.\n"
         "The anti-theft settings go after the files. The devices that failed are\n"
         "listed at the end, one per line with their reason. With --json, one JSON\n"
         "object per device and kind, with the journal's keys.",
         {kInterface,
          kConfig,
          kBatch,
          kLogo,
          kAntiTheft,
          {{"d", "devices"},
           "MAC,...",
           "these devices (colons, dashes or bare hex, either case)",
           [](CliOptions& o, const std::string& v) {
               // ParseDeviceList appends, so each --devices adds to the list. On a bad entry the
               // MACs read before it remain in options.devices, but the returned error ends the
               // parse.
               std::string error;
               if (v.empty())
                   return std::string("--devices needs a value");
               ParseDeviceList(v, o.devices, error);
               return error;
           }},
          {{"f", "devices-from"},
           "FILE",
           "the devices listed in FILE (\"-\": standard input)",
           [](CliOptions& o, const std::string& v) {
               return SetPath(o.devicesFrom, "--devices-from", v);
           }},
          {{"all"},
           "",
           "every device that answered the scan, in MAC order",
           [](CliOptions& o, const std::string&) {
               o.all = true;
               return std::string();
           }},
          {{"r", "retry-failed"},
           "RESULTS",
           "the devices that did not succeed in a results file or journal",
           [](CliOptions& o, const std::string& v) {
               return SetPath(o.retryFailed, "--retry-failed", v);
           }},
          {{"o", "results"},
           "FILE.csv",
           "write the results file (the window's export layout)",
           [](CliOptions& o, const std::string& v) { return SetPath(o.results, "--results", v); }},
          kWait,
          kJson},
         CheckDeliver},
        {"ledger",
         Command::Ledger,
         "status | sync | init",
         "Ship the outcome journal to the ledger database (KESTRUNE_LEDGER_URL, else\n"
         "[Ledger] Url= in Setting.ini). status: the URL without its password, whether\n"
         "the server answers, the lines waiting per day. sync: ship every waiting line\n"
         "and exit 0 when none is left, 1 otherwise. init: create the table.",
         {},
         CheckLedger},
        {"provision",
         Command::Provision,
         "--interface IF [--config FILE [--batch BOOK.xls]] [--logo FILE]\n"
         "        [--anti-theft SETTINGS.json] [--interval S] [--retries N]\n"
         "        [--until N] [--idle S] [--json]",
         "Line mode: keep discovering and deliver to each device as soon as it first\n"
         "answers. A device is sent a plan once; one that failed is retried when it\n"
         "answers again; one whose same payloads succeeded today is not sent again.\n"
         "With --batch a device without a row is skipped (reason no-batch-row).\n"
         "Outcomes go to the journal and standard output, progress to standard error;\n"
         "it runs until Ctrl+C (exit 130), --until or --idle.",
         {kInterface,
          kConfig,
          kBatch,
          kLogo,
          kAntiTheft,
          {{"interval"},
           "S",
           "a discovery request every S seconds (1 to 3600, default 2)",
           [](CliOptions& o, const std::string& v) {
               return ParseSeconds(v, o.intervalSeconds)
                          ? std::string()
                          : std::string("--interval takes whole seconds from 1 to 3600");
           }},
          {{"retries"},
           "N",
           "start a failed device again up to N times (0 to 100, default 1)",
           [](CliOptions& o, const std::string& v) {
               return ParseCount(v, 0, 100, o.retries)
                          ? std::string()
                          : std::string("--retries takes a whole number from 0 to 100");
           }},
          {{"until"},
           "N",
           "stop once N devices succeeded",
           [](CliOptions& o, const std::string& v) {
               return ParseCount(v, 1, 1000000, o.until)
                          ? std::string()
                          : std::string("--until takes a whole number from 1");
           }},
          {{"idle"},
           "S",
           "stop after S seconds without a new device (1 to 86400)",
           [](CliOptions& o, const std::string& v) {
               return ParseCount(v, 1, 86400, o.idleSeconds)
                          ? std::string()
                          : std::string("--idle takes whole seconds from 1 to 86400");
           }},
          kJson},
         CheckProvision},
    };
    return commands;
}

// nullptr when no entry matches; callers turn that into an error or fall back to the general
// usage.
const CommandEntry* FindCommand(const std::string& name)
{
    for (const CommandEntry& entry : Commands())
        if (name == entry.name)
            return &entry;
    return nullptr;
}

const CommandEntry* FindCommand(Command command)
{
    for (const CommandEntry& entry : Commands())
        if (command == entry.command)
            return &entry;
    return nullptr;
}

// "w" becomes "-w" and "wait" becomes "--wait"; used for the help listing and for the names Hint
// compares against.
std::string Dashed(const std::string& name)
{
    return (name.size() == 1 ? "-" : "--") + name;
}

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// The suffix appended to an error, or empty when no name is close enough.
std::string Hint(const std::string& typed, const std::vector<std::string>& names)
{
    const std::string near = NearestName(typed, names);
    return near.empty() ? "" : "; did you mean " + Quoted(near) + "?";
}

// Qt's own texts for a missing or unexpected value, said as the rest are.
std::string ParserError(const QCommandLineParser& parser)
{
    // Rewrites Qt's missing-value and unexpected-value messages by taking the option text quoted
    // after the known prefix, so a missing value after '--wait' reads "--wait needs a value". Any
    // other message passes through unchanged.
    const std::string text = parser.errorText().toStdString();
    for (const auto& [start, end] :
         {std::pair<std::string, std::string>{"Missing value after '", " needs a value"},
          {"Unexpected value after '", " takes no value"}}) {
        // rfind from position 0 matches only a prefix at the very start of the text.
        if (text.rfind(start, 0) == 0) {
            // The closing quote is searched for only after the prefix; without one, the raw text
            // is returned.
            const size_t close = text.find('\'', start.size());
            if (close != std::string::npos)
                return text.substr(start.size(), close - start.size()) + end;
        }
    }
    return text;
}

}  // namespace

// Leading dashes are ignored on both sides. Only a strictly smaller distance replaces the best so
// far, so on a tie the earlier name is kept; empty when nothing is near enough.
std::string NearestName(const std::string& typed, const std::vector<std::string>& names)
{
    const auto bare = [](const std::string& s) { return s.substr(s.find_first_not_of('-')); };
    // find_first_not_of gives npos for an empty or all-dash string, and substr(npos) would throw,
    // so that case is compared as empty.
    const std::string a = typed.find_first_not_of('-') == std::string::npos ? "" : bare(typed);
    std::string best;
    size_t bestDistance = 0;
    for (const std::string& name : names) {
        const std::string b = bare(name);
        // Edit distance with a swap of two neighbours counted as one edit.
        std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
        // First column and first row: turning a prefix into the empty string, or the reverse,
        // costs its length.
        for (size_t i = 0; i <= a.size(); ++i)
            d[i][0] = i;
        for (size_t j = 0; j <= b.size(); ++j)
            d[0][j] = j;
        for (size_t i = 1; i <= a.size(); ++i) {
            for (size_t j = 1; j <= b.size(); ++j) {
                const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
                // Each cell takes the cheapest of a deletion, an insertion and a substitution,
                // which is free when the two letters match.
                d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
                // Two neighbours in swapped order, as in "wiat" against "wait", cost one edit
                // counted from two cells back.
                if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                    d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
        // Worked threshold: "--wiat" against "--wait" gives distance 1, and 2 < 4, so it is
        // suggested. For a three-letter name only distance 1 passes (2 < 3), and a one-letter name
        // is never suggested.
        const size_t distance = d[a.size()][b.size()];
        // Near enough: at most two edits, and fewer than half the name's letters.
        if (distance <= 2 && distance * 2 < b.size() && (best.empty() || distance < bestDistance)) {
            best = name;
            bestDistance = distance;
        }
    }
    return best;
}

// Accepts 17 characters with ':' or '-' between the pairs, or 12 bare hex digits; any other length
// fails. The result is MacText of the parsed bytes, so "AA-BB-CC-DD-EE-FF" and "aabbccddeeff" give
// the same text.
bool ParseDeviceMac(const std::string& text, std::string& mac)
{
    // Dashes or bare hex are written in the colon form the records read.
    std::string colons;
    if (text.size() == 17) {
        // The third character picks the separator, and each third position after it must match, so
        // "aa:bb-cc:dd:ee:ff" fails.
        const char separator = text[2];
        if (separator != ':' && separator != '-')
            return false;
        colons = text;
        for (size_t i = 2; i < colons.size(); i += 3) {
            if (colons[i] != separator)
                return false;
            colons[i] = ':';
        }
    } else if (text.size() == 12) {
        // Bare hex is cut into six pairs joined by colons, aabbccddeeff becoming
        // aa:bb:cc:dd:ee:ff; ParseMacText then checks the digits.
        for (size_t i = 0; i < 12; i += 2)
            colons += (i ? ":" : "") + text.substr(i, 2);
    } else {
        return false;
    }
    MacAddress parsed{};
    if (!ParseMacText(colons, parsed))
        return false;
    mac = MacText(parsed.data());
    return true;
}

// Splits on commas, spaces, tabs, carriage returns and newlines, skips # comments to the end of
// the line, and appends each MAC in the order written, duplicates included. Empty text succeeds
// and appends nothing.
bool ParseDeviceList(const std::string& text, std::vector<std::string>& devices, std::string& error)
{
    const bool lines = text.find('\n') != std::string::npos;
    size_t lineNumber = 1;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        // A # also ends an entry, so a comment may follow a MAC directly on the same line.
        if (c == '#') {
            while (i < text.size() && text[i] != '\n')
                ++i;
        } else if (c == '\n') {
            ++lineNumber;
            ++i;
        } else if (c == ',' || c == ' ' || c == '\t' || c == '\r') {
            // A comma with nothing before it is an empty entry, as in "a,,b".
            if (c == ',' && (i == 0 || text[i - 1] == ',')) {
                error = "not a MAC address: \"\"";
                return false;
            }
            ++i;
        } else {
            // An entry runs to the next separator or #, so "aa:bb:cc:dd:ee:ff#spare" reads the MAC
            // and then skips the comment.
            size_t end = i;
            while (end < text.size() &&
                   std::string(",\n \t\r#").find(text[end]) == std::string::npos)
                ++end;
            const std::string entry = text.substr(i, end - i);
            std::string mac;
            if (!ParseDeviceMac(entry, mac)) {
                error = (lines ? "line " + std::to_string(lineNumber) + ": " : std::string()) +
                        "not a MAC address: " + Quoted(entry);
                return false;
            }
            devices.push_back(mac);
            i = end;
        }
    }
    // A trailing comma, as in "a,b,", is an empty last entry that the loop alone would skip over.
    if (!text.empty() && text.back() == ',') {
        error = "not a MAC address: \"\"";
        return false;
    }
    return true;
}

// Empty for a command without a table entry, such as Command::Version.
std::string CommandName(Command command)
{
    const CommandEntry* entry = FindCommand(command);
    return entry ? entry->name : "";
}

std::string VersionText(const std::string& version)
{
    return "kestrune-cli " + version + "\n";
}

std::string UsageText()
{
    std::string text =
        "usage: kestrune-cli COMMAND [OPTIONS]\n"
        "       kestrune-cli COMMAND --help\n"
        "       kestrune-cli --version\n\nCommands:\n";
    // Names are padded to ten columns; the longest, provision, has nine letters, so the
    // subtraction never goes below one.
    for (const CommandEntry& entry : Commands())
        text += "  " + std::string(entry.name) +
                std::string(10 - std::string(entry.name).size(), ' ') +
                std::string(entry.summary).substr(0, std::string(entry.summary).find('\n')) + "\n";
    text +=
        "\nExit codes: 0 every device succeeded, 1 some failed, 2 bad usage or no run,\n"
        "130 ended by Ctrl+C (or a termination signal).\n";
    return text;
}

// Falls back to the general usage for a command without an entry.
std::string CommandHelpText(Command command)
{
    const CommandEntry* entry = FindCommand(command);
    if (!entry)
        return UsageText();
    std::string text = "usage: kestrune-cli " + std::string(entry->name) + " " + entry->synopsis +
                       "\n\n" + entry->summary + "\n\nOptions:\n";
    std::vector<OptionEntry> options = entry->options;
    // -h/--help is added to this copy for the listing only; its null apply is never called,
    // because ParseCliArguments registers help separately and uses the table's own options.
    options.push_back({{"h", "help"}, "", "print this help and exit", nullptr});
    for (const OptionEntry& option : options) {
        std::string names;
        for (const char* name : option.names)
            names += (names.empty() ? "" : ", ") + Dashed(name);
        // A long-only option is indented four columns, so its name lines up after the "-x, " of
        // options that have a short name.
        if (option.names.size() == 1)
            names = "    " + names;
        // The value name is joined to the last name, so kWait prints as "-w, --wait=S"; a space is
        // used only when the last name is one letter.
        if (*option.valueName)
            names += std::string(std::string(option.names.back()).size() == 1 ? " " : "=") +
                     option.valueName;
        text += "  " + names;
        // The help text starts at column 30 (an indent of 2 plus 28). A longer entry, such as "
        // --anti-theft=SETTINGS.json", puts its help on the next line at that column.
        text +=
            names.size() < 28 ? std::string(28 - names.size(), ' ') : "\n" + std::string(30, ' ');
        text += std::string(option.help) + "\n";
    }
    return text;
}

// Returns the options with error holding the first usage problem found, or empty on success. With
// no arguments, --help, -h or a bare help, it returns with nothing set.
CliOptions ParseCliArguments(const std::vector<std::string>& args)
{
    CliOptions options;
    std::vector<std::string> commandNames;
    for (const CommandEntry& entry : Commands())
        commandNames.push_back(entry.name);
    if (args.empty() || args[0] == "--help" || args[0] == "-h")
        return options;
    // "help NAME" sets the same fields as "NAME --help"; an unknown NAME gets a suggestion from
    // the command names.
    if (args[0] == "help") {
        // "help scan" is "scan --help".
        if (args.size() > 1) {
            const CommandEntry* entry = FindCommand(args[1]);
            if (!entry) {
                options.error = "unknown command " + Quoted(args[1]) + Hint(args[1], commandNames);
                return options;
            }
            options.command = entry->command;
            options.help = true;
        }
        return options;
    }
    // --version is recognised only in first place and must stand alone.
    if (args[0] == "--version") {
        options.command = Command::Version;
        if (args.size() > 1)
            options.error = "--version takes no arguments";
        return options;
    }
    // Any other word starting with a dash is an unknown option. The hint looks only at the part
    // before '=', so --versoin=1 still suggests --version.
    if (!args[0].empty() && args[0][0] == '-') {
        options.error = "unknown option " + Quoted(args[0]) + " before a command" +
                        Hint(args[0].substr(0, args[0].find('=')), {"--help", "--version"});
        return options;
    }
    const CommandEntry* entry = FindCommand(args[0]);
    if (!entry) {
        options.error = "unknown command " + Quoted(args[0]) + Hint(args[0], commandNames);
        return options;
    }
    options.command = entry->command;

    // The parser is built on each call from the chosen command's entry, so each command accepts
    // only its own options.
    QCommandLineParser parser;
    // "-abc" is read as -a -b -c rather than as one option named abc.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    // Options that follow a positional word are still read as options, so "ledger status --help"
    // is understood.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    std::vector<std::string> optionNames;
    for (const OptionEntry& option : entry->options) {
        QStringList names;
        for (const char* name : option.names) {
            names << QString::fromLatin1(name);
            optionNames.push_back(Dashed(name));
        }
        parser.addOption(QCommandLineOption(names, QString::fromLatin1(option.help),
                                            QString::fromLatin1(option.valueName)));
    }
    // help is not in the command tables, so it is added here, and its name goes into optionNames
    // so a misspelt --hlep can still be answered with --help.
    parser.addOption(QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")}));
    optionNames.push_back("--help");

    // QCommandLineParser expects the program name first, so it is put back in front of args[1]
    // onward; the command word args[0] is left out.
    QStringList list{QStringLiteral("kestrune-cli")};
    for (size_t i = 1; i < args.size(); ++i)
        list << QString::fromStdString(args[i]);
    if (!parser.parse(list)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty()) {
            // Only the first unknown option is reported; Dashed puts back the dash form for the
            // message and for the comparison with optionNames.
            const std::string name = Dashed(unknown.first().toStdString());
            options.error =
                "unknown option " + Quoted(name) + " for " + entry->name + Hint(name, optionNames);
        } else {
            options.error = ParserError(parser);
        }
        return options;
    }
    // --help wins over everything else: no value is applied and no check runs.
    if (parser.isSet(QStringLiteral("help"))) {
        options.help = true;
        return options;
    }
    QStringList positional = parser.positionalArguments();
    // For ledger, the first positional word is the action. Any positional word left over after
    // that, or any at all for the other commands, is an error.
    if (entry->command == Command::Ledger && !positional.isEmpty())
        options.ledgerAction = positional.takeFirst().toStdString();
    if (!positional.isEmpty()) {
        const std::string extra = positional.first().toStdString();
        options.error = "unexpected argument " + Quoted(extra) + " for " + entry->name;
        return options;
    }
    for (const OptionEntry& option : entry->options) {
        const QString name = QString::fromLatin1(option.names.back());
        if (!parser.isSet(name))
            continue;
        // A flag is applied once with an empty value; an option with a value is applied once per
        // occurrence, in the order given on the command line.
        const QStringList values = *option.valueName ? parser.values(name) : QStringList{QString()};
        for (const QString& value : values) {
            // Options are applied in table order, so when several are bad, the error names the one
            // that comes first in the table, not the one typed first.
            options.error = option.apply(options, value.toStdString());
            if (!options.error.empty())
                return options;
        }
    }
    // The command's check runs last, on the whole set: deliver with both --all and --devices fails
    // here, not while the values are applied.
    options.error = entry->check(options);
    return options;
}

}  // namespace kestrune::cli
