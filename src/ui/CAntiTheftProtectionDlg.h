// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "AntiTheft.h"
#include "CTDialog.h"
#include "DeliveryPage.h"

#include <QRect>

#include <string>
#include <thread>
#include <vector>

namespace kestrune {

class CColorLine;
class CTButtonPicture;
class CTEditGdiplus;
class CTStaticGdiplus;
struct AntiTheftTemplate;

// The anti-theft page: lock code, switch, AC name and DNS servers for the
// devices ticked on the devices page, the template dialogs, and Apply, which
// validates, asks, and starts one delivery per device. The main window keeps
// the page for its whole life, so the fields survive from one opening to the
// next. It talks to the rest of the window through its two signals.
class CAntiTheftProtectionDlg final : public CTDialog, public DeliveryPage {
    Q_OBJECT
public:
    explicit CAntiTheftProtectionDlg(QWidget* parent);
    ~CAntiTheftProtectionDlg() override;

    // Page sizes with the switch on and off.
    static constexpr int kWidth = 420;
    static constexpr int kFullHeight = 426;
    static constexpr int kShortHeight = 278;

    void SetDeviceList(const std::vector<std::string>& macs) override { m_macs = macs; }
    void FocusFirstField() override;
    const std::vector<std::string>& DeviceList() const { return m_macs; }

    // The page's values as the fields read now (a DNS field showing its hint
    // reads as the hint).
    AntiTheftSettings Settings() const;
    bool SwitchOn() const { return m_switchOn; }
    // Name of the template last loaded through this page, trimmed.
    QString LastTemplateName() const { return m_lastTemplate; }
    // The text the last confirmed Apply sent; empty before the first. Line
    // mode sends it again when the customization page asks for it; the
    // fields may have been edited since without being applied.
    const std::string& LastAppliedPayload() const { return m_lastAppliedPayload; }

    // The commands of the page's buttons; public so tests can drive them.
    void OnApply();
    void OnCancel();
    void OnSwitch();
    void OnLoadTemplate();
    void OnSaveTemplate();
    // Puts a loaded template into the fields: switch, AC name and DNS texts,
    // both lock code fields emptied; then re-lays the page out.
    void ApplyTemplate(const AntiTheftTemplate& loaded);

    CTEditGdiplus* LockCodeEdit() const { return m_lockCode; }
    CTEditGdiplus* ConfirmLockCodeEdit() const { return m_confirmLockCode; }
    CTEditGdiplus* AcNameEdit() const { return m_acName; }
    CTEditGdiplus* PrimaryDnsEdit() const { return m_primaryDns; }
    CTEditGdiplus* SecondaryDnsEdit() const { return m_secondaryDns; }
    CTEditGdiplus* EditFor(AntiTheftField field) const;
    CTButtonPicture* ApplyButton() const { return m_apply; }
    CTButtonPicture* CancelButton() const { return m_cancel; }
    CTButtonPicture* CloseButton() const { return m_close; }
    CTButtonPicture* SwitchButton() const { return m_switch; }
    CTButtonPicture* LoadTemplateButton() const { return m_loadTemplate; }
    CTButtonPicture* SaveTemplateButton() const { return m_saveTemplate; }
    // A control of the page by its resource id (1010 ... 1232), or null.
    QWidget* Control(int id) const;

    // Waits until the deliveries of the last Apply have all been started.
    void WaitForDeliveries();

signals:
    // A delivery starts: the devices page begins its watch (notice 1124).
    void OperationStarted(int notice);
    // The page is done (Apply, Cancel, close): show the given page (161).
    void PageRequested(int page);
    // Every delivery of the last Apply has been handed to the transfer engine.
    void DeliveriesStarted(int started);

private:
    void CreateControls();
    void StyleControls();
    void RecordLayout();
    void Relayout();
    QWidget* Add(int id, QWidget* control);

    std::vector<std::pair<int, QWidget*>> m_controls;
    CTStaticGdiplus* m_title = nullptr;
    CTButtonPicture* m_close = nullptr;
    CColorLine* m_topLine = nullptr;
    CColorLine* m_bottomLine = nullptr;
    CTButtonPicture* m_loadTemplate = nullptr;
    CTButtonPicture* m_saveTemplate = nullptr;
    CTEditGdiplus* m_lockCode = nullptr;
    CTEditGdiplus* m_confirmLockCode = nullptr;
    CTStaticGdiplus* m_explanation = nullptr;
    CTStaticGdiplus* m_switchLabel = nullptr;
    CTButtonPicture* m_switch = nullptr;
    CTEditGdiplus* m_acName = nullptr;
    CTEditGdiplus* m_primaryDns = nullptr;
    CTEditGdiplus* m_secondaryDns = nullptr;
    CTButtonPicture* m_cancel = nullptr;
    CTButtonPicture* m_apply = nullptr;
    // The rows the switch hides.
    std::vector<QWidget*> m_switchedRows;

    // Starts the deliveries of one Apply, so that a thousand devices never
    // hold the window; joined before the next Apply and when the page ends.
    std::thread m_delivery;

    bool m_switchOn = true;
    std::vector<std::string> m_macs;
    QString m_lastTemplate;
    std::string m_lastAppliedPayload;

    // As laid out at initialisation; the switch re-lays the page out from these.
    QRect m_fullRect;
    QRect m_explanationRect;
    QRect m_switchRect;
    QRect m_switchLabelRect;
    QRect m_topLineRect;
    QRect m_bottomLineRect;
    QRect m_cancelRect;
    QRect m_applyRect;
};

}  // namespace kestrune
