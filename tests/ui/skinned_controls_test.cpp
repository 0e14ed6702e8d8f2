// SPDX-License-Identifier: Apache-2.0
// The dialog base, picture button, edit, static and line, driven headless.

#include "CColorLine.h"
#include "CTButtonPicture.h"
#include "CTDialog.h"
#include "CTEditGdiplus.h"
#include "CTStaticGdiplus.h"
#include "UiTestSupport.h"

#include <QApplication>
#include <QCursor>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace kestrune;
using namespace uitest;

namespace {

// A temporary folder holds the images a test loads. Each helper returns the path even when writing
// failed, leaving that failure to the EXPECT inside it.
class SkinDir {
public:
    SkinDir() { EXPECT_TRUE(dir.isValid()); }
    QString Write(const QString& name, const QImage& image, const char* format = "PNG")
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(image.save(path, format));
        return path;
    }
    QString WriteBytes(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(uitest::WriteBytes(path, bytes));
        return path;
    }
    // This gives a path without writing anything, for files that must be missing.
    QString Path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

// A window of a known colour that holds the widget under test.
struct Host {
    // The window paints its whole area in the given colour, so any pixel a child leaves undrawn
    // reads back as that colour. The default (10, 20, 30) is what the parent-shows-through checks
    // look for.
    explicit Host(QSize size = QSize(300, 200), QColor colour = QColor(10, 20, 30))
    {
        window.resize(size);
        QPalette pal = window.palette();
        pal.setColor(QPalette::Window, colour);
        window.setPalette(pal);
        window.setAutoFillBackground(true);
    }
    void Show()
    {
        window.show();
        // Pixel checks need a real, exposed window, and the EXPECT records it if the window never
        // appears.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QWidget window;
};

}  // namespace

// ---------------------------------------------------------------- CTDialog

TEST(CTDialogTest, EnterAndEscapeNeitherPressDefaultButtonNorClose)
{
    CTDialog dialog;
    dialog.resize(200, 120);
    auto* edit = new QLineEdit(&dialog);
    auto* ok = new QPushButton(QStringLiteral("Ok"), &dialog);
    ok->move(10, 60);
    ok->setDefault(true);
    QSignalSpy clicks(ok, &QPushButton::clicked);
    QSignalSpy finished(&dialog, &QDialog::finished);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    edit->setFocus();
    // Each key goes both to the focused edit and to the dialog itself. Neither the child's key
    // handling nor the dialog's own may press the default button or end the dialog.
    for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        QTest::keyClick(edit, static_cast<Qt::Key>(key));
        QTest::keyClick(&dialog, static_cast<Qt::Key>(key));
    }
    // Queued effects of the keys, such as a finished signal, are delivered before the counts are
    // read.
    QApplication::processEvents();
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_EQ(finished.count(), 0);
    EXPECT_TRUE(dialog.isVisible());
    // Other keys still reach the focused control.
    QTest::keyClicks(edit, QStringLiteral("ab"));
    EXPECT_EQ(edit->text(), QStringLiteral("ab"));
}

TEST(CTDialogTest, AskedForAPlainWidgetItIsAChildNotAWindow)
{
    QWidget host;
    // Passing Qt::Widget as the flags makes the dialog an embedded page. With the default flags
    // the same class is a top-level window even when it has a parent.
    CTDialog page(&host, Qt::Widget);
    EXPECT_FALSE(page.isWindow());
    EXPECT_EQ(page.parentWidget(), &host);
    CTDialog dialog(&host);
    EXPECT_TRUE(dialog.isWindow());
}

TEST(CTDialogTest, RoundedMaskFollowsTheCurrentSize)
{
    CTDialog dialog;
    dialog.resize(100, 80);
    // With 8, 8 on the 100 x 80 dialog, the corner pixels (0, 0) and (99, 79) fall outside the
    // mask. (4, 0) on the top edge and (99, 40) on the right edge are inside.
    dialog.SetRoundedCorners(8, 8);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_FALSE(dialog.mask().contains(QPoint(0, 0)));
    EXPECT_FALSE(dialog.mask().contains(QPoint(99, 79)));
    EXPECT_TRUE(dialog.mask().contains(QPoint(4, 0)));
    EXPECT_TRUE(dialog.mask().contains(QPoint(50, 40)));
    EXPECT_TRUE(dialog.mask().contains(QPoint(99, 40)));

    // After the resize to 200 x 150 the mask is rebuilt for the new size. The corners (199, 0) and
    // (199, 149) are outside, while (190, 140), beyond the old 100 x 80 rectangle, is now inside.
    dialog.resize(200, 150);
    // processEvents delivers the resize before the mask is checked.
    QApplication::processEvents();
    EXPECT_TRUE(dialog.mask().contains(QPoint(190, 140)));
    EXPECT_FALSE(dialog.mask().contains(QPoint(199, 149)));
    EXPECT_FALSE(dialog.mask().contains(QPoint(199, 0)));
    EXPECT_TRUE(dialog.mask().contains(QPoint(199, 75)));
}

