// SPDX-License-Identifier: Apache-2.0
#include "CApplicationDlg.h"

#include "AcTransmitManage.h"
#include "CAntiTheftProtectionDlg.h"
#include "CApplicationApp.h"
#include "CDeviceCustomizationDlg.h"
#include "CDevicesControlDlg.h"
#include "CNoteDlg.h"
#include "CSelectAdapterDlg.h"
#include "CSqlManagement.h"
#include "CTButtonPicture.h"
#include "Language.h"
#include "LedgerShipper.h"
#include "OutcomeJournal.h"
#include "ProgramFolder.h"
#include "Settings.h"
#include "ToolTipTiming.h"
#include "TranslateWindow.h"
#include "WindowMessages.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QSystemTrayIcon>

namespace kestrune {

namespace {

// The window keeps this fixed size. The constructor centres it by subtracting half of each value,
// and the three 16-pixel title buttons at x 742, 763 and 784 sit against its right edge, so the
// close button ends at x 800.
constexpr int kWindowWidth = 817;
constexpr int kWindowHeight = 540;

// Tray menu commands, kept as the items' data.
constexpr int kCommandShowUtility = 32781;
constexpr int kCommandExit = 32782;

}  // namespace

// The mark is drawn in 64-unit coordinates, and the painter's scale maps those onto any requested
// size.
QImage CApplicationDlg::ApplicationIconImage(int size)
{
    // Drawn on a 64-pixel grid and scaled, so every size shows the same mark.
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // The fill makes the corners outside the rounded square see-through; without it the image
    // would start with whatever its buffer held.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // For size 32 the scale is 0.5, so the 60-unit square at 2,2 covers pixels 1 to 31 and the
    // 7-unit strokes come out 3.5 pixels wide.
    painter.scale(size / 64.0, size / 64.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(216, 34, 40));
    painter.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
    painter.setPen(QPen(Qt::white, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawLine(QPointF(22, 16), QPointF(22, 48));
    painter.drawLine(QPointF(44, 16), QPointF(24, 33));
    painter.drawLine(QPointF(28, 30), QPointF(45, 48));
    // Painting is ended before the image is returned, so every stroke is in it when the caller
    // gets it.
    painter.end();
    return image;
}

QIcon CApplicationDlg::ApplicationIcon()
{
    // The local static draws the 64-pixel image only on the first call; every later call returns
    // the same icon.
    static const QIcon icon(QPixmap::fromImage(ApplicationIconImage(64)));
    return icon;
}

// The adapter page is given `*m_transport` further down, so the process-wide transport must
// already exist when the window is built.
CApplicationDlg::CApplicationDlg(QWidget* parent)
    : CTDialog(parent),
      m_database(CSqlManagement::GetInstance()),
      m_transport(AcTransmitManage::Instance())
{
    InstallToolTipTiming();
    // The journal names the program that wrote each outcome.
    SetJournalProgram("kestrune", KESTRUNE_VERSION);
    setObjectName(QStringLiteral("CApplicationDlg"));
    setWindowTitle(QStringLiteral("Kestrune"));
    setWindowIcon(ApplicationIcon());

    m_info = new CTButtonPicture(this);
    m_minimise = new CTButtonPicture(this);
    m_close = new CTButtonPicture(this);
    m_info->hide();

    TranslateWindow(this);
    // The child background colour comes from the loaded settings. It is converted from its packed
    // settings form through the application's ToColor.
    SetBackgroundColor(CApplicationApp::ToColor(ApplicationSettings().childBkColor));
    SetFillBackground(true);
    setFixedSize(kWindowWidth, kWindowHeight);
    SetRoundedCorners(8, 8);
    // The three buttons share one row at y 16 with 5-pixel gaps: info covers 742 to 758, minimise
    // 763 to 779 and close 784 to 800.
    m_minimise->setGeometry(763, 16, 16, 16);
    m_close->setGeometry(784, 16, 16, 16);
    m_info->setGeometry(742, 16, 16, 16);

    m_minimise->setToolTip(Translate(QStringLiteral("Min")));
    m_close->setToolTip(Translate(QStringLiteral("Close")));
    m_info->setToolTip(Translate(QStringLiteral("Info")));

    m_minimise->SetImages(SkinPath(SkinImage::BtnMinNormal), SkinPath(SkinImage::BtnMinOver),
                          SkinPath(SkinImage::BtnMinDown), SkinPath(SkinImage::BtnMinDown));
    m_info->SetImage(SkinPath(SkinImage::HelpNormal));
    // Set 1 lasts only until ShowPage at the end of the constructor, which switches to set 2 for
    // the adapter page. This call makes sure the button has images from the start.
    SetCloseImageSet(1);
    connect(m_minimise, &QPushButton::clicked, this, &CApplicationDlg::OnMinimise);
    // The close button goes through OnExit, which finishes the dialog rather than closing or
    // hiding it.
    connect(m_close, &QPushButton::clicked, this, &CApplicationDlg::OnExit);

    // The tray menu is built before the pages so that "Exit" and "Show Utility" exist even when no
    // system tray is available.
    CreateTrayIcon();

    // The window is centred in the primary screen's free area. For a 1920 x 1040 area the centre
    // is (959, 519), which puts the window's corner at (551, 249). Without a screen the window
    // keeps its default position.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(kWindowWidth / 2, kWindowHeight / 2));
    }

    // Every page starts hidden; ShowPage decides which one is visible. The devices page starts at
    // y 48, below the title strip that the context menu handles. The customization page keeps its
    // default position.
    m_adapterPage = new CSelectAdapterDlg(*m_transport, this);
    m_adapterPage->move(247, 126);
    m_adapterPage->hide();
    m_devicesPage = new CDevicesControlDlg(this);
    m_devicesPage->move(0, 48);
    m_devicesPage->hide();
    m_antiTheftPage = new CAntiTheftProtectionDlg(this);
    m_antiTheftPage->move(198, 57);
    m_antiTheftPage->hide();
    m_customizationPage = new CDeviceCustomizationDlg(this);
    m_customizationPage->hide();
    // The wiring needs all four page pointers, so it comes after the last page is created.
    WirePages();

    SetNoteMainWindow(this);
    // The window opens on the adapter page, which also hides the minimise button and picks close
    // image set 2.
    ShowPage(PageSelectAdapter);
    // The ledger starts last because its notices end up on the adapter page, which must already
    // exist.
    StartLedger();
}

CApplicationDlg::~CApplicationDlg()
{
    // The shipper's thread ends before the window it posts to.
    m_ledger.reset();
    if (m_tray)
        m_tray->hide();
    // The note owner is cleared only if it is still this window, so an owner set by another window
    // is kept.
    if (NoteMainWindow() == this)
        SetNoteMainWindow(nullptr);
}

void CApplicationDlg::StartLedger()
{
    ledger::LedgerConfig config = ledger::ReadLedgerConfig(ProgramFolder(), LogFolder());
    // An empty URL means no shipper is made; Ledger() then returns null and no notice is ever
    // shown.
    if (config.url.empty())
        return;
    // The callback runs on the shipper's thread. The notice is captured by value because the
    // reference is only valid during the call, and the queued call runs ShowLedgerNotice on this
    // window's thread.
    m_ledger = std::make_unique<ledger::LedgerShipper>(
        std::move(config), [this](const ledger::LedgerNotice& notice) {
            // Posted, never waited for: the shipper's thread goes on.
            QMetaObject::invokeMethod(
                this, [this, notice] { ShowLedgerNotice(notice); }, Qt::QueuedConnection);
        });
    m_ledger->Start();
}

void CApplicationDlg::ShowLedgerNotice(const ledger::LedgerNotice& notice)
{
    using Kind = ledger::LedgerNotice::Kind;
    // The kinds come down to five lines: Unreachable and TimedOut share one, as do Table and
    // Rejected, and BadLine and DayGone.
    QString line;
    switch (notice.kind) {
        case Kind::BadUrl:
            line = Translate(
                QStringLiteral("The ledger URL is refused; outcomes wait in the journal"));
            break;
        case Kind::Refused:
            line = Translate(
                QStringLiteral("The ledger server refused access; outcomes wait in the journal"));
            break;
        case Kind::Unreachable:
        case Kind::TimedOut:
            line = Translate(QStringLiteral(
                "The ledger server cannot be reached; outcomes wait in the journal"));
            break;
        case Kind::Table:
        case Kind::Rejected:
            line = Translate(
                QStringLiteral("The ledger table refuses the outcomes; they wait in the journal"));
            break;
        case Kind::BadLine:
        case Kind::DayGone:
            line = Translate(QStringLiteral("The ledger skipped a journal line"));
            break;
        case Kind::Recovered:
            line = Translate(QStringLiteral("The ledger server takes the outcomes again"));
            break;
    }
    // The first argument is the translated line alone; the second adds the shipper's own text on a
    // new line below it.
    m_adapterPage->ShowNoteLine(line,
                                line + QStringLiteral("\n") + QString::fromStdString(notice.text));
}

void CApplicationDlg::WirePages()
{
    // For every page, only the window knows the other pages; each request to switch comes back
    // here and goes through ShowPage or ShowDeliveryPage.
    connect(m_adapterPage, &CSelectAdapterDlg::PageRequested, this, &CApplicationDlg::ShowPage);
    connect(m_adapterPage, &CSelectAdapterDlg::ScanSettled, m_devicesPage,
            &CDevicesControlDlg::ShowScanResult);
    // The devices page goes through OnDevicesPageRequested so that a return to the adapter page
    // refreshes its adapter list first.
    connect(m_devicesPage, &CDevicesControlDlg::PageRequested, this,
            &CApplicationDlg::OnDevicesPageRequested);
    connect(m_devicesPage, &CDevicesControlDlg::DeliveryRequested, this,
            &CApplicationDlg::ShowDeliveryPage);
    connect(m_devicesPage, &CDevicesControlDlg::LineModeToggled, this,
            &CApplicationDlg::OnLineMode);
    // The delivery dialogs: PageRequested(161) when they finish or are
    // cancelled, and, once they deliver, OperationStarted(1124 or 1125) to
    // CDevicesControlDlg::OnOperationStarted.
    connect(m_antiTheftPage, &CAntiTheftProtectionDlg::PageRequested, this,
            &CApplicationDlg::ShowPage);
    // Queued, as the notice was posted: the page finishes its Apply first.
    connect(m_antiTheftPage, &CAntiTheftProtectionDlg::OperationStarted, m_devicesPage,
            &CDevicesControlDlg::OnOperationStarted, Qt::QueuedConnection);
    // The customization page's OperationStarted is connected directly, unlike the queued
    // anti-theft one above, so the devices page handles it inside the emit.
    connect(m_customizationPage, &CDeviceCustomizationDlg::PageRequested, this,
            &CApplicationDlg::ShowPage);
    connect(m_customizationPage, &CDeviceCustomizationDlg::OperationStarted, m_devicesPage,
            &CDevicesControlDlg::OnOperationStarted);
    // The watch begins once every job has been handed over.
    connect(m_antiTheftPage, &CAntiTheftProtectionDlg::DeliveriesStarted, m_devicesPage,
            &CDevicesControlDlg::OnJobsHandedOver);
    // The two dialogs name their hand-over signal differently, but both reach the same
    // OnJobsHandedOver.
    connect(m_customizationPage, &CDeviceCustomizationDlg::JobsHandedOver, m_devicesPage,
            &CDevicesControlDlg::OnJobsHandedOver);
}

void CApplicationDlg::OnLineMode(bool on)
{
    // Turning line mode off needs no checks and shows no note.
    if (!on) {
        m_devicesPage->StopLineMode();
        return;
    }
    LinePlan plan;
    QString note;
    // LastLinePlan fills `plan` and returns false when no customization has been applied yet; that
    // case is checked first.
    if (!m_customizationPage->LastLinePlan(plan)) {
        note =
            Translate(QStringLiteral("Line mode sends what Device Customization applied last: "
                                     "apply it once first."));
    } else if (m_customizationPage->LineSendsAntiTheft() &&
               m_antiTheftPage->LastAppliedPayload().empty()) {
        // Starting without them would preset every device and leave it
        // unprotected.
        note =
            Translate(QStringLiteral("Line mode sends the anti-theft settings applied last: "
                                     "apply them once first."));
    } else {
        // Line delivery sends it once the device's files crossed.
        if (m_customizationPage->LineSendsAntiTheft())
            plan.plan.antiTheftText = m_antiTheftPage->LastAppliedPayload();
        // StartLineMode may write its own reason into `note`. The generic text is used only when
        // it fails and leaves the note empty.
        if (!m_devicesPage->StartLineMode(plan, note) && note.isEmpty())
            note = Translate(QStringLiteral("Line mode could not start."));
    }
    // At most one note is shown, from whichever case set it; a start that succeeds without a note
    // shows nothing.
    if (!note.isEmpty())
        ShowNote(Translate(QStringLiteral("Note")), note, false);
}

void CApplicationDlg::OnDevicesPageRequested(int page)
{
    // The list is read afresh only for the adapter page; any other id goes straight to ShowPage.
    if (page == PageSelectAdapter)
        m_adapterPage->FillAdapterBox();
    ShowPage(page);
}

void CApplicationDlg::SetDatabase(CSqlManagement* database)
{
    // The window's pointer and those of the three pages that read results are kept in step.
    m_database = database;
    m_adapterPage->SetDatabase(database);
    m_devicesPage->SetDatabase(database);
    m_customizationPage->SetDatabase(database);
}

void CApplicationDlg::CreateTrayIcon()
{
    m_trayMenu = new QMenu(QStringLiteral("tray"), this);
    QAction* show = m_trayMenu->addAction(QStringLiteral("Show Utility"));
    show->setData(kCommandShowUtility);
    QAction* exit = m_trayMenu->addAction(QStringLiteral("Exit"));
    exit->setData(kCommandExit);
    // The menu texts are English keys; they are translated only after both actions have been
    // added.
    TranslateMenu(m_trayMenu);
    connect(show, &QAction::triggered, this, &CApplicationDlg::ShowUtility);
    connect(exit, &QAction::triggered, this, &CApplicationDlg::OnExit);

    // Without a system tray, `m_tray` stays null. OnMinimise then minimises instead of hiding, and
    // the destructor skips hiding the icon.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_tray = new QSystemTrayIcon(ApplicationIcon(), this);
    m_tray->setToolTip(Translate(QStringLiteral("Kestrune")));
    m_tray->setContextMenu(m_trayMenu);
    connect(m_tray, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // A single click (Trigger) or a double click brings the window back; a right click
                // is left to the context menu.
                if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger) {
                    ShowUtility();
                    // Raising and activating after show brings a window that was behind others to
                    // the front.
                    raise();
                    activateWindow();
                }
            });
    m_tray->show();
}

