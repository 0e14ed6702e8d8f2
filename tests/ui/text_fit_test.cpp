// SPDX-License-Identifier: Apache-2.0
// Every text the program shows fits the box it is shown in, in English and in
// Chinese, with fonts sized by the font helper's rule (a description's height
// is the cell height of the face the layout was drawn for). A text is laid
// out at word boundaries only: a word broken to fit does not fit.

#include "AppTestEnv.h"
#include "CAntiTheftProtectionDlg.h"
#include "CApplicationDlg.h"
#include "CAvatarCropDlg.h"
#include "CDeviceCustomizationDlg.h"
#include "CDevicesControlDlg.h"
#include "CGridCtrl.h"
#include "CLoadTemplateDlg.h"
#include "CNoteDlg.h"
#include "CSaveTemplateDlg.h"
#include "CSelectAdapterDlg.h"
#include "CTButtonPicture.h"
#include "CTStaticGdiplus.h"
#include "SkinFont.h"
#include "TextFit.h"
#include "UiTestSupport.h"
#include "WindowMessages.h"

#include <QApplication>
#include <QFile>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QMenu>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <type_traits>

using namespace kestrune;
using textfit::Misfit;

namespace {

void ReportMisfits(const std::vector<Misfit>& misfits)
{
    for (const Misfit& m : misfits)
        ADD_FAILURE() << m;
}

void Append(std::vector<Misfit>& to, const std::vector<Misfit>& from)
{
    to.insert(to.end(), from.begin(), from.end());
}

template <typename Control>
const Control* Find(const QWidget* page, const QString& text)
{
    for (const Control* control : page->findChildren<Control*>()) {
        if constexpr (std::is_same_v<Control, CTStaticGdiplus>) {
            if (control->Text() == text)
                return control;
        } else if (control->text() == text) {
            return control;
        }
    }
    return nullptr;
}

// The English texts of the translation table: every text the program passes
// through Translate, notes included.
QStringList TableTexts()
{
    QFile file(QString::fromUtf8(std::getenv("KESTRUNE_SOURCE_DIR")) +
               QStringLiteral("/data/Languages/Chinese.lng"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    QStringList texts;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('[')) || equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        if (!texts.contains(key))
            texts << key;
    }
    EXPECT_GT(texts.size(), 150);
    return texts;
}

// A text with its placeholders filled as wide as they come: a MAC text, the
// tenth WAN group, a four-digit number, a user name.
QString Filled(QString text)
{
    text.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    text.replace(QStringLiteral("%%"), QStringLiteral("\x01"));
    text.replace(QStringLiteral("%s"), QStringLiteral("00:1A:2B:3C:4D:5E"));
    text.replace(QStringLiteral("%d"), QStringLiteral("4095"));
    text.replace(QStringLiteral("%u"), QStringLiteral("2048"));
    text.replace(QStringLiteral("%1"), QStringLiteral("technician"));
    text.replace(QStringLiteral("\x01"), QStringLiteral("%"));
    return text;
}

class TextFitTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        folder = testenv::ProgramFolderForTests().toStdString() + "/";
        InitLanguageForLocale(folder, GetParam());
        // The longest interface name Linux allows (15 characters), with the
        // description a PCI adapter reports.
        adapters.entries = {
            {"Intel Corporation Ethernet Connection (7) I219-LM", "enx00e04c6811a5", 0x10}};
        adapters.Install();
        // A page opened with no device ticked says so in a note; no note waits here.
        SetNoteAnswerer([](const QString&, const QString&, bool) { return kNoteOk; });
    }
    void TearDown() override
    {
        SetNoteAnswerer({});
        InitLanguageForLocale(folder, 1033);
    }

    std::string folder;
    testenv::FakeAdapters adapters;
};

}  // namespace

