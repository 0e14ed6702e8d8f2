// SPDX-License-Identifier: Apache-2.0
// The command line's argument rules: each option form, each usage error with
// its text, and the program's own answers (help, version, exit codes).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "CliOptions.h"
#include "CliRun.h"

using namespace kestrune::cli;

namespace {

struct ArgumentCase {
    std::vector<std::string> args;
    std::string error;  // a part of the expected error, "" for none
};

std::string Line(const std::vector<std::string>& args)
{
    std::string line;
    for (const std::string& arg : args)
        line += arg + " ";
    return line;
}

}  // namespace

TEST(CliOptions, AcceptsAndRefusesArgumentsAsDocumented)
{
    const std::string mac = "02:6b:73:00:00:01";
    const std::vector<std::string> logo = {"deliver", "-i", "veth0", "--logo", "l.jpg"};
    const auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = logo;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    const ArgumentCase cases[] = {
        {{}, ""},
        {{"--help"}, ""},
        {{"-h"}, ""},
        {{"help", "deliver"}, ""},
        {{"help", "delivr"}, "unknown command \"delivr\"; did you mean \"deliver\"?"},
        {{"--version"}, ""},
        {{"--version", "scan"}, "--version takes no arguments"},
        {{"--verison"},
         "unknown option \"--verison\" before a command; did you mean \"--version\"?"},
        {{"-x"}, "unknown option \"-x\" before a command"},
        {{"adapters"}, ""},
        {{"adapters", "--json"}, ""},
        {{"adapters", "--interface", "veth0"}, "unknown option \"--interface\" for adapters"},
        {{"scan"}, "scan needs --interface"},
        {{"scan", "--interface"}, "--interface needs a value"},
        {{"scan", "-i"}, "-i needs a value"},
        {{"scan", "--interface="}, "--interface needs a value"},
        {{"scan", "--interface=veth0"}, ""},
        {{"scan", "-i", "veth0"}, ""},
        {{"scan", "-iveth0"}, ""},
        {{"scan", "-i", "veth0", "--wait", "0"}, "--wait takes whole seconds from 1 to 3600"},
        {{"scan", "-i", "veth0", "--wait=3s"}, "--wait takes whole seconds from 1 to 3600"},
        {{"scan", "-i", "veth0", "-w", "3601"}, "--wait takes whole seconds from 1 to 3600"},
        {{"scan", "-i", "veth0", "-w", "3", "--json"}, ""},
        {{"scan", "-i", "veth0", "--json=yes"}, "--json takes no value"},
        {{"scan", "-i", "veth0", "--all"}, "unknown option \"--all\" for scan"},
        {{"scan", "--interfce=veth0"},
         "unknown option \"--interfce\" for scan; did you mean \"--interface\"?"},
        {{"scan", "-i", "veth0", "--jsno"}, "did you mean \"--json\"?"},
        {{"scan", "-i", "veth0", "--zzzzzz"}, "unknown option \"--zzzzzz\" for scan"},
        {{"scan", "-i", "veth0", "extra"}, "unexpected argument \"extra\" for scan"},
        {{"scan", "--help"}, ""},
        {{"scan", "-h", "--bogus"}, "unknown option \"--bogus\""},
        {{"deliver", "-h"}, ""},
        {{"flash"}, "unknown command \"flash\""},
        {{"scna"}, "unknown command \"scna\"; did you mean \"scan\"?"},
        {{"adapter"}, "did you mean \"adapters\"?"},
        {{"deliver", "-i", "veth0", "--all"}, "deliver needs --config, --logo or --anti-theft"},
        {{"deliver", "--logo", "l.jpg", "--all"}, "deliver needs --interface"},
        {{"deliver", "-i", "veth0", "--config", "a.xml"}, "deliver needs one of --devices"},
        {with({"--all", "--devices", mac}), "deliver needs one of --devices"},
        {with({"--all", "--devices-from", "-"}), "deliver needs one of --devices"},
        {with({"--batch", "b.xls", "--all"}), "--batch goes with --config"},
        {with({"--devices", mac + ",zz"}), "not a MAC address: \"zz\""},
        {with({"--devices", mac + ","}), "not a MAC address: \"\""},
        {with({"--devices", mac + ",," + mac}), "not a MAC address: \"\""},
        {with({"--devices", "02:6b:73-00:00:01"}), "not a MAC address: \"02:6b:73-00:00:01\""},
        {with({"--devices", "026b7300000"}), "not a MAC address"},
        {with({"--devices", "026b7300000g"}), "not a MAC address"},
        {with({"--devices="}), "--devices needs a value"},
        {with({"-d", mac}), ""},
        {with({"-d", mac, "-d", "02-6B-73-00-00-02"}), ""},
        {with({"-f", "list.txt"}), ""},
        {with({"--devices-from=-"}), ""},
        {with({"-r", "r.csv"}), ""},
        {{"deliver", "-i", "veth0", "--anti-theft", "s.json", "--retry-failed", "r.csv"}, ""},
        {{"deliver", "-i", "veth0", "-c", "a.xml", "-b", "b.xls", "-l", "l.jpg", "-d", mac, "-o",
          "out.csv", "--json"},
         ""},
        // After "--" nothing is an option.
        {{"scan", "-i", "veth0", "--", "--json"}, "unexpected argument \"--json\" for scan"},
    };
    for (const ArgumentCase& c : cases) {
        SCOPED_TRACE(Line(c.args));
        const CliOptions options = ParseCliArguments(c.args);
        if (c.error.empty())
            EXPECT_EQ("", options.error);
        else
            EXPECT_NE(std::string::npos, options.error.find(c.error)) << options.error;
    }
}