void CApplicationDlg::SetCloseImageSet(int set)
{
    // Any value other than 2 becomes 1; for example, 0 or 3 select set 1. Only the normal image
    // differs between the two sets.
    m_closeImageSet = set == 2 ? 2 : 1;
    m_close->SetImages(
        SkinPath(m_closeImageSet == 2 ? SkinImage::BtnCloseNormal2 : SkinImage::BtnCloseNormal),
        SkinPath(SkinImage::BtnCloseOver), SkinPath(SkinImage::BtnCloseDown),
        SkinPath(SkinImage::BtnCloseDown));
}

void CApplicationDlg::SetMainBackground(SkinImage image)
{
    m_background = image;
    // The image is kept in `m_background` for MainBackground(), and update() repaints the window
    // with the new image.
    SetBackgroundImage(SkinPath(image));
    update();
}

void CApplicationDlg::HideChildren()
{
    m_adapterPage->hide();
    m_devicesPage->hide();
    m_antiTheftPage->hide();
    m_customizationPage->hide();
}

void CApplicationDlg::ShowPage(int page)
{
    // All pages are hidden first, so only the page shown below is visible.
    HideChildren();
    // The devices page shows both title buttons again, since a delivery dialog hides them.
    if (page == PageDevicesControl) {
        SetCloseImageSet(1);
        m_minimise->show();
        m_close->show();
        SetMainBackground(SkinImage::MainBkJpg);
        m_devicesPage->show();
    } else {
        SetMainBackground(SkinImage::MainBkPng);
        SetCloseImageSet(2);
        m_minimise->hide();
        m_adapterPage->show();
    }
}

