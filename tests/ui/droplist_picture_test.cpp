// SPDX-License-Identifier: Apache-2.0
// The drop-down list and the picture control with its animation thread.

#include "CCustomComboBox.h"
#include "CDropListBoxWnd.h"
#include "CDropListWnd.h"
#include "CTPicture.h"
#include "UiTestSupport.h"
#include "WindowSystemBlend.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace kestrune;
using namespace uitest;

namespace {

struct ComboHost {
    ComboHost()
    {
        window.resize(400, 300);
        combo = new CCustomComboBox(&window);
        combo->setGeometry(20, 20, 218, 24);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QWidget window;
    CCustomComboBox* combo;
};

}  // namespace

// ----------------------------------------------------------- the combo box

TEST(CCustomComboBoxTest, DeletingKeepsTheSameItemOrLeavesNothingSelected)
{
    CCustomComboBox combo;
    for (const char* name : {"eth0", "eth1", "eth2", "eth3"})
        combo.AddString(QString::fromLatin1(name), 100 + combo.GetCount());
    EXPECT_EQ(combo.GetCount(), 4);
    EXPECT_EQ(combo.GetCurSel(), -1);
    EXPECT_EQ(combo.GetSelectedText(), QString());

    ASSERT_TRUE(combo.SetCurSel(2));
    EXPECT_EQ(combo.GetSelectedText(), QStringLiteral("eth2"));

    // Above the selection: the same item stays selected at its new index.
    ASSERT_TRUE(combo.DeleteString(0));
    EXPECT_EQ(combo.GetCurSel(), 1);
    EXPECT_EQ(combo.GetSelectedText(), QStringLiteral("eth2"));
    EXPECT_EQ(combo.GetItemData(1), 102);

    // Below the selection: nothing moves.
    ASSERT_TRUE(combo.DeleteString(2));
    EXPECT_EQ(combo.GetCurSel(), 1);
    EXPECT_EQ(combo.GetSelectedText(), QStringLiteral("eth2"));

    // The selected item itself: nothing is selected.
    ASSERT_TRUE(combo.DeleteString(1));
    EXPECT_EQ(combo.GetCurSel(), -1);
    EXPECT_EQ(combo.GetSelectedText(), QString());
    EXPECT_EQ(combo.GetCount(), 1);

    // Out of range is refused and changes nothing.
    EXPECT_FALSE(combo.DeleteString(5));
    EXPECT_FALSE(combo.DeleteString(-1));
    EXPECT_FALSE(combo.SetCurSel(1));
    EXPECT_EQ(combo.GetItemText(7), QString());
    EXPECT_EQ(combo.GetCount(), 1);

    combo.SetCurSel(0);
    combo.ResetContent();
    EXPECT_EQ(combo.GetCount(), 0);
    EXPECT_EQ(combo.GetCurSel(), -1);
}

TEST(CCustomComboBoxTest, FieldShowsTheSelectionOrThePlaceholder)
{
    ComboHost host;
    CCustomComboBox& combo = *host.combo;
    combo.SetPlaceholderText(QStringLiteral("WWWWWW"));
    combo.SetTextFont(QFont(combo.TextFont().family(), 12, QFont::Bold));
    combo.AddString(QStringLiteral("WWWWWW"));
    // Colours far apart, so anti-aliased edges of one never pass for the other.
    ComboStyle distinct;
    distinct.placeholderText = QColor(0, 170, 0);
    distinct.itemText = QColor(200, 0, 0);
    combo.SetStyle(distinct);
    const ComboStyle& style = combo.Style();
    const QRect textArea(8, 2, 150, 20);

    auto inkIn = [&](const QColor& colour) {
        return CountNear(Grab(&combo), textArea, colour, 40);
    };
    EXPECT_GT(inkIn(style.placeholderText), 10);
    EXPECT_EQ(inkIn(style.itemText), 0);

    combo.SetCurSel(0);
    EXPECT_EQ(inkIn(style.placeholderText), 0);
    EXPECT_GT(inkIn(style.itemText), 10);

    combo.DeleteString(0);  // the selected item goes: the placeholder is back
    EXPECT_GT(inkIn(style.placeholderText), 10);

    // Border: normal, then hot while hovered.
    EXPECT_TRUE(Near(Grab(&combo).pixelColor(100, 0), style.borderNormal));
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), combo.mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(&combo, &enter);
    EXPECT_TRUE(Near(Grab(&combo).pixelColor(100, 0), style.borderHot));
}