// The main window's pages, the delivery pages and the template dialogs as the
// operator meets them, and the menus.
TEST_P(TextFitTest, PagesDialogsAndMenus)
{
    CApplicationDlg window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    std::vector<Misfit> misfits = textfit::MisfitsIn(&window);
    // The scanning caption takes the scan button's box.
    CTButtonPicture* scan = window.AdapterPage()->ScanButton();
    scan->setText(Translate(QStringLiteral("Scanning for devices")));
    Append(misfits, textfit::MisfitsIn(window.AdapterPage()));
    scan->setText(Translate(QStringLiteral("Scan Devices")));

    window.ShowDeliveryPage(PageDeviceCustomization, {});
    Append(misfits, textfit::MisfitsIn(window.CustomizationPage()));
    window.ShowDeliveryPage(PageAntiTheftProtection, {});
    auto* antiTheft = qobject_cast<CAntiTheftProtectionDlg*>(window.AntiTheftPage());
    ASSERT_NE(antiTheft, nullptr);
    Append(misfits, textfit::MisfitsIn(antiTheft));
    antiTheft->SwitchButton()->click();
    Append(misfits, textfit::MisfitsIn(antiTheft));
    {
        CSaveTemplateDlg save(antiTheft->Settings(), &window);
        Append(misfits, textfit::MisfitsIn(&save));
        CLoadTemplateDlg load(QString{}, &window);
        Append(misfits, textfit::MisfitsIn(&load));
    }

    QMenu* fileMenu = window.CustomizationPage()->CreateFileMenu(true);
    for (QMenu* menu : {window.TrayMenu(), window.DevicesPage()->GridMenu(), fileMenu})
        Append(misfits, textfit::MisfitsInMenu(menu));
    delete fileMenu;

    // The grid's headers: the cell less 4 pixels a side, the sort mark's 14
    // on the sorted column, from 4 pixels below the top.
    CGridCtrl* grid = window.DevicesPage()->Grid();
    for (int c = 0; c < grid->GetColumnCount(); ++c) {
        const GridCell* cell = grid->GetCell(0, c);
        ASSERT_NE(cell, nullptr);
        const int sortMark = c == CDevicesControlDlg::ColumnMac ? 14 : 0;
        if (auto m = textfit::FitsOneLine(
                QStringLiteral("grid header"), cell->text, cell->font.value_or(QFont()),
                QSizeF(grid->GetColumnWidth(c) - 8 - sortMark, grid->GetRowHeight(0) - 4)))
            misfits.push_back(*m);
    }
    ReportMisfits(misfits);
}

// Every text of the translation table and the notes composed in code, shown
// in the note dialog; the about box with its real title and text.
TEST_P(TextFitTest, EveryNoteText)
{
    QStringList texts = TableTexts();
    // Batch notes the table leaves in English.
    texts << QStringLiteral(
                 "The MAC:%s vid%d value:%d is invalid. Please check that the "
                 "following rules are met:VLAN ID must be an integer ranging from 1 "
                 "to 4094!")
          << QStringLiteral(
                 "The MAC:%s pppPassword%d is invalid. Please check that the following "
                 "rules are met:must contain 1 to 29 characters, except special "
                 "characters &`()|\\<>;'\"");
    std::vector<Misfit> misfits;
    for (const QString& text : texts) {
        CNoteDlg note(Translate(QStringLiteral("Note")), Filled(Translate(text)), true);
        Append(misfits, textfit::MisfitsIn(&note));
    }

    QString title, text;
    SetNoteAnswerer([&](const QString& t, const QString& x, bool) {
        title = t;
        text = x;
        return kNoteOk;
    });
    CApplicationDlg window;
    window.ShowAbout();
    ASSERT_FALSE(title.isEmpty());
    CNoteDlg about(title, text, false);
    Append(misfits, textfit::MisfitsIn(&about));
    ReportMisfits(misfits);
}

// The cropping dialog's title names the picture, whatever its name.
TEST_P(TextFitTest, CropDialogTitleWithALongFileName)
{
    QTemporaryDir dir;
    const QString names[] = {
        QStringLiteral("logo.png"),
        QStringLiteral("Company logo for the spring deployment of the north district.png"),
        QStringLiteral("IMG_20240307_090502_HDR_portrait_mode_enhanced_final_v2.png"),
    };
    std::vector<Misfit> misfits;
    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        ASSERT_TRUE(uitest::QuadrantImage(600, 300).save(path));
        CAvatarCropDlg crop(path);
        EXPECT_TRUE(crop.Title().contains(name.left(4))) << crop.Title().toStdString();
        Append(misfits, textfit::MisfitsIn(&crop));
    }
    ReportMisfits(misfits);
}

