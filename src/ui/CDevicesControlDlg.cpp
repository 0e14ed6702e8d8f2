// SPDX-License-Identifier: Apache-2.0
#include "CDevicesControlDlg.h"

#include "AcTransmitManage.h"
#include "TransmitEngine.h"

#include "AdapterInUse.h"
#include "CGridCtrl.h"
#include "CNoteDlg.h"
#include "CSqlManagement.h"
#include "CTButtonPicture.h"
#include "CTStaticGdiplus.h"
#include "Delivery.h"
#include "DeviceRecords.h"
#include "Language.h"
#include "ResultsCsv.h"
#include "Settings.h"
#include "SkinFont.h"
#include "SkinImage.h"
#include "SkinPaths.h"
#include "TranslateWindow.h"
#include "WindowMessages.h"

#include <QBitmap>
#include <QCursor>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QMenu>
#include <QSaveFile>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <map>

namespace kestrune {

namespace {

// Builds an opaque colour from a packed settings value through RedOf, GreenOf and BlueOf; no alpha
// is taken from the value.
QColor ColourOf(uint32_t value)
{
    return QColor(RedOf(value), GreenOf(value), BlueOf(value));
}

// The settings font's face name is read as UTF-8; height and weight pass straight to SkinFont.
QFont FontOf(const FontDescription& font)
{
    return SkinFont(font.height, font.weight, QString::fromUtf8(font.faceName));
}

// A 24 x 24 image of the list with white as its transparent colour; a missing
// file gives an empty image.
QPixmap ListImage(SkinImage image)
{
    const QImage loaded = LoadSkinImage(SkinPath(image));
    if (loaded.isNull())
        return {};
    // scaled uses Qt's default of ignoring the aspect ratio, so any source size ends as exactly 24
    // x 24. The ARGB32 conversion gives the pixmap the alpha channel its mask needs.
    QPixmap pixmap =
        QPixmap::fromImage(loaded.scaled(24, 24).convertToFormat(QImage::Format_ARGB32));
    // Only pixels exactly white become transparent; near-white edges stay opaque.
    pixmap.setMask(pixmap.createMaskFromColor(QColor(255, 255, 255), Qt::MaskInColor));
    return pixmap;
}

// Every device the database holds, by MAC; none without a database.
DeviceList DevicesByMac(CSqlManagement* database)
{
    if (!database)
        return {};
    // The first argument is the sort direction, as RefreshDevices passes m_ascending, so this asks
    // for ascending MAC order.
    return database->QueryDevices(true, SortByMac).devices;
}

int StatusImageOf(ResultClass result)
{
    // Waiting and any other class show ImageNone (6), an index past the six images SetupGrid
    // loads, so the cell gets no icon.
    switch (result) {
        case ResultSuccess:
            return CDevicesControlDlg::ImageSuccess;
        case ResultFail:
            return CDevicesControlDlg::ImageError;
        case ResultOperating:
            return CDevicesControlDlg::ImageOperating;
        default:
            return CDevicesControlDlg::ImageNone;
    }
}

// The page's statics name no colour: they keep the statics' own default.
CTStaticGdiplus* MakeStatic(QWidget* parent, const QString& text, int weight)
{
    // Every static uses height 17; the weight is the only style that differs (500 for the adapter
    // label, 0 for the counters).
    auto* label = new CTStaticGdiplus(text, parent);
    label->SetTextFont(17, weight);
    return label;
}

// Grid geometry on the page: below the counters, the four columns plus room
// for the vertical scroll bar.
constexpr int kGridLeft = 24;
constexpr int kGridTop = 92;
// 780 holds the column widths of SetupGrid, 63 + 232 + 341 + 127 = 763, plus 17 pixels for the
// scroll bar.
constexpr int kGridWidth = 780;
constexpr int kGridHeight = 380;
constexpr int kHeaderHeight = 38;

}  // namespace

// The page reads the shared database from the start; SetDatabase can replace it later, as tests
// do.
CDevicesControlDlg::CDevicesControlDlg(QWidget* parent)
    : CTDialog(parent, Qt::Widget), m_database(CSqlManagement::GetInstance())
{
    SetupControls();
    // The three watch timers are only connected here: OnJobsHandedOver starts them, and
    // OnOperationStarted or EndWatch stops them.
    SetupGrid();
    // The watch counts whole seconds; coarse timers may fire 5% early.
    for (QTimer* timer : {&m_timer1000, &m_timer2000, &m_timer3000})
        timer->setTimerType(Qt::PreciseTimer);
    connect(&m_timer1000, &QTimer::timeout, this, &CDevicesControlDlg::OnWatchTimer1000);
    connect(&m_timer2000, &QTimer::timeout, this, &CDevicesControlDlg::OnWatchTimer2000);
    connect(&m_timer3000, &QTimer::timeout, this, &CDevicesControlDlg::OnWatchTimer3000);
}

void CDevicesControlDlg::SetupControls()
{
    m_customization = new CTButtonPicture(QStringLiteral("Device Customization"), this);
    m_antiTheft = new CTButtonPicture(QStringLiteral("Anti-Theft Protection"), this);
    m_change = new CTButtonPicture(QStringLiteral("Change"), this);
    m_adapterLabel = MakeStatic(this, QStringLiteral("NIC:"), 500);
    m_successLabel = MakeStatic(this, QStringLiteral("Configuration successful: "), 0);
    m_successCountLabel = MakeStatic(this, QStringLiteral("0"), 0);
    m_failLabel = MakeStatic(this, QStringLiteral("devices, Failed:"), 0);
    m_failCountLabel = MakeStatic(this, QStringLiteral("0"), 0);
    m_devicesLabel = MakeStatic(this, QStringLiteral("devices"), 0);
    m_onlineLabel = MakeStatic(this, QStringLiteral("Online devices count:"), 0);
    m_onlineCountLabel = MakeStatic(this, QStringLiteral("0"), 0);
    // The online counter stays hidden, yet AfterChecksChanged keeps writing the ticked count into
    // it.
    m_onlineLabel->hide();
    m_onlineCountLabel->hide();

    // Called once every child with an English text exists, and before the adapter label is filled
    // in.
    TranslateWindow(this);
    SetBackgroundColor(ColourOf(ApplicationSettings().childBkColor));
    SetFillBackground(true);

    // The grid ends at 24 + 780 = 804 across and 92 + 380 = 472 down, inside these 817 x 492.
    setFixedSize(817, 492);
    m_customization->setGeometry(24, 24, 140, 24);
    m_antiTheft->setGeometry(190, 24, 142, 24);
    m_adapterLabel->setGeometry(480, 30, 243, 36);
    m_change->setGeometry(723, 30, 48, 18);
    // Laid out with "0" now; RefreshDevices lays the counters out again whenever their numbers
    // change.
    LayoutCounters();

    for (auto* button : {m_customization, m_antiTheft}) {
        button->SetImages(
            SkinPath(SkinImage::ProtectionBtnNormal), SkinPath(SkinImage::ProtectionBtnOver),
            SkinPath(SkinImage::ProtectionBtnDown), SkinPath(SkinImage::ProtectionBtnDisable));
        button->SetTextColors(Qt::white, Qt::white, Qt::white);
        button->SetTextFont(17, 400);
    }
    m_change->SetImage(SkinPath(SkinImage::ChangeBtnNormal));
    const QColor red(216, 34, 40);
    m_change->SetTextColors(red, red, red);
    m_change->SetTextFont(17, 500);

    // Both buttons end in OnDeliveryButton; only the page number they ask for differs.
    connect(m_customization, &QPushButton::clicked, this,
            [this] { OnDeliveryButton(PageDeviceCustomization); });
    connect(m_antiTheft, &QPushButton::clicked, this,
            [this] { OnDeliveryButton(PageAntiTheftProtection); });
    connect(m_change, &QPushButton::clicked, this, &CDevicesControlDlg::OnChange);
    UpdateAdapterLabel();
}

void CDevicesControlDlg::LayoutCounters()
{
    // The described places; only a count too wide for its 15 pixels (a
    // hundred devices and more) widens its box and moves the texts after it,
    // so that no count is shown cut.
    int x = 26;
    const std::pair<CTStaticGdiplus*, int> line[] = {{m_successLabel, 150},
                                                     {m_successCountLabel, 15},
                                                     {m_failLabel, 92},
                                                     {m_failCountLabel, 15},
                                                     {m_devicesLabel, 45}};
    for (const auto& [label, width] : line) {
        // Example: with a count of "128" measuring, say, 22 pixels, its box becomes 22 wide and
        // "devices, Failed:" starts at 26 + 150 + 22 = 198 instead of 191. Texts too wide for the
        // other boxes are left as they are.
        int w = width;
        if (label == m_successCountLabel || label == m_failCountLabel)
            w = std::max(w,
                         static_cast<int>(std::ceil(
                             QFontMetricsF(label->TextFont()).horizontalAdvance(label->Text()))));
        // All five boxes sit on one line at y 63, each starting where the one before ended.
        label->setGeometry(x, 63, w, 18);
        x += w;
    }
}

void CDevicesControlDlg::SetupGrid()
{
    const AppSettings& settings = ApplicationSettings();
    m_grid = new CGridCtrl(this);
    m_grid->setGeometry(kGridLeft, kGridTop, kGridWidth, kGridHeight);
    m_grid->SetImageList({ListImage(SkinImage::Unselect), ListImage(SkinImage::Select),
                          ListImage(SkinImage::PartSelect), ListImage(SkinImage::Success),
                          ListImage(SkinImage::Error), ListImage(SkinImage::Operating)});
    m_grid->SetGridBkColour(ColourOf(settings.childBkColor));
    m_grid->SetGridLineColour(ColourOf(settings.lineColor));
    m_grid->SetDefaultFont(FontOf(settings.gridFont));
    m_grid->SetDefaultTextColour(ColourOf(settings.gridTextColor));
    // A row height of zero or less in the settings falls back to kGridRowHeight.
    m_grid->SetDefaultRowHeight(settings.rowHeight > 0 ? settings.rowHeight : kGridRowHeight);
    m_grid->SetColumnCount(4);
    m_grid->SetRowCount(1);
    m_grid->SetFixedRowCount(1);
    m_grid->SetRowHeight(0, kHeaderHeight);
    const char* titles[] = {"", "No.", "MAC Address", "Status"};
    const int widths[] = {63, 232, 341, 127};
    const QFont titleFont = FontOf(settings.gridTitleFont);
    for (int c = 0; c < 4; ++c) {
        // The check column has no title; an empty text is not passed to Translate.
        m_grid->SetItemText(0, c,
                            titles[c][0] ? Translate(QString::fromLatin1(titles[c])) : QString());
        m_grid->SetColumnWidth(c, widths[c]);
        m_grid->SetItemFont(0, c, titleFont);
        m_grid->SetItemFgColour(0, c, ColourOf(settings.gridTitleTextColor));
        m_grid->SetItemBkColour(0, c, ColourOf(settings.gridTitleBkColor));
        m_grid->SetItemFormat(0, c, Qt::AlignLeft | Qt::AlignTop);
    }
    // Row 0's check image is the header box that ticks or unticks every row.
    m_grid->SetItemImage(0, ColumnCheck, ImageUnselect);
    // The hand cursor marks the two clickable columns: the check box and the status icon with its
    // tooltip.
    m_grid->SetHandCursorColumns({ColumnCheck, ColumnStatus});
    m_grid->SetToolTipProvider([this](int row, int column) {
        // Only device rows of the status column get a tooltip, built from the MAC shown in the
        // same row.
        return row >= 1 && column == ColumnStatus
                   ? StatusToolTip(m_grid->GetItemText(row, ColumnMac))
                   : QString();
    });
    // Only the header's state exists until Rebuild sizes m_checks to the grid's row count.
    m_checks.assign(1, 0);
    connect(m_grid, &CGridCtrl::CellClicked, this, &CDevicesControlDlg::OnGridClick);

    m_gridMenu = new QMenu(this);
    connect(m_gridMenu->addAction(Translate(QStringLiteral("Export results..."))),
            &QAction::triggered, this, &CDevicesControlDlg::OnExportResults);
    connect(m_gridMenu->addAction(Translate(QStringLiteral("Tick failed devices"))),
            &QAction::triggered, this, &CDevicesControlDlg::TickFailedDevices);
    m_lineAction = m_gridMenu->addAction(Translate(QStringLiteral("Line mode")));
    m_lineAction->setCheckable(true);
    connect(m_lineAction, &QAction::triggered, this, [this](bool on) {
        // The entry shows the state, which only the main window's answer sets.
        m_lineAction->setChecked(InLineMode());
        // on is the state Qt flipped to, that is, what the operator asked for.
        emit LineModeToggled(on);
    });
    // The tick runs every 50 ms; OnLineTick limits the discovery broadcast to once every two
    // seconds through m_nextDiscover.
    m_lineTimer.setInterval(50);
    connect(&m_lineTimer, &QTimer::timeout, this, &CDevicesControlDlg::OnLineTick);
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_grid, &QWidget::customContextMenuRequested, this, &CDevicesControlDlg::OnGridMenu);
    m_grid->Refresh();
}

