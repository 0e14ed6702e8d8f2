// SPDX-License-Identifier: Apache-2.0
// The device customization page on its own: layout as files come and go, the
// file choices and the cropping dialog, every note and confirmation reached by
// the action that causes it, and what Apply prepares and starts.

#include "AppTestEnv.h"
#include "CAvatarCropDlg.h"
#include "CColorLine.h"
#include "CDeviceCustomizationDlg.h"
#include "CImagePreviewCtrl.h"
#include "CTButtonPicture.h"
#include "CTStaticGdiplus.h"
#include "ChooseFile.h"
#include "CropAnswerer.h"
#include "Language.h"
#include "SheetStandIn.h"
#include "ToolTipTiming.h"
#include "TransmitEngine.h"
#include "UiTestSupport.h"
#include "WindowMessages.h"
#include "Workbook.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QImageReader>
#include <QMenu>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <memory>

using namespace kestrune;
using testenv::CropAnswerer;
using namespace std::chrono_literals;

namespace {

QString SourceData(const QString& name)
{
    // Test data is read from the source tree named by KESTRUNE_SOURCE_DIR.
    return QString::fromUtf8(std::getenv("KESTRUNE_SOURCE_DIR")) +
           QStringLiteral("/tests/ui/data/customization/") + name;
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class CustomizationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // ModifyXml and ModifyExcel are emptied before each test, so files prepared by an earlier
        // test cannot satisfy or break the isEmpty and content checks here.
        folder = testenv::ProgramFolderForTests();
        QDir(folder + QStringLiteral("/ModifyXml")).removeRecursively();
        QDir(folder + QStringLiteral("/ModifyExcel")).removeRecursively();
        for (const char* dir : {"ModifyXml", "ModifyExcel", "ModifyPicture"})
            QDir(folder).mkpath(QString::fromUtf8(dir));
        QFile::link(testenv::BuildDir() + QStringLiteral("/bin/ExcelTemplate"),
                    folder + QStringLiteral("/ExcelTemplate"));
        // The database is a shared singleton. It is cleared and given the same three devices each
        // time, and macs keeps their text in that order.
        database = CSqlManagement::GetInstance();
        ASSERT_TRUE(database->DeleteAllDevices());
        for (uint8_t i = 1; i <= 3; ++i) {
            ASSERT_TRUE(database->AddDevice(testenv::Device(0, i)));
            macs.push_back(testenv::MacOf(0, i));
        }
        // The returned values are kept in saved so TearDown can restore what InstallAsDefault
        // replaced.
        saved = standin::InstallAsDefault(work.path(), QCoreApplication::applicationFilePath());
        // The program installed above appends one line per run to this log. StandInLog and
        // StandInRuns read it.
        qputenv("KESTRUNE_STANDIN_LOG", work.filePath(QStringLiteral("standin.log")).toUtf8());
        // Variables another test may have set are removed, so each test starts with a well-behaved
        // sheet program.
        qunsetenv("KESTRUNE_STANDIN_BAD_ROW");
        qunsetenv("KESTRUNE_STANDIN_REVERSE");

        // Each note is recorded. A queued answer is consumed only by a note that offers Cancel;
        // any other note is answered OK. For example, with one kNoteCancel queued, a plain error
        // note leaves it in place for the next confirmation.
        SetNoteAnswerer([this](const QString& title, const QString& text, bool withCancel) {
            notes.push_back({title, text, withCancel});
            if (withCancel && !answers.empty()) {
                const int answer = answers.front();
                answers.pop_front();
                return answer;
            }
            return kNoteOk;
        });
        // Each filter asked for is recorded. The next queued path is returned, or an empty string
        // when none is queued, which the dialog treats as a cancelled choice.
        SetFileChooser([this](const QString& filter) {
            filters.push_back(filter);
            if (choices.empty())
                return QString();
            const QString choice = choices.front();
            choices.pop_front();
            return choice;
        });

        // The owner's size fixes where the page centres. With a width of 817 and a page width of
        // 420, x = (817 - 420) / 2 = 198 after truncation.
        owner.resize(817, 540);
        // The page is a child of owner, so it is destroyed with the fixture.
        dialog = new CDeviceCustomizationDlg(&owner);
        dialog->SetDatabase(database);
        dialog->SetDeviceList(macs);
        // Both signals are recorded in emission order, so tests can compare the exact sequence of
        // starts and page requests.
        QObject::connect(dialog, &CDeviceCustomizationDlg::OperationStarted, [this](int notice) {
            emitted.push_back({"started", notice});
        });
        QObject::connect(dialog, &CDeviceCustomizationDlg::PageRequested, [this](int page) {
            emitted.push_back({"page", page});
        });
        owner.show();
        dialog->show();
    }

    void TearDown() override
    {
        SetNoteAnswerer({});
        SetFileChooser({});
        standin::Restore(saved);
        qunsetenv("KESTRUNE_STANDIN_LOG");
        qunsetenv("KESTRUNE_STANDIN_BAD_ROW");
        qunsetenv("KESTRUNE_STANDIN_REVERSE");
        // Workers started by Apply fail on the missing capture within seconds.
        EXPECT_TRUE(WaitTransmitJobsIdle(20s));
    }

    QString Picture(int width, int height, const QString& name = QStringLiteral("pic.png"))
    {
        const QString path = work.filePath(name);
        // Each call overwrites the named file with a freshly drawn picture of the requested size.
        EXPECT_TRUE(uitest::QuadrantImage(width, height).save(path));
        return path;
    }

