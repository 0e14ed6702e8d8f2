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

TEST(CliResults, FileRoundTripKeepsOnlyFailedDevicesInOrder)
{
    const std::vector<DeliveryOutcome> outcomes = {
        {"02:6B:73:00:00:01", 1, 2, "2026-12-12 10:00:00"},
        {"02:6B:73:00:00:01", 2, 2, "2026-12-12 10:00:00"},
        {"02:6B:73:00:00:02", 1, 3, "2026-12-12 10:00:00"},
        {"02:6B:73:00:00:03", 1, 2, "2026-12-12 10:00:00"},
        {"02:6B:73:00:00:03", 3, 7, "2026-12-12 10:00:00"},
        {"02:6B:73:00:00:04", 1, kNotFound, "2026-12-12 10:00:00"},
        {"02:6B:73:00:00:02", 2, 5, "2026-12-12 10:00:00"},
    };
    const std::string csv = ResultsCsv(outcomes);
    EXPECT_EQ(0u,
              csv.find("MAC,kind,status code,status text,time\r\n"
                       "02:6B:73:00:00:01,configuration,2,Operate success,2026-12-12 10:00:00\r\n"
                       "02:6B:73:00:00:01,logo,2,Operate success,"));
    EXPECT_NE(std::string::npos, csv.find("02:6B:73:00:00:03,anti-theft,7,Lockcode mismatch,"));
    EXPECT_NE(std::string::npos,
              csv.find("02:6B:73:00:00:04,configuration,-1,Not found in the scan,"));

    const std::string path = ::testing::TempDir() + "kestrune-cli-results.csv";
    std::ofstream(path, std::ios::binary) << csv;
    std::vector<std::string> failed;
    std::string error;
    ASSERT_TRUE(ReadFailedDevices(path, failed, error)) << error;
    EXPECT_EQ(
        (std::vector<std::string>{"02:6B:73:00:00:02", "02:6B:73:00:00:03", "02:6B:73:00:00:04"}),
        failed);

    // Files that are not results files are refused with the reason.
    for (const std::string& bad :
         {std::string("mac;kind\n"), std::string("MAC,kind,status code\r\nzz,logo,2\r\n"),
          std::string("MAC,kind,status code\r\n02:6B:73:00:00:01,logo,\r\n")}) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bad;
        EXPECT_FALSE(ReadFailedDevices(path, failed, error)) << bad;
        EXPECT_NE("", error);
    }
    std::remove(path.c_str());
    EXPECT_FALSE(ReadFailedDevices(path, failed, error));
    EXPECT_NE(std::string::npos, error.find("cannot read"));
}