// The open list holds the pointer, so the field hears no leave while it is
// open: after a choice its border follows where the pointer is, not where it
// was when the list opened.
TEST(CCustomComboBoxTest, BorderFollowsHoverAndOpenStateOnly)
{
    ComboHost host;
    CCustomComboBox& combo = *host.combo;
    for (const char* name : {"Alpha", "Beta", "Gamma"})
        combo.AddString(QString::fromLatin1(name));
    const ComboStyle& style = combo.Style();
    auto border = [&] { return Grab(&combo).pixelColor(100, 0); };

    const struct {
        const char* name;
        bool closedOnTheField;
        QColor expected;
    } cases[] = {{"an item chosen in the list", false, style.borderNormal},
                 {"closed with the pointer on the field", true, style.borderHot}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QCursor::setPos(combo.mapToGlobal(QPoint(5, 5)));
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), combo.mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(&combo, &enter);
        combo.ShowDropDown();
        ASSERT_TRUE(combo.IsDroppedDown());
        EXPECT_TRUE(Near(border(), style.borderHot));
        if (c.closedOnTheField) {
            combo.ShowDropDown(false);
        } else {
            CDropListBoxWnd* list = combo.DropList()->ListBox();
            QCursor::setPos(list->viewport()->mapToGlobal(QPoint(40, 10)));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(40, 10));
            EXPECT_EQ(combo.GetCurSel(), 0);
        }
        ASSERT_FALSE(combo.IsDroppedDown());
        EXPECT_EQ(combo.IsHovered(), c.closedOnTheField);
        EXPECT_TRUE(Near(border(), c.expected));
    }
}

// Without a compositor translucent pixels turn black: the list then has a
// plain one-pixel frame in the border colour and no shadow around it.
TEST(CCustomComboBoxTest, ShadowOnlyWhereTheWindowSystemBlendsIt)
{
    for (const bool blends : {false, true}) {
        SCOPED_TRACE(blends ? "compositor" : "no compositor");
        OverrideWindowSystemBlends(blends);
        ComboHost host;
        CCustomComboBox& combo = *host.combo;
        combo.AddString(QStringLiteral("Alpha"));
        combo.ShowDropDown();
        CDropListWnd* frame = combo.DropList();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
        EXPECT_EQ(frame->ShadowWidth(), blends ? CDropListWnd::kShadow : 0);
        EXPECT_EQ(frame->width(), combo.width() + 2 * frame->ShadowWidth());
        EXPECT_EQ(frame->testAttribute(Qt::WA_TranslucentBackground), blends);
        const QImage shot = frame->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const int middle = shot.height() / 2;
        const int edge = frame->ShadowWidth();
        // The frame's left edge in the border colour, the shadow (if any) outside it.
        EXPECT_TRUE(Near(shot.pixelColor(edge, middle), combo.Style().borderHot, 60));
        if (blends) {
            EXPECT_LT(shot.pixelColor(0, middle).alpha(), 128);
        }
        combo.ShowDropDown(false);
    }
    OverrideWindowSystemBlends(std::nullopt);
}