TEST(CTDialogTest, PaintsStretchedImageElseFillWhenOn)
{
    SkinDir skin;
    CTDialog dialog;
    dialog.resize(80, 60);
    // Colour and fill are set before any image, so the first grab shows the plain fill.
    dialog.SetBackgroundColor(QColor(1, 200, 3));
    dialog.SetFillBackground(true);
    QImage shot = Grab(&dialog);
    EXPECT_TRUE(Near(shot.pixelColor(40, 30), QColor(1, 200, 3)));

    // A 2 x 2 quadrant image stretched over 80 x 60: each quadrant fills a
    // quarter of the dialog.
    dialog.SetBackgroundImage(skin.Write(QStringLiteral("bk.png"), QuadrantImage(2, 2)));
    ASSERT_TRUE(dialog.HasBackgroundImage());
    shot = Grab(&dialog);
    // A tolerance of 40 allows for smoothing by the stretch. (5, 5) lies in the red top-left
    // quarter and (75, 55) in the yellow bottom-right one.
    EXPECT_TRUE(Near(shot.pixelColor(5, 5), QColor(255, 0, 0), 40));
    EXPECT_TRUE(Near(shot.pixelColor(75, 55), QColor(255, 255, 0), 40));

    // An image that does not load leaves the fill.
    dialog.SetBackgroundImage(
        skin.WriteBytes(QStringLiteral("bad.png"), "\x89PNG\r\n\x1a\nbroken"));
    // The file is a valid PNG signature followed by junk, so the load fails. The earlier image is
    // dropped rather than kept, and the fill shows again.
    EXPECT_FALSE(dialog.HasBackgroundImage());
    shot = Grab(&dialog);
    EXPECT_TRUE(Near(shot.pixelColor(40, 30), QColor(1, 200, 3)));
}

