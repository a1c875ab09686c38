#include "app/ui/kolvan32_app.h"

#include <QApplication>
#include <QMainWindow>

#include "app/language.h"
#include "app/ui/about_dialog.h"
#include "app/ui/main_window.h"
#include "app/ui/progress_display.h"

namespace app::ui {

// The name comes from the framework (the application title "KOLVANTO").
CKolvan32App::CKolvan32App() : CWinApp(nullptr) {}

CKolvan32App::~CKolvan32App() = default;

const platform::MessageMap& CKolvan32App::Map() {
    // TODO(document file commands, capture scanning, print setup, DICOM series, view test image
    // and SMPTE test, app window arrangement): the entries of the commands those modules carry
    // out join this table with them (57601 own File Open, 57637 image from the clipboard, 11037
    // open a given file, 32832/32833 scanner, 57606 print setup, 32839/32840 series, 32856 test
    // image, 32909 SMPTE test update, 32939 parallel arrangement); until then those commands
    // have no handler and stay disabled.
    static const platform::MessageMap map(&CWinApp::Map(), {
        platform::ON_COMMAND(platform::ui::ID_APP_ABOUT, &CKolvan32App::OnAppAbout),
    });
    return map;
}

bool CKolvan32App::InitInstance() {
    if (!CWinApp::InitInstance()) return false;
    // TODO(app/startup): the start-up sequence (root folder, settings, single-instance rule,
    // daily jobs, main frame) replaces this short start.
    SetUpLanguage();
    BindProgressDisplay();
    window_ = CreateMainWindow();
    window_->show();
    // Until the main frame exists, closing the stand-in window ends the run.
    QObject::connect(qApp, &QGuiApplication::lastWindowClosed, qApp, &QCoreApplication::quit);
    return true;
}

int CKolvan32App::ExitInstance() {
    window_.reset();
    return CWinApp::ExitInstance();
}

void CKolvan32App::OnAppAbout() {
    CAboutDlg aboutDlg;
    aboutDlg.DoModal();
}

}  // namespace app::ui
