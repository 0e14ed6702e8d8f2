// SPDX-License-Identifier: Apache-2.0
// The preview control's geometry as the operator moves it (zoom, pans, drags,
// double click), its painting, and the cropping dialog around it.

#include "AppTestEnv.h"
#include "CAvatarCropDlg.h"
#include "CImagePreviewCtrl.h"
#include "CTButtonPicture.h"
#include "CTStaticGdiplus.h"
#include "UiTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QImageReader>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrune;

namespace {

// Sends one wheel event per notch, each with the standard 120 angle delta, upward when notches is
// positive and downward when it is negative. Zero notches sends nothing, and a count of 5 gives
// five separate 120 steps rather than one 600 step, so the control zooms once per event.
void Wheel(QWidget* widget, const QPoint& pos, int notches)
{
    for (int i = 0; i < std::abs(notches); ++i) {
        QWheelEvent event(QPointF(pos), QPointF(widget->mapToGlobal(pos)), QPoint(),
                          QPoint(0, notches > 0 ? 120 : -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(widget, &event);
    }
}

// Presses and releases name the left button as the one that changed, while moves name none;
// buttons carries what is held. sendEvent delivers synchronously, so the view's geometry can be
// read as soon as this returns.
void Mouse(QWidget* widget, QEvent::Type type, const QPoint& pos, Qt::MouseButtons buttons)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(pos), QPointF(widget->mapToGlobal(pos)), button, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// A drag is a press, a move to the midpoint, a move to the target and a release with nothing held,
// so the control sees motion in two steps before the button comes up.
void Drag(QWidget* widget, const QPoint& from, const QPoint& to)
{
    Mouse(widget, QEvent::MouseButtonPress, from, Qt::LeftButton);
    Mouse(widget, QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
    Mouse(widget, QEvent::MouseMove, to, Qt::LeftButton);
    Mouse(widget, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

// Each test gets a fresh temporary folder and a control sized 387 x 118; every expected rectangle
// below is worked out from that size.
class PreviewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        control.resize(387, 118);
    }

    // The format follows the file extension. A failed save is only a non-fatal failure, and the
    // path is still returned, so the LoadImage that follows would then fail too.
    QString Picture(const QImage& image, const QString& name = QStringLiteral("pic.png"))
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(image.save(path));
        return path;
    }

    QTemporaryDir dir;
    CImagePreviewCtrl control;
};

}  // namespace

// A 1000 x 500 picture in a 118-high box gives a scale of 118 / 500 = 0.236, so it is 236 wide and
// its left edge is (387 - 236) / 2 = 75.5, truncated to 75. The 54 x 12 window then spans 54 /
// 0.236 ≈ 229 by 12 / 0.236 ≈ 51 picture pixels.
TEST_F(PreviewTest, LargePictureIsScaledIntoTheControlWithACentredCropWindow)
{
    ASSERT_TRUE(control.LoadImage(Picture(uitest::QuadrantImage(1000, 500))));
    const LogoCropView& view = control.View();
    EXPECT_FALSE(view.FitsBox());
    EXPECT_EQ(view.ImageRect(), QRect(75, 0, 236, 118));
    EXPECT_EQ(view.CropRect().size(), QSize(54, 12));
    EXPECT_EQ(view.CropRect().center(), QRect(75, 0, 236, 118).center());
    // The window covers 229 x 51 picture pixels around the picture's centre.
    const QRectF source = view.SourceRect();
    EXPECT_NEAR(source.center().x(), 500, 3);
    EXPECT_NEAR(source.center().y(), 250, 3);
    EXPECT_NEAR(source.width(), 229, 2);
    EXPECT_NEAR(source.height(), 51, 1);
}

// One notch multiplies the zoom by 1.15, so five notches give 1.15^5 ≈ 2.011. The source width
// stays 229, so the window's size on screen grows with the zoom.
TEST_F(PreviewTest, WheelZoomsBy115AboutTheCursorWithinItsLimits)
{
    ASSERT_TRUE(control.LoadImage(Picture(uitest::QuadrantImage(1000, 500))));
    const LogoCropView& view = control.View();
    // The picture point under the cursor stays under it.
    const QPoint anchor(120, 30);
    // The picture point under the anchor is worked out from the scale before zooming. It is mapped
    // back with the new scale to check that it has not moved.
    const double s0 = view.Scale();
    const QPointF point((anchor.x() - view.ImageRect().left()) / s0,
                        (anchor.y() - view.ImageRect().top()) / s0);
    Wheel(&control, anchor, 5);
    EXPECT_NEAR(view.Zoom(), std::pow(1.15, 5), 1e-9);
    EXPECT_NEAR(view.Zoom(), 2.011, 0.001);
    const double s1 = view.Scale();
    EXPECT_NEAR(view.ImageRect().left() + point.x() * s1, anchor.x(), 1.0);
    EXPECT_NEAR(view.ImageRect().top() + point.y() * s1, anchor.y(), 1.0);
    // The crop window still covers 229 x 51 picture pixels.
    EXPECT_NEAR(view.SourceRect().width(), 229, 2);

    // Thirty more notches would reach 1.15^35, well past the upper clamp of 10. Sixty notches back
    // then hit the lower clamp of 0.2.
    Wheel(&control, anchor, 30);
    EXPECT_DOUBLE_EQ(view.Zoom(), 10.0);
    Wheel(&control, QPoint(5, 5), -60);
    EXPECT_DOUBLE_EQ(view.Zoom(), 0.2);
    // At the limit another notch changes nothing.
    const QRect before = view.ImageRect();
    // At the limit the zoom is unchanged, and the picture is not re-anchored about the cursor
    // either.
    Wheel(&control, QPoint(5, 5), -1);
    EXPECT_EQ(view.ImageRect(), before);
}

// The window is checked against the picture's edges, and the picture is checked against the
// control's edges.
TEST_F(PreviewTest, DragsKeepFiftyPixelsOfThePictureAndTheWindowOnThePicture)
{
    ASSERT_TRUE(control.LoadImage(Picture(uitest::QuadrantImage(1000, 500))));
    const LogoCropView& view = control.View();

    // The crop window dragged far right and down stops at the picture's edge.
    Drag(&control, view.CropRect().center(), view.CropRect().center() + QPoint(900, 900));
    // The picture fills the full height from 0, so its last row is 117. The window's size is
    // unchanged by clamping.
    EXPECT_EQ(view.CropRect().right(), view.ImageRect().right());
    EXPECT_EQ(view.CropRect().bottom(), 117);
    EXPECT_EQ(view.CropRect().size(), QSize(54, 12));
    const QRectF corner = view.SourceRect();
    EXPECT_NEAR(corner.right(), 1000, 3);
    EXPECT_NEAR(corner.bottom(), 500, 3);

    // The picture dragged far left keeps 50 pixels inside; the window rides
    // along on the same part of the picture as far as it can.
    Drag(&control, QPoint(100, 20), QPoint(-3000, 20));
    EXPECT_EQ(view.ImageRect().left() + view.ImageRect().width(), 50);
    EXPECT_EQ(view.Pan().x(), 50 - 311);
    EXPECT_TRUE(QRect(0, 0, 387, 118).contains(view.CropRect()));
    EXPECT_TRUE(view.ImageRect().contains(view.CropRect()));
    // And far down: 50 pixels stay at the top.
    Drag(&control, QPoint(20, 20), QPoint(20, 3000));
    EXPECT_EQ(view.ImageRect().top(), 118 - 50);
}

TEST_F(PreviewTest, CropWindowRemembersItsPlaceOnThePictureWhileZooming)
{
    ASSERT_TRUE(control.LoadImage(Picture(uitest::QuadrantImage(1000, 500))));
    const LogoCropView& view = control.View();
    // The window is moved off centre first, so the check covers a window that no longer sits at
    // the zoom's natural centre.
    Drag(&control, view.CropRect().center(), view.CropRect().center() + QPoint(-60, -25));
    const QPointF before = view.SourceRect().center();
    Wheel(&control, QPoint(200, 60), 3);
    EXPECT_NEAR(view.SourceRect().center().x(), before.x(), 4);
    EXPECT_NEAR(view.SourceRect().center().y(), before.y(), 4);
}

// The view is reset to exactly the rectangles it had straight after loading.
TEST_F(PreviewTest, DoubleClickOutsideTheWindowResetsTheView)
{
    ASSERT_TRUE(control.LoadImage(Picture(uitest::QuadrantImage(1000, 500))));
    const LogoCropView& view = control.View();
    const QRect initialImage = view.ImageRect();
    const QRect initialCrop = view.CropRect();
    Wheel(&control, QPoint(120, 30), 4);
    // (100, 10) lies on the picture but off the window, so this pans the picture.
    Drag(&control, QPoint(100, 10), QPoint(60, 30));
    Drag(&control, view.CropRect().center(), view.CropRect().center() + QPoint(30, 10));
    ASSERT_NE(view.ImageRect(), initialImage);

    // On the crop window a double click does nothing.
    QTest::mouseDClick(&control, Qt::LeftButton, Qt::NoModifier, view.CropRect().center());
    EXPECT_NE(view.Zoom(), 1.0);
    // A point just inside the picture's corner, asserted to be off the window, so the double click
    // lands on the picture alone.
    QPoint outside = view.ImageRect().topLeft() + QPoint(3, 3);
    ASSERT_FALSE(view.CropRect().contains(outside));
    QTest::mouseDClick(&control, Qt::LeftButton, Qt::NoModifier, outside);
    EXPECT_EQ(view.Zoom(), 1.0);
    EXPECT_EQ(view.Pan(), QPoint());
    EXPECT_EQ(view.ImageRect(), initialImage);
    EXPECT_EQ(view.CropRect(), initialCrop);
}

// The release at the end stops the control from staying in a picture drag.
TEST_F(PreviewTest, CursorsShowWhatADragWouldMove)
{
    ASSERT_TRUE(control.LoadImage(Picture(uitest::QuadrantImage(1000, 500))));
    const LogoCropView& view = control.View();
    Mouse(&control, QEvent::MouseMove, view.CropRect().center(), Qt::NoButton);
    EXPECT_EQ(control.cursor().shape(), Qt::SizeAllCursor);
    Mouse(&control, QEvent::MouseMove, QPoint(80, 5), Qt::NoButton);
    EXPECT_EQ(control.cursor().shape(), Qt::PointingHandCursor);
    Mouse(&control, QEvent::MouseButtonPress, QPoint(80, 5), Qt::LeftButton);
    EXPECT_EQ(view.Dragging(), LogoCropView::Drag::Picture);
    EXPECT_EQ(control.cursor().shape(), Qt::SizeAllCursor);
    Mouse(&control, QEvent::MouseButtonRelease, QPoint(80, 5), Qt::NoButton);
}

// A white picture makes the dimming easy to measure. Black at alpha 140 keeps (255 - 140) / 255 of
// each channel, so the grey background of 40 becomes about 18 and white becomes about 115.
TEST_F(PreviewTest, CropModePaintsTheDarkenedSurroundAndAWhiteFrame)
{
    ASSERT_TRUE(control.LoadImage(Picture(uitest::SolidImage(1000, 500, Qt::white))));
    const QImage shot = uitest::Grab(&control);
    const QRect crop = control.View().CropRect();
    // The surround is darkened across the whole width: RGB(40, 40, 40) becomes 18.
    EXPECT_TRUE(uitest::Near(shot.pixelColor(10, 60), QColor(18, 18, 18), 2));
    // White under black at 140/255: about 115.
    EXPECT_TRUE(uitest::Near(shot.pixelColor(100, 10), QColor(115, 115, 115), 3))
        << shot.pixelColor(100, 10).name().toStdString();
    // Left of the window at its height the surround is darkened too.
    EXPECT_TRUE(uitest::Near(shot.pixelColor(crop.left() - 5, crop.center().y()),
                             QColor(115, 115, 115), 3));
    // The window's top edge is the white frame, and its centre shows the picture undimmed.
    EXPECT_TRUE(uitest::Near(shot.pixelColor(crop.center().x(), crop.top()), Qt::white, 2));
    EXPECT_TRUE(uitest::Near(shot.pixelColor(crop.center().x(), crop.center().y()), Qt::white, 2));
}

// 200 x 40 is within 229 x 51, so the picture is shown at its own size, centred: (387 - 200) / 2 =
// 93.5, truncated to 93, and (118 - 40) / 2 = 39. No crop window is made.
TEST_F(PreviewTest, SmallPictureShowsInFitModeAndSavesAtItsOwnSize)
{
    ASSERT_TRUE(control.LoadImage(Picture(uitest::QuadrantImage(200, 40))));
    const LogoCropView& view = control.View();
    EXPECT_TRUE(view.FitsBox());
    EXPECT_EQ(view.ImageRect(), QRect(93, 39, 200, 40));
    EXPECT_TRUE(view.CropRect().isEmpty());
    EXPECT_EQ(CImagePreviewCtrl::FitModeSizeText(200, 40),
              QStringLiteral("Current image 200 × 40,less than 229×51 pixel"));
    const QImage shot = uitest::Grab(&control);
    // (94, 40) is just inside the picture's top-left corner, and (92, 50) is just left of it, on
    // the fit-mode background.
    EXPECT_TRUE(uitest::Near(shot.pixelColor(94, 40), QColor(255, 0, 0), 2));
    EXPECT_TRUE(uitest::Near(shot.pixelColor(92, 50), QColor(180, 180, 180), 2));
    // The yellow size line is drawn under the picture.
    EXPECT_GT(uitest::CountNear(shot, QRect(0, 81, 387, 20), QColor(255, 220, 100), 40), 20);

    // In fit mode the wheel zooms the picture itself.
    Wheel(&control, QPoint(150, 55), 1);
    // One notch gives 200 × 1.15 = 230 by 40 × 1.15 = 46.
    EXPECT_EQ(view.ImageRect().size(), QSize(230, 46));

    const QString out = dir.filePath(QStringLiteral("out.png"));
    ASSERT_TRUE(control.SaveLogo(out));
    QImageReader reader(out);
    // The file is JPEG whatever its extension, and it keeps the picture's own 200 x 40 rather than
    // the zoomed size.
    EXPECT_EQ(reader.format(), "jpeg");
    EXPECT_EQ(reader.size(), QSize(200, 40));
}

// A good picture is loaded first, so the test shows that a failed load clears the earlier one
// instead of keeping it.
TEST_F(PreviewTest, FailedLoadLeavesNoPicture)
{
    ASSERT_TRUE(control.LoadImage(Picture(uitest::QuadrantImage(1000, 500))));
    ASSERT_TRUE(uitest::WriteBytes(dir.filePath(QStringLiteral("bad.png")), "not a picture"));
    EXPECT_FALSE(control.LoadImage(dir.filePath(QStringLiteral("bad.png"))));
    EXPECT_FALSE(control.HasImage());
    EXPECT_FALSE(control.SaveLogo(dir.filePath(QStringLiteral("never.jpg"))));
    const QImage shot = uitest::Grab(&control);
    // With no picture, every one of the 387 × 118 pixels is the plain grey background.
    EXPECT_EQ(uitest::CountNear(shot, shot.rect(), QColor(40, 40, 40), 1), 387 * 118);
}

// The ModifyPicture folder under the program folder must exist before Apply can save there.
class CropDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test starts with ModifyPicture present; a test that removes it recreates it before
        // saving again.
        folder = testenv::ProgramFolderForTests();
        QDir(folder).mkpath(QStringLiteral("ModifyPicture"));
    }
    QString folder;
    QTemporaryDir dir;
};