TEST(CCustomComboBoxTest, DroppedListHighlightsAndTicksTheSelectedItem)
{
    ComboHost host;
    CCustomComboBox& combo = *host.combo;
    combo.SetStyle(ComboStyle::TemplateDialog());
    combo.resize(218, 24);
    for (const char* name : {"Alpha", "Beta", "Gamma"})
        combo.AddString(QString::fromLatin1(name));
    combo.SetCurSel(1);
    combo.ShowDropDown();
    ASSERT_TRUE(combo.IsDroppedDown());
    CDropListBoxWnd* list = combo.DropList()->ListBox();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(combo.DropList()));
    EXPECT_EQ(list->viewport()->height(), 3 * 20);

    const ComboStyle& style = combo.Style();
    const QImage shot = list->viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const int w = shot.width();
    // The tick sits at the right end of the selected row only, in the
    // highlight text colour, on the highlight fill.
    const QRect tickArea(w - 8 - 16, 0, 16, 20);
    EXPECT_GT(CountNear(shot, tickArea.translated(0, 20), style.highlightText, 30), 6);
    EXPECT_EQ(CountNear(shot, tickArea, style.highlightText, 30), 0);
    EXPECT_EQ(CountNear(shot, tickArea.translated(0, 40), style.highlightText, 30), 0);
    EXPECT_TRUE(Near(shot.pixelColor(w / 2, 30), style.highlightFill, 4));
    EXPECT_TRUE(Near(shot.pixelColor(w / 2, 10), style.listBackground, 4));
    // Separators between rows, 12 pixels in, none after the last.
    EXPECT_TRUE(Near(shot.pixelColor(w / 2, 19), style.separator, 4));
    EXPECT_TRUE(Near(shot.pixelColor(5, 19), style.listBackground, 4));
    EXPECT_TRUE(Near(shot.pixelColor(w / 2, 59), style.listBackground, 4));

    // Choosing an item with the mouse selects it and closes the list.
    QSignalSpy chosen(&combo, &CCustomComboBox::SelectionChanged);
    QTest::mouseMove(list->viewport(), QPoint(40, 50));
    EXPECT_EQ(list->HoveredIndex(), 2);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(40, 50));
    EXPECT_EQ(combo.GetCurSel(), 2);
    EXPECT_EQ(chosen.count(), 1);
    EXPECT_FALSE(combo.IsDroppedDown());

    // A disabled item cannot be chosen.
    combo.SetItemEnabled(0, false);
    combo.ShowDropDown();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(40, 5));
    EXPECT_EQ(combo.GetCurSel(), 2);
    combo.ShowDropDown(false);
}

TEST(CCustomComboBoxTest, ToolTipOnlyForTextsThatDoNotFit)
{
    ComboHost host;
    CCustomComboBox& combo = *host.combo;
    combo.AddString(QStringLiteral("eth0"));
    combo.AddString(
        QStringLiteral("Intel Corporation Ethernet Connection I219-LM with a long name"));
    combo.ShowDropDown();
    CDropListBoxWnd* list = combo.DropList()->ListBox();
    EXPECT_EQ(list->ToolTipTextAt(0), QString());
    EXPECT_EQ(list->ToolTipTextAt(1), combo.GetItemText(1));
    EXPECT_EQ(list->ToolTipTextAt(5), QString());
    combo.ShowDropDown(false);
}

// ----------------------------------------------------------------- pictures

TEST(CTPictureTest, GifFramesRunInOrderInALoop)
{
    QWidget window;
    window.resize(100, 100);
    CTPicture picture(&window);
    const QByteArray gif = MakeGif(6, 4, {{10, 0}, {20, 1}, {30, 2}});
    ASSERT_TRUE(picture.LoadFromMemory(gif));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_EQ(picture.FrameCount(), 3);
    EXPECT_TRUE(picture.IsAnimated());
    EXPECT_EQ(picture.size(), QSize(6, 4));
    EXPECT_EQ(picture.FrameDelayMs(0), 100);
    EXPECT_EQ(picture.FrameDelayMs(1), 200);
    EXPECT_EQ(picture.FrameDelayMs(2), 300);
    // The frames decode to their own colours.
    EXPECT_TRUE(Near(picture.FrameImage(0).pixelColor(3, 2), QColor(255, 0, 0)));
    EXPECT_TRUE(Near(picture.FrameImage(1).pixelColor(3, 2), QColor(0, 255, 0)));
    EXPECT_TRUE(Near(picture.FrameImage(2).pixelColor(3, 2), QColor(0, 0, 255)));

    std::vector<int> shown;
    QObject::connect(&picture, &CTPicture::FrameShown, [&](int index) {
        shown.push_back(index);
        // Handed over on the window thread, and the widget shows that frame.
        EXPECT_EQ(QThread::currentThread(), QApplication::instance()->thread());
        EXPECT_EQ(picture.CurrentFrame(), index);
    });
    ASSERT_TRUE(picture.Start());
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown.size() >= 5; }, 10000));
    picture.Stop();
    ASSERT_GE(shown.size(), 5u);
    // The frames come in order and start again after the last. (Their pace is
    // the schedule's rule, tested below without a clock.)
    for (size_t i = 0; i < shown.size(); ++i)
        EXPECT_EQ(shown[i], static_cast<int>(i % 3));
    EXPECT_TRUE(Near(Grab(&picture).pixelColor(3, 2),
                     GifPalette()[static_cast<size_t>(picture.CurrentFrame())]));

    // Stopped: no more frames arrive.
    const size_t count = shown.size();
    QTest::qWait(350);
    EXPECT_EQ(shown.size(), count);
    EXPECT_FALSE(picture.IsRunning());
}