void CDevicesControlDlg::OnGridMenu()
{
    // exec blocks until the operator picks an entry or dismisses the menu.
    m_gridMenu->exec(QCursor::pos());
}

void CDevicesControlDlg::OnExportResults()
{
    // The suggested name carries the current local time to the second, so two exports rarely meet
    // on the same name.
    const QString suggested = QDir::home().filePath(
        QStringLiteral("kestrune-results-") +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss")) +
        QStringLiteral(".csv"));
    const QString path = QFileDialog::getSaveFileName(
        this, Translate(QStringLiteral("Export results...")), suggested,
        Translate(QStringLiteral("CSV files")) + QStringLiteral(" (*.csv)"));
    // A cancelled dialog gives an empty path, and nothing is written.
    if (path.isEmpty())
        return;
    if (!ExportResults(path))
        ShowNote(Translate(QStringLiteral("Note")),
                 Translate(QStringLiteral("The results could not be saved.")), false);
}

bool CDevicesControlDlg::ExportResults(const QString& path)
{
    const DeviceList devices = DevicesByMac(m_database);
    // The map points into devices, which lives until the function returns. For a duplicate MAC,
    // emplace keeps the first.
    std::map<std::string, const ap_info_stu*> byMac;
    for (const auto& device : devices)
        byMac.emplace(FieldText(device.mac), &device);
    // The grid's order, each device with its kinds' outcomes or what the
    // database holds for them now.
    std::vector<ResultRow> rows;
    for (int r = 1; r < m_grid->GetRowCount(); ++r) {
        const std::string mac = m_grid->GetItemText(r, ColumnMac).toStdString();
        // A grid row whose MAC the database no longer holds adds no row to the file.
        if (const auto found = byMac.find(mac); found != byMac.end()) {
            const std::vector<ResultRow> device = DeviceResultRows(*found->second);
            rows.insert(rows.end(), device.begin(), device.end());
        }
    }
    const std::string text = ResultsCsv(rows);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves an existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text.data(), static_cast<qint64>(text.size()));
    return file.commit();
}