TEST(CTDialogTest, DragAnywhereMovesTheWindowOnlyWhenOn)
{
    CTDialog dialog;
    dialog.resize(120, 90);
    dialog.move(100, 100);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // This is the position before any drag. The first drag, made with the option off, must leave
    // it unchanged.
    const QPoint start = dialog.pos();

    QTest::mousePress(&dialog, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(&dialog, QPoint(40, 30));
    QTest::mouseRelease(&dialog, Qt::LeftButton, {}, QPoint(40, 30));
    EXPECT_EQ(dialog.pos(), start);

    // The events are built by hand so that the move lists the left button as held, and each event
    // carries a global position from mapToGlobal.
    dialog.SetDragAnywhere(true);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10),
                      dialog.mapToGlobal(QPointF(10, 10)), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(&dialog, &press);
    QMouseEvent move(QEvent::MouseMove, QPointF(40, 30), dialog.mapToGlobal(QPointF(40, 30)),
                     Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(&dialog, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(40, 30),
                        dialog.mapToGlobal(QPointF(40, 30)), Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(&dialog, &release);
    // The window moves by the pointer's travel: (40, 30) minus (10, 10) gives (30, 20).
    EXPECT_EQ(dialog.pos(), start + QPoint(30, 20));
}

// --------------------------------------------------------- CTButtonPicture

TEST(CTButtonPictureTest, ScalesDownWhenSmallerElseDrawsUnscaledFromTopLeft)
{
    SkinDir skin;
    // QuadrantImage(40, 20) gives 20 x 10 quarters, read below as red top left, green top right,
    // blue bottom left and yellow bottom right.
    const QString quadrants = skin.Write(QStringLiteral("q.png"), QuadrantImage(40, 20));
    Host host;
    // At 20 x 10, this button is half the image's size in both directions.
    CTButtonPicture small(&host.window);
    small.setGeometry(0, 0, 20, 10);
    small.SetImage(quadrants);
    CTButtonPicture large(&host.window);
    large.setGeometry(100, 0, 60, 40);
    large.SetImage(quadrants);
    host.Show();

    // Smaller in both directions: the whole image shrinks into the button.
    QImage shot = Grab(&small);
    // A tolerance of 40 allows for smoothing in the shrunk image. Each sample sits near one
    // corner, inside one 10 x 5 quarter.
    EXPECT_TRUE(Near(shot.pixelColor(1, 1), QColor(255, 0, 0), 40));
    EXPECT_TRUE(Near(shot.pixelColor(18, 1), QColor(0, 255, 0), 40));
    EXPECT_TRUE(Near(shot.pixelColor(1, 8), QColor(0, 0, 255), 40));
    EXPECT_TRUE(Near(shot.pixelColor(18, 8), QColor(255, 255, 0), 40));

    // Smaller in one direction only also scales.
    CTButtonPicture narrow(&host.window);
    // At 20 x 40 the button is narrower than the image but taller. Because (18, 38) is yellow, the
    // image is stretched over the whole button, with its height doubled from 20 to 40.
    narrow.setGeometry(0, 100, 20, 40);
    narrow.SetImage(quadrants);
    narrow.show();
    shot = Grab(&narrow);
    EXPECT_TRUE(Near(shot.pixelColor(18, 38), QColor(255, 255, 0), 40));

    // Larger: unscaled at the top left, the parent shows beyond the image.
    shot = Grab(&large);
    // Unscaled drawing gives exact colours: red ends at (19, 9), green starts at x = 20, and
    // yellow reaches (39, 19). (45, 30), beyond the 40 x 20 image, shows the host colour.
    EXPECT_TRUE(Near(shot.pixelColor(0, 0), QColor(255, 0, 0)));
    EXPECT_TRUE(Near(shot.pixelColor(19, 9), QColor(255, 0, 0)));
    EXPECT_TRUE(Near(shot.pixelColor(20, 0), QColor(0, 255, 0)));
    EXPECT_TRUE(Near(shot.pixelColor(39, 19), QColor(255, 255, 0)));
    EXPECT_TRUE(Near(shot.pixelColor(45, 30), QColor(10, 20, 30)));
}

TEST(CTButtonPictureTest, DrawsTheImageOfEachStateAndSkipsImagesThatDoNotLoad)
{
    SkinDir skin;
    const QColor normal(200, 40, 40), hover(230, 90, 90), pressed(120, 20, 20),
        disabled(90, 90, 90);
    // Four solid images the size of the button, one per state, let the centre pixel tell which one
    // is drawn.
    const QString normalPath = skin.Write(QStringLiteral("n.png"), SolidImage(30, 20, normal));
    const QString hoverPath = skin.Write(QStringLiteral("h.png"), SolidImage(30, 20, hover));
    const QString pressedPath = skin.Write(QStringLiteral("p.png"), SolidImage(30, 20, pressed));
    const QString disabledPath = skin.Write(QStringLiteral("d.png"), SolidImage(30, 20, disabled));
    Host host;
    CTButtonPicture button(&host.window);
    button.setGeometry(10, 10, 30, 20);
    button.SetImages(normalPath, hoverPath, pressedPath, disabledPath);
    host.Show();
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);

    // (15, 10) is the centre of the 30 x 20 button.
    auto centre = [&] { return Grab(&button).pixelColor(15, 10); };
    EXPECT_EQ(button.CurrentState(), CTButtonPicture::State::Normal);
    EXPECT_TRUE(Near(centre(), normal));

    // Hover: the pointer over the button; the 10 ms check ends it once the
    // pointer is elsewhere.
    QCursor::setPos(button.mapToGlobal(QPoint(15, 10)));
    // Both the real pointer and a move event are put on the button before it must report hover.
    QTest::mouseMove(&button, QPoint(15, 10));
    ASSERT_TRUE(button.IsHovered());
    EXPECT_TRUE(Near(centre(), hover));
    // setDown shows the pressed image while the pointer still hovers, so pressed takes precedence
    // over hover.
    button.setDown(true);
    EXPECT_EQ(button.CurrentState(), CTButtonPicture::State::Pressed);
    EXPECT_TRUE(Near(centre(), pressed));
    button.setDown(false);
    QCursor::setPos(host.window.mapToGlobal(QPoint(200, 150)));
    // This allows up to 1000 ms for the periodic check to notice that the pointer has left.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !button.IsHovered(); }, 1000));
    EXPECT_TRUE(Near(centre(), normal));

    button.setEnabled(false);
    EXPECT_EQ(button.CurrentState(), CTButtonPicture::State::Disabled);
    EXPECT_TRUE(Near(centre(), disabled));

    // Missing, truncated and corrupt files leave their states without an image.
    const QByteArray png = EncodeImage(SolidImage(30, 20, hover), "PNG");
    const QByteArray bmp = EncodeImage(SolidImage(30, 20, hover), "BMP");
    // The three files are half a PNG, only the first 40 bytes of a BMP, and a file that does not
    // exist. The normal image stays as it was.
    button.SetImages(normalPath, skin.WriteBytes(QStringLiteral("t.png"), png.left(png.size() / 2)),
                     skin.WriteBytes(QStringLiteral("t.bmp"), bmp.left(40)),
                     skin.Path(QStringLiteral("missing.png")));
    EXPECT_TRUE(button.HasImage(CTButtonPicture::State::Normal));
    EXPECT_FALSE(button.HasImage(CTButtonPicture::State::Hover));
    EXPECT_FALSE(button.HasImage(CTButtonPicture::State::Pressed));
    EXPECT_FALSE(button.HasImage(CTButtonPicture::State::Disabled));
    // The button is still disabled, and the disabled state now has no image, so the centre shows
    // the host colour.
    EXPECT_TRUE(Near(centre(), QColor(10, 20, 30)));  // the parent shows through
}

TEST(CTButtonPictureTest, CaptionUsesTheStateColourAndAlignment)
{
    // On a black host, InkBox finds the caption as the pixels that differ from black.
    Host host(QSize(300, 200), QColor(0, 0, 0));
    CTButtonPicture button(QStringLiteral("MMMM"), &host.window);
    button.setGeometry(0, 0, 200, 40);
    button.SetTextColors(QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255));
    // Size 16 at weight 700 gives enough ink for the box and colour counts.
    button.SetTextFont(16, 700);
    host.Show();

    struct Case {
        CTButtonPicture::TextAlign align;
        bool left, right, top, bottom;  // which side the ink hugs
    };
    const Case cases[] = {
        {CTButtonPicture::TextAlign::LeftVCenter, true, false, false, false},
        {CTButtonPicture::TextAlign::RightVCenter, false, true, false, false},
        {CTButtonPicture::TextAlign::Center, false, false, false, false},
        {CTButtonPicture::TextAlign::TopCenter, false, false, true, false},
        {CTButtonPicture::TextAlign::BottomLeft, true, false, false, true},
        {CTButtonPicture::TextAlign::BottomCenter, false, false, false, true},
    };
    for (const Case& c : cases) {
        button.SetTextAlign(c.align);
        const QImage shot = Grab(&button);
        const QRect ink = InkBox(shot, shot.rect(), QColor(0, 0, 0));
        ASSERT_FALSE(ink.isEmpty());
        // On the 200 x 40 button, ink within 6 pixels of an edge counts as hugging it: left at
        // most 6, right at least 193, top at most 6, bottom at least 33.
        EXPECT_EQ(ink.left() <= 6, c.left) << int(c.align);
        EXPECT_EQ(ink.right() >= 193, c.right) << int(c.align);
        EXPECT_EQ(ink.top() <= 6, c.top) << int(c.align);
        EXPECT_EQ(ink.bottom() >= 33, c.bottom) << int(c.align);
        if (c.left) {
            EXPECT_GE(ink.left(), 2);  // the 2-pixel margin
        }
        if (c.right) {
            // Right-aligned ink ends by x = 197, 2 pixels before the last column 199.
            EXPECT_LE(ink.right(), 197);
        }
    }
    // While enabled, the caption uses the first colour, red.
    EXPECT_GT(CountNear(Grab(&button), button.rect(), QColor(255, 0, 0), 30), 10);
    button.setEnabled(false);
    // Once disabled, it uses the third colour, blue, and no red remains.
    EXPECT_GT(CountNear(Grab(&button), button.rect(), QColor(0, 0, 255), 30), 10);
    EXPECT_EQ(CountNear(Grab(&button), button.rect(), QColor(255, 0, 0), 30), 0);
}

