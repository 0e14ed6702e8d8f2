// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "BatchSheet.h"
#include "CTDialog.h"
#include "ConfigXml.h"
#include "Delivery.h"
#include "DeliveryPage.h"
#include "DeviceConfigRecord.h"
#include "LineDelivery.h"

#include <QString>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QMenu;

namespace kestrune {

class CColorLine;
class CSqlManagement;
class CTButtonPicture;
class CTStaticGdiplus;

// The customization page (162): the operator picks a logo (cropped when it is
// larger than 229 x 51), a configuration file, optionally fills the batch
// sheet, and Apply delivers them to the devices ticked on the devices page,
// one transfer per device. It reaches other pages only through its signals.
class CDeviceCustomizationDlg final : public CTDialog, public DeliveryPage {
    Q_OBJECT
public:
    explicit CDeviceCustomizationDlg(QWidget* parent);
    ~CDeviceCustomizationDlg() override;

    // Replaces the devices the next Apply delivers to.
    void SetDeviceList(const std::vector<std::string>& macs) override;
    const std::vector<std::string>& DeviceList() const { return m_deviceMacs; }
    // The results database the statuses go to.
    void SetDatabase(CSqlManagement* database) { m_database = database; }
    // What the last Apply delivered, for line mode; false before the first.
    bool LastLinePlan(LinePlan& plan) const;
    // Whether line mode sends the anti-theft settings applied last after the
    // files. Apply itself never sends them.
    bool LineSendsAntiTheft() const;

    // What Apply delivers: the same numbers as the transfer kinds.
    enum Mode : int { ModeLogo = 1, ModeConfig = 2, ModeLogoAndConfig = 3 };

    // Operator actions, public so tests can reach those a menu or a file
    // dialog would otherwise stand between.
    void OnSelectLogo();
    void OnSelectConfig();
    void OnEditLogo();
    void OnDeleteLogo();
    void OnEditConfig();
    void OnDeleteConfig();
    void OnApply();
    void OnCancel();
    // The popup menu of a file button ("Edit", "Delete"), not yet shown.
    QMenu* CreateFileMenu(bool logo);

    QString LogoPath() const { return m_logoPath; }
    QString ChosenXmlPath() const { return m_chosenXmlPath; }
    const BatchSheet& Batch() const { return m_batch; }
    const DeviceConfigRecord& TemplateRecord() const { return *m_templateRecord; }
    const std::vector<DeviceConfigRecord>& Rows() const { return m_rows; }
    // Whether a delivery is still being prepared and started.
    bool Delivering() const { return m_run != nullptr; }
    // The longest the window thread was held by one slice of the last delivery.
    qint64 LongestSliceMs() const { return m_longestSliceMs; }

    CTStaticGdiplus* TitleLabel() const { return m_title; }
    CTButtonPicture* CloseButton() const { return m_close; }
    CTStaticGdiplus* LogoLabel() const { return m_logoLabel; }
    CTButtonPicture* LogoSelectButton() const { return m_logoSelect; }
    CTButtonPicture* LogoFileButton() const { return m_logoFile; }
    CTStaticGdiplus* FormatsHint() const { return m_formatsHint; }
    CTStaticGdiplus* ConfigLabel() const { return m_configLabel; }
    CTButtonPicture* ConfigSelectButton() const { return m_configSelect; }
    CTButtonPicture* ConfigFileButton() const { return m_configFile; }
    CTStaticGdiplus* ImportHint() const { return m_importHint; }
    CColorLine* LowerLine() const { return m_lowerLine; }
    CTButtonPicture* CancelButton() const { return m_cancel; }
    CTButtonPicture* ApplyButton() const { return m_apply; }
    QCheckBox* LineAntiTheftTick() const { return m_lineAntiTheft; }
    // Shown while the spreadsheet program is open.
    CTStaticGdiplus* WaitingLine() const { return m_waiting; }

    // The file filters of the two Select buttons.
    static QString LogoFilter();
    static QString ConfigFilter();
    // One slice of a delivery holds the window thread at most about this long.
    static constexpr int kSliceMs = 20;

signals:
    // The delivery started: 1125 to the devices page.
    void OperationStarted(int notice);
    // Every job of the delivery has been handed over (or refused): the
    // devices page begins its watch.
    void JobsHandedOver();
    // Apply, Cancel and close ask for the devices page (161).
    void PageRequested(int page);

private:
    struct DeliveryRun;

    void CreateControls();
    // Shows both file buttons, hides those with empty text, moves what lies
    // below a hidden one up by 34 pixels, and centres the page again.
    void Relayout();
    void SetLogoChoice(const QString& path);
    bool RunCropDialog(const QString& path, QString& saved);
    bool OpenSheetForOperator();
    void ShowFileMenu(bool logo, const QPoint& globalPos);
    void StartDelivery(int mode);
    void ContinueDelivery();
    void DeliverOne(DeliveryRun& run, const PreparedDevice& device);
    void FinishDelivery();

    std::vector<std::string> m_deviceMacs;
    QString m_logoPath;
    QString m_chosenXmlPath;
    QString m_devicePath;
    BatchSheet m_batch;
    // What the workbook was made for: Edit opens it again while both hold.
    QString m_batchSource;
    std::vector<std::string> m_batchMacs;
    std::unique_ptr<DeviceConfigRecord> m_templateRecord;
    std::unique_ptr<LinePlan> m_lastLine;
    std::vector<DeviceConfigRecord> m_rows;
    std::vector<int> m_sheetRows;
    CSqlManagement* m_database;
    std::unique_ptr<DeliveryRun> m_run;
    qint64 m_longestSliceMs = 0;

    CTStaticGdiplus* m_title = nullptr;
    CTButtonPicture* m_close = nullptr;
    CColorLine* m_upperLine = nullptr;
    CTStaticGdiplus* m_logoLabel = nullptr;
    CTButtonPicture* m_logoSelect = nullptr;
    CTButtonPicture* m_logoFile = nullptr;
    CTStaticGdiplus* m_formatsHint = nullptr;
    CTStaticGdiplus* m_configLabel = nullptr;
    CTButtonPicture* m_configSelect = nullptr;
    CTButtonPicture* m_configFile = nullptr;
    CTStaticGdiplus* m_importHint = nullptr;
    CColorLine* m_lowerLine = nullptr;
    CTButtonPicture* m_cancel = nullptr;
    CTButtonPicture* m_apply = nullptr;
    QCheckBox* m_lineAntiTheft = nullptr;
    CTStaticGdiplus* m_waiting = nullptr;
};

}  // namespace kestrune