void CDevicesControlDlg::TickFailedDevices()
{
    const DeviceList devices = DevicesByMac(m_database);
    QSet<QString> failed;
    for (const auto& device : devices) {
        if (ClassifyResult(device.para_status, device.logo_status, device.antitheft_status) ==
            ResultFail)
            failed.insert(QString::fromUtf8(FieldText(device.mac)));
    }
    // Every device row is set, not only the failed ones: earlier ticks on other rows are removed,
    // and rows missing from the database end unticked.
    for (int r = 1; r < m_grid->GetRowCount(); ++r)
        SetRowChecked(r, failed.contains(m_grid->GetItemText(r, ColumnMac)));
    AfterChecksChanged();
}

void CDevicesControlDlg::AfterChecksChanged()
{
    // The header box follows m_checkedCount, so it must be updated after SetRowChecked has
    // counted.
    UpdateHeaderCheck();
    m_grid->Refresh();
    m_onlineCountLabel->SetText(QString::number(m_checkedCount));
}

QString CDevicesControlDlg::StatusToolTip(const QString& mac) const
{
    // Why a device failed: the status text of each kind, as the database
    // holds it now, in the current language.
    if (!m_database)
        return QString();
    const std::pair<const char*, int32_t> kinds[] = {
        {"Configuration", KindPara}, {"Logo", KindLogo}, {"Anti-Theft", KindAntiTheft}};
    QStringList lines;
    for (const auto& [name, kind] : kinds) {
        // If any of the three kinds cannot be read, the tooltip is empty rather than partial.
        int32_t status = WaitOperate;
        if (!m_database->GetOperateStatus(mac.toStdString(), kind, status))
            return QString();
        lines << Translate(QString::fromLatin1(name)) + QStringLiteral(": ") +
                     QString::fromStdString(StatusText(status));
    }
    return lines.join(QLatin1Char('\n'));
}