void CApplicationDlg::ShowDeliveryPage(int page, const std::vector<std::string>& selection)
{
    HideChildren();
    SetCloseImageSet(1);
    m_minimise->hide();
    // Both title buttons are hidden, so the delivery dialog can only be left through its own
    // buttons, which send PageRequested.
    m_close->hide();
    SetMainBackground(SkinImage::MainBk3Jpg);
    // Any id other than the anti-theft one selects the customization dialog.
    CTDialog* dialog = page == PageAntiTheftProtection ? static_cast<CTDialog*>(m_antiTheftPage)
                                                       : m_customizationPage;
    dialog->show();
    // Only the anti-theft dialog moves focus to its first field. Both dialogs receive the
    // selection after they are shown.
    if (auto* delivery = dynamic_cast<DeliveryPage*>(dialog)) {
        if (page == PageAntiTheftProtection)
            delivery->FocusFirstField();
        delivery->SetDeviceList(selection);
    }
}

void CApplicationDlg::OnMinimise()
{
    // The window is hidden only while a tray icon is visible to bring it back; otherwise it is
    // minimised to the task bar.
    if (m_tray && m_tray->isVisible())
        hide();
    else
        showMinimized();
}

void CApplicationDlg::ShowUtility()
{
    // showNormal restores a minimised window; show() covers the case where the window was hidden
    // into the tray.
    if (isMinimized())
        showNormal();
    show();
}

