// SPDX-License-Identifier: Apache-2.0
#include "CSelectAdapterDlg.h"

#include "AcTransmitManage.h"
#include "CApplicationApp.h"
#include "CCustomComboBox.h"
#include "CNoteDlg.h"
#include "CSqlManagement.h"
#include "CTButtonPicture.h"
#include "CTPicture.h"
#include "CTStaticGdiplus.h"
#include "CaptureRights.h"
#include "Language.h"
#include "LinkState.h"
#include "Settings.h"
#include "SkinFont.h"
#include "SkinPaths.h"
#include "TranslateWindow.h"
#include "WindowMessages.h"

#include <QCoreApplication>
#include <QMouseEvent>

namespace kestrune {

namespace {

QString DisplayTextOf(const adapter_info_stu& adapter)
{
    // The box lists adapters by this text, and FillAdapterBox and ApplySelection find an adapter
    // again by the same text. Two adapters with equal text cannot be told apart.
    return QString::fromStdString(AdapterDisplayText(adapter));
}

std::optional<CaptureAccess>& CaptureAccessOverride()
{
    // While set, this replaces the process's detected capture access. Passing std::nullopt to
    // OverrideCaptureAccess returns to ProcessCaptureAccess.
    static std::optional<CaptureAccess> access;
    return access;
}

}  // namespace

void OverrideCaptureAccess(std::optional<CaptureAccess> access)
{
    CaptureAccessOverride() = access;
}

CaptureAccess CurrentCaptureAccess()
{
    if (CaptureAccessOverride())
        return *CaptureAccessOverride();
    return ProcessCaptureAccess();
}

bool CapturePermitted()
{
    const CaptureAccess access = CurrentCaptureAccess();
    // Only Direct and Helper allow capture; every other access value blocks a scan.
    return access == CaptureAccess::Direct || access == CaptureAccess::Helper;
}

QString CaptureCapabilityCommand(const QString& helper)
{
    // A QString wrapper around the kestrune function of the same name, which takes and returns
    // std::string.
    return QString::fromStdString(kestrune::CaptureCapabilityCommand(helper.toStdString()));
}

QString GroupMembershipText()
{
    // The %1 in the translated text is replaced with the current user's name.
    return Translate(QStringLiteral("Capturing needs membership of the group kestrune: sudo "
                                    "adduser %1 kestrune, then log in again"))
        .arg(QString::fromStdString(CurrentUserName()));
}

CSelectAdapterDlg::CSelectAdapterDlg(AcTransmitManage& transport, QWidget* parent)
    : CTDialog(parent, Qt::Widget),
      m_transport(transport),
      m_database(CSqlManagement::GetInstance())
{
    m_logo = new CTPicture(this);
    m_caption = new CTStaticGdiplus(this);
    m_adapterBox = new CCustomComboBox(this);
    m_scanButton = new CTButtonPicture(QStringLiteral("Scan Devices"), this);
    m_hintLine = new CTStaticGdiplus(this);
    m_waitAnimation = new CTPicture(this);

    // The window's texts are translated before the caption below is set, so the caption's own
    // translation is not overwritten.
    TranslateWindow(this);
    const AppSettings& settings = ApplicationSettings();
    SetBackgroundColor(CApplicationApp::ToColor(settings.childBkColor));
    SetFillBackground(true);
    setFixedSize(324, 288);
    SetRoundedCorners(8, 8);

    m_logo->setGeometry(53, 16, 220, 48);
    m_logo->SetBackgroundColor(CApplicationApp::ToColor(settings.childBkColor));
    m_logo->Load(SkinPath(SkinImage::OrvikLogo));

    m_caption->setGeometry(73, 64, 178, 32);
    m_caption->SetTextFont(20, 500);
    m_caption->SetTextColor(QColor(128, 128, 128));
    // Set after the window translation, as the page always has.
    m_caption->SetText(Translate(QStringLiteral("Select Network Adapter")));

    m_adapterBox->setGeometry(53, 120, 218, 24);
    m_adapterBox->SetFieldHeight(24);
    m_adapterBox->SetItemHeight(20);
    m_adapterBox->SetTextFont(SkinFont(14));
    m_adapterBox->SetArrowImage(SkinPath(SkinImage::ComboxDown));

    m_scanButton->setGeometry(53, 182, 218, 24);
    m_scanButton->SetImages(SkinPath(SkinImage::ScanBtnNormal), SkinPath(SkinImage::ScanBtnOver),
                            SkinPath(SkinImage::ScanBtnDown), SkinPath(SkinImage::ScanBtnDisable));
    m_scanButton->SetTextColors(Qt::white, Qt::white, Qt::white);
    m_scanButton->SetTextFont(17, 400);

    m_hintLine->setGeometry(8, 254, 309, 18);
    m_hintLine->SetTextFont(15, 0);
    m_hintLine->SetTextColor(QColor(180, 180, 180));
    m_hintLine->SetAlignment(CTStaticGdiplus::kAlignCenter);
    m_hintLine->installEventFilter(this);

    m_waitAnimation->SetBackgroundColor(CApplicationApp::ToColor(settings.childBkColor));
    m_waitAnimation->Load(SkinPath(SkinImage::WaitSearchGif));
    QSize size = m_waitAnimation->PictureSize();
    // An animation that is empty or taller than 40 pixels is given a 40 x 40 box. The box is
    // centred in the 324-pixel width: a 32-pixel picture gets x = (324 - 32) / 2 = 146.
    if (size.isEmpty() || size.height() > 40)
        size = QSize(40, 40);
    m_waitAnimation->setGeometry((324 - size.width()) / 2, 212, size.width(), size.height());
    m_waitAnimation->hide();

    connect(m_scanButton, &QPushButton::clicked, this, &CSelectAdapterDlg::OnScanClicked);
    // Coarse timers may fire 5% early; the scan rule counts whole seconds.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &CSelectAdapterDlg::OnScanTimer);
    // Filling the box at construction also selects and applies an adapter and sets the first hint.
    FillAdapterBox();
}

CSelectAdapterDlg::~CSelectAdapterDlg()
{
    m_timer.stop();
}

QString CSelectAdapterDlg::HintText() const
{
    return m_hint;
}

void CSelectAdapterDlg::SetHint(const QString& line, const QString& full)
{
    // With no full text, the line itself is the full text. The pointing cursor then appears only
    // when the full text differs from what the line shows.
    m_hint = full.isEmpty() ? line : full;
    // The line is narrow: it shows what fits; the tooltip and a click on it
    // show the whole text (with the command to copy, where there is one).
    const QFontMetrics metrics(m_hintLine->TextFont());
    // The 4 pixels keep the elided text clear of the line's edges; whatever does not fit ends in
    // an ellipsis.
    m_hintLine->SetText(metrics.elidedText(line, Qt::ElideRight, m_hintLine->width() - 4));
    m_hintLine->setToolTip(m_hint);
    m_hintLine->setCursor(m_hint != line ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

bool CSelectAdapterDlg::eventFilter(QObject* watched, QEvent* event)
{
    // A click on the hint line opens the whole hint in a note. The event is still passed to the
    // base filter, so the line receives it as usual.
    if (watched == m_hintLine && event->type() == QEvent::MouseButtonRelease && !m_hint.isEmpty())
        ShowNote(Translate(QStringLiteral("Note")), m_hint, false);
    return CTDialog::eventFilter(watched, event);
}

void CSelectAdapterDlg::ShowIdleHint()
{
    // The checks run in priority order: group membership, capture helper, adapters present,
    // database open, device table full, then the plain prompt. For example, with no adapter and no
    // group membership, only the membership hint shows.
    const CaptureAccess access = CurrentCaptureAccess();
    if (access == CaptureAccess::NotMember) {
        SetHint(GroupMembershipText());
    } else if (access == CaptureAccess::NoHelper) {
        // A developer's build: the helper beside the program needs the right once.
        const QString helper = QString::fromStdString(CaptureHelperPath());
        SetHint(Translate(QStringLiteral("No capture rights: click here for the fix")),
                Translate(QStringLiteral(
                    "Capturing frames needs root or the capture helper with the raw-socket "
                    "right. Run Kestrune as root, or give the helper the right once with:")) +
                    QStringLiteral("\n") + CaptureCapabilityCommand(helper));
    } else if (m_adapterBox->GetCount() == 0) {
        SetHint(Translate(QStringLiteral("No Ethernet adapter found: connect or enable one")));
    } else if (m_database && !m_database->IsOpen()) {
        SetHint(Translate(QStringLiteral("The results database is not open")),
                Translate(QStringLiteral(
                    "The results database could not be opened: scans find no device. Make the "
                    "program folder writable and start Kestrune again.")));
    } else if (m_transport.DeviceTableFull()) {
        ShowDeviceLimitHint();
    } else {
        SetHint(Translate(QStringLiteral("Pick the adapter facing the devices")));
    }
}

void CSelectAdapterDlg::ShowDeviceLimitHint()
{
    const QString limit = QString::number(m_transport.DeviceTableLimit());
    SetHint(Translate(QStringLiteral("Device limit reached: later answers are ignored")),
            Translate(QStringLiteral("A scan lists at most %1 devices; answers from further "
                                     "devices were ignored."))
                .arg(limit));
}

void CSelectAdapterDlg::FillAdapterBox()
{
    AdapterList adapters;
    m_transport.GetAdapterList(adapters);
    m_adapterBox->ResetContent();
    for (const auto& adapter : adapters)
        m_adapterBox->AddString(DisplayTextOf(adapter));
    if (!adapters.empty()) {
        bool found = false;
        // The adapter picked before is found again by its text after a refill, and it is applied
        // to the transport as well as selected.
        if (!m_remembered.isEmpty()) {
            for (size_t i = 0; i < adapters.size(); ++i) {
                if (DisplayTextOf(adapters[i]) == m_remembered) {
                    SetCurrentAdapterText(m_remembered);
                    m_transport.ApplyAdapter(adapters[i]);
                    m_adapterBox->SetCurSel(static_cast<int>(i));
                    found = true;
                    break;
                }
            }
        }
        // If the remembered adapter is gone and nothing is selected, the first adapter becomes the
        // remembered one and is applied. With no adapters at all, nothing is applied and only the
        // hint is updated.
        if (!found && m_adapterBox->GetCurSel() < 0) {
            m_remembered = DisplayTextOf(adapters[0]);
            SetCurrentAdapterText(m_remembered);
            m_transport.ApplyAdapter(adapters[0]);
            m_adapterBox->SetCurSel(0);
        }
    }
    ShowIdleHint();
}

bool CSelectAdapterDlg::ApplySelection()
{
    AdapterList adapters;
    // The list is read again so that an adapter that vanished since the fill is caught here rather
    // than handed to the transport.
    m_transport.GetAdapterList(adapters);
    // The box's line is found again by its text: a line number alone would
    // pick another adapter when one before it has gone since the fill.
    const QString chosen = m_adapterBox->GetSelectedText();
    for (const auto& adapter : adapters) {
        if (DisplayTextOf(adapter) != chosen)
            continue;
        m_remembered = chosen;
        SetCurrentAdapterText(chosen);
        m_transport.ApplyAdapter(adapter);
        // Init runs only after ApplyAdapter, so the transport starts on the adapter just chosen.
        // If the selected text is not found, neither call is made and false is returned.
        m_transport.Init();
        return true;
    }
    return false;
}

void CSelectAdapterDlg::OnScanClicked()
{
    // This flag is cleared for the whole scan, so further clicks are ignored until FinishScan or
    // StopScanFor sets it again.
    if (!m_scanAllowed)
        return;
    if (m_adapterBox->GetCurSel() < 0) {
        ShowNote(Translate(QStringLiteral("Note")),
                 Translate(QStringLiteral("Ensure the computer's NIC is enabled!")), false);
        FillAdapterBox();
        return;
    }
    if (!ApplySelection()) {
        // The adapter went away after the box was filled: offer what is there now.
        const QString gone = m_adapterBox->GetSelectedText();
        FillAdapterBox();
        SetHint(Translate(QStringLiteral("The adapter has gone: pick one and scan again")),
                Translate(QStringLiteral("The adapter is no longer present:")) +
                    QStringLiteral(" ") + gone);
        return;
    }
    m_timer.stop();
    m_scanAllowed = false;
    m_waitAnimation->show();
    m_waitAnimation->Start();
    m_scanButton->setEnabled(false);
    m_scanButton->setText(Translate(QStringLiteral("Scanning for devices")));

    // The busy state above is entered before this check. StopScanFor undoes all of it when the
    // scan is blocked.
    const ScanBlock block = ScanBlockOf(InterfaceLinkState(m_transport.CaptureName()),
                                        m_transport.Receiving(), CapturePermitted());
    if (block != ScanBlock::None) {
        // Nothing could answer: an empty devices page would look like a
        // segment without devices. The scan stops here and says why.
        StopScanFor(block);
        return;
    }
    SetHint(Translate(QStringLiteral("Waiting for the devices to answer...")));
    // The device table and the database are emptied before the broadcast. That way each count the
    // timer reads covers only answers to this scan.
    m_transport.ClearDeviceTable();
    if (m_database)
        m_database->DeleteAllDevices();
    m_decision.Reset();
    m_transport.BroadcastDiscover();
    // One tick per second, each passing the current device count to m_decision.
    m_timer.start(1000);
}

void CSelectAdapterDlg::OnScanTimer()
{
    int count = 0;
    // Without a database the count stays 0 on every tick.
    if (m_database)
        count = static_cast<int>(m_database->QueryDevices(true, SortByMac).devices.size());
    // The limit hint is set again on each tick while the table is full.
    if (m_transport.DeviceTableFull())
        ShowDeviceLimitHint();
    switch (m_decision.Tick(count)) {
        case ScanDecision::Action::Finish:
            FinishScan();
            break;
        case ScanDecision::Action::Rebroadcast:
            m_transport.BroadcastDiscover();
            break;
        case ScanDecision::Action::Continue:
            break;
    }
}

void CSelectAdapterDlg::StopScanFor(ScanBlock block)
{
    m_scanAllowed = true;
    m_waitAnimation->Stop();
    m_waitAnimation->hide();
    m_scanButton->setEnabled(true);
    m_scanButton->setText(Translate(QStringLiteral("Scan Devices")));
    if (block == ScanBlock::LinkDown) {
        SetHint(Translate(QStringLiteral("The adapter's link is down: check the cable.")));
    } else if (block == ScanBlock::NoCaptureRights) {
        // Capture-rights blocks reuse the idle hint, which names the missing group membership or
        // helper right.
        ShowIdleHint();
    } else {
        SetHint(Translate(QStringLiteral("No capture on this adapter: is it up?")),
                Translate(QStringLiteral("The capture could not be opened on:")) +
                    QStringLiteral(" ") + QString::fromStdString(m_transport.CaptureName()));
    }
    // The note shows m_hint, which is the full text wherever the hint line had to be shortened.
    ShowNote(Translate(QStringLiteral("Note")), m_hint, false);
}

void CSelectAdapterDlg::FinishScan()
{
    m_timer.stop();
    m_scanAllowed = true;
    m_waitAnimation->Stop();
    m_waitAnimation->hide();
    m_scanButton->setEnabled(true);
    m_scanButton->setText(Translate(QStringLiteral("Scan Devices")));
    // The idle hint is refreshed only while the transport is receiving; otherwise the last hint,
    // such as the device limit, stays.
    if (m_transport.Receiving())
        ShowIdleHint();
    // The devices page is requested before ScanSettled is emitted, so listeners of ScanSettled see
    // that page already asked for. The decision is reset for the next scan.
    emit PageRequested(PageDevicesControl);
    emit ScanSettled();
    m_decision.Reset();
}

}  // namespace kestrune
