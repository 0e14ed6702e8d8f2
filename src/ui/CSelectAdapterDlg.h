// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "AdapterInUse.h"
#include "CTDialog.h"
#include "CaptureRights.h"
#include "ScanDecision.h"

#include <QString>
#include <QTimer>

#include <optional>

namespace kestrune {

class AcTransmitManage;
class CCustomComboBox;
class CSqlManagement;
class CTButtonPicture;
class CTPicture;
class CTStaticGdiplus;

// How this process gets its packet sockets (the right itself, or the capture
// helper), or why it cannot.
CaptureAccess CurrentCaptureAccess();
// Whether it can get them at all.
bool CapturePermitted();
// Tests pretend any answer; nullopt goes back to asking the system.
void OverrideCaptureAccess(std::optional<CaptureAccess> access);
// The command that gives the capture helper the right in a developer's build.
QString CaptureCapabilityCommand(const QString& helper);
// The translated note for a user outside the capture group, naming the user.
QString GroupMembershipText();

// The adapter page: the adapter box, "Scan Devices" and the one-second timer
// that ends a scan once no new device arrives, then asks for the devices page.
// It lists, applies and scans through the transport the window hands it.
class CSelectAdapterDlg final : public CTDialog {
    Q_OBJECT
public:
    CSelectAdapterDlg(AcTransmitManage& transport, QWidget* parent);
    ~CSelectAdapterDlg() override;

    // Reads the adapter list and fills the box, keeping the remembered choice.
    void FillAdapterBox();

    // The click and the timer tick; public so tests can drive them.
    void OnScanClicked();
    void OnScanTimer();

    CCustomComboBox* AdapterBox() const { return m_adapterBox; }
    CTButtonPicture* ScanButton() const { return m_scanButton; }
    CTPicture* WaitAnimation() const { return m_waitAnimation; }
    CTStaticGdiplus* HintLine() const { return m_hintLine; }
    // A note of another part (the ledger) on the bottom line; full behind it.
    void ShowNoteLine(const QString& line, const QString& full) { SetHint(line, full); }
    // The whole text of the bottom line (the line itself may show less).
    QString HintText() const;
    bool ScanAllowed() const { return m_scanAllowed; }
    bool Scanning() const { return !m_scanAllowed; }
    const QString& RememberedChoice() const { return m_remembered; }
    QTimer& ScanTimer() { return m_timer; }
    // The results database a scan empties and counts.
    void SetDatabase(CSqlManagement* database) { m_database = database; }

signals:
    // A settled scan asks for the devices page (161), then says it settled.
    void PageRequested(int page);
    void ScanSettled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Applies the box's selected adapter; false when it is no longer present.
    bool ApplySelection();
    // The bottom line, and the whole text behind it for its tooltip and click.
    void SetHint(const QString& line, const QString& full = QString());
    void ShowIdleHint();
    // The bottom line when this scan's device table is full.
    void ShowDeviceLimitHint();
    void FinishScan();
    // Ends a scan that cannot listen: back to idle on this page, the reason
    // on the bottom line and in a note.
    void StopScanFor(ScanBlock block);

    AcTransmitManage& m_transport;
    CSqlManagement* m_database;
    CTPicture* m_logo = nullptr;
    CTStaticGdiplus* m_caption = nullptr;
    CCustomComboBox* m_adapterBox = nullptr;
    CTButtonPicture* m_scanButton = nullptr;
    CTStaticGdiplus* m_hintLine = nullptr;
    CTPicture* m_waitAnimation = nullptr;
    QString m_remembered;
    QString m_hint;
    bool m_scanAllowed = true;
    ScanDecision m_decision;
    QTimer m_timer;
};

}  // namespace kestrune
