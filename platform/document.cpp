/*
 * Keeps a document's views in step with it and settles when it is saved, closed and deleted. Title
 * changes and updates go out to the listed views; removing the last view leads through
 * OnChangedViewList to OnCloseDocument, which destroys remaining frames, empties the document and
 * may delete it. A caller must therefore not touch an autodelete document after its last view has
 * gone.
 */
#include "platform/document.h"

#include <algorithm>

#include "platform/codepage.h"
#include "platform/message_box.h"

namespace platform {

CDocument::CDocument() = default;

CDocument::~CDocument() {
    if (template_) template_->RemoveDocument(this);
}

void CDocument::SetTitle(const std::string& title) {
    title_ = title;
    // Walks a copy of the list, as a view may add or remove views while it handles the call.
    for (DocumentView* v : std::vector<DocumentView*>(views_)) v->OnDocumentTitleChanged();
}

void CDocument::SetPathName(const std::string& path, bool) {
    path_ = path;
    const auto slash = path.find_last_of("/\\");
    // Paths are 1252 inside the program.
    SetTitle(Cp1252ToUtf8(slash == std::string::npos ? path : path.substr(slash + 1)));
}

bool CDocument::OnNewDocument() {
    DeleteContents();
    path_.clear();
    SetModifiedFlag(false);
    return true;
}

bool CDocument::OnOpenDocument(const char*) {
    DeleteContents();
    SetModifiedFlag(false);
    return true;
}

bool CDocument::OnSaveDocument(const char*) { return false; }

void CDocument::OnCloseDocument() {
    // The document must outlive the destruction of its own frames.
    const bool autoDelete = m_bAutoDelete;
    // With the flag down, RemoveView on the last view does not start a second OnCloseDocument
    // through OnChangedViewList, which would delete the document inside this loop.
    m_bAutoDelete = false;
    while (!views_.empty()) {
        DocumentView* v = views_.front();
        v->DestroyViewFrame();
        RemoveView(v);  // in case the frame did not take it out
    }
    m_bAutoDelete = autoDelete;
    DeleteContents();
    if (m_bAutoDelete) delete this;
}

bool CDocument::SaveModified() {
    if (!IsModified()) return true;
    const std::string name = title_.empty() ? std::string("Untitled") : title_;
    switch (MessageBox("Save changes to " + name + "?", "KOLVANTO", MB_YESNOCANCEL | MB_ICONEXCLAMATION | MB_UTF8)) {
        case IDCANCEL: return false;
        // A save that fails returns false and so keeps the document open; No goes on without
        // saving.
        case IDYES: return OnSaveDocument(path_.c_str());
        default: return true;
    }
}

bool CDocument::CanCloseFrame(DocumentView* closingView) {
    // One other view is enough to close without a question, since the document lives on in it.
    for (DocumentView* v : views_)
        if (v != closingView) return true;
    return SaveModified();
}

void CDocument::AddView(DocumentView* view) {
    if (std::find(views_.begin(), views_.end(), view) == views_.end()) views_.push_back(view);
}

void CDocument::RemoveView(DocumentView* view) {
    auto it = std::find(views_.begin(), views_.end(), view);
    if (it == views_.end()) return;
    views_.erase(it);
    OnChangedViewList();
}

void CDocument::UpdateAllViews(DocumentView* sender, LPARAM hint, void* hintObject) {
    for (DocumentView* v : std::vector<DocumentView*>(views_))
        if (v != sender) v->OnDocumentUpdate(sender, hint, hintObject);
}

void CDocument::OnChangedViewList() {
    if (views_.empty() && m_bAutoDelete) OnCloseDocument();
}

}  // namespace platform
