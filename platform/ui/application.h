#pragma once
// The application object and the one multiple-document template. The template creates a
// document, a child frame and a view for every opened file; a document that refuses to open
// goes through its closing like any other (its frame is destroyed, its last view goes, and it
// closes). The application's handler table carries the framework's File New.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/document.h"

namespace platform::ui {

class CWnd;
class CView;
class CMDIChildWnd;
class CRecentFileList;

// Framework command ids.
enum : UINT {
    ID_FILE_NEW = 57600, ID_FILE_OPEN = 57601, ID_FILE_PRINT_SETUP = 57606, ID_EDIT_COPY = 57634,
    ID_EDIT_PASTE = 57637,
    ID_APP_ABOUT = 57664, ID_APP_EXIT = 57665,
};

// Factories for the template: RuntimeClass<CMyDoc>() and so on.
template <class T>
std::function<T*()> RuntimeClass() {
    return [] { return new T; };
}

class CMultiDocTemplate : public CDocTemplate {
public:
    CMultiDocTemplate(UINT resourceId, std::function<CDocument*()> document, std::function<CMDIChildWnd*()> frame,
                      std::function<CView*()> view);
    ~CMultiDocTemplate() override;

    // path null: a new document (OnNewDocument). Returns the document, or null when it could
    // not be made or refused to open.
    CDocument* OpenDocumentFile(const char* path, bool makeVisible = true);
    const std::vector<CDocument*>& Documents() const { return documents_; }
    bool SaveAllModified();
    void CloseAllDocuments(bool endSession);
    void RemoveDocument(CDocument* document) override;
    UINT GetResourceId() const { return resourceId_; }

private:
    UINT resourceId_;
    std::function<CDocument*()> makeDocument_;
    std::function<CMDIChildWnd*()> makeFrame_;
    std::function<CView*()> makeView_;
    std::vector<CDocument*> documents_;
    int untitled_ = 0;
};

class CWinApp : public CCmdTarget {
public:
    explicit CWinApp(const char* appName = nullptr);
    ~CWinApp() override;

    virtual bool InitInstance();
    // The result of the message loop by default.
    virtual int ExitInstance();
    // The message loop; afterwards the worker threads are joined (bounded), the endpoint is
    // closed, and ExitInstance gives the exit code. A loop ended by a termination signal (or one
    // that came during InitInstance, when the loop does not start) is followed by
    // CloseOnTermination.
    virtual int Run();
    // The main window's own closing (WM_CLOSE), unasked; the window goes in any case.
    virtual void CloseOnTermination();
    // What follows the message loop, up to the exit code; also run where a modal loop ends the
    // process on a termination signal.
    int EndRun();
    // InitInstance, then Run; a refused start gives exit code 1.
    int Main();

    void AddDocTemplate(CMultiDocTemplate* documentTemplate);  // owned from here on
    CMultiDocTemplate* GetDocTemplate() const { return template_.get(); }
    CDocument* OpenDocumentFile(const char* path);
    bool SaveAllModified();
    void CloseAllDocuments(bool endSession);

    // The recent-file list with that many entries, read from the profile; it is written back
    // when the message loop has ended.
    void LoadStdProfileSettings(unsigned maxRecentFiles = 4);
    void AddToRecentFileList(const std::string& path);
    const CRecentFileList* GetRecentFileList() const { return recentFiles_.get(); }
    // The application's profile: "<program file name>.ini" in the Windows folder.
    std::string ProfileFile() const;

    const MessageMap* GetMessageMap() const override { return &Map(); }
    static const MessageMap& Map();
    // True while Run's message loop runs.
    bool Running() const { return running_; }

    CWnd* m_pMainWnd = nullptr;
    std::string m_pszAppName;

protected:
    void OnFileNew();

private:
    std::unique_ptr<CMultiDocTemplate> template_;
    std::unique_ptr<CRecentFileList> recentFiles_;
    int loopResult_ = 0;
    bool running_ = false;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();

// How long the end of the program waits for its worker threads.
inline constexpr unsigned kThreadJoinBoundMs = 3000;

}  // namespace platform::ui
