// The command line's argument rules and its results file.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "CliOptions.h"
#include "CliResults.h"

using namespace kestrune::cli;

namespace {

struct ArgumentCase {
    std::vector<std::string> args;
    std::string error;  // a part of the expected error, "" for none
};

}  // namespace

TEST(CliOptions, AcceptsAndRefusesArgumentsAsDocumented)
{
    const std::string mac = "02:6b:73:00:00:01";
    const ArgumentCase cases[] = {
        {{}, ""},
        {{"--help"}, ""},
        {{"adapters"}, ""},
        {{"adapters", "--interface", "veth0"}, "unknown option"},
        {{"scan"}, "needs --interface"},
        {{"scan", "--interface"}, "--interface needs a value"},
        {{"scan", "--interface", "veth0", "--wait", "0"}, "--wait takes whole seconds"},
        {{"scan", "--interface", "veth0", "--wait", "3s"}, "--wait takes whole seconds"},
        {{"scan", "--interface", "veth0", "--wait", "3", "--json"}, ""},
        {{"scan", "--interface", "veth0", "--all"}, "unknown option \"--all\" for scan"},
        {{"flash"}, "unknown command"},
        {{"deliver", "--interface", "veth0", "--all"}, "needs --config, --logo or --anti-theft"},
        {{"deliver", "--interface", "veth0", "--config", "a.xml"}, "needs one of --devices"},
        {{"deliver", "--interface", "veth0", "--config", "a.xml", "--all", "--devices", mac},
         "needs one of --devices"},
        {{"deliver", "--interface", "veth0", "--logo", "l.jpg", "--batch", "b.xls", "--all"},
         "--batch goes with --config"},
        {{"deliver", "--interface", "veth0", "--logo", "l.jpg", "--devices", mac + ",zz"},
         "not a MAC address: \"zz\""},
        {{"deliver", "--interface", "veth0", "--logo", "l.jpg", "--devices", mac + ","},
         "not a MAC address: \"\""},
        {{"deliver", "--interface", "veth0", "--anti-theft", "s.json", "--retry-failed", "r.csv"},
         ""},
        {{"deliver", "--interface", "veth0", "--config", "a.xml", "--batch", "b.xls", "--logo",
          "l.jpg", "--devices", mac, "--results", "out.csv"},
         ""},
    };
    for (const ArgumentCase& c : cases) {
        std::string line;
        for (const std::string& arg : c.args)
            line += arg + " ";
        SCOPED_TRACE(line);
        const CliOptions options = ParseCliArguments(c.args);
        if (c.error.empty())
            EXPECT_EQ("", options.error);
        else
            EXPECT_NE(std::string::npos, options.error.find(c.error)) << options.error;
    }
}

TEST(CliOptions, DevicesAreNormalisedAndOptionsKept)
{
    const CliOptions options = ParseCliArguments(
        {"deliver", "--interface", "veth7", "--config", "a.xml", "--batch", "b.xls", "--devices",
         "02:6b:73:00:00:01,02:6B:73:00:00:0a", "--results", "r.csv", "--wait", "9"});
    ASSERT_EQ("", options.error);
    EXPECT_EQ(Command::Deliver, options.command);
    EXPECT_EQ("veth7", options.interface);
    EXPECT_EQ((std::vector<std::string>{"02:6B:73:00:00:01", "02:6B:73:00:00:0A"}),
              options.devices);
    EXPECT_EQ("a.xml", options.config);
    EXPECT_EQ("b.xls", options.batch);
    EXPECT_EQ("r.csv", options.results);
    EXPECT_EQ(9, options.waitSeconds);
}
