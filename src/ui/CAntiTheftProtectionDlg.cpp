// SPDX-License-Identifier: Apache-2.0
#include "CAntiTheftProtectionDlg.h"

#include "CColorLine.h"
#include "CLoadTemplateDlg.h"
#include "CNoteDlg.h"
#include "CSaveTemplateDlg.h"
#include "CTButtonPicture.h"
#include "CTEditGdiplus.h"
#include "CTStaticGdiplus.h"
#include "DialogLook.h"
#include "Language.h"
#include "SkinPaths.h"
#include "TranslateWindow.h"
#include "WindowMessages.h"

#include <algorithm>
#include <utility>

namespace kestrune {

namespace {

// Control ids of the page, as the rest of the program and the tests name them.
enum ControlId : int {
    // Add stores each id with its widget and names the widget "c" plus the id, so the lock code
    // edit is "c1226"; Control finds widgets by these ids.
    IdConfirmLockCode = 1010,
    IdTopLine = 1012,
    IdBottomLine = 1013,
    IdLoadTemplate = 1188,
    IdClose = 1210,
    IdCancel = 1211,
    IdApply = 1212,
    IdSwitch = 1213,
    IdTitle = 1214,
    IdLockCodeLabel = 1215,
    IdLockCodeStar = 1216,
    IdConfirmLabel = 1217,
    IdConfirmStar = 1218,
    IdExplanation = 1219,
    IdSwitchLabel = 1220,
    IdAcNameLabel = 1222,
    IdAcNameStar = 1223,
    IdPrimaryLabel = 1224,
    IdSecondaryLabel = 1225,
    IdLockCode = 1226,
    IdPrimaryOptional = 1227,
    IdAcName = 1228,
    IdPrimaryDns = 1229,
    IdSecondaryDns = 1230,
    IdSaveTemplate = 1231,
    IdSecondaryOptional = 1232,
};

// Typing limits: the lock code, confirmation and AC name edits take 32 characters, each DNS edit
// 15.
constexpr int kCodeLimit = 32;
constexpr int kDnsLimit = 15;

// The explanation in the table's marker form, so one table line can hold its
// line breaks; Translate turns the markers into breaks.
const char kExplanation[] =
    "Used to bind the device to the\\nnetwork. If the password is incorrect,\\nthe configuration "
    "will not take effect\\neven if parameters are delivered.";

// A template's value goes in whole, however long: the limit is for typing,
// and Apply refuses a payload that would not fit. The limit comes back once
// the operator's edits bring the text within it.
void SetLoadedText(CTEditGdiplus* edit, const QString& text, int limit)
{
    // The limit grows to fit the loaded text and never shrinks below the typing limit: with a
    // limit of 15, a 20-character DNS value sets 20, a 10-character one keeps 15.
    edit->SetMaxLength(std::max(limit, static_cast<int>(text.size())));
    edit->setText(text);
}

void KeepLimitOnceWithin(CTEditGdiplus* edit, int limit)
{
    // textEdited fires only for the operator's edits, not for setText, so a load never tightens
    // the limit; once an edit brings a 20-character text to 15 or fewer, the limit returns to 15,
    // and the second test skips resetting it on every later keystroke.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit, limit](const QString& text) {
        if (text.size() <= limit && edit->maxLength() != limit)
            edit->SetMaxLength(limit);
    });
}

}  // namespace

// Order matters: controls must exist before TranslateWindow, styling follows translation so fonts
// are fitted to the translated text, and the page is set to full height before RecordLayout.
CAntiTheftProtectionDlg::CAntiTheftProtectionDlg(QWidget* parent) : CTDialog(parent, Qt::Widget)
{
    setObjectName(QStringLiteral("CAntiTheftProtectionDlg"));
    CreateControls();
    TranslateWindow(this);
    SetBackgroundColor(Qt::white);
    SetFillBackground(true);
    // Full height here makes RecordLayout's m_fullRect the switch-on size that Relayout restores.
    setGeometry(x(), y(), kWidth, kFullHeight);
    StyleControls();

    // Each edit takes the focus in turn, as the operator would tab through
    // them, so that the DNS fields leave it showing their hints.
    for (CTEditGdiplus* edit :
         {m_lockCode, m_confirmLockCode, m_acName, m_primaryDns, m_secondaryDns})
        edit->setFocus();
    // After the loop the lock code edit takes the focus back, so the page opens ready for it.
    m_lockCode->setFocus();

    // The switch starts on, so every recorded rectangle is the full layout; Relayout depends on
    // these and must not run before this.
    RecordLayout();
    SetRoundedCorners(8, 8);
    Relayout();
}

