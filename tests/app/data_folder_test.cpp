// SPDX-License-Identifier: Apache-2.0
// Where the program writes: its own folder when it may, else the user's data
// home, laid out and seeded without overwriting what the user has.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ProgramFolder.h"

using namespace kestrune;

TEST(DataFolder, ChoiceFollowsWritabilityAndTheUsersDataHome)
{
    struct Case {
        bool writable;
        const char* xdg;
        const char* home;
        std::string expected;
    };
    const Case cases[] = {
        {true, "/home/u/.data", "/home/u", "/opt/kestrune/"},
        {false, "/home/u/.data", "/home/u", "/home/u/.data/kestrune/"},
        {false, "/home/u/.data/", "/home/u", "/home/u/.data/kestrune/"},
        {false, nullptr, "/home/u", "/home/u/.local/share/kestrune/"},
        {false, "", "/home/u", "/home/u/.local/share/kestrune/"},
        {false, "relative/data", "/home/u", "/home/u/.local/share/kestrune/"},
        {false, nullptr, nullptr, ""},
        {false, nullptr, "relative", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.xdg ? c.xdg : "(unset)") + " " + (c.home ? c.home : "(unset)"));
        EXPECT_EQ(c.expected, ChooseDataFolder("/opt/kestrune/", c.writable, c.xdg, c.home));
    }
    // An installed program folder is never written, even where root may.
    EXPECT_EQ("/root/.local/share/kestrune/",
              ChooseDataFolder("/usr/lib/kestrune/", true, nullptr, "/root"));
    EXPECT_EQ("/srv/data/kestrune/",
              ChooseDataFolder("/usr/local/lib/kestrune/", true, "/srv/data", "/root"));
    // Logs and settings follow the same rule with their own variables.
    EXPECT_EQ("/home/u/.local/state/kestrune/",
              ChooseUserFolder(nullptr, "/home/u", "/.local/state"));
    EXPECT_EQ("/st/kestrune/", ChooseUserFolder("/st", "/home/u", "/.local/state"));
    EXPECT_EQ("", ChooseUserFolder("relative", nullptr, "/.config"));
}

TEST(DataFolder, SeedingMakesTheFoldersAndNeverOverwrites)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const std::string program = root.path().toStdString() + "/program/";
    const std::string data = root.path().toStdString() + "/home/.local/share/kestrune/";
    std::filesystem::create_directories(program + "IniTemplate");
    std::ofstream(program + "IniTemplate/Config.ini") << "[shipped]\r\n";

    ASSERT_TRUE(SeedDataFolder(program, data));
    for (const char* folder : {"Log", "ModifyXml", "ModifyPicture", "ModifyExcel", "IniTemplate"})
        EXPECT_TRUE(std::filesystem::is_directory(data + folder)) << folder;
    auto read = [](const std::string& path) {
        std::ostringstream text;
        text << std::ifstream(path).rdbuf();
        return text.str();
    };
    EXPECT_EQ("[shipped]\r\n", read(data + "IniTemplate/Config.ini"));

    // The user's templates survive a newer program's seeding.
    std::ofstream(data + "IniTemplate/Config.ini", std::ios::trunc) << "[mine]\r\n";
    std::ofstream(program + "IniTemplate/Config.ini", std::ios::trunc) << "[newer]\r\n";
    ASSERT_TRUE(SeedDataFolder(program, data));
    EXPECT_EQ("[mine]\r\n", read(data + "IniTemplate/Config.ini"));

    // A regular file where a folder belongs cannot be laid out.
    const std::string blocked = root.path().toStdString() + "/blocked/";
    std::filesystem::create_directories(blocked);
    std::ofstream(blocked + "Log") << "x";
    EXPECT_FALSE(SeedDataFolder(program, blocked));
}