    QString Config()
    {
        const QString path = work.filePath(QStringLiteral("config.xml"));
        // QFile::copy does not overwrite, so the old copy is removed first. Each call yields a
        // fresh copy of the source config.xml.
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(SourceData(QStringLiteral("config.xml")), path));
        return path;
    }

    void ChooseConfig(const QString& path)
    {
        // The path is queued before the handler runs, because the handler takes its answer from
        // the chooser hook.
        choices.push_back(path);
        dialog->OnSelectConfig();
    }

    void ChooseSmallLogo()
    {
        choices.push_back(Picture(200, 40, QStringLiteral("small.png")));
        dialog->OnSelectLogo();
    }

    std::vector<QString> NoteTexts() const
    {
        std::vector<QString> texts;
        for (const auto& note : notes)
            texts.push_back(note.text);
        return texts;
    }

    ap_info_stu Row(const std::string& mac)
    {
        DeviceList rows;
        int count = 0, success = 0, fail = 0;
        // The query is filtered by MAC. The loop still matches exactly, and a missing row adds a
        // failure and returns a default-built record.
        EXPECT_TRUE(database->QueryDevices(rows, count, success, fail, true, SortByMac, mac));
        for (const ap_info_stu& row : rows)
            if (mac == row.mac)
                return row;
        ADD_FAILURE() << "no row for " << mac;
        return ap_info_stu{};
    }

    // Apply prepares the files on a thread and starts the devices as they come.
    void WaitDelivered()
    {
        // Polls for up to 20 s until the dialog's file preparation thread has finished.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !dialog->Delivering(); }, 20000));
    }

    // Each run of the stand-in: the workbook it opened and the login password
    // of the last row as it found it.
    std::vector<std::pair<QString, QString>> StandInLog() const
    {
        // Each line is "<workbook path>\t<password>". The empty piece after the final newline has
        // no tab and is skipped.
        std::vector<std::pair<QString, QString>> runs;
        const QList<QByteArray> lines =
            ReadAll(work.filePath(QStringLiteral("standin.log"))).split('\n');
        for (const QByteArray& line : lines) {
            const qsizetype tab = line.indexOf('\t');
            if (tab >= 0)
                runs.emplace_back(QString::fromUtf8(line.left(tab)),
                                  QString::fromUtf8(line.mid(tab + 1)));
        }
        return runs;
    }

    int StandInRuns() const
    {
        // One newline is written per run, so the newline count is the number of runs.
        return static_cast<int>(ReadAll(work.filePath(QStringLiteral("standin.log"))).count('\n'));
    }

    struct Note {
        QString title;
        QString text;
        bool withCancel;
    };
    QString folder;
    QTemporaryDir work;
    CSqlManagement* database = nullptr;
    std::vector<std::string> macs;
    std::vector<std::pair<const char*, QByteArray>> saved;
    std::vector<Note> notes;
    // Answers queued for confirmations that offer Cancel, consumed front first.
    std::deque<int> answers;
    std::vector<QString> filters;
    // Paths the file chooser hook hands out, front first.
    std::deque<QString> choices;
    std::vector<std::pair<std::string, int>> emitted;
    QWidget owner;
    CDeviceCustomizationDlg* dialog = nullptr;
};

}  // namespace

TEST_F(CustomizationTest, PageShrinksBy34ForEachHiddenFileButtonAndStaysCentred)
{
    // Neither file chosen: 256 high.
    EXPECT_EQ(dialog->geometry(), QRect(198, 142, 420, 256));
    EXPECT_FALSE(dialog->LogoFileButton()->isVisible());
    EXPECT_FALSE(dialog->ConfigFileButton()->isVisible());
    EXPECT_EQ(dialog->ConfigSelectButton()->geometry(), QRect(191, 126, 99, 28));
    EXPECT_EQ(dialog->CancelButton()->geometry(), QRect(252, 216, 71, 27));
    EXPECT_EQ(dialog->ApplyButton()->geometry(), QRect(332, 216, 67, 27));

    // A configuration file: 290 high, Cancel and Apply 34 lower.
    ChooseConfig(Config());
    // The visible configuration file button adds 34 to the height: 256 + 34 = 290, and y = (540 -
    // 290) / 2 = 125.
    EXPECT_EQ(dialog->geometry(), QRect(198, 125, 420, 290));
    EXPECT_TRUE(dialog->ConfigFileButton()->isVisible());
    EXPECT_EQ(dialog->ConfigFileButton()->geometry(), QRect(191, 156, 209, 28));
    EXPECT_EQ(dialog->ImportHint()->geometry(), QRect(191, 190, 217, 30));
    EXPECT_EQ(dialog->CancelButton()->geometry(), QRect(252, 250, 71, 27));
    EXPECT_EQ(dialog->ApplyButton()->geometry(), QRect(332, 250, 67, 27));

    // Both: the full 324, every control at its place.
    ChooseSmallLogo();
    // Both file buttons add 2 × 34: 256 + 68 = 324, and y = (540 - 324) / 2 = 108.
    EXPECT_EQ(dialog->geometry(), QRect(198, 108, 420, 324));
    const std::pair<QWidget*, QRect> places[] = {
        {dialog->TitleLabel(), QRect(16, 11, 145, 18)},
        {dialog->CloseButton(), QRect(388, 12, 16, 16)},
        {dialog->LogoSelectButton(), QRect(191, 56, 99, 28)},
        {dialog->LogoFileButton(), QRect(191, 86, 209, 28)},
        {dialog->FormatsHint(), QRect(191, 120, 213, 30)},
        {dialog->ConfigLabel(), QRect(16, 163, 172, 18)},
        {dialog->ConfigSelectButton(), QRect(191, 160, 99, 28)},
        {dialog->ConfigFileButton(), QRect(191, 190, 209, 28)},
        {dialog->ImportHint(), QRect(191, 224, 217, 30)},
        {dialog->LowerLine(), QRect(0, 268, 420, 1)},
        {dialog->CancelButton(), QRect(252, 284, 71, 27)},
        {dialog->ApplyButton(), QRect(332, 284, 67, 27)},
    };
    for (const auto& [control, place] : places)
        EXPECT_EQ(control->geometry(), place) << control->metaObject()->className();

    // Logo deleted: what lay below it moves up by 34.
    dialog->OnDeleteLogo();
    // Deleting the logo hides its file button, so the height drops by 34 from 324 to 290. The
    // formats hint moves from y 120 to 86.
    EXPECT_EQ(dialog->height(), 290);
    EXPECT_EQ(dialog->FormatsHint()->geometry(), QRect(191, 86, 213, 30));
    EXPECT_EQ(dialog->ConfigLabel()->geometry(), QRect(16, 129, 172, 18));
    dialog->OnDeleteConfig();
    // With neither file chosen, the page is back at its first geometry.
    EXPECT_EQ(dialog->geometry(), QRect(198, 142, 420, 256));
}

