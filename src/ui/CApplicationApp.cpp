// SPDX-License-Identifier: Apache-2.0
#include "CApplicationApp.h"

#include "AcTransmitManage.h"
#include "CApplicationDlg.h"
#include "CSqlManagement.h"
#include "ResultLogNote.h"

#include "Language.h"
#include "ProgramFolder.h"
#include "SkinFont.h"

#include <QEventLoop>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTranslator>

#include <algorithm>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrune {

namespace {

// Written by the signal handler, read on the window thread.
int stopSignalPipe[2] = {-1, -1};

void OnStopSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(stopSignalPipe[1], &byte, 1);
}

}  // namespace

CApplicationApp::CApplicationApp(int& argc, char** argv) : QApplication(argc, argv) {}

CApplicationApp::~CApplicationApp() = default;

CApplicationApp* CApplicationApp::Instance()
{
    return qobject_cast<CApplicationApp*>(QCoreApplication::instance());
}

int CApplicationApp::InitInstance()
{
    // The socket layer, common controls, graphics library and COM start-up
    // steps have nothing to do on this platform; the window framework is the
    // QApplication this object already is.
    InstallFontSubstitutes();

    // A second instance ends silently, before anything is shown.
    if (!TakeSingleInstanceLock())
        return 0;
    InstallStopSignals();
    LoadProgramFolderAndLanguage();
    ReadSettings();
    BuildSkinPaths();
    if (!CreateManagers()) {
        ExitInstance();
        return 0;
    }
    RunMainWindow();
    ExitInstance();
    return 0;
}

void CApplicationApp::ExitInstance()
{
    // Nothing of the start-up needs releasing here: the managers are
    // process-wide and go at process exit, and the instance lock is released
    // by the kernel with the process. Release it early anyway so a new start
    // is not refused while this process finishes its exit.
    if (m_instanceLock)
        m_instanceLock->Release();
}

bool CApplicationApp::TakeSingleInstanceLock()
{
    m_instanceLock = std::make_unique<SingleInstanceLock>(kInstanceLockName);
    return m_instanceLock->TryAcquire();
}

void CApplicationApp::LoadProgramFolderAndLanguage()
{
    m_programFolder = ProgramFolder();
    InitLanguage(m_programFolder);
    // Qt's own texts (the file dialogs' buttons and labels) in Chinese too,
    // where the system has Qt's Chinese translation.
    if (LanguageName() == QStringLiteral("Chinese")) {
        auto* qtTexts = new QTranslator(this);
        if (qtTexts->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                          QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            installTranslator(qtTexts);
        else
            delete qtTexts;
    }
}

void CApplicationApp::ReadSettings()
{
    LoadApplicationSettings(m_programFolder);
    m_settings = ApplicationSettings();
}

void CApplicationApp::BuildSkinPaths()
{
    BuildApplicationSkinPaths(m_programFolder);
    m_skins = ApplicationSkinPaths();
}

bool CApplicationApp::CreateManagers()
{
    // Both failures below come before any window exists: a plain message box
    // without owner, as the system shows them.
    CSqlManagement::SetOpenFailureHook([](const std::string& text) {
        QMessageBox::warning(nullptr, QString(), QString::fromStdString(text));
    });
    m_transport = AcTransmitManage::Instance();
    m_transport->SetCaptureListFailureHook([](const std::string& text) {
        QMessageBox::warning(nullptr, QString(), QString::fromStdString(text));
    });
    m_database = CSqlManagement::GetInstance();
    InstallResultLogNote();
    return true;
}

void CApplicationApp::InstallStopSignals()
{
    // SIGINT and SIGTERM end the window as its close button does, so that the
    // threads stop and data.mdb is deleted as on a normal end, whatever modal
    // loop runs at the time. A signal that comes before the window exists
    // ends the start-up instead.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, stopSignalPipe) != 0)
        return;
    ::fcntl(stopSignalPipe[1], F_SETFL, O_NONBLOCK);
    m_stopNotifier = std::make_unique<QSocketNotifier>(stopSignalPipe[0], QSocketNotifier::Read);
    QObject::connect(m_stopNotifier.get(), &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        [[maybe_unused]] const auto got = ::read(stopSignalPipe[0], &byte, 1);
        m_stopRequested = true;
        if (m_window)
            m_window->OnExit();
        // A note, a message box or a menu may be open over the window (or
        // before it): every running modal loop ends now, and one opened
        // later returns at once, so nothing waits for a click.
        QCoreApplication::exit(0);
    });
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

void CApplicationApp::RunMainWindow()
{
    // A stop signal seen during start-up (in a message box's loop) ends it
    // here; one still pending is seen by the window's own loop.
    if (!m_stopRequested) {
        CApplicationDlg window;
        m_window = &window;
        // The window runs until it finishes (close, "Exit", a stop signal),
        // not as a modal exec(): a modal loop ends as soon as the window
        // hides into the tray, and its modality blocks the tray icon's clicks
        // while the window shows. Hiding the last window must not quit either.
        QEventLoop loop;
        QObject::connect(&window, &QDialog::finished, &loop, &QEventLoop::quit);
        setQuitOnLastWindowClosed(false);
        window.show();
        loop.exec();
        m_window = nullptr;
    }
    // The receive and manage threads stop now rather than at process exit,
    // so nothing of the transport runs while static objects are torn down;
    // the database file goes with its manager at exit.
    if (m_transport)
        m_transport->StopThreads();
}

QColor CApplicationApp::ToColor(uint32_t colour)
{
    return QColor(RedOf(colour), GreenOf(colour), BlueOf(colour));
}

QFont CApplicationApp::ToFont(const FontDescription& font)
{
    // Settings are range-checked when read; a description from elsewhere
    // outside the ranges keeps the face's own size or weight.
    return SkinFont(FontHeightInRange(font.height) ? font.height : 0,
                    FontWeightInRange(font.weight) ? font.weight : 0,
                    QString::fromUtf8(font.faceName));
}

void CApplicationApp::InstallFontSubstitutes()
{
    QFont::insertSubstitutions(QStringLiteral("Microsoft YaHei"),
                               {QStringLiteral("WenQuanYi Micro Hei"),
                                QStringLiteral("Noto Sans CJK SC"), QStringLiteral("sans-serif")});
}

}  // namespace kestrune
