// SPDX-License-Identifier: Apache-2.0
#include "CDeviceCustomizationDlg.h"

#include "BatchRules.h"
#include "CAvatarCropDlg.h"
#include "CColorLine.h"
#include "CNoteDlg.h"
#include "CSqlManagement.h"
#include "CTButtonPicture.h"
#include "CTStaticGdiplus.h"
#include "ChooseFile.h"
#include "ConfigXml.h"
#include "Delivery.h"
#include "DeviceRecords.h"
#include "DialogLook.h"
#include "Language.h"
#include "LogoPreparation.h"
#include "SkinFont.h"
#include "SkinImage.h"
#include "TranslateWindow.h"
#include "TransmitEngine.h"
#include "WindowMessages.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMenu>

#include <QPointer>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace kestrune {

namespace {

const QColor kLabelText(68, 68, 79);
const QColor kHintText(181, 181, 190);
const QColor kCancelText(146, 146, 157);
const QColor kLineColour(235, 238, 237);

constexpr int kPageWidth = 420;
constexpr int kFullHeight = 324;
// How far a hidden file button moves what lies below it.
constexpr int kFileRowHeight = 34;
constexpr int kHintHeight = 30;

// Six spaces leave room for the file button's icon.
const QString kFileIndent = QStringLiteral("      ");
// Ten spaces leave room for the Select button's icon.
const QString kSelectIndent = QStringLiteral("          ");
// Where the skin's icons end: the file buttons' picture and document icons
// at x 23, the Select button's folder at x 33.
constexpr int kFileIconRight = 23;
constexpr int kSelectIconRight = 33;
constexpr int kIconGap = 4;

// The leading spaces were counted for a font with wider spaces than most
// have here; with them alone a file name runs into its icon. The caption
// starts as much further in as the spaces fall short.
void ClearIcon(CTButtonPicture& button, const QString& indent, int iconRight)
{
    const int spaces = QFontMetrics(button.TextFont()).horizontalAdvance(indent);
    button.SetTextInset(std::max(button.TextInset(), iconRight + kIconGap - spaces));
}

QString FileButtonText(const QString& path)
{
    return kFileIndent + QFileInfo(path).fileName();
}

QString NoteTitle()
{
    return Translate(QStringLiteral("Note"));
}

void Note(const QString& englishText)
{
    ShowNote(NoteTitle(), Translate(englishText), false);
}

bool Confirm(const QString& englishText)
{
    return ShowNote(NoteTitle(), Translate(englishText), true) == kNoteOk;
}

// The grid's tick images, when the skin has them; the platform's box otherwise.
void StyleTick(QCheckBox* tick)
{
    const QString on = SkinPath(QStringLiteral("select.bmp"));
    const QString off = SkinPath(QStringLiteral("unselect.bmp"));
    QString sheet = QStringLiteral("QCheckBox { color: %1; spacing: 4px; }").arg(kLabelText.name());
    if (!LoadSkinImage(on).isNull() && !LoadSkinImage(off).isNull()) {
        const auto url = [](const QString& path) {
            QString quoted = path;
            quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
                .replace(QLatin1Char('"'), QStringLiteral("\\\""));
            return QStringLiteral("url(\"%1\")").arg(quoted);
        };
        sheet += QStringLiteral(
                     " QCheckBox::indicator { width: 24px; height: 24px; }"
                     " QCheckBox::indicator:checked { image: %1; }"
                     " QCheckBox::indicator:unchecked { image: %2; }")
                     .arg(url(on), url(off));
    }
    tick->setStyleSheet(sheet);
}

bool FileReadable(const QString& path)
{
    const QFileInfo info(path);
    return !path.isEmpty() && info.isFile() && info.isReadable();
}

}  // namespace

// What one Apply delivers, fixed when it starts, and how far it has come.
// The delivery core prepares the per-device files in list order on a thread
// of its own; the window thread takes the prepared devices in the same order
// and hands them to the core, a slice at a time.
struct CDeviceCustomizationDlg::DeliveryRun {
    std::shared_ptr<const DeliveryPlan> plan;
    PlanPayloads payloads;
    bool notedPrepareFailure = false;
    bool handling = false;
    size_t handled = 0;
    std::unique_ptr<DevicePreparer> preparer;
};

