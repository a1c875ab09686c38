#include "app/ui/startup.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QScreen>
#include <QStringList>
#include <QSysInfo>
#include <QTimer>
#include <QTranslator>
#include <QWidget>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "app/startup_sequence.h"
#include "app/ui/kolvan32_app.h"
#include "app/ui/splash_window.h"
#include "controls/ui/dialog_texts.h"
#include "platform/codepage.h"
#include "platform/ui/dialog.h"
#include "platform/ui/dialog_template.h"
#include "shell/language.h"

namespace app::ui {

namespace {

// The progress window lives from its creation until the main frame is shown or start-up ends.
std::unique_ptr<platform::ui::CDialog> progressWindow;

std::unique_ptr<QTranslator> qtTranslator;

// The start-up runs before the message loop: the window is drawn now, as the system draws a
// shown window on the spot. Only window events are handled; the user's input waits.
void PaintProgressWindow() {
    QWidget* w = progressWindow ? progressWindow->GetWidget() : nullptr;
    if (!w || !w->isVisible()) return;
    w->repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace

void CreateProgressWindow() {
    if (!platform::ui::FindDialogTemplate(kProgressTemplateId)) return;
    progressWindow = std::make_unique<platform::ui::CDialog>(kProgressTemplateId);
    if (!progressWindow->Create()) {
        progressWindow.reset();
        return;
    }
    controls::ui::TranslateWindowTexts(progressWindow.get());
    if (QWidget* w = progressWindow->GetWidget()) {
        // Centred on the screen, in front of everything the start-up may open meanwhile.
        w->adjustSize();
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            w->move(screen->availableGeometry().center() - w->rect().center());
        w->raise();
    }
    PaintProgressWindow();
}

void SetProgressStatus(const char* text) {
    if (!progressWindow || !text) return;
    progressWindow->SetDlgItemText(kProgressStatusControl, text);
    PaintProgressWindow();
}

void DestroyProgressWindow() {
    if (!progressWindow) return;
    progressWindow->DestroyWindow();
    progressWindow.reset();
}

platform::ui::CDialog* ProgressWindow() { return progressWindow.get(); }

bool InstallQtTranslations() {
    if (qtTranslator) {
        QCoreApplication::removeTranslator(qtTranslator.get());
        qtTranslator.reset();
    }
    std::string letters = "de";
    if (shell::LanguageCode[0] && shell::LanguageCode[1])
        letters = {static_cast<char>(std::tolower(static_cast<unsigned char>(shell::LanguageCode[0]))),
                   static_cast<char>(std::tolower(static_cast<unsigned char>(shell::LanguageCode[1])))};
    auto translator = std::make_unique<QTranslator>();
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const QString name = QString::fromStdString("qt_" + letters);
    if (!translator->load(name, folder) || !QCoreApplication::installTranslator(translator.get())) return false;
    qtTranslator = std::move(translator);
    return true;
}

bool RunStartupSequence(CKolvan32App& theApp, const MainFrameHooks& frame) {
    (void)theApp;
    // The arguments as the process got them (UTF-8 on disk, converted by the start-word code).
    std::vector<std::string> arguments;
    for (const QString& a : QCoreApplication::arguments()) arguments.push_back(a.toStdString());
    std::vector<const char*> argv;
    for (const std::string& a : arguments) argv.push_back(a.c_str());

    StartupHooks hooks;
    hooks.createProgressWindow = CreateProgressWindow;
    hooks.setProgressStatus = SetProgressStatus;
    hooks.destroyProgressWindow = DestroyProgressWindow;
    hooks.startSplash = [](unsigned ms) { StartSplash(ms); };
    hooks.languageChosen = [] { InstallQtTranslations(); };
    hooks.createDocumentTemplate = frame.createDocumentTemplate;
    hooks.createMainFrame = frame.create;
    hooks.setWindowIcon = frame.setIcon;
    hooks.mainWindowHandle = frame.handle;
    hooks.showMainFrame = frame.show;
    hooks.sendCommand = frame.sendCommand;
    hooks.minimizeMainFrame = frame.minimize;
    hooks.computerName = [] { return platform::Utf8ToCp1252(QSysInfo::machineHostName().toStdString()); };

    const StartOutcome outcome = RunStartupSteps(static_cast<int>(argv.size()), argv.data(), hooks);
    DestroyProgressWindow();
    if (outcome.proceed) return true;
    if (outcome.exitCode != 0) return false;
    // A normal end: the message loop starts and ends at once with 0, so that the endpoint and
    // the threads are closed as on any other end.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    return true;
}

}  // namespace app::ui