TEST(CliOptions, EveryFormOfAnOptionGivesTheSameRun)
{
    const std::vector<std::vector<std::string>> forms = {
        {"deliver", "--interface", "veth7", "--config", "a.xml", "--batch", "b.xls", "--devices",
         "02:6b:73:00:00:01,02:6B:73:00:00:0a", "--results", "r.csv", "--wait", "9"},
        {"deliver", "--interface=veth7", "--config=a.xml", "--batch=b.xls",
         "--devices=02-6b-73-00-00-01", "--devices=026B7300000A", "--results=r.csv", "--wait=9"},
        {"deliver", "-i", "veth7", "-c", "a.xml", "-b", "b.xls", "-d", "026b73000001 026b7300000A",
         "-o", "r.csv", "-w", "9"},
        {"deliver", "-w9", "-o", "r.csv", "-d", "02:6b:73:00:00:01,02-6b-73-00-00-0A", "-b",
         "b.xls", "-cxx.xml", "--config", "a.xml", "-iveth7"},
    };
    for (const auto& args : forms) {
        SCOPED_TRACE(Line(args));
        const CliOptions options = ParseCliArguments(args);
        ASSERT_EQ("", options.error);
        EXPECT_EQ(Command::Deliver, options.command);
        EXPECT_FALSE(options.help);
        EXPECT_EQ("veth7", options.interface);
        EXPECT_EQ((std::vector<std::string>{"02:6B:73:00:00:01", "02:6B:73:00:00:0A"}),
                  options.devices);
        EXPECT_EQ("a.xml", options.config);  // the last one given counts
        EXPECT_EQ("b.xls", options.batch);
        EXPECT_EQ("r.csv", options.results);
        EXPECT_EQ(9, options.waitSeconds);
        EXPECT_FALSE(options.json);
    }
    const CliOptions help = ParseCliArguments({"scan", "--help"});
    EXPECT_EQ(Command::Scan, help.command);
    EXPECT_TRUE(help.help);
    EXPECT_EQ(Command::Version, ParseCliArguments({"--version"}).command);
}

TEST(CliOptions, DeviceListsTakeEveryMacFormAndComments)
{
    std::vector<std::string> devices;
    std::string error;
    ASSERT_TRUE(
        ParseDeviceList("# bench 3\n02:6b:73:00:00:01\r\n02-6B-73-00-00-02  # spare\n\n"
                        "026b73000003,026B73000004\n",
                        devices, error))
        << error;
    EXPECT_EQ((std::vector<std::string>{"02:6B:73:00:00:01", "02:6B:73:00:00:02",
                                        "02:6B:73:00:00:03", "02:6B:73:00:00:04"}),
              devices);
    EXPECT_TRUE(ParseDeviceList("", devices, error));
    EXPECT_EQ(4u, devices.size());
    EXPECT_FALSE(ParseDeviceList("02:6b:73:00:00:01\n02:6b:73:00:00\n", devices, error));
    EXPECT_EQ("line 2: not a MAC address: \"02:6b:73:00:00\"", error);
}

TEST(CliOptions, NearestNameNeedsToBeNear)
{
    const std::vector<std::string> names = {"--interface", "--wait", "--json", "--help"};
    EXPECT_EQ("--interface", NearestName("--interfaec", names));
    EXPECT_EQ("--wait", NearestName("--wiat", names));
    EXPECT_EQ("", NearestName("--w", names));
    EXPECT_EQ("", NearestName("--zzzzz", names));
    EXPECT_EQ("", NearestName("-x", names));
}