CDeviceCustomizationDlg::CDeviceCustomizationDlg(QWidget* parent)
    : CTDialog(parent, Qt::Widget),
      m_templateRecord(std::make_unique<DeviceConfigRecord>()),
      m_database(CSqlManagement::GetInstance())
{
    setObjectName(QStringLiteral("CDeviceCustomizationDlg"));
    std::memset(m_templateRecord.get(), 0, sizeof(DeviceConfigRecord));
    CreateControls();
    TranslateWindow(this);
    // Built from parts so that the table needs only the word itself.
    m_logoSelect->setText(kSelectIndent + Translate(QStringLiteral("Select")));
    m_configSelect->setText(kSelectIndent + Translate(QStringLiteral("Select")));
    SetBackgroundColor(Qt::white);
    SetFillBackground(true);
    SetRoundedCorners(8, 8);

    connect(m_close, &QPushButton::clicked, this, &CDeviceCustomizationDlg::OnCancel);
    connect(m_cancel, &QPushButton::clicked, this, &CDeviceCustomizationDlg::OnCancel);
    connect(m_apply, &QPushButton::clicked, this, &CDeviceCustomizationDlg::OnApply);
    connect(m_logoSelect, &QPushButton::clicked, this, &CDeviceCustomizationDlg::OnSelectLogo);
    connect(m_configSelect, &QPushButton::clicked, this, &CDeviceCustomizationDlg::OnSelectConfig);
    connect(m_logoFile, &QPushButton::clicked, this, &CDeviceCustomizationDlg::OnEditLogo);
    connect(m_configFile, &QPushButton::clicked, this, &CDeviceCustomizationDlg::OnEditConfig);
    for (CTButtonPicture* file : {m_logoFile, m_configFile}) {
        file->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(file, &QWidget::customContextMenuRequested, this, [this, file](const QPoint& pos) {
            ShowFileMenu(file == m_logoFile, file->mapToGlobal(pos));
        });
    }

    m_logoFile->setText(QString());
    m_configFile->setText(QString());
    Relayout();
}

CDeviceCustomizationDlg::~CDeviceCustomizationDlg()
{
    // Stops and joins the preparing thread before the page goes.
    m_run.reset();
}

void CDeviceCustomizationDlg::CreateControls()
{
    m_title = new CTStaticGdiplus(QStringLiteral("Device Customization"), this);
    m_title->SetTextFont(17, 600);
    m_title->SetTextColor(kLabelText);

    m_close = new CTButtonPicture(this);
    m_close->SetImage(SkinPath(QStringLiteral("btn_child_close.png")));

    m_upperLine = new CColorLine(kLineColour, this);

    m_logoLabel = new CTStaticGdiplus(QStringLiteral("Logo Customization"), this);
    m_logoLabel->SetTextFont(17, 400);
    m_logoLabel->SetTextColor(kLabelText);
    // Both labels end next to their Select buttons, as the English texts,
    // which fill their boxes, do; shorter translations keep that line.
    m_logoLabel->SetAlignment(CTStaticGdiplus::kAlignRightCenter);

    auto selectButton = [this] {
        auto* button = new CTButtonPicture(this);
        button->SetImage(SkinPath(QStringLiteral("choose_btn_normal.png")));
        button->SetTextColors(kLabelText, kLabelText, kLabelText);
        button->SetTextFont(17, 400);
        button->SetTextAlign(CTButtonPicture::TextAlign::LeftVCenter);
        ClearIcon(*button, kSelectIndent, kSelectIconRight);
        return button;
    };
    auto fileButton = [this](const QString& image) {
        auto* button = new CTButtonPicture(this);
        button->SetImage(SkinPath(image));
        button->SetTextColors(kLabelText, kLabelText, kLabelText);
        button->SetTextFont(16, 400);
        button->SetTextAlign(CTButtonPicture::TextAlign::LeftVCenter);
        ClearIcon(*button, kFileIndent, kFileIconRight);
        return button;
    };
    m_logoSelect = selectButton();
    m_logoFile = fileButton(QStringLiteral("btn_pic_file.png"));

    m_formatsHint = new CTStaticGdiplus(
        QStringLiteral("Supported formats: JPG, PNG, JPEG |\\nMaximum size: 10KB"), this);
    m_formatsHint->SetTextFont(16, 400);
    m_formatsHint->SetTextColor(kHintText);

    m_configLabel = new CTStaticGdiplus(QStringLiteral("Default Configuration Modify"), this);
    m_configLabel->SetTextFont(17, 400);
    m_configLabel->SetTextColor(kLabelText);
    m_configLabel->SetAlignment(CTStaticGdiplus::kAlignRightCenter);

    m_configSelect = selectButton();
    m_configFile = fileButton(QStringLiteral("btn_ini_file.png"));

    m_importHint = new CTStaticGdiplus(
        QStringLiteral("Import pre-configured file for batch\\ndeployment"), this);
    m_importHint->SetTextFont(16, 400);
    m_importHint->SetTextColor(kHintText);

    m_lowerLine = new CColorLine(kLineColour, this);

    m_cancel = new CTButtonPicture(QStringLiteral("Cancel"), this);
    SetCancelButtonSkin(m_cancel, kCancelText, kCancelText, kCancelText);

    m_apply = new CTButtonPicture(QStringLiteral("Apply"), this);
    SetApplyButtonSkin(m_apply);

    // Beside Cancel, where the page has room; it only matters to line mode.
    m_lineAntiTheft = new QCheckBox(
        QStringLiteral("In line mode, also send the\\nanti-theft settings applied last"), this);
    m_lineAntiTheft->setFont(SkinFont(16, 400));
    StyleTick(m_lineAntiTheft);

    // The page is disabled while the spreadsheet program is open: this says why.
    m_waiting =
        new CTStaticGdiplus(QStringLiteral("Close the spreadsheet program to continue."), this);
    m_waiting->SetTextFont(14, 400);
    m_waiting->SetTextColor(kLabelText);
    m_waiting->hide();
}

