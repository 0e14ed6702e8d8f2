// SPDX-License-Identifier: Apache-2.0
// The per-device files hold PPP, Wi-Fi, PLOAM and login passwords: with a
// umask of 000 the data folder and the per-device folders are made 0700 (and
// narrowed when found wider), and every file holding device values is written
// 0600, so another user can read none of them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>

#include <filesystem>
#include <fstream>

#include "BatchSheet.h"
#include "BatchTestSupport.h"
#include "CSqlManagement.h"
#include "ConfigXml.h"
#include "LogoPreparation.h"
#include "ProgramFolder.h"

namespace kestrune {
namespace {

unsigned ModeOf(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 01000000;
}

// Whether a user other than the owner (nobody) can read the file.
bool OtherUserReads(const std::string& path)
{
    const pid_t child = fork();
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        const int fd = open(path.c_str(), O_RDONLY);
        _exit(fd >= 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class SecretsAtRestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_umask = ::umask(0);
        OverrideProgramFolder(m_folder.Path());
    }
    void TearDown() override { ::umask(m_umask); }

    BatchFolder m_folder;
    mode_t m_umask = 022;
};

TEST_F(SecretsAtRestTest, DataFolderAndDeviceFoldersAreTheOwnersAlone)
{
    const std::string data = m_folder.Path() + "home/.local/share/kestrune/";
    ASSERT_TRUE(SeedDataFolder(m_folder.Path(), data));
    EXPECT_EQ(ModeOf(data), 0700u);
    for (const char* folder : {"ModifyXml", "ModifyPicture", "ModifyExcel"})
        EXPECT_EQ(ModeOf(data + folder), 0700u) << folder;

    // Folders left wide by an earlier version are narrowed at the next start.
    ASSERT_EQ(0, ::chmod(data.c_str(), 0755));
    ASSERT_EQ(0, ::chmod((data + "ModifyXml").c_str(), 0777));
    ASSERT_TRUE(SeedDataFolder(m_folder.Path(), data));
    EXPECT_EQ(ModeOf(data), 0700u);
    EXPECT_EQ(ModeOf(data + "ModifyXml"), 0700u);

    // A program folder that is the data folder (a developer's build) keeps
    // its rights; only the per-device folders in it are narrowed.
    ASSERT_EQ(0, ::chmod(m_folder.Path().c_str(), 0755));
    ASSERT_TRUE(SeedDataFolder(m_folder.Path(), m_folder.Path()));
    EXPECT_EQ(ModeOf(m_folder.Path()), 0755u);
    EXPECT_EQ(ModeOf(m_folder.Path() + "ModifyExcel"), 0700u);
}

TEST_F(SecretsAtRestTest, FilesHoldingDeviceValuesAre0600)
{
    ASSERT_TRUE(SeedDataFolder(m_folder.Path(), m_folder.Path()));
    const char* source = std::getenv("KESTRUNE_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const QString xml =
        QString::fromUtf8(source) + QStringLiteral("/tests/payloads/data/realistic.xml");

    std::vector<std::string> files;
    // A configuration copied as chosen, and one written from a batch row.
    const PrepareConfigResult copied =
        PrepareDeviceConfigFile("02:00:00:00:00:01", DeviceConfigRecord{}, false, xml, false);
    ASSERT_TRUE(copied.ok);
    files.push_back(copied.path.toStdString());
    DeviceConfigRecord record;
    ASSERT_TRUE(ReadConfigXml(xml, record).opened);
    const PrepareConfigResult written =
        PrepareDeviceConfigFile("02:00:00:00:00:02", record, false, xml, true);
    ASSERT_TRUE(written.ok) << written.note.toStdString();
    files.push_back(written.path.toStdString());

    // A cropped logo, also when it replaces a file that was readable by all.
    QImage logo(229, 51, QImage::Format_RGB32);
    logo.fill(Qt::darkCyan);
    const std::string logoPath = m_folder.Path() + "ModifyPicture/logo.jpg";
    std::ofstream(logoPath) << "older";
    ASSERT_EQ(0, ::chmod(logoPath.c_str(), 0644));
    ASSERT_TRUE(WriteLogoJpeg(logo, QString::fromStdString(logoPath)));
    files.push_back(logoPath);

    // The working sheet, and the results database.
    CSqlManagement* database = CSqlManagement::GetInstance();
    ASSERT_TRUE(database && database->IsOpen());
    files.push_back(m_folder.Path() + "data.mdb");
    BatchSheet sheet;
    QString note;
    ASSERT_TRUE(CreateBatchSheet(record, {"02:00:00:00:00:01"}, sheet, note)) << note.toStdString();
    files.push_back(sheet.path);

    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        EXPECT_EQ(ModeOf(file), 0600u);
        if (::geteuid() == 0) {
            EXPECT_FALSE(OtherUserReads(file));
        }
    }
}

}  // namespace
}  // namespace kestrune

// The logo is written through Qt's JPEG plugin.
int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