void CDevicesControlDlg::UpdateAdapterLabel()
{
    const QString adapter = CurrentAdapterText();
    const QString prefix = Translate(QStringLiteral("NIC:"));
    // The label shows at most 70 characters of the adapter text and wraps to
    // its second line. A text longer than that, or than the two lines, loses
    // the end of its description, never the MAC in brackets at its end that
    // tells two adapters of one model apart. The tooltip holds it all.
    constexpr qsizetype kShown = 70;
    QString text = prefix + adapter.left(kShown);
    const qsizetype macAt = adapter.lastIndexOf(QStringLiteral(" ("));
    // The shortening applies only when the adapter text ends in a bracketed part with some
    // description before it. Otherwise the first 70 characters stay even if they do not fit.
    if ((adapter.size() > kShown || !m_adapterLabel->Fits(text)) && macAt > 0 &&
        adapter.endsWith(QLatin1Char(')'))) {
        const QString description = adapter.left(macAt);
        const QString mac = adapter.mid(macAt);
        // Example: a 90-character description and a 20-character " (…)" part start at keep =
        // min(90, 70 - 20 - 1) = 49. The 1 is room for the ellipsis, so at most 70 characters are
        // shown. keep then drops one at a time until Fits accepts; if none fits, the one-character
        // version stays.
        for (qsizetype keep = std::min(description.size(), kShown - mac.size() - 1); keep > 0;
             --keep) {
            text = prefix + description.left(keep).trimmed() + QChar(0x2026) + mac;
            if (m_adapterLabel->Fits(text))
                break;
        }
    }
    m_adapterLabel->SetText(text);
    m_adapterLabel->setToolTip(adapter);
}