TEST(CTButtonPictureTest, EnterOnAFocusedButtonDoesNotClickIt)
{
    CTDialog dialog;
    dialog.resize(100, 60);
    auto* button = new CTButtonPicture(QStringLiteral("Go"), &dialog);
    button->setGeometry(5, 5, 60, 24);
    QSignalSpy clicks(button, &QPushButton::clicked);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    button->setFocus();
    // Return and the keypad Enter are both tried on the focused button. Neither may click it,
    // while one mouse click gives exactly one click.
    QTest::keyClick(button, Qt::Key_Return);
    QTest::keyClick(button, Qt::Key_Enter);
    EXPECT_EQ(clicks.count(), 0);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(clicks.count(), 1);
}

// ----------------------------------------------------------- CTEditGdiplus

TEST(CTEditGdiplusTest, HintIsTheTextWhileEmptyAndUnfocused)
{
    Host host;
    CTEditGdiplus edit(&host.window);
    edit.setGeometry(10, 10, 150, 28);
    QLineEdit other(&host.window);
    other.setGeometry(10, 60, 150, 28);
    // The hint is 12 characters and the maximum length is 5, yet the whole hint is shown as the
    // text.
    edit.SetHintText(QStringLiteral("e.g. 8.8.8.8"), QColor(0, 160, 0));
    edit.SetMaxLength(5);  // shorter than the hint: the hint is still whole
    // Focus goes to the other field first, so the edit starts unfocused with its hint showing.
    other.setFocus();
    host.Show();

    EXPECT_EQ(edit.text(), QStringLiteral("e.g. 8.8.8.8"));
    EXPECT_TRUE(edit.IsHintShowing());
    EXPECT_FALSE(edit.HasText());

    edit.setFocus();
    // Focus changes arrive through events, hence the waits.
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit.hasFocus(); }));
    EXPECT_EQ(edit.text(), QString());
    EXPECT_FALSE(edit.IsHintShowing());

    other.setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return other.hasFocus(); }));
    EXPECT_EQ(edit.text(), QStringLiteral("e.g. 8.8.8.8"));

    // Typed text stays, capped at the maximum length.
    edit.setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit.hasFocus(); }));
    QTest::keyClicks(&edit, QStringLiteral("1.2.3.4"));
    EXPECT_EQ(edit.text(), QStringLiteral("1.2.3"));
    other.setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return other.hasFocus(); }));
    EXPECT_EQ(edit.text(), QStringLiteral("1.2.3"));
    EXPECT_TRUE(edit.HasText());

    // Text set by code replaces the hint; emptied by code it stays empty
    // until the field next loses the focus.
    edit.setText(QString());
    // Cleared by code while unfocused, the field stays empty instead of taking the hint, until the
    // focus arrives and leaves again below.
    EXPECT_EQ(edit.text(), QString());
    edit.setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit.hasFocus(); }));
    other.setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return other.hasFocus(); }));
    EXPECT_EQ(edit.text(), QStringLiteral("e.g. 8.8.8.8"));

    // The hint is drawn in the hint colour, typed text in the text colour.
    QImage shot = Grab(&edit);
    // The area is inset by 4 pixels to keep clear of the border. More than 5 pixels near the green
    // hint colour show that the hint is drawn in it.
    EXPECT_GT(CountNear(shot, shot.rect().adjusted(4, 4, -4, -4), QColor(0, 160, 0), 30), 5);
    edit.setText(QStringLiteral("88888"));
    shot = Grab(&edit);
    // With real text, no pixel is within 60 of the hint colour, and the text is black.
    EXPECT_EQ(CountNear(shot, shot.rect().adjusted(4, 4, -4, -4), QColor(0, 160, 0), 60), 0);
    EXPECT_GT(CountNear(shot, shot.rect().adjusted(4, 4, -4, -4), QColor(0, 0, 0), 40), 5);
}