CAntiTheftProtectionDlg::~CAntiTheftProtectionDlg()
{
    // The delivery thread captures this, so it is joined before the page's members go away.
    WaitForDeliveries();
}

void CAntiTheftProtectionDlg::WaitForDeliveries()
{
    // Not joinable before the first Apply or after a join, so calling this again waits for
    // nothing.
    if (m_delivery.joinable())
        m_delivery.join();
}

QWidget* CAntiTheftProtectionDlg::Add(int id, QWidget* control)
{
    control->setObjectName(QStringLiteral("c%1").arg(id));
    m_controls.emplace_back(id, control);
    return control;
}

// A linear search in creation order; with a repeated id the first control added wins.
QWidget* CAntiTheftProtectionDlg::Control(int id) const
{
    for (const auto& [controlId, control] : m_controls) {
        if (controlId == id)
            return control;
    }
    return nullptr;
}

void CAntiTheftProtectionDlg::CreateControls()
{
    // Helpers that make the page's small statics and register each under its id; they return the
    // control so rows the switch hides can be collected.
    auto label = [this](int id, const char* text, const QRect& place) {
        return static_cast<CTStaticGdiplus*>(
            Add(id, MakeStatic(this, QString::fromUtf8(text), place, 17, 400, kDialogText)));
    };
    auto star = [this](int id, const QRect& place) {
        auto* asterisk = MakeStatic(this, QStringLiteral("*"), place, 16, 400, kAsteriskRed);
        asterisk->SetAlignment(CTStaticGdiplus::kAlignCenter);
        return Add(id, asterisk);
    };
    auto optional = [this](int id, const QRect& place) {
        return Add(id,
                   MakeStatic(this, QStringLiteral("(optional)"), place, 16, 400, kOptionalText));
    };

    m_title = static_cast<CTStaticGdiplus*>(
        Add(IdTitle, MakeStatic(this, QStringLiteral("Anti-Theft Protection"),
                                QRect(22, 11, 144, 18), 17, 600, kDialogText)));
    m_close = static_cast<CTButtonPicture*>(Add(IdClose, new CTButtonPicture(this)));
    m_close->setGeometry(388, 12, 16, 16);
    m_topLine = static_cast<CColorLine*>(Add(IdTopLine, MakeLine(this, QRect(0, 39, 420, 1))));
    m_loadTemplate = static_cast<CTButtonPicture*>(
        Add(IdLoadTemplate, new CTButtonPicture(QStringLiteral("Load template"), this)));
    m_loadTemplate->setGeometry(160, 48, 108, 24);
    m_saveTemplate = static_cast<CTButtonPicture*>(
        Add(IdSaveTemplate, new CTButtonPicture(QStringLiteral("Save as template"), this)));
    m_saveTemplate->setGeometry(280, 48, 124, 24);

    star(IdLockCodeStar, QRect(80, 93, 7, 7));
    label(IdLockCodeLabel, "Lock Code ", QRect(87, 91, 64, 18));
    m_lockCode = static_cast<CTEditGdiplus*>(
        Add(IdLockCode, MakeDialogEdit(this, QRect(163, 88, 180, 24), kCodeLimit)));

    // Controls kept in locals here are the ones gathered into m_switchedRows below.
    QWidget* confirmStar = star(IdConfirmStar, QRect(30, 129, 7, 7));
    QWidget* confirmLabel = label(IdConfirmLabel, "Confirm Lock Code ", QRect(38, 127, 113, 18));
    m_confirmLockCode = static_cast<CTEditGdiplus*>(
        Add(IdConfirmLockCode, MakeDialogEdit(this, QRect(163, 124, 180, 24), kCodeLimit)));
    m_explanation = static_cast<CTStaticGdiplus*>(
        Add(IdExplanation, MakeStatic(this, QString::fromUtf8(kExplanation),
                                      QRect(163, 154, 180, 56), 16, 400, kDialogText)));

    m_switchLabel = label(IdSwitchLabel, "Anti-Theft Protection:", QRect(27, 224, 124, 18));
    m_switch = static_cast<CTButtonPicture*>(Add(IdSwitch, new CTButtonPicture(this)));
    m_switch->setGeometry(163, 226, 28, 16);

    QWidget* acLabel = label(IdAcNameLabel, "AC Name", QRect(94, 261, 57, 84));
    QWidget* acStar = star(IdAcNameStar, QRect(86, 263, 7, 7));
    m_acName = static_cast<CTEditGdiplus*>(
        Add(IdAcName, MakeDialogEdit(this, QRect(163, 258, 180, 24), kCodeLimit)));
    QWidget* primaryLabel = label(IdPrimaryLabel, "Primary DNS", QRect(76, 297, 75, 18));
    m_primaryDns = static_cast<CTEditGdiplus*>(
        Add(IdPrimaryDns, MakeDialogEdit(this, QRect(163, 294, 180, 24), kDnsLimit)));
    optional(IdPrimaryOptional, QRect(349, 297, 53, 18));
    QWidget* secondaryLabel = label(IdSecondaryLabel, "Secondary DNS", QRect(60, 333, 91, 18));
    m_secondaryDns = static_cast<CTEditGdiplus*>(
        Add(IdSecondaryDns, MakeDialogEdit(this, QRect(163, 330, 180, 24), kDnsLimit)));
    optional(IdSecondaryOptional, QRect(349, 333, 53, 18));

    m_bottomLine =
        static_cast<CColorLine*>(Add(IdBottomLine, MakeLine(this, QRect(0, 370, 420, 1))));
    m_cancel = static_cast<CTButtonPicture*>(
        Add(IdCancel, new CTButtonPicture(QStringLiteral("Cancel"), this)));
    m_cancel->setGeometry(252, 386, 71, 27);
    m_apply = static_cast<CTButtonPicture*>(
        Add(IdApply, new CTButtonPicture(QStringLiteral("Apply"), this)));
    m_apply->setGeometry(332, 386, 67, 27);

    // Only the three fields a template can overfill need the watcher; ApplyTemplate empties both
    // lock code fields, so they stay within their limit.
    KeepLimitOnceWithin(m_acName, kCodeLimit);
    KeepLimitOnceWithin(m_primaryDns, kDnsLimit);
    KeepLimitOnceWithin(m_secondaryDns, kDnsLimit);

    // The lock code row, the explanation and the switch stay visible whatever the switch; the
    // confirmation, AC name and DNS rows are hidden when it is off.
    m_switchedRows = {confirmStar, confirmLabel, m_confirmLockCode, acLabel,        acStar,
                      m_acName,    primaryLabel, m_primaryDns,      secondaryLabel, m_secondaryDns};

    // Cancel and the close button share one handler, so both leave the fields as they are.
    connect(m_apply, &QPushButton::clicked, this, &CAntiTheftProtectionDlg::OnApply);
    connect(m_cancel, &QPushButton::clicked, this, &CAntiTheftProtectionDlg::OnCancel);
    connect(m_close, &QPushButton::clicked, this, &CAntiTheftProtectionDlg::OnCancel);
    connect(m_switch, &QPushButton::clicked, this, &CAntiTheftProtectionDlg::OnSwitch);
    connect(m_loadTemplate, &QPushButton::clicked, this, &CAntiTheftProtectionDlg::OnLoadTemplate);
    connect(m_saveTemplate, &QPushButton::clicked, this, &CAntiTheftProtectionDlg::OnSaveTemplate);
}

