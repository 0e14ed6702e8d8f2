// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "CTDialog.h"
#include "DeliveryWatch.h"
#include "LineDelivery.h"

#include <QHash>
#include <QTimer>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QMenu;

namespace kestrune {

class CGridCtrl;
class CSqlManagement;
class CTButtonPicture;
class CTStaticGdiplus;

// The devices page: the devices of the last scan in a grid with a check box,
// a row number, the MAC and a status icon; the success and failure counters;
// the two delivery buttons; and the watch over a started delivery. Every view
// of a device is a query of the results database. It reaches the other pages
// only through its signals, which the main window connects.
class CDevicesControlDlg final : public CTDialog {
    Q_OBJECT
public:
    explicit CDevicesControlDlg(QWidget* parent);
    ~CDevicesControlDlg() override;

    // Queries the database, updates the counters, and with fill rebuilds the grid.
    void RefreshDevices(bool fill, int sortColumn);
    // "NIC:" and the adapter in use, with its whole text as the tooltip.
    void UpdateAdapterLabel();
    // A settled scan: the adapter label, and the grid rebuilt sorted by MAC.
    void ShowScanResult();

    // Image list indices.
    enum Image : int {
        ImageUnselect = 0,
        ImageSelect = 1,
        ImagePartSelect = 2,
        ImageSuccess = 3,
        ImageError = 4,
        ImageOperating = 5,
        ImageNone = 6,
    };
    enum Column : int { ColumnCheck = 0, ColumnNumber = 1, ColumnMac = 2, ColumnStatus = 3 };

    // The click notice of the grid, and the three watch timers; public so that
    // tests can drive them without waiting.
    void OnGridClick(int row, int column);
    // A delivery dialog started its operation: notice 1124 (anti-theft) or
    // 1125 (customization); any other number is ignored. The rows lose their
    // icons and the controls are disabled until the watch ends.
    void OnOperationStarted(int notice);
    // Every job of the delivery has been handed over: the watch begins.
    void OnJobsHandedOver();
    void OnWatchTimer1000();
    void OnWatchTimer2000();
    void OnWatchTimer3000();

    CGridCtrl* Grid() const { return m_grid; }
    CTButtonPicture* CustomizationButton() const { return m_customization; }
    CTButtonPicture* AntiTheftButton() const { return m_antiTheft; }
    CTButtonPicture* ChangeButton() const { return m_change; }
    int CheckState(int row) const;
    int CheckedCount() const { return m_checkedCount; }
    int SuccessCount() const { return m_successCount; }
    int FailCount() const { return m_failCount; }
    bool SortAscending() const { return m_ascending; }
    bool Watching() const { return m_watch.Watching(); }
    // Whole seconds since the watch began; 0 when none runs.
    int WatchClock() const { return m_watch.Seconds(); }
    // The clock the watch reads (tests give their own).
    void SetWatchClock(DeliveryWatch::Clock clock) { m_watch = DeliveryWatch(std::move(clock)); }
    const std::vector<std::string>& Selection() const { return m_selection; }
    QString AdapterLabelText() const;
    QString SuccessText() const;
    QString FailText() const;
    // The status icon's tooltip for a device: each kind's status text.
    QString StatusToolTip(const QString& mac) const;
    // The results database the page reads.
    void SetDatabase(CSqlManagement* database) { m_database = database; }

    // The grid's right-click menu: "Export results..." and "Tick failed devices".
    QMenu* GridMenu() const { return m_gridMenu; }
    // Writes the devices in the grid's order, one row per kind of the
    // delivery with its outcome, to a CSV file; false when it cannot be
    // written.
    bool ExportResults(const QString& path);
    // Ticks exactly the rows whose result is a failure, for a second delivery.
    void TickFailedDevices();

    // Line mode: every device that answers gets the plan (LineDelivery), the
    // grid grows as devices are found and shows their outcomes. The delivery
    // buttons wait meanwhile; the menu entry or "Change" leaves it.
    bool StartLineMode(const LinePlan& plan, QString& note);
    void StopLineMode();
    bool InLineMode() const { return m_line != nullptr; }
    QAction* LineModeAction() const { return m_lineAction; }
    // The line mode's tick: a discovery request every two seconds, the
    // outcomes, the grid. Public so that tests can drive it.
    void OnLineTick();

    // Seconds after which a watch ends whatever the devices did.
    static constexpr int kWatchSeconds = DeliveryWatch::kWatchSeconds;

signals:
    // "Change" asks for the adapter page (160).
    void PageRequested(int page);
    // A delivery button with ticked rows asks for its dialog (162 or 163)
    // with the ticked MAC texts.
    void DeliveryRequested(int page, const std::vector<std::string>& macs);
    // The "Line mode" entry: on asks the main window for the last plan.
    void LineModeToggled(bool on);

private:
    void SetupControls();
    void SetupGrid();
    void LayoutCounters();
    void Rebuild(const std::vector<std::pair<std::string, int>>& rows);
    void UpdateHeaderCheck();
    // Ticks or unticks one device row (from 1), its box and the count.
    void SetRowChecked(int row, bool checked);
    void ClearChecks();
    void OnDeliveryButton(int page);
    void OnChange();
    void EndWatch();
    void OnGridMenu();
    void OnExportResults();
    void AfterChecksChanged();
    void SetControlsEnabled(bool enabled);

    CSqlManagement* m_database;
    CTButtonPicture* m_customization = nullptr;
    CTButtonPicture* m_antiTheft = nullptr;
    CTButtonPicture* m_change = nullptr;
    CTStaticGdiplus* m_adapterLabel = nullptr;
    CTStaticGdiplus* m_successLabel = nullptr;
    CTStaticGdiplus* m_successCountLabel = nullptr;
    CTStaticGdiplus* m_failLabel = nullptr;
    CTStaticGdiplus* m_failCountLabel = nullptr;
    CTStaticGdiplus* m_devicesLabel = nullptr;
    CTStaticGdiplus* m_onlineLabel = nullptr;
    CTStaticGdiplus* m_onlineCountLabel = nullptr;
    CGridCtrl* m_grid = nullptr;
    QMenu* m_gridMenu = nullptr;

    // One state per grid row (index 0 is the header), as many as the grid has.
    std::vector<int> m_checks;
    int m_checkedCount = 0;
    int m_successCount = 0;
    int m_failCount = 0;
    bool m_ascending = true;
    std::vector<std::string> m_selection;
    bool m_operating = false;  // a delivery runs: controls disabled
    DeliveryWatch m_watch;
    // Grid row of each MAC of the last rebuild, so a watch tick finds rows at once.
    QHash<QString, int> m_macRows;
    QTimer m_timer1000;
    QTimer m_timer2000;
    QTimer m_timer3000;

    void OnLineAnswer(const std::string& mac);
    void ShowLineEvents(const std::vector<LineDelivery::Event>& events);
    std::unique_ptr<LineDelivery> m_line;
    QAction* m_lineAction = nullptr;
    QTimer m_lineTimer;
    std::chrono::steady_clock::time_point m_nextDiscover{};
};

}  // namespace kestrune