TEST(CTEditGdiplusTest, BorderTakesTheColourOfTheState)
{
    Host host;
    CTEditGdiplus edit(&host.window);
    edit.setGeometry(10, 10, 150, 28);
    // UseDialogStyle gives the border colours checked below. The plain control further down shows
    // the defaults without it.
    edit.UseDialogStyle();
    QLineEdit other(&host.window);
    other.setGeometry(10, 60, 150, 28);
    host.Show();
    other.setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return other.hasFocus(); }));

    // The middle of the top edge is a straight piece of the border.
    auto border = [&] { return Grab(&edit).pixelColor(75, 0); };
    // (75, 0) is the middle of the top edge of the 150 x 28 field.
    EXPECT_TRUE(Near(border(), QColor(213, 213, 220)));
    EXPECT_EQ(edit.CurrentState(), CTEditGdiplus::State::Normal);

    // Enter and Leave events are sent directly, so hover does not depend on the real pointer.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), edit.mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(&edit, &enter);
    EXPECT_EQ(edit.CurrentState(), CTEditGdiplus::State::Hover);
    // Hover and focus share the red border (216, 34, 40).
    EXPECT_TRUE(Near(border(), QColor(216, 34, 40)));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&edit, &leave);
    EXPECT_TRUE(Near(border(), QColor(213, 213, 220)));

    edit.setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit.hasFocus(); }));
    EXPECT_EQ(edit.CurrentState(), CTEditGdiplus::State::Focused);
    EXPECT_TRUE(Near(border(), QColor(216, 34, 40)));

    edit.setEnabled(false);
    EXPECT_EQ(edit.CurrentState(), CTEditGdiplus::State::Disabled);
    // When disabled the border is black, and (75, 14) inside reads the grey (222, 222, 222)
    // background.
    EXPECT_TRUE(Near(border(), QColor(0, 0, 0)));
    // Not editable: the grey background.
    EXPECT_TRUE(Near(Grab(&edit).pixelColor(75, 14), QColor(222, 222, 222)));

    // Defaults of the control itself.
    CTEditGdiplus plain(&host.window);
    plain.setGeometry(10, 110, 150, 28);
    plain.show();
    // Without UseDialogStyle the border is (102, 102, 153).
    EXPECT_TRUE(Near(Grab(&plain).pixelColor(75, 0), QColor(102, 102, 153)));
    // The rounded corner leaves the parent's colour at the very corner.
    EXPECT_TRUE(Near(Grab(&plain).pixelColor(0, 0), QColor(10, 20, 30), 40));
}