void CAntiTheftProtectionDlg::StyleControls()
{
    // Labels keep their places; a translation or a wider face that would
    // wrap gets a smaller font instead.
    for (int id : {IdLockCodeLabel, IdConfirmLabel, IdSwitchLabel, IdAcNameLabel, IdPrimaryLabel,
                   IdSecondaryLabel})
        FitStaticFont(static_cast<CTStaticGdiplus*>(Control(id)), 17, 400);
    FitStaticFont(m_title, 17, 600);
    for (int id : {IdPrimaryOptional, IdSecondaryOptional})
        FitStaticFont(static_cast<CTStaticGdiplus*>(Control(id)), 16, 400);
    // The AC Name label is taller than its row; drawn centred it would sit in
    // the Primary DNS row, so its text keeps to the top, level with its edit.
    static_cast<CTStaticGdiplus*>(Control(IdAcNameLabel))
        ->SetAlignment(CTStaticGdiplus::kAlignLeftTop);
    m_explanation->SetAlignment(CTStaticGdiplus::kAlignLeftTop);
    FitStaticBlock(m_explanation, 16, 400);

    StyleChildCloseButton(m_close);
    StyleApplyButton(m_apply);
    StyleCancelButton(m_cancel);
    for (CTButtonPicture* button : {m_loadTemplate, m_saveTemplate}) {
        button->SetImage(SkinPath(SkinImage::BtnTemplate));
        button->SetTextColors(kDialogRed, QColor(180, 15, 0), kDialogRed);
        FitButtonFont(button, 17, 400);
    }
    // The hint shows translated, but Settings maps a showing hint back to its English text.
    const QString hint = Translate(QString::fromLatin1(kDnsHint));
    for (CTEditGdiplus* edit : {m_primaryDns, m_secondaryDns})
        edit->SetHintText(hint, QColor(128, 128, 128));
}