TEST_F(CustomizationTest, TextsFiltersAndTooltips)
{
    EXPECT_EQ(dialog->TitleLabel()->Text(), QStringLiteral("Device Customization"));
    // The leading spaces leave room for the button's icon. CaptionsStartClearOfTheirButtonsIcons
    // checks the drawn gap.
    EXPECT_EQ(dialog->LogoSelectButton()->text(), QStringLiteral("          Select"));
    EXPECT_EQ(dialog->FormatsHint()->Text(),
              QStringLiteral("Supported formats: JPG, PNG, JPEG |\nMaximum size: 10KB"));
    const QString config = Config();
    ChooseConfig(config);
    ChooseSmallLogo();
    // Two filters: the configuration chooser was asked first, then the logo chooser.
    ASSERT_EQ(filters.size(), 2u);
    EXPECT_EQ(filters[0], QStringLiteral("Files (*.xml)"));
    EXPECT_EQ(filters[1], QStringLiteral("Picture files (*.png *.jpg *.jpeg *.bmp);;PNG files "
                                         "(*.png);;JPEG files (*.jpg *.jpeg);;BMP files (*.bmp)"));
    // In Chinese, the filters' names are Chinese.
    const std::string programFolder = folder.toStdString() + "/";
    // The static filter texts are read directly while the Chinese table (2052) is active. They are
    // compared in their own pipe-separated form.
    InitLanguageForLocale(programFolder, 2052);
    EXPECT_EQ(
        CDeviceCustomizationDlg::LogoFilter(),
        QStringLiteral("图片文件 (*.png;*.jpg;*.jpeg;*.bmp)|*.png;*.jpg;*.jpeg;*.bmp|PNG 文件 "
                       "(*.png)|*.png|JPEG 文件 (*.jpg;*.jpeg)|*.jpg;*.jpeg|BMP 文件 "
                       "(*.bmp)|*.bmp||"));
    EXPECT_EQ(CDeviceCustomizationDlg::ConfigFilter(), QStringLiteral("文件 (*.xml)|*.xml||"));
    // English (1033) is restored before the remaining checks, which compare English texts.
    InitLanguageForLocale(programFolder, 1033);
    EXPECT_EQ(dialog->ConfigFileButton()->text(), QStringLiteral("      config.xml"));
    EXPECT_EQ(dialog->ConfigFileButton()->toolTip(), config);
    EXPECT_EQ(dialog->LogoFileButton()->text(), QStringLiteral("      small.png"));

    // A cancelled file dialog changes nothing.
    dialog->OnSelectConfig();
    EXPECT_EQ(dialog->ChosenXmlPath(), config);

    // The tooltips wake after 500 ms, as every tooltip of the program does.
    InstallToolTipTiming();
    EXPECT_EQ(dialog->ConfigFileButton()->style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 500);
}

TEST_F(CustomizationTest, FileButtonMenusEditAndDeleteAndNoMenuElsewhere)
{
    ChooseConfig(Config());
    // With false, the menu acts on the configuration file: triggering its Delete hides the
    // configuration button and drops the batch sheet.
    std::unique_ptr<QMenu> menu(dialog->CreateFileMenu(false));
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Edit"));
    EXPECT_EQ(menu->actions()[1]->text(), QStringLiteral("Delete"));
    menu->actions()[1]->trigger();
    EXPECT_FALSE(dialog->ConfigFileButton()->isVisible());
    EXPECT_TRUE(dialog->Batch().path.empty());

    // A right click on the page itself opens nothing.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(30, 100),
                            dialog->mapToGlobal(QPoint(30, 100)));
    QApplication::sendEvent(dialog, &event);
    // Events are processed so any popup the event opened would be active before it is checked.
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    // On a file button it does.
    ChooseConfig(Config());
    QContextMenuEvent onButton(QContextMenuEvent::Mouse, QPoint(20, 10),
                               dialog->ConfigFileButton()->mapToGlobal(QPoint(20, 10)));
    QApplication::sendEvent(dialog->ConfigFileButton(), &onButton);
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->actions()[0]->text(), QStringLiteral("Edit"));
    // The popup is closed so it does not stay open into later tests.
    popup->close();
}

TEST_F(CustomizationTest, LargeLogoGoesThroughTheCroppingDialog)
{
    const QString big = Picture(600, 300, QStringLiteral("big.png"));
    {
        // Cancelled: the logo stays unchosen although its path is kept.
        CropAnswerer crop(false);
        choices.push_back(big);
        dialog->OnSelectLogo();
        EXPECT_EQ(crop.opened, 1);
        EXPECT_FALSE(dialog->LogoFileButton()->isVisible());
        // The chosen path is kept even though the logo is not shown as chosen.
        EXPECT_EQ(dialog->LogoPath(), big);
        EXPECT_TRUE(dialog->isVisible());
    }
    {
        CropAnswerer crop(true);
        choices.push_back(big);
        dialog->OnSelectLogo();
        EXPECT_EQ(crop.opened, 1);
        EXPECT_FALSE(crop.fitMode);
        EXPECT_EQ(crop.title, QStringLiteral("Image Cropping - [big.png]"));
        // The cropped result is saved under ModifyPicture with a name starting with the picture's
        // base name and a dash.
        EXPECT_TRUE(dialog->LogoPath().startsWith(folder + QStringLiteral("/ModifyPicture/big-")));
        // Whatever the source size, the cropped logo comes out 229 × 51.
        EXPECT_EQ(QImageReader(dialog->LogoPath()).size(), QSize(229, 51));
        EXPECT_TRUE(dialog->LogoFileButton()->isVisible());
        EXPECT_EQ(dialog->LogoFileButton()->text(),
                  QStringLiteral("      ") + QFileInfo(dialog->LogoPath()).fileName());
    }
    // A small logo shows at once; a click on its button opens the cropping
    // dialog in fit mode.
    ChooseSmallLogo();
    EXPECT_TRUE(dialog->LogoPath().endsWith(QStringLiteral("small.png")));
    CropAnswerer crop(true);
    // Clicking a chosen logo's button reopens cropping in fit mode. Accepting keeps 200 × 40 and
    // writes the result as JPEG.
    QTest::mouseClick(dialog->LogoFileButton(), Qt::LeftButton);
    EXPECT_EQ(crop.opened, 1);
    EXPECT_TRUE(crop.fitMode);
    EXPECT_EQ(QImageReader(dialog->LogoPath()).size(), QSize(200, 40));
    EXPECT_EQ(QImageReader(dialog->LogoPath()).format(), "jpeg");
}