TEST(CTEditGdiplusTest, ChangeNoticeReachesItsTarget)
{
    // The target records the id of each change-notice event and accepts it, passing other events
    // on.
    struct Target : QObject {
        std::vector<int> ids;
        bool event(QEvent* e) override
        {
            if (e->type() == EditChangeNoticeEvent::kType) {
                ids.push_back(static_cast<EditChangeNoticeEvent*>(e)->Id());
                return true;
            }
            return QObject::event(e);
        }
    } target;
    CTEditGdiplus edit;
    // Before EnableChangeNotice, a text change sends nothing.
    edit.setText(QStringLiteral("x"));
    QApplication::processEvents();
    EXPECT_TRUE(target.ids.empty());  // off by default

    // 1226 is the id the target must receive with each notice.
    edit.EnableChangeNotice(&target, 1226);
    QSignalSpy notices(&edit, &CTEditGdiplus::ChangeNotice);
    edit.setText(QStringLiteral("xy"));
    // Both changes, including emptying the text, send a notice. The events are delivered by
    // processEvents, and the ChangeNotice signal is counted as well.
    edit.setText(QString());
    QApplication::processEvents();
    EXPECT_EQ(target.ids, (std::vector<int>{1226, 1226}));
    EXPECT_EQ(notices.count(), 2);
    // The event type number is fixed at 4024.
    EXPECT_EQ(int(EditChangeNoticeEvent::kType), 4024);
}

// --------------------------------------------------------- CTStaticGdiplus