TEST_F(CropDialogTest, ApplySavesTheCroppedLogoUnderModifyPicture)
{
    const QString source = dir.filePath(QStringLiteral("brand.logo.png"));
    ASSERT_TRUE(uitest::QuadrantImage(600, 300).save(source));
    CAvatarCropDlg dialog(source);
    // The preview keeps the fixture's 387 x 118 size, set at (16, 70) in the 420 x 276 dialog.
    EXPECT_EQ(dialog.size(), QSize(420, 276));
    EXPECT_TRUE(dialog.Loaded());
    EXPECT_TRUE(dialog.ApplyButton()->isEnabled());
    EXPECT_EQ(dialog.Title(), QStringLiteral("Image Cropping - [brand.logo.png]"));
    EXPECT_EQ(dialog.Preview()->geometry(), QRect(16, 70, 387, 118));

    QTest::mouseClick(dialog.ApplyButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const QString saved = dialog.SavedPath();
    // The name is split at its first dot: the stem "brand" gets three two-digit groups after a
    // dash, and ".logo.png" is kept as the ending.
    EXPECT_TRUE(QRegularExpression(
                    QStringLiteral("^%1/ModifyPicture/brand-\\d\\d-\\d\\d-\\d\\d\\.logo\\.png$")
                        .arg(QRegularExpression::escape(folder)))
                    .match(saved)
                    .hasMatch())
        << saved.toStdString();
    QImageReader reader(saved);
    EXPECT_EQ(reader.format(), "jpeg");
    // The saved logo is 229 x 51 even though a 600 x 300 picture's window covers a different
    // number of pixels, unlike fit mode, which keeps the picture's own size.
    EXPECT_EQ(reader.size(), QSize(229, 51));
}

// The hint's glyphs are 11 pixels, and both of its lines fit above the
// separator.
TEST_F(CropDialogTest, HintIsDrawnAt11PixelsOnTwoWholeLines)
{
    const QString source = dir.filePath(QStringLiteral("brand.png"));
    ASSERT_TRUE(uitest::QuadrantImage(600, 300).save(source));
    CAvatarCropDlg dialog(source);
    const CTStaticGdiplus* hint = dialog.HintLabel();
    EXPECT_EQ(hint->TextFont().pixelSize(), 11);
    const std::vector<CTStaticGdiplus::Line> lines = hint->LayoutLines();
    ASSERT_EQ(lines.size(), 2u);
    // The second line's box must end inside the label, and the label must end at or above row 232.
    EXPECT_LE(lines[1].box.bottom(), hint->height());
    EXPECT_LE(hint->geometry().bottom(), 232);
    EXPECT_GE(QFontMetrics(hint->TextFont()).capHeight(), 7);
}

TEST_F(CropDialogTest, UnloadablePictureShowsTheNoteAndOffersOnlyCancel)
{
    // NoteRecorder captures the notes shown, so the test can check the one the failed load
    // produces.
    testenv::NoteRecorder notes;
    const QString source = dir.filePath(QStringLiteral("broken.png"));
    ASSERT_TRUE(uitest::WriteBytes(source, "PNG? no."));
    CAvatarCropDlg dialog(source);
    ASSERT_EQ(notes.notes->size(), 1u);
    EXPECT_EQ(notes.notes->at(0).title, QStringLiteral("Note"));
    EXPECT_EQ(notes.notes->at(0).text,
              QStringLiteral("Image loading failed!Please confirm that the file format is correct "
                             "(supports PNG / JPG / BMP)."));
    EXPECT_FALSE(dialog.ApplyButton()->isEnabled());
    // With no picture the title has no file name in brackets.
    EXPECT_EQ(dialog.Title(), QStringLiteral("Image Cropping"));
    QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_TRUE(dialog.SavedPath().isEmpty());
}

TEST_F(CropDialogTest, FailedSaveKeepsTheDialogOpen)
{
    const QString source = dir.filePath(QStringLiteral("logo.png"));
    ASSERT_TRUE(uitest::QuadrantImage(600, 300).save(source));
    CAvatarCropDlg dialog(source);
    dialog.show();
    // Removing the target folder makes the first Apply fail to save.
    ASSERT_TRUE(QDir(folder + QStringLiteral("/ModifyPicture")).removeRecursively());
    dialog.OnApply();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.SavedPath().isEmpty());
    // Once the folder is back, the same dialog saves and closes, so a failure leaves it able to
    // retry.
    QDir(folder).mkpath(QStringLiteral("ModifyPicture"));
    dialog.OnApply();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(dialog.SavedPath().isEmpty());
    // Enter and Escape never end it.
    CAvatarCropDlg again(source);
    again.show();
    QTest::keyClick(&again, Qt::Key_Escape);
    QTest::keyClick(&again, Qt::Key_Return);
    EXPECT_TRUE(again.isVisible());
}

KESTRUNE_WIDGET_TEST_MAIN()