namespace {

struct ProgramRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

ProgramRun RunCli(const std::string& args, const std::string& input = "")
{
    const std::string dir = ::testing::TempDir();
    const std::string outPath = dir + "cli_out.txt", errPath = dir + "cli_err.txt";
    // A runtime folder of its own: its instance lock is not the user's.
    std::filesystem::create_directories(dir + "cli-runtime");
    const std::string command = "XDG_RUNTIME_DIR=" + dir + "cli-runtime " +
                                std::string(std::getenv("KESTRUNE_BUILD_DIR")) +
                                "/bin/kestrune-cli " + args + " >" + outPath + " 2>" + errPath;
    ProgramRun run;
    if (FILE* pipe = popen(command.c_str(), "w")) {
        std::fwrite(input.data(), 1, input.size(), pipe);
        const int status = pclose(pipe);
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    const auto slurp = [](const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    run.out = slurp(outPath);
    run.err = slurp(errPath);
    return run;
}

struct ProgramCase {
    std::string args;
    int exitCode;
    std::string out;  // a part of standard output, "" for none at all
    std::string err;  // a part of standard error, "" for none at all
};

}  // namespace

// The program itself, for what needs no network: help and version on standard
// output with 0, usage errors on standard error with a hint and 2.
TEST(CliProgram, HelpVersionAndUsageErrors)
{
    const std::string missing = ::testing::TempDir() + "no-such-list.txt";
    const ProgramCase cases[] = {
        {"--version", 0, "kestrune-cli 0.", ""},
        {"--help", 0, "usage: kestrune-cli COMMAND", ""},
        {"", 0, "Commands:", ""},
        {"scan --help", 0, "-i, --interface=IF", ""},
        {"deliver -h", 0, "-f, --devices-from=FILE", ""},
        {"help adapters", 0, "--json", ""},
        {"scna -i x", 2, "",
         "kestrune-cli: unknown command \"scna\"; did you mean \"scan\"?\n"
         "Try \"kestrune-cli --help\".\n"},
        {"scan --interfce=x", 2, "",
         "kestrune-cli: unknown option \"--interfce\" for scan; did you mean \"--interface\"?\n"
         "Try \"kestrune-cli scan --help\".\n"},
        {"scan -i", 2, "", "kestrune-cli: -i needs a value\n"},
        {"deliver -i x --logo l.jpg", 2, "", "deliver needs one of --devices"},
        {"deliver -i x --logo l.jpg -f " + missing, 2, "",
         "kestrune-cli: cannot read " + missing + ": No such file or directory\n"},
    };
    for (const ProgramCase& c : cases) {
        SCOPED_TRACE(c.args);
        const ProgramRun run = RunCli(c.args);
        EXPECT_EQ(c.exitCode, run.exitCode);
        if (c.out.empty())
            EXPECT_EQ("", run.out);
        else
            EXPECT_NE(std::string::npos, run.out.find(c.out)) << run.out;
        if (c.err.empty())
            EXPECT_EQ("", run.err);
        else
            EXPECT_NE(std::string::npos, run.err.find(c.err)) << run.err;
    }
    // A bad standard input list names its line before anything is opened.
    const ProgramRun bad = RunCli("deliver -i x --logo l.jpg --devices-from -",
                                  "02:6b:73:00:00:01\n02:6b:73:00:00:0x\n");
    EXPECT_EQ(2, bad.exitCode);
    EXPECT_EQ("kestrune-cli: standard input: line 2: not a MAC address: \"02:6b:73:00:00:0x\"\n",
              bad.err);
    const ProgramRun empty = RunCli("deliver -i x --logo l.jpg --devices-from -", "# none\n");
    EXPECT_EQ(2, empty.exitCode);
    EXPECT_EQ("kestrune-cli: standard input lists no device\n", empty.err);
}

TEST(CliOptions, ProvisionTakesDeliversPayloadsAndItsOwnLimits)
{
    const ArgumentCase cases[] = {
        {{"provision", "-i", "veth0", "-c", "a.xml", "-b", "b.xls"}, ""},
        {{"provision", "-i", "veth0", "--logo", "l.jpg", "--anti-theft", "s.json", "--json"}, ""},
        {{"provision", "-i", "veth0"}, "provision needs --config, --logo or --anti-theft"},
        {{"provision", "--logo", "l.jpg"}, "provision needs --interface"},
        {{"provision", "-i", "veth0", "-l", "l.jpg", "-b", "b.xls"}, "--batch goes with --config"},
        {{"provision", "-i", "veth0", "-l", "l.jpg", "--all"}, "unknown option \"--all\""},
        {{"provision", "-i", "veth0", "-l", "l.jpg", "--interval", "0"},
         "--interval takes whole seconds"},
        {{"provision", "-i", "veth0", "-l", "l.jpg", "--retries", "-1"}, "--retries takes"},
        {{"provision", "-i", "veth0", "-l", "l.jpg", "--retries", "0"}, ""},
        {{"provision", "-i", "veth0", "-l", "l.jpg", "--until", "0"}, "--until takes"},
        {{"provision", "-i", "veth0", "-l", "l.jpg", "--idle", "5x"}, "--idle takes"},
        {{"provison", "-i", "veth0"}, "did you mean \"provision\"?"},
    };
    for (const ArgumentCase& c : cases) {
        SCOPED_TRACE(Line(c.args));
        const CliOptions options = ParseCliArguments(c.args);
        if (c.error.empty())
            EXPECT_EQ("", options.error);
        else
            EXPECT_NE(std::string::npos, options.error.find(c.error)) << options.error;
    }
    const CliOptions defaults = ParseCliArguments({"provision", "-i", "veth0", "-l", "l.jpg"});
    EXPECT_EQ(Command::Provision, defaults.command);
    EXPECT_EQ(2, defaults.intervalSeconds);
    EXPECT_EQ(1, defaults.retries);
    EXPECT_EQ(0, defaults.until);
    EXPECT_EQ(0, defaults.idleSeconds);
    const CliOptions set =
        ParseCliArguments({"provision", "-i", "veth0", "-l", "l.jpg", "--interval=1", "--retries",
                           "3", "--until", "30", "--idle=12"});
    EXPECT_EQ("", set.error);
    EXPECT_EQ(1, set.intervalSeconds);
    EXPECT_EQ(3, set.retries);
    EXPECT_EQ(30, set.until);
    EXPECT_EQ(12, set.idleSeconds);
}

// A results file where every device succeeded leaves nothing to retry: said,
// with 0, before any adapter is opened.
TEST(CliProgram, RetryWithNothingFailedSaysSo)
{
    const std::string dir = ::testing::TempDir();
    const std::string results = dir + "all-ok.csv", logo = dir + "logo.jpg";
    std::ofstream(results) << "time,mac,kind,status,status_text,outcome,reason,file,sha256\r\n"
                              "2026-01-05T10:00:00.000+01:00,02:6B:73:00:00:01,configuration,2,"
                              "Operate success,success,device-result,026B73000001.xml,\r\n";
    std::ofstream(logo) << "x";
    const ProgramRun run = RunCli("deliver -i no-such-if0 --logo " + logo + " -r " + results);
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_EQ("nothing to retry: no device failed in " + results + "\n", run.out);
    EXPECT_EQ("", run.err);
    // Its run folder went with it.
    for (const auto& entry : std::filesystem::directory_iterator(dir + "cli-runtime"))
        EXPECT_NE(0u, entry.path().filename().string().rfind("kestrune-cli-", 0)) << entry.path();
}

// Run folders of killed runs go; a live run's folder (its lock held) and
// folders that are not run folders stay.
TEST(CliRun, StaleRunFoldersAreRemovedLiveOnesKept)
{
    const std::string base = ::testing::TempDir() + "stale-runs";
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base + "/kestrune-cli-dead01");
    std::ofstream(base + "/kestrune-cli-dead01/owner.lock") << "999999\n";
    std::filesystem::create_directories(base + "/kestrune-cli-nolock");
    std::filesystem::create_directories(base + "/other-folder");
    std::ofstream(base + "/other-folder/owner.lock") << "1\n";
    {
        RunFolder live(base);
        ASSERT_NE("", live.Path()) << live.Error();
        EXPECT_FALSE(std::filesystem::exists(base + "/kestrune-cli-dead01"));
        // A second run meanwhile keeps the first one's folder.
        EXPECT_EQ(0, RemoveStaleRunFolders(base));
        EXPECT_TRUE(std::filesystem::exists(live.Path() + "owner.lock"));
        EXPECT_TRUE(std::filesystem::exists(base + "/kestrune-cli-nolock"));
        EXPECT_TRUE(std::filesystem::exists(base + "/other-folder"));
    }
    size_t left = 0;
    for (const auto& entry : std::filesystem::directory_iterator(base)) {
        (void)entry;
        ++left;
    }
    EXPECT_EQ(2u, left);  // the folder without a lock and the other one
}