TEST_F(CustomizationTest, PicturesThatDoNotLoadAreRefusedWithTheLoadingNote)
{
    ASSERT_TRUE(uitest::WriteBytes(work.filePath(QStringLiteral("fake.png")), "not a picture"));
    choices.push_back(work.filePath(QStringLiteral("fake.png")));
    dialog->OnSelectLogo();
    ASSERT_EQ(notes.size(), 1u);
    // A picture that fails to load gets a note titled "Note", and the logo stays unchosen.
    EXPECT_EQ(notes[0].title, QStringLiteral("Note"));
    EXPECT_TRUE(notes[0].text.startsWith(QStringLiteral("Image loading failed!")));
    EXPECT_FALSE(dialog->LogoFileButton()->isVisible());
}

// Everything up to the stated 50 million pixels is cropped; a picture that
// claims more is refused with the loading note, from its header alone.
TEST_F(CustomizationTest, PicturesUpTo50MegapixelsAreCroppedLargerOnesAreRefused)
{
    {
        CropAnswerer crop(true);
        // 7000 × 5000 is 35 million pixels, under the 50 million limit, so it goes through
        // cropping.
        choices.push_back(Picture(7000, 5000, QStringLiteral("camera.png")));
        dialog->OnSelectLogo();
        EXPECT_EQ(crop.opened, 1);
        // The message after << is built only when the check fails, and then notes is non-empty, so
        // notes[0] exists.
        EXPECT_TRUE(notes.empty()) << notes[0].text.toStdString();
        EXPECT_EQ(QImageReader(dialog->LogoPath()).size(), QSize(229, 51));
        EXPECT_TRUE(dialog->LogoFileButton()->isVisible());
    }
    dialog->OnDeleteLogo();
    // A BMP header claiming 8000 x 7500 (60 million pixels) and no pixels.
    QByteArray bmp(54, '\0');
    // Writes value little-endian over four bytes starting at at. The values put at 18 and 22 are
    // the 8000 and 7500 named above: 60 million pixels, over the limit.
    auto put32 = [&bmp](int at, quint32 value) {
        for (int i = 0; i < 4; ++i)
            bmp[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, 54);
    put32(10, 54);
    put32(14, 40);
    put32(18, 8000);
    put32(22, 7500);
    bmp[26] = 1;
    bmp[28] = 24;
    const QString claims = work.filePath(QStringLiteral("claims.bmp"));
    ASSERT_TRUE(uitest::WriteBytes(claims, bmp));
    CropAnswerer crop(false);
    choices.push_back(claims);
    dialog->OnSelectLogo();
    ASSERT_FALSE(notes.empty());
    EXPECT_TRUE(notes[0].text.startsWith(QStringLiteral("Image loading failed!")));
    EXPECT_FALSE(dialog->LogoFileButton()->isVisible());
}

// A FIFO, a device, a folder or a huge file is no configuration file: refused
// when chosen with the file and the limit named, and at Apply when the chosen
// file was replaced by one since.
TEST_F(CustomizationTest, ConfigurationFilesAreRegularFilesOfAtMost4MiB)
{
    const QString fifo = work.filePath(QStringLiteral("fifo.xml"));
    // A FIFO is one of the files refused. Choosing it must produce the note rather than wait on a
    // reader.
    ASSERT_EQ(0, mkfifo(fifo.toLocal8Bit().constData(), 0600));
    // The FIFO, a character device and a directory are each chosen in turn. Each must produce
    // exactly one note naming the path and leave nothing chosen.
    for (const QString& path : {fifo, QStringLiteral("/dev/zero"), work.path()}) {
        notes.clear();
        choices.push_back(path);
        dialog->OnSelectConfig();
        ASSERT_EQ(notes.size(), 1u) << path.toStdString();
        EXPECT_EQ(notes[0].text, QStringLiteral("The configuration file ") + path +
                                     QStringLiteral(" is not a regular file of at most 4 MiB!"));
        EXPECT_FALSE(dialog->ConfigFileButton()->isVisible());
        EXPECT_TRUE(dialog->ChosenXmlPath().isEmpty());
    }
    const QString config = Config();
    ChooseConfig(config);
    ASSERT_EQ(dialog->ChosenXmlPath(), config);
    // The file was valid when chosen and is grown to 5 MiB afterwards, so only the check at Apply
    // can catch it.
    ASSERT_TRUE(QFile::resize(config, 5 * 1024 * 1024));
    notes.clear();
    dialog->OnApply();
    // Two notes: the confirmation, answered OK because no answer is queued, then the refusal.
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[1].text, QStringLiteral("The configuration file ") + config +
                                 QStringLiteral(" is not a regular file of at most 4 MiB!"));
    EXPECT_TRUE(emitted.empty());
    EXPECT_TRUE(QDir(folder + QStringLiteral("/ModifyXml")).isEmpty());
}

TEST_F(CustomizationTest, ApplyConfirmationsByWhatIsChosenAndCancelStartsNothing)
{
    // With nothing chosen, Apply shows a plain note without Cancel, so no queued answer would be
    // used.
    dialog->OnApply();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].text, QStringLiteral("Please choose xml or logo info!"));
    EXPECT_FALSE(notes[0].withCancel);

    struct Case {
        bool logo, config;
        const char* question;
    } cases[] = {
        {true, true, "Are you sure you want to submit logo and configration?"},
        {false, true, "Are you sure you want to submit configration?"},
        {true, false, "Are you sure you want to submit logo?"},
    };
    for (const Case& c : cases) {
        notes.clear();
        // Both choices are cleared first, so each case starts from an empty page whatever the
        // previous case left.
        dialog->OnDeleteLogo();
        dialog->OnDeleteConfig();
        if (c.logo)
            ChooseSmallLogo();
        if (c.config)
            ChooseConfig(Config());
        // One kNoteCancel is queued per case and consumed by that case's confirmation.
        answers.push_back(kNoteCancel);
        dialog->OnApply();
        ASSERT_EQ(notes.size(), 1u) << c.question;
        EXPECT_EQ(notes[0].text, QString::fromUtf8(c.question));
        EXPECT_TRUE(notes[0].withCancel);
    }
    // Cancelled every time: nothing started, no file prepared, no status.
    EXPECT_TRUE(emitted.empty());
    EXPECT_TRUE(QDir(folder + QStringLiteral("/ModifyXml")).isEmpty());
    for (const auto& mac : macs) {
        // Cancelled Applies must leave every status at WaitOperate.
        EXPECT_EQ(Row(mac).para_status, WaitOperate);
        EXPECT_EQ(Row(mac).logo_status, WaitOperate);
    }
    EXPECT_EQ(RunningTransmitJobs(), 0);
}