void CDeviceCustomizationDlg::Relayout()
{
    m_logoFile->show();
    m_configFile->show();
    const bool logoHidden = m_logoFile->text().isEmpty();
    const bool configHidden = m_configFile->text().isEmpty();
    if (logoHidden)
        m_logoFile->hide();
    if (configHidden)
        m_configFile->hide();
    const int up1 = logoHidden ? kFileRowHeight : 0;
    const int up2 = up1 + (configHidden ? kFileRowHeight : 0);

    m_title->setGeometry(16, 11, 145, 18);
    m_close->setGeometry(388, 12, 16, 16);
    m_upperLine->setGeometry(0, 40, 420, 1);
    m_logoLabel->setGeometry(62, 59, 116, 18);
    m_logoSelect->setGeometry(191, 56, 99, 28);
    m_logoFile->setGeometry(191, 86, 209, 28);
    // The two-line hints get two pixels more than the 28 drawn for them, so
    // their second line is not clipped.
    m_formatsHint->setGeometry(191, 120 - up1, 213, kHintHeight);
    m_configLabel->setGeometry(16, 163 - up1, 172, 18);
    m_configSelect->setGeometry(191, 160 - up1, 99, 28);
    m_configFile->setGeometry(191, 190 - up1, 209, 28);
    m_importHint->setGeometry(191, 224 - up2, 217, kHintHeight);
    m_lowerLine->setGeometry(0, 268 - up2, 420, 1);
    m_cancel->setGeometry(252, 284 - up2, 71, 27);
    m_apply->setGeometry(332, 284 - up2, 67, 27);
    m_lineAntiTheft->setGeometry(16, 280 - up2, 228, 36);
    m_waiting->setGeometry(16, 276 - up2, 228, 40);

    const int pageHeight = kFullHeight - up2;
    setFixedSize(kPageWidth, pageHeight);
    if (QWidget* owner = parentWidget())
        move(owner->width() / 2 - kPageWidth / 2, owner->height() / 2 - pageHeight / 2);
    UpdateWindowRegion();
}

void CDeviceCustomizationDlg::SetDeviceList(const std::vector<std::string>& macs)
{
    m_deviceMacs = macs;
}

QString CDeviceCustomizationDlg::LogoFilter()
{
    // Each name in the current language, like any other text.
    const auto name = [](const char* english) { return Translate(QString::fromLatin1(english)); };
    return name("Picture files") +
           QStringLiteral(" (*.png;*.jpg;*.jpeg;*.bmp)|*.png;*.jpg;*.jpeg;*.bmp|") +
           name("PNG files") + QStringLiteral(" (*.png)|*.png|") + name("JPEG files") +
           QStringLiteral(" (*.jpg;*.jpeg)|*.jpg;*.jpeg|") + name("BMP files") +
           QStringLiteral(" (*.bmp)|*.bmp||");
}