TEST(CTStaticGdiplusTest, TwoLinesCentredByAlignmentFour)
{
    Host host(QSize(300, 200), QColor(255, 255, 255));
    CTStaticGdiplus label(QStringLiteral("Short\nA much longer line"), &host.window);
    label.setGeometry(0, 0, 240, 80);
    label.SetTextColor(QColor(0, 0, 0));
    label.SetTextFont(17, 400);
    // kAlignCenter is the value 4 in the alignment table tested next, which centres both ways.
    label.SetAlignment(CTStaticGdiplus::kAlignCenter);
    host.Show();

    // LayoutLines gives each line's text and box, so the picture can be split between the lines.
    const auto lines = label.LayoutLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, QStringLiteral("Short"));
    EXPECT_EQ(lines[1].text, QStringLiteral("A much longer line"));

    // On the picture: each line's ink is centred, and the block is centred vertically.
    const QImage shot = Grab(&label);
    // The second line's top splits the picture into one band per line.
    const int middle = static_cast<int>(lines[1].box.top());
    const QRect first = InkBox(shot, QRect(0, 0, 240, middle), Qt::white);
    const QRect second = InkBox(shot, QRect(0, middle, 240, 80 - middle), Qt::white);
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    EXPECT_NEAR(first.center().x(), 120, 3);
    EXPECT_NEAR(second.center().x(), 120, 3);
    // The longer line's ink is more than twice as wide, which shows that each band holds its own
    // line.
    EXPECT_GT(second.width(), first.width() * 2);
    // The middle of the ink block, halfway from the first line's top to the second line's bottom,
    // lies within 4 of the static's middle row, 40.
    EXPECT_NEAR((first.top() + second.bottom()) / 2.0, 40, 4);
}

TEST(CTStaticGdiplusTest, AlignmentTablePlacesLinesAndClampsNegativeOffsets)
{
    CTStaticGdiplus label(QStringLiteral("Wide text"));
    label.resize(200, 60);
    label.SetTextFont(15);
    // The size of the single line at font size 15 is used to compute where each alignment should
    // put it in the 200 x 60 static.
    const qreal w = label.LayoutLines().front().box.width();
    const qreal h = label.LayoutLines().front().box.height();

    struct Case {
        int value;
        qreal left, top;
    };
    // Each row gives the expected box for a value. For example, 6 puts the line at left 200 minus
    // w, centred vertically at (60 minus h) / 2. 1 is top right, 8 bottom centre and 3 bottom
    // left, while 0, 2 and 42 all give top left.
    const Case cases[] = {
        {5, 0, (60 - h) / 2},
        {4, (200 - w) / 2, (60 - h) / 2},
        {6, 200 - w, (60 - h) / 2},
        {1, 200 - w, 0},
        {7, (200 - w) / 2, 0},
        {8, (200 - w) / 2, 60 - h},
        {3, 0, 60 - h},
        {0, 0, 0},
        {2, 0, 0},
        {42, 0, 0},
    };
    for (const Case& c : cases) {
        label.SetAlignment(c.value);
        const auto line = label.LayoutLines().front();
        EXPECT_NEAR(line.box.left(), c.left, 0.01) << c.value;
        EXPECT_NEAR(line.box.top(), c.top, 0.01) << c.value;
    }

    // Too small for the text: centred and right-aligned text and a block
    // taller than the static start at 0, not at a negative offset.
    label.SetText(QStringLiteral("Wide\ntext\nhere"));
    // At 10 x 8 the static is smaller than the three lines both ways, so centred, right and bottom
    // offsets would be negative. For value 4, for example, (10 minus w) / 2 is below 0.
    label.resize(10, 8);
    for (int value : {4, 6, 8, 3}) {
        label.SetAlignment(value);
        for (const auto& line : label.LayoutLines()) {
            EXPECT_GE(line.box.left(), 0) << value;
            EXPECT_GE(line.box.top(), 0) << value;
        }
    }
}

TEST(CTStaticGdiplusTest, BreaksLongLinesAtTheWidthAndAddsLineSpacing)
{
    CTStaticGdiplus label(
        QStringLiteral("Used to bind the device to the network. If the password is incorrect"));
    label.resize(180, 100);
    label.SetTextFont(15);
    const auto lines = label.LayoutLines();
    ASSERT_GE(lines.size(), 2u);
    QString joined;
    for (const auto& line : lines) {
        // Half a pixel of slack over the 180-pixel width allows for fractional text widths.
        EXPECT_LE(line.box.width(), 180.5);
        joined += line.text + QLatin1Char(' ');
    }
    // Rejoining the lines with spaces and collapsing whitespace gives back the full text, so no
    // word is lost or repeated by the breaking.
    EXPECT_EQ(joined.simplified(), label.Text());

    // This is the distance between the tops of the first two lines, before any extra spacing.
    const qreal gap = lines[1].box.top() - lines[0].box.top();
    label.SetLineSpacing(5);
    const auto spaced = label.LayoutLines();
    // SetLineSpacing(5) adds exactly 5 to that distance.
    EXPECT_NEAR(spaced[1].box.top() - spaced[0].box.top(), gap + 5, 0.01);

    // A word longer than the width is still broken, not drawn past the edge.
    label.SetText(QStringLiteral("Averyveryverylongwordwithoutanyspaceinit"));
    // The static is 60 wide for a single word far wider than that, and every piece must fit within
    // 60.5.
    label.resize(60, 100);
    for (const auto& line : label.LayoutLines())
        EXPECT_LE(line.box.width(), 60.5);
}