TEST_F(CustomizationTest, ApplyWithConfigurationOnlyCopiesItForEveryDeviceAndStartsKind2)
{
    const QString config = Config();
    ChooseConfig(config);
    // The anti-theft status is set to success first, so the check below shows Apply reset it to
    // WaitOperate.
    database->UpdateAntiTheftStatus(macs[0], OperateSuccess);
    dialog->OnApply();
    WaitDelivered();
    ASSERT_EQ(notes.size(), 1u);
    // Apply must emit exactly this sequence: one start notice, then one page request.
    const std::vector<std::pair<std::string, int>> expected = {{"started", 1125}, {"page", 161}};
    EXPECT_EQ(emitted, expected);
    const QByteArray source = ReadAll(config);
    for (const auto& mac : macs) {
        QString name = QString::fromStdString(mac);
        // Prepared files are named by the MAC with its colons removed.
        name.remove(QLatin1Char(':'));
        EXPECT_EQ(ReadAll(folder + QStringLiteral("/ModifyXml/") + name + QStringLiteral(".xml")),
                  source);
        const ap_info_stu row = Row(mac);
        // 1 when started; the transfer (no adapter in use) turns it to 5
        // within about a second.
        EXPECT_TRUE(row.para_status == Operating || row.para_status == TransmitFail) << mac;
        EXPECT_EQ(row.logo_status, WaitOperate) << mac;
        // Every row's statuses were reset first.
        EXPECT_EQ(row.antitheft_status, WaitOperate) << mac;
    }
    EXPECT_FALSE(dialog->Delivering());
    // No adapter is in use, so every transfer fails: the statuses say so.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Row(macs[2]).para_status == TransmitFail; }, 15000));
}

TEST_F(CustomizationTest, LogoOnlyStillPreparesTheFilesOfADeletedConfiguration)
{
    const QString config = Config();
    ChooseConfig(config);
    // Deleting only unchooses the configuration; the file stays on disk. The prepared files below
    // show Apply still copies it for every device.
    dialog->OnDeleteConfig();
    ChooseSmallLogo();
    dialog->OnApply();
    WaitDelivered();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].text, QStringLiteral("Are you sure you want to submit logo?"));
    for (const auto& mac : macs) {
        QString name = QString::fromStdString(mac);
        name.remove(QLatin1Char(':'));
        EXPECT_EQ(ReadAll(folder + QStringLiteral("/ModifyXml/") + name + QStringLiteral(".xml")),
                  ReadAll(config));
        const ap_info_stu row = Row(mac);
        EXPECT_TRUE(row.logo_status == Operating || row.logo_status == TransmitFail) << mac;
        // Only the logo was sent, so the configuration status must stay WaitOperate.
        EXPECT_EQ(row.para_status, WaitOperate) << mac;
    }
}

TEST_F(CustomizationTest, EditConfigurationNotesAndConfirmation)
{
    // Not ".xml" exactly: refused before anything is asked.
    const QString upper = work.filePath(QStringLiteral("conf.XML"));
    ASSERT_TRUE(QFile::copy(SourceData(QStringLiteral("config.xml")), upper));
    ChooseConfig(upper);
    dialog->OnEditConfig();
    ASSERT_EQ(NoteTexts(), std::vector<QString>{QStringLiteral("Modify file is not .xml file!")});

    // Cancelled confirmation: no workbook.
    notes.clear();
    const QString config = Config();
    ChooseConfig(config);
    // The queued cancel answers the modify confirmation, so no workbook is made and the sheet
    // program never runs.
    answers.push_back(kNoteCancel);
    dialog->OnEditConfig();
    EXPECT_EQ(NoteTexts(), std::vector<QString>{
                               QStringLiteral("Are you sure you want to modify configration?")});
    EXPECT_TRUE(dialog->Batch().path.empty());
    EXPECT_EQ(StandInRuns(), 0);

    // The file went away: it cannot be read.
    notes.clear();
    // With the chosen file gone, the confirmation is answered OK and reading the file fails with
    // the second note.
    QFile::remove(config);
    dialog->OnEditConfig();
    EXPECT_EQ(NoteTexts(),
              (std::vector<QString>{QStringLiteral("Are you sure you want to modify configration?"),
                                    QStringLiteral("Analysis xml settting error?")}));

    // No template workbook: the sheet cannot be created.
    notes.clear();
    // The configuration is restored and the template link removed. The link is put back right
    // after the call, so later steps and tests find it.
    Config();
    QFile::remove(folder + QStringLiteral("/ExcelTemplate"));
    dialog->OnEditConfig();
    QFile::link(testenv::BuildDir() + QStringLiteral("/bin/ExcelTemplate"),
                folder + QStringLiteral("/ExcelTemplate"));
    ASSERT_GE(notes.size(), 2u);
    EXPECT_EQ(notes.back().text, QStringLiteral("Create excel fields Info error!"));
    EXPECT_EQ(StandInRuns(), 0);

    // No spreadsheet program at all.
    notes.clear();
    // Removing this file from the work folder leaves no program to open spreadsheets, so opening
    // fails with two notes.
    QFile::remove(work.filePath(QStringLiteral("config/mimeapps.list")));
    dialog->OnEditConfig();
    EXPECT_EQ(NoteTexts(),
              (std::vector<QString>{QStringLiteral("Are you sure you want to modify configration?"),
                                    QStringLiteral("Open excel fail!"),
                                    QStringLiteral("Unable to open excel file!")}));
    // The page must be enabled again after the failed open.
    EXPECT_TRUE(dialog->isEnabled());
}

