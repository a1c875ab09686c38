#pragma once
// The document side of the document/view framework: views list, modified flag, title and
// path, and the closing that destroys the views' frames and then the document. Views are
// reached through DocumentView, which the GUI's CView implements.
#include <string>
#include <vector>

#include "platform/cmd_target.h"

namespace platform {

class CDocument;

// A view as its document sees it.
class DocumentView {
public:
    virtual ~DocumentView() = default;
    // CView::OnUpdate.
    virtual void OnDocumentUpdate(DocumentView* sender, LPARAM hint, void* hintObject) = 0;
    // The document's title changed: the frame shows it.
    virtual void OnDocumentTitleChanged() = 0;
    // Destroys the frame that holds this view; the view leaves the document on the way.
    virtual void DestroyViewFrame() = 0;
    // The view as a command target (routing: view, then its document).
    virtual CCmdTarget* ViewCmdTarget() = 0;
};

// The template that created a document and lists it while it exists.
class CDocTemplate : public CCmdTarget {
public:
    virtual void RemoveDocument(CDocument* document) = 0;
};

class CDocument : public CCmdTarget {
public:
    CDocument();
    ~CDocument() override;

    // The title is UTF-8, as the frame's caption and the window list show it.
    const std::string& GetTitle() const { return title_; }
    virtual void SetTitle(const std::string& title);
    const std::string& GetPathName() const { return path_; }
    // Sets the path (1252) and, like the framework, the title to the file name part of it.
    virtual void SetPathName(const std::string& path, bool addToRecentFiles = true);

    virtual bool IsModified() { return modified_; }
    virtual void SetModifiedFlag(bool modified = true) { modified_ = modified; }

    // Framework defaults: new and open empty the document; open has no loader of its own and
    // succeeds; save has no writer of its own and fails.
    virtual bool OnNewDocument();
    virtual bool OnOpenDocument(const char* path);
    virtual bool OnSaveDocument(const char* path);
    // Destroys the frames of all views, empties the document and deletes it (when autodelete).
    virtual void OnCloseDocument();
    virtual void DeleteContents() {}
    // Asks "Save changes to <title>?" (Yes, No, Cancel) when modified; false keeps it open.
    virtual bool SaveModified();
    // Before a frame of this document closes: the save question when it is the last view.
    virtual bool CanCloseFrame(DocumentView* closingView);

    void AddView(DocumentView* view);
    void RemoveView(DocumentView* view);
    const std::vector<DocumentView*>& Views() const { return views_; }
    void UpdateAllViews(DocumentView* sender, LPARAM hint = 0, void* hintObject = nullptr);
    // The last view has gone: the document closes (when autodelete).
    virtual void OnChangedViewList();

    CDocTemplate* GetDocTemplate() const { return template_; }
    void SetDocTemplate(CDocTemplate* t) { template_ = t; }

    bool m_bAutoDelete = true;

private:
    std::string title_;
    std::string path_;
    bool modified_ = false;
    std::vector<DocumentView*> views_;
    CDocTemplate* template_ = nullptr;
};

}  // namespace platform