void CAntiTheftProtectionDlg::RecordLayout()
{
    // Taken before any relayout with the switch on, so m_fullRect holds the 420 by 426 page.
    m_fullRect = geometry();
    m_explanationRect = m_explanation->geometry();
    m_switchRect = m_switch->geometry();
    m_switchLabelRect = m_switchLabel->geometry();
    m_topLineRect = m_topLine->geometry();
    m_bottomLineRect = m_bottomLine->geometry();
    m_cancelRect = m_cancel->geometry();
    m_applyRect = m_apply->geometry();
}

void CAntiTheftProtectionDlg::Relayout()
{
    // The switch image and the visibility of the switched rows always follow m_switchOn, whichever
    // branch runs below.
    m_switch->SetImage(SkinPath(m_switchOn ? SkinImage::BtnSwitchOn : SkinImage::BtnSwitchOff));
    for (QWidget* row : m_switchedRows)
        row->setVisible(m_switchOn);
    m_topLine->setGeometry(m_topLineRect);
    // Bottoms are exclusive here (top + height), as the recorded rectangles were.
    auto bottomOf = [](const QRect& r) { return r.y() + r.height(); };
    if (m_switchOn) {
        setFixedSize(m_fullRect.size());
        m_explanation->setGeometry(m_explanationRect);
        m_switchLabel->setGeometry(m_switchLabelRect);
        m_switch->setGeometry(m_switchRect);
        m_bottomLine->setGeometry(m_bottomLineRect);
        m_cancel->setGeometry(m_cancelRect);
        m_apply->setGeometry(m_applyRect);
    } else {
        // With the switch off the page is 278 high and the lower controls move up: bottom line to
        // 371 - 140 = 231, Cancel and Apply to (386 + 27) - 169 = 244, so they end at 271.
        setFixedSize(m_fullRect.width(), kShortHeight);
        // The explanation takes the hidden confirmation edit's place at (163, 124), and the switch
        // and its label rise by 25, from 226 to 201 and from 224 to 199.
        m_explanation->move(m_confirmLockCode->geometry().topLeft());
        m_switchLabel->setGeometry(m_switchLabelRect.translated(0, -25));
        m_switch->setGeometry(m_switchRect.translated(0, -25));
        m_bottomLine->move(m_bottomLineRect.x(), bottomOf(m_bottomLineRect) - 140);
        m_cancel->move(m_cancelRect.x(), bottomOf(m_cancelRect) - 169);
        m_apply->move(m_applyRect.x(), bottomOf(m_applyRect) - 169);
    }
    UpdateWindowRegion();
    // Recentred on the parent after every size change: in an 800 by 600 parent the short page sits
    // at (190, 161).
    if (QWidget* owner = parentWidget())
        move((owner->width() - width()) / 2, (owner->height() - height()) / 2);
    m_lockCode->setFocus();
    update();
}

void CAntiTheftProtectionDlg::FocusFirstField()
{
    m_lockCode->setFocus();
}

// Any other field value yields null, which OnApply takes as no field to focus.
CTEditGdiplus* CAntiTheftProtectionDlg::EditFor(AntiTheftField field) const
{
    switch (field) {
        case AntiTheftField::LockCode:
            return m_lockCode;
        case AntiTheftField::ConfirmLockCode:
            return m_confirmLockCode;
        case AntiTheftField::AcName:
            return m_acName;
        case AntiTheftField::PrimaryDns:
            return m_primaryDns;
        case AntiTheftField::SecondaryDns:
            return m_secondaryDns;
        default:
            return nullptr;
    }
}

// The lock code fields and the AC name are read as typed, with no trimming here.
AntiTheftSettings CAntiTheftProtectionDlg::Settings() const
{
    AntiTheftSettings settings;
    settings.lockCode = m_lockCode->text();
    settings.confirmLockCode = m_confirmLockCode->text();
    settings.switchOn = m_switchOn;
    settings.acName = m_acName->text();
    // The hint may show translated; the rules know it by its English text.
    auto dns = [](const CTEditGdiplus* edit) {
        return edit->IsHintShowing() ? QString::fromLatin1(kDnsHint) : edit->text();
    };
    settings.primaryDns = dns(m_primaryDns);
    settings.secondaryDns = dns(m_secondaryDns);
    return settings;
}