// The counters above the grid with one to four digits, and the captions
// after them, stay inside the page and apart.
TEST_P(TextFitTest, CountersWithOneToFourDigits)
{
    CSqlManagement* sql = CSqlManagement::GetInstance();
    sql->DeleteAllDevices();
    std::vector<std::string> macs;
    for (int i = 0; i < 1100; ++i) {
        const auto device =
            testenv::Device(static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i & 0xFF));
        ASSERT_TRUE(sql->AddDevice(device));
        macs.push_back(
            testenv::MacOf(static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i & 0xFF)));
    }
    CApplicationDlg window;
    CDevicesControlDlg* page = window.DevicesPage();
    const std::pair<int, int> counts[] = {{7, 3}, {42, 10}, {512, 100}, {1000, 99}};
    std::vector<Misfit> misfits;
    for (const auto& [success, fail] : counts) {
        ASSERT_TRUE(sql->ResetAllStatus());
        for (int i = 0; i < success + fail; ++i)
            ASSERT_TRUE(sql->UpdateAntiTheftStatus(macs[static_cast<size_t>(i)],
                                                   i < success ? OperateSuccess : OperateFail));
        page->RefreshDevices(true, SortByMac);
        ASSERT_EQ(page->SuccessText(), QString::number(success));
        ASSERT_EQ(page->FailText(), QString::number(fail));
        Append(misfits, textfit::MisfitsIn(page));
        // The line of captions and counts, left to right, without overlap.
        std::vector<const CTStaticGdiplus*> line;
        for (const auto* label : page->findChildren<CTStaticGdiplus*>())
            if (!label->isHidden() && label->y() == 63)
                line.push_back(label);
        std::sort(line.begin(), line.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
        ASSERT_EQ(line.size(), 5u);
        for (size_t i = 1; i < line.size(); ++i)
            EXPECT_GE(line[i]->x(), line[i - 1]->geometry().right() + 1) << success;
        EXPECT_LE(line.back()->geometry().right(), page->width()) << success;
    }
    sql->DeleteAllDevices();
    ReportMisfits(misfits);
}

// The adapter, named in the drop-down, on the devices page and in the hint
// lines of the adapter page.
TEST_P(TextFitTest, AdapterLineAndHints)
{
    // Descriptions as the adapter list makes them: the longest interface name
    // with its driver, an interface alias an administrator wrote, and a PCI
    // adapter's own description.
    const char* descriptions[] = {
        "enx00e04c6811a5 (r8152)",
        "Bench 3 staging switch, left rack, port 24: devices under test",
        "Intel Corporation Ethernet Connection (7) I219-LM",
    };
    std::vector<Misfit> misfits;
    for (const char* description : descriptions) {
        SCOPED_TRACE(description);
        adapters.entries = {{description, "enx00e04c6811a5", 0x10}};
        CApplicationDlg window;
        CDevicesControlDlg* devices = window.DevicesPage();
        devices->UpdateAdapterLabel();
        Append(misfits, textfit::MisfitsIn(devices));
        Append(misfits, textfit::MisfitsIn(window.AdapterPage()));
        // The label and the drop-down keep the adapter's MAC, which tells two
        // adapters of one model apart, and the description's start.
        const QString start = QString::fromUtf8(description).left(8);
        const QString label = devices->AdapterLabelText();
        EXPECT_TRUE(label.contains(start) && label.contains(QStringLiteral("(02:00:00:00:00:10)")))
            << label.toStdString();
        CCustomComboBox* box = window.AdapterPage()->AdapterBox();
        ASSERT_EQ(box->GetCount(), 1);
        const QString shown = box->Elided(box->GetItemText(0), box->TextWidth());
        EXPECT_TRUE(shown.startsWith(start) &&
                    shown.endsWith(QStringLiteral("(02:00:00:00:00:10)")))
            << shown.toStdString();
    }

    CApplicationDlg window;
    CSelectAdapterDlg* adapterPage = window.AdapterPage();
    const char* hints[] = {
        "Scanning for devices",
        "Waiting for the devices to answer...",
        "Pick the adapter facing the devices",
        "No Ethernet adapter found: connect or enable one",
        "No capture rights: click here for the fix",
        "The results database is not open",
        "The adapter has gone: pick one and scan again",
        "No capture on this adapter: is it up?",
        "The adapter's link is down: check the cable.",
        "Device limit reached: later answers are ignored",
    };
    for (const char* hint : hints) {
        const QString line = Translate(QString::fromUtf8(hint));
        adapterPage->ShowNoteLine(line, QString());
        EXPECT_EQ(adapterPage->HintLine()->Text(), line) << "cut: " << hint;
        Append(misfits, textfit::MisfitsIn(adapterPage));
    }
    ReportMisfits(misfits);
}