TEST(CTStaticGdiplusTest, ColourAndImageFollowTheState)
{
    SkinDir skin;
    Host host(QSize(200, 100), QColor(10, 20, 30));
    CTStaticGdiplus label(QStringLiteral("x"), &host.window);
    label.setGeometry(0, 0, 60, 30);
    // There is one text colour per state, read below in the order normal, hover, pressed and
    // disabled.
    label.SetTextColors(QColor(1, 1, 1), QColor(2, 2, 2), QColor(3, 3, 3), QColor(4, 4, 4));
    host.Show();

    EXPECT_EQ(label.CurrentTextColor(), QColor(1, 1, 1));
    // Transparent without fill or image: the parent shows.
    EXPECT_TRUE(Near(Grab(&label).pixelColor(55, 25), QColor(10, 20, 30)));

    // The images are normal red and hover green, with an empty pressed path and a missing disabled
    // file. The last two fall back as the checks below show.
    label.SetBackgroundImages(
        skin.Write(QStringLiteral("n.png"), SolidImage(4, 4, QColor(200, 0, 0))),
        skin.Write(QStringLiteral("h.png"), SolidImage(4, 4, QColor(0, 200, 0))), QString(),
        skin.Path(QStringLiteral("missing.png")));
    // (55, 25) is near the bottom right of the 60 x 30 label, clear of the one-letter text.
    EXPECT_TRUE(Near(Grab(&label).pixelColor(55, 25), QColor(200, 0, 0)));

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), label.mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(&label, &enter);
    EXPECT_EQ(label.CurrentState(), CTStaticGdiplus::State::Hover);
    EXPECT_EQ(label.CurrentTextColor(), QColor(2, 2, 2));
    EXPECT_TRUE(Near(Grab(&label).pixelColor(55, 25), QColor(0, 200, 0)));

    // Pressed without a pressed image: the hover image.
    QTest::mousePress(&label, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(label.CurrentState(), CTStaticGdiplus::State::Pressed);
    EXPECT_EQ(label.CurrentTextColor(), QColor(3, 3, 3));
    EXPECT_TRUE(Near(Grab(&label).pixelColor(55, 25), QColor(0, 200, 0)));
    QTest::mouseRelease(&label, Qt::LeftButton, {}, QPoint(5, 5));

    // Disabled with a missing disabled image: the normal image.
    label.setEnabled(false);
    EXPECT_EQ(label.CurrentTextColor(), QColor(4, 4, 4));
    EXPECT_TRUE(Near(Grab(&label).pixelColor(55, 25), QColor(200, 0, 0)));

    // No image at all: the fill when on.
    label.SetBackgroundImages(QString());
    label.SetFillBackground(true, QColor(9, 99, 199));
    EXPECT_TRUE(Near(Grab(&label).pixelColor(55, 25), QColor(9, 99, 199)));
}

TEST(CColorLineTest, OnePixelLineAcrossTheMiddle)
{
    Host host(QSize(200, 100), QColor(255, 255, 255));
    CColorLine line(&host.window);
    // The line is 9 pixels high and drawn on row 4, its middle. Rows 3 and 5 must show the white
    // host exactly.
    line.setGeometry(0, 0, 120, 9);
    line.SetColor(QColor(235, 238, 237));
    host.Show();
    const QImage shot = Grab(&line);
    EXPECT_EQ(CountNear(shot, QRect(0, 4, 120, 1), QColor(235, 238, 237), 0), 120);
    EXPECT_EQ(CountNear(shot, QRect(0, 3, 120, 1), QColor(255, 255, 255), 0), 120);
    EXPECT_EQ(CountNear(shot, QRect(0, 5, 120, 1), QColor(255, 255, 255), 0), 120);
    // A line with no colour set is grey (128, 128, 128).
    EXPECT_EQ(CColorLine().Color(), QColor(128, 128, 128));
}

KESTRUNE_WIDGET_TEST_MAIN()