// The sheet as written and sorted the other way round in the spreadsheet
// program: each device gets the values of the row that names it.
class CustomizationSortTest : public CustomizationTest,
                              public ::testing::WithParamInterface<bool> {};

// The parameter names the instances: false keeps the sheet's rows as written, true has the sheet
// program reverse them.
INSTANTIATE_TEST_SUITE_P(Order, CustomizationSortTest, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "Reversed" : "AsWritten"; });

TEST_P(CustomizationSortTest, BatchRowsReachTheDevicesTheirMacsName)
{
    if (GetParam())
        qputenv("KESTRUNE_STANDIN_REVERSE", "1");
    const QString config = Config();
    ChooseConfig(config);
    dialog->OnEditConfig();
    ASSERT_EQ(StandInRuns(), 1) << "the workbook was not opened";
    ASSERT_FALSE(dialog->Batch().path.empty());
    // The template record is read from the chosen configuration. Its loid is "loid0".
    EXPECT_EQ(std::string(dialog->TemplateRecord().loid), "loid0");
    {
        Workbook book;
        ASSERT_TRUE(book.Load(dialog->Batch().path));
        // Cell (1,0) is the first row under the titles, in the MAC column. Reversed, it holds the
        // last device's MAC.
        EXPECT_EQ(book.Sheet(0)->ReadText(1, 0), QString::fromStdString(macs[GetParam() ? 2 : 0]));
    }

    // A second configuration file keeps the first one's workbook and values.
    const QString second = work.filePath(QStringLiteral("second.xml"));
    ASSERT_TRUE(QFile::copy(config, second));
    const std::string batch = dialog->Batch().path;
    ChooseConfig(second);
    // Choosing a second file keeps the existing batch workbook rather than making a new one.
    EXPECT_EQ(dialog->Batch().path, batch);

    notes.clear();
    dialog->OnApply();
    WaitDelivered();
    ASSERT_EQ(notes.size(), 1u) << notes.back().text.toStdString();
    ASSERT_EQ(dialog->Rows().size(), 3u);
    for (size_t i = 0; i < macs.size(); ++i) {
        QString name = QString::fromStdString(macs[i]);
        name.remove(QLatin1Char(':'));
        const QByteArray xml =
            ReadAll(folder + QStringLiteral("/ModifyXml/") + name + QStringLiteral(".xml"));
        // Device i (0-based) must get the values of the row naming it: LOID and user end in i + 1,
        // and vid is 101 + i. So macs[2] gets LOID3, user3 and 102... correction: vid 103. This
        // holds whichever way the rows were sorted.
        const QByteArray n = QByteArray::number(static_cast<int>(i) + 1);
        EXPECT_TRUE(xml.contains(QByteArray("<Value Name=\"LOID\" Value=\"LOID" + n + "\"/>")))
            << xml.data();
        EXPECT_TRUE(xml.contains(QByteArray("<Value Name=\"pppUser\" Value=\"user" + n + "\"/>")));
        EXPECT_TRUE(xml.contains(
            QByteArray("<Value Name=\"vid\" Value=\"" + QByteArray::number(101 + i) + "\"/>")));
        const int status = Row(macs[i]).para_status;
        EXPECT_TRUE(status == Operating || status == TransmitFail) << status;
    }

    // Two of the three devices ticked now: the third device's row names none
    // of them, and nothing is sent.
    EXPECT_TRUE(WaitTransmitJobsIdle(20s));
    emitted.clear();
    notes.clear();
    // The third device is no longer in the list, but its row is still in the sheet.
    dialog->SetDeviceList({macs[0], macs[1]});
    const int runsBefore = StandInRuns();
    dialog->OnApply();
    ASSERT_EQ(notes.size(), 2u);
    // Refused, the same workbook opens again for the operator to mend.
    EXPECT_EQ(StandInRuns(), runsBefore + 1);
    EXPECT_EQ(StandInLog().back().first, QString::fromStdString(dialog->Batch().path));
    // Titles are row 1. Written in order, macs[2] is on row 4; reversed, it is on row 2, the first
    // under the titles.
    EXPECT_EQ(notes[1].text,
              QStringLiteral("Row %1: the MAC %2 is not one of the selected devices!")
                  .arg(GetParam() ? 2 : 4)
                  .arg(QString::fromStdString(macs[2])));
    EXPECT_TRUE(emitted.empty());
    EXPECT_FALSE(dialog->Delivering());
}

TEST_F(CustomizationTest, BrokenRuleOnTheThirdRowReopensTheWorkbookAndStartsNothing)
{
    ChooseConfig(Config());
    ChooseSmallLogo();
    // Row 3 of the data gets a broken login password the next time the sheet program runs.
    qputenv("KESTRUNE_STANDIN_BAD_ROW", "3");
    dialog->OnEditConfig();
    ASSERT_EQ(StandInRuns(), 1);
    notes.clear();
    // The logo status is set to success before Apply, so any status change by a refused Apply
    // would show.
    database->UpdateLogoStatus(macs[0], OperateSuccess);
    dialog->OnApply();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].text,
              QStringLiteral("Are you sure you want to submit logo and configration?"));
    // The note names the row (the titles are row 1), the MAC and the column.
    EXPECT_TRUE(notes[1].text.startsWith(QStringLiteral("Row 4: The MAC:") +
                                         QString::fromStdString(macs[2]) +
                                         QStringLiteral(" loginPassword")))
        << notes[1].text.toStdString();
    EXPECT_EQ(StandInRuns(), 2) << "the workbook was not opened again";
    // The same workbook, with the value the operator typed.
    std::vector<std::pair<QString, QString>> runs = StandInLog();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].first, runs[0].first);
    // The second run opened the same workbook and found the broken value typed in the first run
    // still there.
    EXPECT_EQ(runs[1].second, QStringLiteral("bad pass"));
    EXPECT_TRUE(emitted.empty());
    EXPECT_EQ(Row(macs[0]).logo_status, OperateSuccess) << "a status changed";
    EXPECT_EQ(Row(macs[1]).para_status, WaitOperate);
    EXPECT_EQ(RunningTransmitJobs(), 0);
    EXPECT_TRUE(QDir(folder + QStringLiteral("/ModifyXml")).isEmpty());

    // Edit opens that workbook again, edits and all, rather than a fresh one;
    // corrected there (the stand-in fills every row well this time), Apply
    // delivers.
    qunsetenv("KESTRUNE_STANDIN_BAD_ROW");
    dialog->OnEditConfig();
    runs = StandInLog();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[2].first, runs[0].first);
    EXPECT_EQ(runs[2].second, QStringLiteral("bad pass"));
    notes.clear();
    dialog->OnApply();
    WaitDelivered();
    EXPECT_EQ(notes.size(), 1u);
    // Once corrected, Apply emits its start notice and page request: two entries.
    EXPECT_EQ(emitted.size(), 2u);
}