// The pages keep the places and sizes they were drawn with, and statics that
// name no colour keep the statics' default grey.
TEST_P(TextFitTest, PlacesAndSizesAsDrawn)
{
    CApplicationDlg window;
    const QWidget* devices = window.DevicesPage();
    const QWidget* adapter = window.AdapterPage();
    const struct {
        const QWidget* page;
        const char* text;
        QRect rect;
    } statics[] = {
        {devices, "Configuration successful: ", {26, 63, 150, 18}},
        {devices, "devices, Failed:", {191, 63, 92, 18}},
        {devices, "devices", {298, 63, 45, 18}},
        {adapter, "Select Network Adapter", {73, 64, 178, 32}},
    };
    for (const auto& s : statics) {
        const auto* label = Find<CTStaticGdiplus>(s.page, Translate(QString::fromUtf8(s.text)));
        ASSERT_NE(label, nullptr) << s.text;
        EXPECT_EQ(label->geometry(), s.rect) << s.text;
        EXPECT_EQ(label->Alignment(), CTStaticGdiplus::kAlignLeftCenter) << s.text;
        if (s.page == devices) {
            EXPECT_EQ(label->TextColor(CTStaticGdiplus::State::Normal), QColor(112, 112, 112));
        }
    }
    // The two counts sit between the captions.
    std::vector<QRect> counts;
    for (const auto* label : devices->findChildren<CTStaticGdiplus*>()) {
        if (label->Text() == QStringLiteral("0") && !label->isHidden())
            counts.push_back(label->geometry());
    }
    std::sort(counts.begin(), counts.end(),
              [](const QRect& a, const QRect& b) { return a.x() < b.x(); });
    EXPECT_EQ(counts, (std::vector<QRect>{{176, 63, 15, 18}, {283, 63, 15, 18}}));

    const struct {
        const QWidget* page;
        const char* text;
        QRect rect;
    } buttons[] = {
        {devices, "Device Customization", {24, 24, 140, 24}},
        {devices, "Anti-Theft Protection", {190, 24, 142, 24}},
        {devices, "Change", {723, 30, 48, 18}},
        {adapter, "Scan Devices", {53, 182, 218, 24}},
    };
    for (const auto& b : buttons) {
        const auto* button = Find<CTButtonPicture>(b.page, Translate(QString::fromUtf8(b.text)));
        ASSERT_NE(button, nullptr) << b.text;
        EXPECT_EQ(button->geometry(), b.rect) << b.text;
        EXPECT_EQ(button->TextFont().pixelSize(), 13) << b.text;
    }
}

INSTANTIATE_TEST_SUITE_P(EnglishAndChinese, TextFitTest, ::testing::Values(1033, 2052),
                         [](const ::testing::TestParamInfo<int>& locale) {
                             return std::string(locale.param == 1033 ? "English" : "Chinese");
                         });

// The factor between a description's height and the em size is checked
// against the layout itself: at height 17 the success caption just fills the
// 150 pixels it was given, and the captions of the devices page fill most of
// their boxes. Too small a factor overflows them, too large leaves them half
// empty.
TEST(FontRule, CellHeightsFillTheBoxesTheyWereDrawnFor)
{
    testenv::ProgramFolderForTests();
    EXPECT_EQ(SkinFontEmPixels(17), 13);
    EXPECT_EQ(SkinFontEmPixels(20), 15);
    EXPECT_EQ(SkinFontEmPixels(15), 11);
    EXPECT_EQ(SkinFontEmPixels(-12), 12);
    EXPECT_EQ(SkinFontEmPixels(0), 0);

    const struct {
        const char* text;
        int height;
        int weight;
        int box;
        double least;  // share of the box the text fills at least
    } captions[] = {
        {"Configuration successful: ", 17, 0, 150, 0.93},
        {"devices, Failed:", 17, 0, 92, 0.85},
        {"Select Network Adapter", 20, 500, 178, 0.8},
        {"Device Customization", 17, 400, 140, 0.8},
        {"Anti-Theft Protection", 17, 400, 142, 0.8},
        {"Scan Devices", 17, 400, 218, 0.3},
    };
    const QFont probe = SkinFont(17);
    std::cout << "face " << QFontInfo(probe).family().toStdString() << "\n";
    for (const auto& c : captions) {
        const QFont font = SkinFont(c.height, c.weight);
        const double width = QFontMetricsF(font).horizontalAdvance(QString::fromUtf8(c.text));
        std::cout << "\"" << c.text << "\" height " << c.height << " -> " << font.pixelSize()
                  << " px: " << width << " of " << c.box << " px\n";
        EXPECT_LE(width, c.box) << c.text;
        EXPECT_GE(width, c.least * c.box) << c.text;
    }
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