void CApplicationDlg::OnExit()
{
    // done() emits finished(), which ends the application's own event loop; the stop-signal
    // handler ends the program through this method too.
    done(QDialog::Accepted);
}

void CApplicationDlg::ShowAbout()
{
    ShowNote(Translate(QStringLiteral("About Kestrune")),
             Translate(QStringLiteral("Kestrune")) + QStringLiteral(" ") +
                 QStringLiteral(KESTRUNE_VERSION),
             false);
}

void CApplicationDlg::contextMenuEvent(QContextMenuEvent* event)
{
    // The title strip stands in for the window's system menu, which a
    // frameless window does not have.
    if (event->pos().y() >= 48)
        return CTDialog::contextMenuEvent(event);
    QMenu menu(this);
    QAction* about = menu.addAction(Translate(QStringLiteral("About Kestrune...")));
    // exec() returns the chosen action, or null when the menu is dismissed.
    if (menu.exec(event->globalPos()) == about)
        ShowAbout();
}

void CApplicationDlg::keyPressEvent(QKeyEvent* event)
{
    // The shortcut is exactly Alt+Space; with any other modifier held as well, the key goes to the
    // base class.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::AltModifier) {
        QMenu menu(this);
        QAction* about = menu.addAction(Translate(QStringLiteral("About Kestrune...")));
        // The menu opens 8 pixels in from the window's top-left corner, because a key press has no
        // mouse position.
        if (menu.exec(mapToGlobal(QPoint(8, 8))) == about)
            ShowAbout();
        return;
    }
    CTDialog::keyPressEvent(event);
}

}  // namespace kestrune