void CAntiTheftProtectionDlg::OnSwitch()
{
    // Only the flag and the layout change; hidden fields keep their text and come back with it.
    m_switchOn = !m_switchOn;
    Relayout();
}

void CAntiTheftProtectionDlg::OnCancel()
{
    // Nothing is cleared: the page is kept by the main window, so the same values show on the next
    // opening.
    emit PageRequested(PageDevicesControl);
}

void CAntiTheftProtectionDlg::OnApply()
{
    // Apply runs in order: validation, the payload size check, the confirmation, then the signals
    // and the delivery thread; each refusal returns with the page as it was.
    const QString title = Translate(QStringLiteral("Note"));
    const AntiTheftSettings settings = Settings();
    const AntiTheftValidation check = ValidateAntiTheftSettings(settings);
    if (!check.ok) {
        ShowNote(title, Translate(check.message), false);
        if (CTEditGdiplus* field = EditFor(check.focus))
            field->setFocus();
        return;
    }
    // Typed values always fit; values loaded from a template may not. Refused
    // here, before the question, so the page stays as it is.
    std::string payload = BuildAntiTheftPayload(settings);
    // A payload longer than kMaxAntiTheftPayload is refused with the focus on the AC name, the
    // field a loaded template most likely overfilled.
    if (payload.size() > kMaxAntiTheftPayload) {
        ShowNote(title, Translate(QStringLiteral("The anti-theft settings are too long to send.")),
                 false);
        m_acName->setFocus();
        return;
    }
    // Anything but OK in the question sends nothing and leaves LastAppliedPayload as it was.
    if (ShowNote(title, Translate(QStringLiteral("Are you sure you want to apply configuration?")),
                 true) != kNoteOk)
        return;
    // Stored only after confirmation, so LastAppliedPayload is what was actually sent.
    m_lastAppliedPayload = std::move(payload);
    // Both signals go out before the thread starts, so the devices page is shown and watching at
    // once.
    emit OperationStarted(kOperationStartedAntiTheft);
    emit PageRequested(PageDevicesControl);
    // Resetting the statuses and starting a thread per device takes a while
    // for a thousand devices; the window goes on meanwhile. The payload's
    // length was checked above, so the delivery has no note to give.
    WaitForDeliveries();
    // The lambda copies the settings and the device list, so edits or a new device list after
    // Apply do not reach this delivery.
    m_delivery = std::thread([this, settings, macs = m_macs] {
        const AntiTheftDeliveryResult result = DeliverAntiTheftSettings(settings, macs);
        // Queued on this, so DeliveriesStarted is emitted on the page's own thread, not the
        // delivery thread.
        QMetaObject::invokeMethod(
            this, [this, started = result.started] { emit DeliveriesStarted(started); },
            Qt::QueuedConnection);
    });
}

void CAntiTheftProtectionDlg::OnLoadTemplate()
{
    // The page is hidden while the modal dialog runs and shown again whatever its result.
    hide();
    CLoadTemplateDlg dialog(m_lastTemplate, window());
    // Load with no template listed or selected loads nothing: the page keeps
    // what it shows (the switch and every field).
    if (dialog.exec() == QDialog::Accepted && dialog.Loaded().selected) {
        ApplyTemplate(dialog.Loaded());
    }
    show();
}

void CAntiTheftProtectionDlg::ApplyTemplate(const AntiTheftTemplate& loaded)
{
    // Lock codes are emptied because templates never hold them; the operator must type them again.
    m_switchOn = loaded.switchOn;
    m_lockCode->clear();
    m_confirmLockCode->clear();
    SetLoadedText(m_acName, loaded.acName, kCodeLimit);
    SetLoadedText(m_primaryDns, loaded.primaryDns, kDnsLimit);
    SetLoadedText(m_secondaryDns, loaded.secondaryDns, kDnsLimit);
    // From OnLoadTemplate selected is always true; a direct call with it false fills the fields
    // but keeps the previous template name.
    if (loaded.selected)
        m_lastTemplate = loaded.name.trimmed();
    // Relayout brings the visible rows and the page height into line with the loaded switch.
    Relayout();
}

void CAntiTheftProtectionDlg::OnSaveTemplate()
{
    hide();
    // The dialog gets the fields as Settings reads them now, a DNS hint included; the page comes
    // back whatever the dialog returns.
    CSaveTemplateDlg dialog(Settings(), window());
    dialog.exec();
    show();
}

}  // namespace kestrune