QString CDeviceCustomizationDlg::ConfigFilter()
{
    return Translate(QStringLiteral("Files")) + QStringLiteral(" (*.xml)|*.xml||");
}

bool CDeviceCustomizationDlg::RunCropDialog(const QString& path, QString& saved)
{
    hide();
    CAvatarCropDlg dialog(path, window());
    dialog.setWindowModality(Qt::ApplicationModal);
    const bool ok = dialog.exec() == QDialog::Accepted && !dialog.SavedPath().isEmpty();
    saved = ok ? dialog.SavedPath() : QString();
    return ok;
}

void CDeviceCustomizationDlg::SetLogoChoice(const QString& path)
{
    m_logoFile->setText(FileButtonText(path));
    m_logoFile->setToolTip(path);
    Relayout();
}

void CDeviceCustomizationDlg::OnSelectLogo()
{
    const QString chosen = ChooseOpenFile(this, LogoFilter());
    if (chosen.isEmpty())
        return;
    // A file that is no picture would otherwise be delivered as the logo.
    const LogoProbe probe = ProbeLogo(chosen);
    if (probe == LogoProbe::Unreadable) {
        ShowNote(NoteTitle(), LogoLoadFailedNote(), false);
        return;
    }
    m_logoPath = chosen;
    if (probe == LogoProbe::NeedsCrop) {
        QString saved;
        const bool ok = RunCropDialog(m_logoPath, saved);
        if (!ok) {
            m_logoFile->setText(QString());
            Relayout();
            show();
            return;
        }
        m_logoPath = saved;
        show();
    }
    SetLogoChoice(m_logoPath);
}

void CDeviceCustomizationDlg::OnEditLogo()
{
    QString saved;
    if (RunCropDialog(m_logoPath, saved)) {
        m_logoPath = saved;
        SetLogoChoice(m_logoPath);
    } else {
        m_logoFile->setText(QString());
        Relayout();
    }
    show();
}

void CDeviceCustomizationDlg::OnDeleteLogo()
{
    m_logoFile->setText(QString());
    Relayout();
}

void CDeviceCustomizationDlg::OnSelectConfig()
{
    const QString chosen = ChooseOpenFile(this, ConfigFilter());
    if (chosen.isEmpty())
        return;
    // A FIFO, a device or a huge file is no device's export.
    QString note;
    if (!CheckConfigFile(chosen, note)) {
        ShowNote(NoteTitle(), note, false);
        return;
    }
    m_chosenXmlPath = chosen;
    m_configFile->setText(FileButtonText(chosen));
    m_configFile->setToolTip(chosen);
    Relayout();
}

bool CDeviceCustomizationDlg::OpenSheetForOperator()
{
    QString note;
    setEnabled(false);
    // The line takes the tick's place for the wait.
    m_lineAntiTheft->hide();
    m_waiting->show();
    const bool opened = OpenBatchSheetAndWait(m_batch.path, note);
    m_waiting->hide();
    m_lineAntiTheft->show();
    setEnabled(true);
    raise();
    activateWindow();
    if (opened)
        return true;
    if (!note.isEmpty()) {
        ShowNote(NoteTitle(), note, false);
        Note(QStringLiteral("Unable to open excel file!"));
    }
    return false;
}