TEST(CTPictureTest, FramesFollowAFixedScheduleThatRestartsAfterAStall)
{
    using std::chrono::milliseconds;
    const std::chrono::steady_clock::time_point t0{};
    struct Case {
        int dueMs, delayMs, nowMs, expectedMs;
        const char* what;
    };
    const Case cases[] = {
        {0, 100, 0, 100, "on time: the next frame is one delay later"},
        {0, 100, 40, 100, "woke late: the schedule holds, no drift"},
        {0, 100, 100, 100, "exactly at the next due time"},
        {1000, 300, 1250, 1300, "late within the frame: still due on schedule"},
        {0, 100, 101, 201, "stalled past the frame: restart from now"},
        {0, 100, 5000, 5100, "long stall: no race through missed frames"},
        {500, 0, 500, 500, "a zero delay is due at once"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NextFrameDue(t0 + milliseconds(c.dueMs), milliseconds(c.delayMs),
                               t0 + milliseconds(c.nowMs)),
                  t0 + milliseconds(c.expectedMs))
            << c.what;
}

TEST(CTPictureTest, StopsPromptlyOnReloadAndDestruction)
{
    // Frames of 30 s: stopping must not wait for the frame to end (the bounds
    // below leave a loaded machine plenty of room).
    const QByteArray slow = MakeGif(4, 4, {{3000, 0}, {3000, 1}});
    auto picture = std::make_unique<CTPicture>();
    ASSERT_TRUE(picture->LoadFromMemory(slow));
    ASSERT_TRUE(picture->Start());
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(picture->LoadFromMemory(slow));
    EXPECT_FALSE(picture->IsRunning());
    EXPECT_LT(clock.elapsed(), 10000);
    ASSERT_TRUE(picture->Start());
    QTest::qWait(30);
    clock.restart();
    picture.reset();  // destruction stops the thread
    EXPECT_LT(clock.elapsed(), 10000);
    QTest::qWait(20);  // frames posted before the stop must not reach the dead widget
}

TEST(CTPictureTest, StillPicturesAndOneFrameGifsDoNotAnimate)
{
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("still.png"));
    ASSERT_TRUE(QuadrantImage(12, 8).save(png));
    const QString gif = dir.filePath(QStringLiteral("one.gif"));
    ASSERT_TRUE(WriteBytes(gif, MakeGif(5, 5, {{10, 2}})));
    for (const QString& path : {png, gif}) {
        CTPicture picture;
        QSignalSpy frames(&picture, &CTPicture::FrameShown);
        ASSERT_TRUE(picture.Load(path)) << path.toStdString();
        EXPECT_EQ(picture.FrameCount(), 1);
        EXPECT_FALSE(picture.IsAnimated());
        EXPECT_FALSE(picture.Start());
        EXPECT_FALSE(picture.IsRunning());
        QTest::qWait(50);
        EXPECT_EQ(frames.count(), 0);
    }
    CTPicture picture;
    ASSERT_TRUE(picture.Load(png));
    EXPECT_EQ(picture.size(), QSize(12, 8));
    const QImage shot = Grab(&picture);
    EXPECT_TRUE(Near(shot.pixelColor(0, 0), QColor(255, 0, 0)));
    EXPECT_TRUE(Near(shot.pixelColor(11, 7), QColor(255, 255, 0)));
}