void CDevicesControlDlg::ShowScanResult()
{
    UpdateAdapterLabel();
    RefreshDevices(true, SortByMac);
}

QString CDevicesControlDlg::AdapterLabelText() const
{
    return m_adapterLabel->Text();
}

QString CDevicesControlDlg::SuccessText() const
{
    return m_successCountLabel->Text();
}

QString CDevicesControlDlg::FailText() const
{
    return m_failCountLabel->Text();
}

int CDevicesControlDlg::CheckState(int row) const
{
    if (row < 0 || row >= static_cast<int>(m_checks.size()))
        return 0;
    return m_checks[static_cast<size_t>(row)];
}

void CDevicesControlDlg::RefreshDevices(bool fill, int sortColumn)
{
    DeviceQuery query;
    // Without a database, the default-built query is used.
    if (m_database)
        query = m_database->QueryDevices(m_ascending, sortColumn);
    const DeviceList& devices = query.devices;
    // With fill false only the counters change, so rows, icons and ticks stay. The two-second
    // watch timer relies on this.
    if (fill) {
        // The query's own statuses classify each row: the same answer as asking
        // the database once more per device, without a thousand queries.
        std::vector<std::pair<std::string, int>> rows;
        rows.reserve(devices.size());
        for (const auto& device : devices) {
            rows.emplace_back(FieldText(device.mac),
                              StatusImageOf(ClassifyResult(device.para_status, device.logo_status,
                                                           device.antitheft_status)));
        }
        // Rebuilding clears every tick, so a re-sort or refresh with fill loses the operator's
        // selection.
        Rebuild(rows);
    }
    m_grid->SetSortColumn(sortColumn, m_ascending);
    m_successCount = query.successes;
    m_failCount = query.failures;
    m_successCountLabel->SetText(QString::number(query.successes));
    m_failCountLabel->SetText(QString::number(query.failures));
    // Relaid after the new counts are written, so the boxes fit the new widths.
    LayoutCounters();
}