TEST_F(CustomizationTest, ApplyNotesForBrokenWorkbookVanishedFilesAndUnwritableFolder)
{
    const QString config = Config();
    ChooseConfig(config);
    dialog->OnEditConfig();
    ASSERT_FALSE(dialog->Batch().path.empty());

    // The workbook damaged after editing.
    const std::string batch = dialog->Batch().path;
    const QByteArray good = ReadAll(QString::fromStdString(batch));
    // The workbook is overwritten with bytes that cannot be parsed, then restored from good after
    // the check.
    ASSERT_TRUE(uitest::WriteBytes(QString::fromStdString(batch), "garbage"));
    notes.clear();
    dialog->OnApply();
    EXPECT_EQ(
        NoteTexts(),
        (std::vector<QString>{QStringLiteral("Are you sure you want to submit configration?"),
                              QStringLiteral("Obtaining excel format information is incorrect!")}));
    ASSERT_TRUE(uitest::WriteBytes(QString::fromStdString(batch), good));

    // The configuration file deleted after it was chosen.
    notes.clear();
    // The configuration is deleted after being chosen. Apply refuses before emitting anything;
    // Config restores it after.
    QFile::remove(config);
    dialog->OnApply();
    EXPECT_EQ(notes.back().text, QStringLiteral("The configuration file cannot be read!"));
    EXPECT_TRUE(emitted.empty());
    Config();

    // ModifyXml/ cannot be written: one note, and the devices end at
    // "Transmit fail", not "Operating".
    notes.clear();
    QDir(folder + QStringLiteral("/ModifyXml")).removeRecursively();
    // A plain file where the ModifyXml folder should be makes every write into it fail.
    ASSERT_TRUE(uitest::WriteBytes(folder + QStringLiteral("/ModifyXml"), "a file, not a folder"));
    dialog->OnApply();
    WaitDelivered();
    // The folder is restored before checking, so a failed expectation does not leave a file in its
    // place for later tests.
    QFile::remove(folder + QStringLiteral("/ModifyXml"));
    QDir(folder).mkpath(QStringLiteral("ModifyXml"));
    EXPECT_EQ(NoteTexts(),
              (std::vector<QString>{QStringLiteral("Are you sure you want to submit configration?"),
                                    QStringLiteral("Modify New Xml file fail!")}));
    // Each device's configuration status must reach TransmitFail within 15 s.
    for (const auto& mac : macs)
        EXPECT_TRUE(QTest::qWaitFor([&] { return Row(mac).para_status == TransmitFail; }, 15000))
            << mac;
}

// While the spreadsheet program is open the page is disabled, with one line
// that says why; it goes when the program has ended.
TEST_F(CustomizationTest, WaitingForTheSpreadsheetProgramIsSaid)
{
    const QString release = work.filePath(QStringLiteral("release"));
    // While KESTRUNE_STANDIN_HOLD names a file, the sheet program keeps running until that file
    // exists.
    qputenv("KESTRUNE_STANDIN_HOLD", release.toUtf8());
    ChooseConfig(Config());
    EXPECT_FALSE(dialog->WaitingLine()->isVisible());
    bool seen = false;
    QTimer poll;
    // Every 10 ms, while OnEditConfig waits for the program, the timer checks that the page is
    // disabled with its waiting line shown. Then it writes the release file so the program ends.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!dialog->isEnabled() && dialog->WaitingLine()->isVisible()) {
            seen = true;
            uitest::WriteBytes(release, "go");
        }
    });
    poll.start(10);
    dialog->OnEditConfig();
    poll.stop();
    qunsetenv("KESTRUNE_STANDIN_HOLD");
    // seen is true only if the disabled state with the waiting line was observed while the program
    // ran.
    EXPECT_TRUE(seen);
    EXPECT_EQ(dialog->WaitingLine()->Text(),
              QStringLiteral("Close the spreadsheet program to continue."));
    EXPECT_EQ(StandInRuns(), 1);
    EXPECT_TRUE(dialog->isEnabled());
    EXPECT_FALSE(dialog->WaitingLine()->isVisible());
}

namespace {

// Where a button's red icon ends and its grey caption begins, as drawn.
struct IconAndCaption {
    // -1 means no pixel of that kind was found.
    int iconRight = -1;
    int captionLeft = -1;
};

IconAndCaption DrawnColumns(QWidget* button)
{
    const QImage image = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
    IconAndCaption found;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Strong red with weak green and blue counts as icon.
            const bool red = c.red() > 150 && c.green() < 110 && c.blue() < 110;
            // Near-equal channels with red below 200 count as caption grey, which excludes light
            // background pixels.
            const bool grey = c.red() < 200 && std::abs(c.red() - c.green()) < 16 &&
                              std::abs(c.red() - c.blue()) < 24;
            // iconRight is the rightmost red pixel in any row. captionLeft is the leftmost grey
            // pixel in any row.
            if (red)
                found.iconRight = std::max(found.iconRight, x);
            if (grey && (found.captionLeft < 0 || x < found.captionLeft))
                found.captionLeft = x;
        }
    return found;
}

}  // namespace

