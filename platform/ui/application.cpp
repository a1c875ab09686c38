#include "platform/ui/application.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QThreadPool>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/ipc_endpoint.h"
#include "platform/paths.h"
#include "platform/test_seams.h"
#include "platform/threads.h"
#include "platform/ui/frames.h"
#include "platform/ui/recent_file_list.h"
#include "platform/ui/view.h"
#include "platform/window_messages.h"

namespace platform::ui {
namespace {

CWinApp* theApp = nullptr;

// Every child frame asks the style for the title-bar icons as it is made, and every tool bar for
// its extension button's icons (with an option that gives only the direction), and the style
// reads them from their image files each time; these icons depend on nothing but the direction.
class KeptIconStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const override {
        const bool titleBar = icon >= SP_TitleBarMenuButton && icon <= SP_TitleBarContextHelpButton;
        const bool extension = icon == SP_ToolBarHorizontalExtensionButton || icon == SP_ToolBarVerticalExtensionButton;
        if (!(titleBar && !option) && !extension) return QProxyStyle::standardIcon(icon, option, widget);
        const bool rightToLeft = option ? option->direction == Qt::RightToLeft : QGuiApplication::isRightToLeft();
        const std::pair<int, bool> key{icon, rightToLeft};
        auto it = icons_.find(key);
        if (it == icons_.end()) it = icons_.emplace(key, QProxyStyle::standardIcon(icon, option, widget)).first;
        return it->second;
    }

private:
    mutable std::map<std::pair<int, bool>, QIcon> icons_;
};

// Once, before the first window: the style in use, only keeping those icons.
void KeepStandardIcons() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    QStyle* current = QApplication::style();
    if (!current || dynamic_cast<KeptIconStyle*>(current)) return;
    if (QStyle* base = QStyleFactory::create(current->name())) QApplication::setStyle(new KeptIconStyle(base));
}

// Qt's raster engine cuts every fill and picture drawn over more than about a hundred rows into
// pieces of 64 rows for its global thread pool, one thread per processor, and waits for them. A
// window's paint is a few such fills of a few megabytes each: every piece ends sooner than the
// thread it wakes, so on a machine with many processors the pieces cost the start a tenth of its
// processor time and save nothing. One pool thread keeps them whole; nothing of ours uses it.
void OnePoolThreadForPainting() { QThreadPool::globalInstance()->setMaxThreadCount(1); }

// When an active window closes, the window system gives the keyboard to the window it was
// opened over (a dialog's owner, the selection beneath a window opened from it); without a window
// manager nothing does, and keys went nowhere until a click. So, when the window with the
// keyboard is hidden (a closing one is hidden first) and no shown window has the keyboard after
// it, the nearest shown window it was opened over (else the modal dialog in front, else the main
// window) is activated.
class KeyboardHandBack : public QObject {
protected:
    bool eventFilter(QObject* object, QEvent* e) override {
        if (e->type() != QEvent::Hide) return false;
        auto* window = qobject_cast<QWindow*>(object);
        if (!window || window != QGuiApplication::focusWindow()) return false;
        std::vector<QPointer<QWindow>> owners;  // nearest first
        for (QWindow* o = window->transientParent(); o; o = o->transientParent()) owners.emplace_back(o);
        // After the closing window's own hand-over has run (a dialog's loop ends, its owner is
        // enabled again).
        QTimer::singleShot(0, this, [owners] {
            if (const QWindow* now = QGuiApplication::focusWindow(); now && now->isVisible()) return;
            for (const QPointer<QWindow>& o : owners)
                if (o && o->isVisible()) {
                    o->requestActivate();
                    return;
                }
            QWidget* next = QApplication::activeModalWidget();
            if (!next)
                if (CWnd* main = AfxGetMainWnd()) next = main->GetWidget();
            if (next && next->isVisible()) next->activateWindow();
        });
        return false;
    }
};

void HandBackTheKeyboardOnClose() {
    static QPointer<KeyboardHandBack> installed;  // gone with the application it filters
    QCoreApplication* app = QCoreApplication::instance();
    if (!qobject_cast<QGuiApplication*>(app) || installed) return;
    installed = new KeyboardHandBack;
    installed->setParent(app);
    app->installEventFilter(installed);
}

}  // namespace

CWinApp* AfxGetApp() { return theApp; }
CWnd* AfxGetMainWnd() { return theApp ? theApp->m_pMainWnd : nullptr; }

// ---- CMultiDocTemplate ----

CMultiDocTemplate::CMultiDocTemplate(UINT resourceId, std::function<CDocument*()> document,
                                     std::function<CMDIChildWnd*()> frame, std::function<CView*()> view)
    : resourceId_(resourceId), makeDocument_(std::move(document)), makeFrame_(std::move(frame)), makeView_(std::move(view)) {}

CMultiDocTemplate::~CMultiDocTemplate() {
    for (CDocument* d : documents_) d->SetDocTemplate(nullptr);
}