void CDevicesControlDlg::Rebuild(const std::vector<std::pair<std::string, int>>& rows)
{
    m_grid->DeleteNonFixedRows();
    m_grid->ReserveRows(static_cast<int>(rows.size()) + 1);
    m_macRows.clear();
    m_macRows.reserve(static_cast<qsizetype>(rows.size()));
    const Qt::Alignment format = Qt::AlignLeft | Qt::AlignVCenter;
    for (const auto& [mac, image] : rows) {
        const int row = m_grid->InsertRow();
        const QString macText = QString::fromUtf8(mac);
        for (int c = 0; c < 4; ++c)
            m_grid->SetItemFormat(row, c, format);
        // The number shown is the grid row index, so device numbering starts at 1 below the
        // header.
        m_grid->SetItemText(row, ColumnNumber, QString::number(row));
        m_grid->SetItemText(row, ColumnMac, macText);
        m_grid->SetItemImage(row, ColumnStatus, image);
        m_grid->SetItemImage(row, ColumnCheck, ImageUnselect);
        // For a duplicate MAC, the map keeps its first row.
        if (!m_macRows.contains(macText))
            m_macRows.insert(macText, row);
    }
    // One state for each grid row, header included, all unticked.
    m_checks.assign(static_cast<size_t>(m_grid->GetRowCount()), 0);
    m_checkedCount = 0;
    m_grid->SetItemImage(0, ColumnCheck, ImageUnselect);
    m_grid->Refresh();
}

void CDevicesControlDlg::UpdateHeaderCheck()
{
    const int deviceRows = m_grid->GetRowCount() - 1;
    int state = 2;
    // Example: 3 of 5 rows ticked gives 2, the partly ticked image. With no device rows and none
    // ticked, the state is 0.
    if (m_checkedCount <= 0)
        state = 0;
    else if (m_checkedCount >= deviceRows)
        state = 1;
    m_checks[0] = state;
    m_grid->SetItemImage(0, ColumnCheck,
                         state == 0   ? ImageUnselect
                         : state == 1 ? ImageSelect
                                      : ImagePartSelect);
}

void CDevicesControlDlg::OnGridClick(int row, int column)
{
    const int rows = m_grid->GetRowCount();
    if (row == 0 && (column == ColumnMac || column == ColumnStatus)) {
        // The sort uses the current direction and then flips it. The first click on a column sorts
        // ascending and the next one descending, whichever column it is.
        RefreshDevices(true, column);
        m_ascending = !m_ascending;
    } else if (row == 0 && column == ColumnCheck) {
        // Only an empty header ticks every row. A partly or fully ticked header unticks them all.
        const bool checkAll = m_checks[0] == 0;
        for (int r = 1; r < rows; ++r)
            SetRowChecked(r, checkAll);
    } else if (row > 0 && row < rows && column == ColumnCheck) {
        SetRowChecked(row, m_checks[static_cast<size_t>(row)] == 0);
    }
    AfterChecksChanged();
}

void CDevicesControlDlg::OnDeliveryButton(int page)
{
    m_selection.clear();
    // Collected in grid order and kept in m_selection, the list of devices the watch follows after
    // OnJobsHandedOver.
    for (int r = 1; r < m_grid->GetRowCount(); ++r) {
        if (m_checks[static_cast<size_t>(r)])
            m_selection.push_back(m_grid->GetItemText(r, ColumnMac).toStdString());
    }
    if (m_selection.empty()) {
        ShowNote(Translate(QStringLiteral("Note")),
                 Translate(QStringLiteral("Please select the devices!")), false);
        return;
    }
    emit DeliveryRequested(page, m_selection);
}