TEST_F(CustomizationTest, CaptionsStartClearOfTheirButtonsIcons)
{
    const std::string programFolder = folder.toStdString() + "/";
    for (const int locale : {1033, 2052}) {
        InitLanguageForLocale(programFolder, locale);
        // A new page is built for each locale, because its texts are taken from the language table
        // in use when it is built.
        CDeviceCustomizationDlg page(&owner);
        page.show();
        choices.push_back(Config());
        page.OnSelectConfig();
        choices.push_back(Picture(200, 40, QStringLiteral("small.png")));
        page.OnSelectLogo();
        QApplication::processEvents();
        for (CTButtonPicture* button : {page.LogoSelectButton(), page.LogoFileButton(),
                                        page.ConfigSelectButton(), page.ConfigFileButton()}) {
            SCOPED_TRACE(button->text().toStdString());
            const IconAndCaption drawn = DrawnColumns(button);
            ASSERT_GE(drawn.iconRight, 0);
            ASSERT_GE(drawn.captionLeft, 0);
            // The caption must begin at least 3 pixels right of the icon's last red column.
            EXPECT_GE(drawn.captionLeft - drawn.iconRight, 3);
        }
    }
    InitLanguageForLocale(programFolder, 1033);
}

// In Chinese the two labels end at their boxes' right edges, next to their
// Select buttons, as the English texts do (screenshots of the page and the
// cropping dialog in Chinese are taken here).
TEST_F(CustomizationTest, LabelsLineUpWithTheirSelectButtonsInEitherLanguage)
{
    const std::string programFolder = folder.toStdString() + "/";
    const QString picture = Picture(600, 300, QStringLiteral("brand.png"));
    for (const int locale : {1033, 2052}) {
        InitLanguageForLocale(programFolder, locale);
        CDeviceCustomizationDlg page(&owner);
        page.show();
        QApplication::processEvents();
        for (CTStaticGdiplus* label : {page.LogoLabel(), page.ConfigLabel()}) {
            SCOPED_TRACE(label->Text().toStdString());
            const std::vector<CTStaticGdiplus::Line> lines = label->LayoutLines();
            ASSERT_EQ(lines.size(), 1u);
            // The single laid-out line must end within 1 pixel of the label's right edge and must
            // not start left of it.
            EXPECT_NEAR(lines[0].box.right(), label->width(), 1.0);
            EXPECT_GE(lines[0].box.left(), 0.0);
        }
        if (locale == 2052) {
            EXPECT_EQ(page.ConfigLabel()->Text(), QStringLiteral("默认配置修改"));
            testenv::Screenshot(page, "customization-empty-zh");
            CAvatarCropDlg crop(picture, &owner);
            crop.show();
            QApplication::processEvents();
            testenv::Screenshot(crop, "crop-dialog-zh");
        }
    }
    InitLanguageForLocale(programFolder, 1033);
}

TEST_F(CustomizationTest, CancelAndCloseReturnToTheDevicesPage)
{
    ChooseConfig(Config());
    QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
    QTest::mouseClick(dialog->CloseButton(), Qt::LeftButton);
    // Both Cancel and Close request the same page, once each.
    const std::vector<std::pair<std::string, int>> expected = {{"page", 161}, {"page", 161}};
    EXPECT_EQ(emitted, expected);
    // Leaving the page keeps the chosen configuration.
    EXPECT_EQ(dialog->ChosenXmlPath(), work.filePath(QStringLiteral("config.xml")));
    // Enter and Escape do nothing.
    QTest::keyClick(dialog, Qt::Key_Escape);
    QTest::keyClick(dialog, Qt::Key_Return);
    EXPECT_EQ(emitted.size(), 2u);
    EXPECT_TRUE(notes.empty());
}

TEST_F(CustomizationTest, ApplyReturnsAtOnceAndEveryDeviceFollows)
{
    // Many devices: Apply hands the files to a thread and returns; the
    // window starts the devices as their files arrive.
    for (int i = 0; i < 300; ++i) {
        // Another 300 devices join the three from SetUp.
        ASSERT_TRUE(database->AddDevice(testenv::Device(1, static_cast<uint8_t>(i))));
        macs.push_back(testenv::MacOf(1, static_cast<uint8_t>(i)));
    }
    dialog->SetDeviceList(macs);
    ChooseConfig(Config());
    dialog->OnApply();
    // Apply has already returned while files are still being prepared on the thread, and the Apply
    // button is disabled meanwhile.
    EXPECT_TRUE(dialog->Delivering());
    EXPECT_FALSE(dialog->ApplyButton()->isEnabled());
    // A second Apply while the first runs starts nothing more.
    dialog->OnApply();
    EXPECT_EQ(notes.size(), 1u);
    WaitDelivered();
    EXPECT_TRUE(dialog->ApplyButton()->isEnabled());
    for (const auto& mac : macs) {
        QString name = QString::fromStdString(mac);
        name.remove(QLatin1Char(':'));
        EXPECT_TRUE(
            QFile::exists(folder + QStringLiteral("/ModifyXml/") + name + QStringLiteral(".xml")))
            << mac;
        // Set to 1 when started; a failed transfer (no adapter) may already
        // have set it to 5.
        const int status = Row(mac).para_status;
        // Each device was started when its file arrived. A transfer that has already failed may
        // have moved it on to TransmitFail.
        EXPECT_TRUE(status == Operating || status == TransmitFail) << mac << " " << status;
    }
}

TEST_F(CustomizationTest, TextsComeFromTheLanguageTable)
{
    const std::string programFolder = folder.toStdString() + "/";
    InitLanguageForLocale(programFolder, 2052);
    CDeviceCustomizationDlg chinese(&owner);
    // These texts are read while the Chinese table is active.
    const QString hint = chinese.FormatsHint()->Text();
    const QString select = chinese.LogoSelectButton()->text();
    const QString import = chinese.ImportHint()->Text();
    // Nothing is chosen, so Apply raises the plain note, in Chinese.
    chinese.OnApply();
    // English is restored before the assertions, so a failing ASSERT cannot leave later tests in
    // Chinese.
    InitLanguageForLocale(programFolder, 1033);
    EXPECT_EQ(chinese.TitleLabel()->Text(), QStringLiteral("设备定制"));
    EXPECT_EQ(hint, QStringLiteral("支持格式：JPG、PNG、JPEG |\n最大尺寸：10KB"));
    EXPECT_EQ(import, QStringLiteral("导入预配置文件以进行批量\n部署"));
    EXPECT_EQ(select, QStringLiteral("          选择"));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].title, QStringLiteral("提示"));
    EXPECT_EQ(notes[0].text, QStringLiteral("请选择xml或logo信息！"));
}