CDocument* CMultiDocTemplate::OpenDocumentFile(const char* path, bool makeVisible) {
    auto* main = dynamic_cast<CMDIFrameWnd*>(AfxGetMainWnd());
    if (!main || !makeDocument_ || !makeFrame_ || !makeView_) return nullptr;
    CDocument* doc = makeDocument_();
    if (!doc) return nullptr;
    doc->SetDocTemplate(this);
    documents_.push_back(doc);
    CMDIChildWnd* frame = makeFrame_();
    if (!frame || !frame->LoadFrame(main)) {
        delete frame;
        delete doc;
        return nullptr;
    }
    CView* view = makeView_();
    if (!view || !view->CreateView(frame, doc)) {
        delete view;
        frame->DestroyWindow();
        delete doc;
        return nullptr;
    }
    const WindowHandle frameHandle = frame->GetSafeHwnd();
    const bool opened = path ? doc->OnOpenDocument(path) : doc->OnNewDocument();
    if (!opened) {
        // The document closes with its last view.
        if (CWnd::FromHandle(frameHandle) == frame) frame->DestroyWindow();
        return nullptr;
    }
    if (path) {
        doc->SetPathName(path);
        if (CWinApp* app = AfxGetApp()) app->AddToRecentFileList(path);
    }
    else if (doc->GetTitle().empty()) doc->SetTitle("Untitled" + std::to_string(++untitled_));
    if (CWnd::FromHandle(frameHandle) == frame) frame->InitialUpdateFrame(doc, makeVisible);
    return doc;
}

bool CMultiDocTemplate::SaveAllModified() {
    for (CDocument* d : std::vector<CDocument*>(documents_))
        if (!d->SaveModified()) return false;
    return true;
}

void CMultiDocTemplate::CloseAllDocuments(bool) {
    for (CDocument* d : std::vector<CDocument*>(documents_))
        if (std::find(documents_.begin(), documents_.end(), d) != documents_.end()) d->OnCloseDocument();
}

void CMultiDocTemplate::RemoveDocument(CDocument* document) {
    documents_.erase(std::remove(documents_.begin(), documents_.end(), document), documents_.end());
}

// ---- CWinApp ----

CWinApp::CWinApp(const char* appName) : m_pszAppName(appName && *appName ? appName : "KOLVANTO") {
    theApp = this;
    KeepStandardIcons();
    OnePoolThreadForPainting();
    HandBackTheKeyboardOnClose();
}

CWinApp::~CWinApp() {
    if (theApp == this) theApp = nullptr;
}

const MessageMap& CWinApp::Map() {
    static const MessageMap map(&CCmdTarget::Map(), {ON_COMMAND(ID_FILE_NEW, &CWinApp::OnFileNew)});
    return map;
}

bool CWinApp::InitInstance() { return true; }

int CWinApp::ExitInstance() { return loopResult_; }

namespace {

// Windows end the program through the main frame only, never by being the last one closed.
void NoQuitOnLastWindow() {
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) app->setQuitOnLastWindowClosed(false);
}

}  // namespace

namespace {

// Unattended runs: KOLVANTO_TEST_FIRST_PAINT_END names a file that opens at the first turn of
// the message loop, as a dropped file does, and the process ends after the first paint of its
// view (exit code 1 when it does not open).
void OpenToFirstPaintAndEnd(CWinApp* app) {
    const char* path = TestSeamValue(TestSeam::FirstPaintEnd);
    if (!path || !*path) return;
    QTimer::singleShot(0, [app, file = std::string(path)] {
        EndAfterNextViewPaint();
        if (!app->OpenDocumentFile(file.c_str())) std::_Exit(1);
    });
}

}  // namespace

int CWinApp::Run() {
    NoQuitOnLastWindow();
    OpenToFirstPaintAndEnd(this);
    running_ = true;
    loopResult_ = TerminationRequested() ? 0 : QCoreApplication::exec();
    return EndRun();
}

int CWinApp::EndRun() {
    running_ = false;
    if (TerminationRequested()) CloseOnTermination();
    JoinThreads(kThreadJoinBoundMs);
    ipc::CloseEndpoint();
    if (recentFiles_) recentFiles_->WriteList(ProfileFile());
    return ExitInstance();
}

void CWinApp::CloseOnTermination() {
    if (!m_pMainWnd) return;
    m_pMainWnd->SendMessage(WM_CLOSE);
    // Nothing is asked, so nothing should keep it; if something did, the program ends anyway.
    if (m_pMainWnd) m_pMainWnd->DestroyWindow();
}

int CWinApp::Main() {
    NoQuitOnLastWindow();
    if (!InitInstance()) {
        ExitInstance();
        return 1;
    }
    return Run();
}

void CWinApp::AddDocTemplate(CMultiDocTemplate* documentTemplate) { template_.reset(documentTemplate); }

CDocument* CWinApp::OpenDocumentFile(const char* path) {
    return template_ ? template_->OpenDocumentFile(path) : nullptr;
}

bool CWinApp::SaveAllModified() { return !template_ || template_->SaveAllModified(); }

void CWinApp::CloseAllDocuments(bool endSession) {
    if (template_) template_->CloseAllDocuments(endSession);
}

void CWinApp::OnFileNew() { OpenDocumentFile(nullptr); }

void CWinApp::LoadStdProfileSettings(unsigned maxRecentFiles) {
    recentFiles_ = std::make_unique<CRecentFileList>(static_cast<int>(maxRecentFiles));
    recentFiles_->ReadList(ProfileFile());
}

void CWinApp::AddToRecentFileList(const std::string& path) {
    if (recentFiles_) recentFiles_->Add(FullPath(path));
}

std::string CWinApp::ProfileFile() const {
    // Program names are lower case without ".exe" here.
    std::string name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName().toLower().toStdString();
    if (name.empty()) name = "kolvanto";
    return JoinPath(WindowsFolder(), name + ".ini");
}

}  // namespace platform::ui