void CDevicesControlDlg::SetRowChecked(int row, bool checked)
{
    // The row must lie within m_checks. The count changes only when the state changes, so setting
    // a row twice counts once.
    int& state = m_checks[static_cast<size_t>(row)];
    if ((state != 0) != checked)
        m_checkedCount += checked ? 1 : -1;
    state = checked ? 1 : 0;
    m_grid->SetItemImage(row, ColumnCheck, checked ? ImageSelect : ImageUnselect);
}

void CDevicesControlDlg::ClearChecks()
{
    // Only the states and count are reset; callers set the check images themselves.
    std::fill(m_checks.begin(), m_checks.end(), 0);
    m_checkedCount = 0;
}

CDevicesControlDlg::~CDevicesControlDlg()
{
    // Removes the answer hook, which captures this page, before the page is gone.
    StopLineMode();
}

bool CDevicesControlDlg::StartLineMode(const LinePlan& plan, QString& note)
{
    StopLineMode();
    ProvisionRule::Settings settings;
    // The batch sheet is in use exactly when the plan names a batch path.
    settings.batchInUse = !plan.batchPath.empty();
    const auto now = std::chrono::steady_clock::now();
    m_line = std::make_unique<LineDelivery>(m_database, plan, settings, StartTransmitThread, now);
    if (!m_line->Begin(note)) {
        if (note.isEmpty())
            note = Translate(QStringLiteral("Obtaining excel format information is incorrect!"));
        m_line.reset();
        return false;
    }
    // Answers come on the manage thread; the page takes them on its own.
    AcTransmitManage::Instance()->SetAnswerHook([this](const std::string& mac) {
        QMetaObject::invokeMethod(
            this, [this, mac] { OnLineAnswer(mac); }, Qt::QueuedConnection);
    });
    m_lineAction->setChecked(true);
    // Only the delivery buttons wait; "Change" and the grid stay enabled so line mode can be left.
    m_antiTheft->setEnabled(false);
    m_customization->setEnabled(false);
    // Set to now so that the OnLineTick just below broadcasts at once.
    m_nextDiscover = now;
    m_lineTimer.start();
    OnLineTick();
    return true;
}

void CDevicesControlDlg::StopLineMode()
{
    if (!m_line)
        return;
    // Removed before the delivery is destroyed. An answer already queued then finds m_line empty
    // in OnLineAnswer and is dropped.
    AcTransmitManage::Instance()->SetAnswerHook({});
    m_lineTimer.stop();
    std::vector<LineDelivery::Event> events;
    // The interrupt's events are not shown one by one; the refresh below shows the database as it
    // stands afterwards.
    m_line->Interrupt(events);
    m_line.reset();
    m_lineAction->setChecked(false);
    SetControlsEnabled(true);
    RefreshDevices(true, SortByMac);
}

void CDevicesControlDlg::OnLineAnswer(const std::string& mac)
{
    if (!m_line)
        return;
    std::vector<LineDelivery::Event> events;
    m_line->Answer(mac, std::chrono::steady_clock::now(), events);
    ShowLineEvents(events);
}

void CDevicesControlDlg::OnLineTick()
{
    if (!m_line)
        return;
    const auto now = std::chrono::steady_clock::now();
    // Example: with a broadcast at 0 ms, the next one comes at the first 50 ms tick at or after
    // 2000 ms.
    if (now >= m_nextDiscover) {
        AcTransmitManage::Instance()->BroadcastDiscover();
        m_nextDiscover = now + std::chrono::seconds(2);
    }
    std::vector<LineDelivery::Event> events;
    m_line->Poll(now, events);
    ShowLineEvents(events);
}

