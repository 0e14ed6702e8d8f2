// SPDX-License-Identifier: Apache-2.0
// Every text the windows show fits the box it was laid out in, in English and
// in Chinese, with fonts sized by the font helper's rule (a description's
// height is the cell height of the face the layout was drawn for).

#include "AppTestEnv.h"
#include "CApplicationDlg.h"
#include "CDevicesControlDlg.h"
#include "CNoteDlg.h"
#include "CSelectAdapterDlg.h"
#include "CTButtonPicture.h"
#include "CTStaticGdiplus.h"
#include "SkinFont.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <type_traits>

using namespace kestrune;

namespace {

struct Misfit {
    QString where;
    QString text;
    double width;
    double height;
    QSize box;
};

// A button caption is one line inside the button; a static may wrap, but all
// its lines must lie inside its box.
std::optional<Misfit> Check(const QWidget* widget, const QString& text, const QFont& font,
                            bool wraps)
{
    // The red "*" of a required field is described as a 16-pixel mark centred
    // in a 7 x 7 box: only its middle shows, by design, and it carries no
    // letters to cut.
    if (text.isEmpty() || text == QStringLiteral("*"))
        return std::nullopt;
    const QFontMetricsF metrics(font);
    const QSize box = widget->size();
    double width = 0;
    double height = 0;
    if (wraps) {
        const QRectF bound = metrics.boundingRect(QRectF(0, 0, box.width(), 10000),
                                                  Qt::TextWordWrap | Qt::TextWrapAnywhere, text);
        width = bound.width();
        height = bound.height();
    } else {
        width = metrics.horizontalAdvance(text);
        height = metrics.height();
    }
    // A line's height includes the face's line gap; the glyphs need ascent
    // plus descent, which the layouts were drawn for.
    const double ink = wraps ? height - metrics.leading() : metrics.ascent() + metrics.descent();
    if (width <= box.width() && ink <= box.height() + 0.5)
        return std::nullopt;
    QString where = widget->objectName();
    for (const QObject* o = widget->parent(); o; o = o->parent())
        where = QString::fromUtf8(o->metaObject()->className()) + QStringLiteral("/") + where;
    return Misfit{where, text, width, ink, box};
}

// Controls created hidden and never shown are left out.
std::vector<Misfit> MisfitsIn(const QWidget* root)
{
    std::vector<Misfit> misfits;
    for (const auto* label : root->findChildren<CTStaticGdiplus*>()) {
        if (label->isHidden())
            continue;
        if (auto m = Check(label, label->Text(), label->TextFont(), true))
            misfits.push_back(*m);
    }
    for (const auto* button : root->findChildren<CTButtonPicture*>()) {
        if (button->isHidden())
            continue;
        if (auto m = Check(button, button->text(), button->TextFont(), false))
            misfits.push_back(*m);
    }
    // A check box's text does not wrap: each of its lines must fit beside the
    // indicator, and all of them within the box's height.
    for (const auto* box : root->findChildren<QCheckBox*>()) {
        if (box->isHidden() || box->text().isEmpty())
            continue;
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        const QRect label = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
        const QFontMetricsF metrics(box->font());
        const QStringList lines = box->text().split(QLatin1Char('\n'));
        double width = 0;
        for (const QString& line : lines)
            width = std::max(width, metrics.horizontalAdvance(line));
        const double ink = lines.size() * metrics.lineSpacing() - metrics.leading();
        if (width > label.width() || ink > box->height() + 0.5)
            misfits.push_back({box->objectName(), box->text(), width, ink, label.size()});
    }
    return misfits;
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

class TextFitTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        folder = testenv::ProgramFolderForTests().toStdString() + "/";
        InitLanguageForLocale(folder, GetParam());
        adapters.entries = {{"Intel Corporation Ethernet Connection I219-LM", "kt-none0", 0x10}};
        adapters.Install();
    }
    void TearDown() override { InitLanguageForLocale(folder, 1033); }

    std::string folder;
    testenv::FakeAdapters adapters;
};

}  // namespace

TEST_P(TextFitTest, EveryTextFitsItsBox)
{
    CApplicationDlg window;
    // The scanning caption and counts of up to two digits take the same boxes.
    window.AdapterPage()->ScanButton()->setText(Translate(QStringLiteral("Scanning for devices")));
    std::vector<Misfit> misfits = MisfitsIn(&window);
    window.AdapterPage()->ScanButton()->setText(Translate(QStringLiteral("Scan Devices")));

    // The notes the pages show, and the about box.
    const QString notes[][2] = {
        {QStringLiteral("Note"), QStringLiteral("Please select the devices!")},
        {QStringLiteral("Note"), QStringLiteral("Ensure the computer's NIC is enabled!")},
        {QStringLiteral("About Kestrune"), QStringLiteral("Kestrune")},
    };
    for (const auto& [title, text] : notes) {
        CNoteDlg note(Translate(title), Translate(text), true);
        const auto found = MisfitsIn(&note);
        misfits.insert(misfits.end(), found.begin(), found.end());
    }
    for (const Misfit& m : misfits) {
        ADD_FAILURE() << m.where.toStdString() << " \"" << m.text.toStdString() << "\" needs "
                      << m.width << " x " << m.height << " in " << m.box.width() << " x "
                      << m.box.height();
    }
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