void CDeviceCustomizationDlg::OnEditConfig()
{
    const QString text = m_configFile->text();
    const qsizetype dot = text.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || text.mid(dot) != QStringLiteral(".xml")) {
        Note(QStringLiteral("Modify file is not .xml file!"));
        return;
    }
    if (!Confirm(QStringLiteral("Are you sure you want to modify configration?")))
        return;
    // One that went away gets the reading note below.
    QString fileNote;
    if (QFileInfo::exists(m_chosenXmlPath) && !CheckConfigFile(m_chosenXmlPath, fileNote)) {
        ShowNote(NoteTitle(), fileNote, false);
        return;
    }
    std::memset(m_templateRecord.get(), 0, sizeof(DeviceConfigRecord));
    const ConfigXmlReadResult read = ReadConfigXml(m_chosenXmlPath, *m_templateRecord);
    if (!read.opened) {
        Note(QStringLiteral("Analysis xml settting error?"));
        return;
    }
    if (!read.overlongKey.empty()) {
        ShowNote(NoteTitle(), ConfigValueTooLongNote(read.overlongKey), false);
        return;
    }
    // The workbook made for this file and these devices, with whatever the
    // operator typed into it (after a refusal too), opens again as it is.
    const bool sameSheet = !m_batch.path.empty() &&
                           QFileInfo(QString::fromStdString(m_batch.path)).isFile() &&
                           m_batchSource == m_chosenXmlPath && m_batchMacs == m_deviceMacs;
    if (!sameSheet) {
        QString note;
        if (!CreateBatchSheet(*m_templateRecord, m_deviceMacs, m_batch, note)) {
            if (!note.isEmpty())
                ShowNote(NoteTitle(), note, false);
            Note(QStringLiteral("Create excel fields Info error!"));
            return;
        }
        m_batchSource = m_chosenXmlPath;
        m_batchMacs = m_deviceMacs;
    }
    OpenSheetForOperator();
}

void CDeviceCustomizationDlg::OnDeleteConfig()
{
    m_configFile->setText(QString());
    m_batch = BatchSheet();
    m_batchSource.clear();
    m_batchMacs.clear();
    Relayout();
}

QMenu* CDeviceCustomizationDlg::CreateFileMenu(bool logo)
{
    auto* menu = new QMenu(this);
    menu->setStyleSheet(QStringLiteral("QMenu { background: white; }"));
    QAction* edit = menu->addAction(Translate(QStringLiteral("Edit")));
    QAction* remove = menu->addAction(Translate(QStringLiteral("Delete")));
    if (logo) {
        connect(edit, &QAction::triggered, this, &CDeviceCustomizationDlg::OnEditLogo);
        connect(remove, &QAction::triggered, this, &CDeviceCustomizationDlg::OnDeleteLogo);
    } else {
        connect(edit, &QAction::triggered, this, &CDeviceCustomizationDlg::OnEditConfig);
        connect(remove, &QAction::triggered, this, &CDeviceCustomizationDlg::OnDeleteConfig);
    }
    return menu;
}

void CDeviceCustomizationDlg::ShowFileMenu(bool logo, const QPoint& globalPos)
{
    QMenu* menu = CreateFileMenu(logo);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
}

void CDeviceCustomizationDlg::OnCancel()
{
    emit PageRequested(PageDevicesControl);
}

bool CDeviceCustomizationDlg::LastLinePlan(LinePlan& plan) const
{
    if (!m_lastLine)
        return false;
    plan = *m_lastLine;
    return true;
}

bool CDeviceCustomizationDlg::LineSendsAntiTheft() const
{
    return m_lineAntiTheft->isChecked();
}

void CDeviceCustomizationDlg::OnApply()
{
    if (m_run)
        return;
    const bool config = !m_configFile->text().isEmpty();
    const bool logo = !m_logoFile->text().isEmpty();
    int mode = 0;
    QString question;
    if (config && logo) {
        mode = ModeLogoAndConfig;
        question = QStringLiteral("Are you sure you want to submit logo and configration?");
    } else if (config) {
        mode = ModeConfig;
        question = QStringLiteral("Are you sure you want to submit configration?");
    } else if (logo) {
        mode = ModeLogo;
        question = QStringLiteral("Are you sure you want to submit logo?");
    } else {
        Note(QStringLiteral("Please choose xml or logo info!"));
        return;
    }
    if (!Confirm(question))
        return;

    // A file that went away after it was chosen would only fail on every
    // device, one transfer after another.
    if ((mode & ModeConfig) && !FileReadable(m_chosenXmlPath)) {
        Note(QStringLiteral("The configuration file cannot be read!"));
        return;
    }
    // Replaced since it was chosen by something that is no export: refused
    // before it is copied once per device.
    if (mode & ModeConfig) {
        QString note;
        if (!CheckConfigFile(m_chosenXmlPath, note)) {
            ShowNote(NoteTitle(), note, false);
            return;
        }
    }
    if ((mode & ModeLogo) && !FileReadable(m_logoPath)) {
        Note(QStringLiteral("The logo file cannot be read!"));
        return;
    }

    if ((mode & ModeConfig) && !m_batch.path.empty()) {
        QString note;
        // Rows go to the devices their MACs name, wherever the operator moved them.
        DeliveryPlan rows;
        rows.macs = m_deviceMacs;
        const BatchRowsRead read =
            ReadPlanBatchRows(rows, m_batch.path, *m_templateRecord, m_batch.wirelessColumns,
                              BatchOtherRows::Refuse, note);
        m_rows = rows.batchRows;
        m_sheetRows = rows.batchSheetRows;
        if (read == BatchRowsRead::Unreadable) {
            if (note.isEmpty()) {
                Note(QStringLiteral("Obtaining excel format information is incorrect!"));
            } else {
                // The same workbook, with the operator's edits, to mend.
                ShowNote(NoteTitle(), note, false);
                OpenSheetForOperator();
            }
            return;
        }
        if (read == BatchRowsRead::RuleBroken) {
            // The note names the row, the MAC and the column.
            ShowNote(NoteTitle(), note, false);
            OpenSheetForOperator();
            return;
        }
    }
    StartDelivery(mode);
}

