#include "platform/ui/gui_bindings.h"

#include "platform/ui/image_clipboard.h"
#include "platform/ui/text_clipboard.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

#include "platform/codepage.h"
#include "platform/message_box.h"
#include "platform/system_metrics.h"
#include "platform/test_seams.h"
#include "platform/threads.h"
#include "platform/ui/application.h"
#include "platform/ui/ipc_binding.h"
#include "platform/ui/message_dispatch.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/wnd.h"
#include "platform/ui/wnd_bridge.h"
#include "platform/wait_cursor.h"

namespace platform::ui {
namespace {

// On the offscreen platform nobody sees a box: each one is also written to standard error, so
// that a headless run tells what it waits for.
void EchoBoxWhenOffscreen(const std::string& text, const std::string& caption, bool utf8) {
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) return;
    std::string lines = utf8 ? text : Cp1252ToUtf8(text);
    for (std::size_t at = lines.find('\n'); at != std::string::npos; at = lines.find('\n', at + 3))
        lines.replace(at, 1, "\n  ");
    std::fprintf(stderr, "KOLVANTO message box \"%s\":\n  %s\n", (utf8 ? caption : Cp1252ToUtf8(caption)).c_str(),
                 lines.c_str());
    std::fflush(stderr);
}

// A box is owned by the modal dialog that runs, else by the main window once it exists, else
// by the window that is active (none before the main window is made).
QWidget* BoxOwner() {
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    if (CWnd* main = AfxGetMainWnd())
        if (QWidget* w = main->GetWidget()) return w;
    return QApplication::activeWindow();
}

int ShowBox(const std::string& text, const std::string& caption, unsigned type, QPointer<QMessageBox>* shown = nullptr) {
    const bool utf8 = (type & MB_UTF8) != 0;
    EchoBoxWhenOffscreen(text, caption, utf8);
    QMessageBox box(BoxOwner());
    if (shown) *shown = &box;
    // Plain, as a dialog's labels are: a name or a peer's value may hold markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(utf8 ? QString::fromStdString(text) : FromCp1252(text));
    box.setWindowTitle(utf8 ? QString::fromStdString(caption) : FromCp1252(caption));
    switch (type & MB_ICONMASK) {
        case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
        case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
        case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
        case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
        default: break;
    }
    struct B { QMessageBox::StandardButton qt; int id; };
    std::vector<B> buttons;
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL: buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}}; break;
        case MB_ABORTRETRYIGNORE:
            buttons = {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
            break;
        case MB_YESNOCANCEL:
            buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
            break;
        case MB_YESNO: buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}}; break;
        case MB_RETRYCANCEL: buttons = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}}; break;
        default: buttons = {{QMessageBox::Ok, IDOK}}; break;
    }
    QMessageBox::StandardButtons set;
    for (const B& b : buttons) set |= b.qt;
    box.setStandardButtons(set);
    const int def = DefaultAnswer(type);
    for (const B& b : buttons)
        if (b.id == def) box.setDefaultButton(b.qt);
    if (type & (MB_SYSTEMMODAL | MB_TOPMOST)) box.setWindowFlag(Qt::WindowStaysOnTopHint);
    const int pressed = box.exec();
    for (const B& b : buttons)
        if (b.qt == pressed) return b.id;
    // Closed without a button (also by a termination signal).
    return CancelAnswer(type);
}

// Boxes asked for by worker threads are shown on the GUI thread; the worker waits for the
// answer, and gets IDCANCEL (the box is closed) once its stop flag is set.
int MarshalledBox(const std::string& text, const std::string& caption, unsigned type) {
    if (IsGuiThread()) return ShowBox(text, caption, type);
    struct Shown {
        int answer = IDCANCEL;
        QPointer<QMessageBox> box;
    };
    auto shown = std::make_shared<Shown>();
    const bool answered = CallOnGuiThread([shown, text, caption, type] { shown->answer = ShowBox(text, caption, type, &shown->box); },
                                          [shown] {
                                              QMetaObject::invokeMethod(qApp, [shown] {
                                                  if (shown->box) shown->box->reject();
                                              }, Qt::QueuedConnection);
                                          });
    return answered ? shown->answer : IDCANCEL;
}

std::vector<ScreenInfo> QtScreens() {
    std::vector<ScreenInfo> out;
    const QScreen* primary = QGuiApplication::primaryScreen();
    for (QScreen* s : QGuiApplication::screens()) {
        ScreenInfo info;
        const QRect g = s->geometry(), a = s->availableGeometry();
        info.geometry = {g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
        info.available = {a.left(), a.top(), a.left() + a.width(), a.top() + a.height()};
        info.primary = (s == primary);
        if (info.primary) out.insert(out.begin(), info);
        else out.push_back(info);
    }
    return out;
}

int signalPipe[2] = {-1, -1};

void OnSignal(int) {
    // The code it interrupted may be between a failed call and its look at errno.
    const int savedErrno = errno;
    platform::NoteTerminationSignal();
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &c, 1);
    errno = savedErrno;
}

// The open modal dialogs and boxes are answered as cancelled: the program's dialogs through their
// own Cancel, as when the user closes them, any other by rejecting it.
void CancelModalWindows() {
    // A Cancel may take other windows with it.
    std::vector<QPointer<QDialog>> open;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible() && dialog->isModal())
            open.emplace_back(dialog);
    for (const QPointer<QDialog>& dialog : open) {
        if (!dialog || !dialog->isVisible()) continue;
        if (const detail::BridgeBase* bridge = detail::BridgeOf(dialog); bridge && bridge->wnd)
            bridge->wnd->SendMessage(WM_CLOSE);
        if (dialog && dialog->isVisible()) dialog->reject();
    }
}

// A termination signal, taken on the GUI thread: from now on nobody is asked, every modal loop
// ends with its dialog or box cancelled, and so does the main loop; the program's own closing
// then runs when the main loop has returned (CWinApp::Run), outside every handler. One taken
// during the start-up lets the start-up finish unasked, and the closing runs in place of the
// main loop.
void TakeTerminationSignal() {
    char buf[16];
    while (::read(signalPipe[0], buf, sizeof buf) > 0) {
    }
    if (platform::TerminationRequested()) return;
    platform::RequestTermination();
    CancelModalWindows();
    QCoreApplication::exit(0);
}

}  // namespace

void BindGuiServices() {
    if (!InstallScriptedBoxesFromEnvironment()) SetMessageBoxHandler(MarshalledBox);
    if (!TestSeamValue(TestSeam::Screen)) SetScreenSource(QtScreens);
    OpenProcessEndpoint();
    BindTextClipboard();
    BindImageClipboard();
    BindWaitCursorToOverrideCursor();
}

void BindWaitCursorToOverrideCursor() {
    // Work on a worker thread may bracket itself too: the cursor changes on the GUI thread.
    auto onGuiThread = [](void (*change)()) {
        if (IsGuiThread()) change();
        else QMetaObject::invokeMethod(qApp, change, Qt::QueuedConnection);
    };
    BindWaitCursor({[onGuiThread] { onGuiThread([] { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }); },
                    [onGuiThread] { onGuiThread([] { QGuiApplication::restoreOverrideCursor(); }); }});
}

int ShowMessageBoxOnGuiThread(const std::string& text, const std::string& caption, unsigned type) {
    return MarshalledBox(text, caption, type);
}

void QuitOnTerminationSignals() {
    if (signalPipe[0] >= 0) return;
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] { TakeTerminationSignal(); });
    struct sigaction sa = {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}

}  // namespace platform::ui