void CDevicesControlDlg::ShowLineEvents(const std::vector<LineDelivery::Event>& events)
{
    // A new row or a new icon: the grid as the database has it now.
    if (!events.empty())
        RefreshDevices(true, SortByMac);
}

void CDevicesControlDlg::OnChange()
{
    // Line mode ends before the page changes, so no delivery goes on behind the adapter page.
    StopLineMode();
    // The main window sets the adapter page's background, refills its list
    // and shows it.
    emit PageRequested(PageSelectAdapter);
    // Resets the tick states and count; the grid keeps its images until its next rebuild.
    ClearChecks();
}

void CDevicesControlDlg::SetControlsEnabled(bool enabled)
{
    m_antiTheft->setEnabled(enabled);
    m_customization->setEnabled(enabled);
    m_change->setEnabled(enabled);
    m_grid->setEnabled(enabled);
}

void CDevicesControlDlg::OnOperationStarted(int notice)
{
    if (notice != kOperationStartedAntiTheft && notice != kOperationStartedCustomization)
        return;
    // The status icons are cleared at once, so outcomes of an earlier delivery cannot pass for the
    // new one.
    for (int r = 1; r < m_grid->GetRowCount(); ++r)
        m_grid->SetItemImage(r, ColumnStatus, ImageNone);
    m_grid->Refresh();
    SetControlsEnabled(false);
    // Marks an accepted start; OnJobsHandedOver does nothing without it.
    m_operating = true;
    m_timer1000.stop();
    m_timer2000.stop();
    m_timer3000.stop();
    // Stopped timers and a stopped watch mean the watch of an earlier delivery cannot run into
    // this one.
    m_watch.Stop();
}

void CDevicesControlDlg::OnJobsHandedOver()
{
    if (!m_operating)
        return;
    // The watch follows the MACs the delivery button collected; its timers fire every one, two and
    // three seconds.
    m_watch.Start(m_selection);
    m_timer1000.start(1000);
    m_timer2000.start(2000);
    m_timer3000.start(3000);
}

void CDevicesControlDlg::OnWatchTimer1000()
{
    if (!m_watch.Tick(DeliveryWatch::Timer::Rows, 0).refreshRows)
        return;
    CSqlManagement* sql = m_database;
    for (const auto& mac : m_watch.Devices()) {
        // Without a database a device stays Waiting and its icon is cleared.
        const ResultClass result = sql ? sql->GetResultClass(mac) : ResultWaiting;
        if (sql)
            sql->UpdateResult(mac, result);
        const QString macText = QString::fromStdString(mac);
        const int row = m_macRows.value(macText, -1);
        // The text check confirms the row still shows that MAC before it is changed.
        if (row > 0 && m_grid->GetItemText(row, ColumnMac) == macText) {
            SetRowChecked(row, false);
            m_grid->SetItemImage(row, ColumnStatus, StatusImageOf(result));
        }
    }
    // After each row refresh every tick is gone, header included.
    m_grid->SetItemImage(0, ColumnCheck, ImageUnselect);
    ClearChecks();
    m_grid->Refresh();
}

void CDevicesControlDlg::OnWatchTimer2000()
{
    // Besides the counters, this sets the grid's sort indicator to the MAC column with the current
    // direction.
    if (m_watch.Tick(DeliveryWatch::Timer::Counters, 0).refreshCounters)
        RefreshDevices(false, ColumnMac);
}

void CDevicesControlDlg::OnWatchTimer3000()
{
    // The watch gets successes plus failures as the last counter refresh counted them, and decides
    // from that whether to end.
    if (m_watch.Tick(DeliveryWatch::Timer::End, m_successCount + m_failCount).end)
        EndWatch();
}

void CDevicesControlDlg::EndWatch()
{
    // What has not come by now is final: the journal says so.
    EndDeliveryWatch(m_database);
    // All three timers stop, so no later tick touches the grid. The selection is cleared and the
    // controls come back.
    m_timer3000.stop();
    m_timer1000.stop();
    m_timer2000.stop();
    m_watch.Stop();
    m_selection.clear();
    m_operating = false;
    SetControlsEnabled(true);
}

}  // namespace kestrune