void CDeviceCustomizationDlg::StartDelivery(int mode)
{
    auto plan = std::make_shared<DeliveryPlan>();
    plan->macs = m_deviceMacs;
    // The per-device files are made whatever goes, as they always were.
    plan->configPath = m_chosenXmlPath;
    plan->prepareConfig = true;
    plan->sendConfig = (mode & ModeConfig) != 0;
    plan->dualBand = m_templateRecord->dualBand != 0;
    plan->batchInUse = !m_batch.path.empty();
    if (plan->batchInUse) {
        plan->batchRows = m_rows;
        plan->batchSheetRows = m_sheetRows;
    }
    if (mode & ModeLogo)
        plan->logoPath = m_logoPath.toStdString();
    m_lastLine = std::make_unique<LinePlan>();
    m_lastLine->plan = *plan;
    m_lastLine->templ = *m_templateRecord;
    m_lastLine->batchPath = m_batch.path;
    auto run = std::make_unique<DeliveryRun>();
    run->plan = plan;
    m_run = std::move(run);
    m_longestSliceMs = 0;
    m_apply->setEnabled(false);

    QElapsedTimer held;
    held.start();
    emit OperationStarted(kOperationStartedCustomization);
    emit PageRequested(PageDevicesControl);
    BeginDelivery(m_database);
    m_run->payloads = DigestPlan(*plan);
    m_longestSliceMs = held.elapsed();
    if (plan->macs.empty()) {
        FinishDelivery();
        return;
    }
    QPointer<CDeviceCustomizationDlg> page(this);
    // The page is destroyed only after the preparing thread is joined.
    m_run->preparer = std::make_unique<DevicePreparer>(plan, [page] {
        QMetaObject::invokeMethod(page.data(), &CDeviceCustomizationDlg::ContinueDelivery,
                                  Qt::QueuedConnection);
    });
}

void CDeviceCustomizationDlg::ContinueDelivery()
{
    if (!m_run || m_run->handling)
        return;
    DeliveryRun& run = *m_run;
    // A note shown for one device runs an event loop; the devices after it
    // wait for its answer, as they would without the thread.
    run.handling = true;
    QElapsedTimer held;
    held.start();
    PreparedDevice device;
    while (held.elapsed() < kSliceMs && run.preparer->Take(device)) {
        DeliverOne(run, device);
        ++run.handled;
    }
    run.handling = false;
    m_longestSliceMs = std::max(m_longestSliceMs, held.elapsed());
    if (run.handled == run.plan->macs.size()) {
        FinishDelivery();
        return;
    }
    if (run.preparer->HasReady())
        QTimer::singleShot(0, this, &CDeviceCustomizationDlg::ContinueDelivery);
}

void CDeviceCustomizationDlg::DeliverOne(DeliveryRun& run, const PreparedDevice& device)
{
    m_devicePath = QString::fromStdString(device.configPath);
    if (!device.configReady && !run.notedPrepareFailure) {
        // Once per delivery: a folder that cannot be written fails every device.
        run.notedPrepareFailure = true;
        Note(device.note.isEmpty() ? QStringLiteral("Modify New Xml file fail!") : device.note);
    }
    StartDevice(m_database, *run.plan, run.payloads, device, StartTransmitThread);
}

void CDeviceCustomizationDlg::FinishDelivery()
{
    m_run.reset();
    m_apply->setEnabled(true);
    emit JobsHandedOver();
}

}  // namespace kestrune