TEST(CTPictureTest, BadPicturesAreRefusedWithoutCrashOrHang)
{
    const QByteArray good = MakeGif(8, 8, {{10, 0}, {10, 1}, {10, 2}});
    const QByteArray png = EncodeImage(QuadrantImage(16, 16), "PNG");
    const QByteArray bmp = EncodeImage(QuadrantImage(16, 16), "BMP");

    QByteArray noFrames = good.left(13 + 12 + 19);  // header, palette, loop block
    noFrames.append(char(0x3B));
    QByteArray hugeScreen = good;
    hugeScreen[6] = char(0x60);  // 60000 x 60000
    hugeScreen[7] = char(0xEA);
    hugeScreen[8] = char(0x60);
    hugeScreen[9] = char(0xEA);
    QByteArray hugeFrame = good;
    const qsizetype firstImage = good.indexOf(char(0x2C), 13 + 12 + 19);
    hugeFrame[firstImage + 5] = char(0xFF);  // frame width 65535
    hugeFrame[firstImage + 6] = char(0xFF);
    QByteArray zeroScreen = good;
    zeroScreen[6] = 0;
    zeroScreen[7] = 0;
    QByteArray garbageAfterSignature("GIF89a\x01\x00\x01\x00", 10);

    struct Case {
        const char* name;
        QByteArray data;
    };
    const Case refused[] = {
        {"empty", QByteArray()},
        {"gif without frames", noFrames},
        {"gif of absurd screen size", hugeScreen},
        {"gif frame of absurd size", hugeFrame},
        {"gif of zero size", zeroScreen},
        {"gif header only", garbageAfterSignature},
        {"gif cut inside the first frame", good.left(firstImage + 14)},
        {"truncated png", png.left(png.size() / 2)},
        {"png with corrupt data",
         [&] {
             QByteArray bad = png;
             for (qsizetype i = 40; i < bad.size() - 12; ++i)
                 bad[i] = char(bad[i] ^ 0x5A);
             return bad;
         }()},
        {"truncated bmp", bmp.left(30)},
        {"random bytes", QByteArray(500, char(0x42))},
    };
    for (const Case& c : refused) {
        CTPicture picture;
        EXPECT_FALSE(picture.LoadFromMemory(c.data)) << c.name;
        EXPECT_FALSE(picture.IsLoaded()) << c.name;
        EXPECT_FALSE(picture.Start()) << c.name;
        Grab(&picture);  // draws without a picture
    }

    // A GIF cut off in its third frame keeps the two complete frames.
    const qsizetype thirdImage =
        good.indexOf(char(0x2C), good.indexOf(char(0x2C), firstImage + 1) + 1);
    CTPicture picture;
    ASSERT_TRUE(picture.LoadFromMemory(good.left(thirdImage + 14)));
    EXPECT_EQ(picture.FrameCount(), 2);

    // A missing file.
    EXPECT_FALSE(picture.Load(QStringLiteral("/nonexistent/wait_search.gif")));
    EXPECT_FALSE(picture.IsLoaded());

    GifInfo info;
    EXPECT_TRUE(ParseGif(good, info));
    EXPECT_EQ(info.frames.size(), 3u);
    EXPECT_EQ(info.frames[1].delay, 10);
    EXPECT_FALSE(ParseGif(png, info));
}

TEST(CTPictureTest, BrokenFrameDataEndsTheAnimationAtTheLastGoodFrame)
{
    // Four frames, red, green, blue, white; the third one's LZW data starts
    // with a code that no decoder accepts (beyond the table right after a
    // clear). The animation runs red and green only: it ends at the last good
    // frame, and neither the broken frame nor the good one after it shows.
    QByteArray gif = MakeGif(8, 8, {{10, 0}, {10, 1}, {10, 2}, {10, 3}});
    qsizetype descriptor = 13 + 12 + 19;
    for (int frame = 0; frame < 3; ++frame)
        descriptor = gif.indexOf(char(0x2C), descriptor + 1);
    // Image data: descriptor (10) + code size (1) + block length (1).
    const qsizetype data = descriptor + 10 + 1 + 1;
    for (qsizetype at = data; at < data + 3; ++at)
        gif[at] = char(0xFF);

    QWidget window;
    window.resize(100, 100);
    CTPicture picture(&window);
    ASSERT_TRUE(picture.LoadFromMemory(gif));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_EQ(picture.FrameCount(), 2);
    EXPECT_TRUE(Near(picture.FrameImage(0).pixelColor(4, 4), GifPalette()[0]));
    EXPECT_TRUE(Near(picture.FrameImage(1).pixelColor(4, 4), GifPalette()[1]));

    std::vector<int> shown;
    std::vector<QColor> seen;
    QObject::connect(&picture, &CTPicture::FrameShown, [&](int index) {
        shown.push_back(index);
        seen.push_back(Grab(&picture).pixelColor(4, 4));
    });
    ASSERT_TRUE(picture.Start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.size() >= 6; }, 10000));
    picture.Stop();
    for (size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i], static_cast<int>(i % 2)) << i;
        EXPECT_FALSE(Near(seen[i], GifPalette()[2]) || Near(seen[i], GifPalette()[3])) << i;
    }
}

KESTRUNE_WIDGET_TEST_MAIN()
