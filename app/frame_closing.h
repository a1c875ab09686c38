#pragma once
// The closing of the main frame: the last question about images not stored, the stop of
// capture and worker threads, the emptying of the work folders, the end of the outside
// service programs, the tool windows and the frame's records. The window side is reached
// through FrameClosingHost, which the main frame binds and tests fake.
#include <string>

namespace app {

class FrameClosingHost {
public:
    virtual ~FrameClosingHost() = default;
    // The framework's question for modified documents; false when the user cancelled.
    virtual bool SaveModifiedDocuments() = 0;
    virtual bool HasActiveDocument() = 0;
    virtual void SetTimer(int id, unsigned periodMs) = 0;
    virtual void KillTimer(int id) = 0;
    // The progress window (the one tool window that is not in the tool-window registry).
    virtual void DestroyProgressWindow() = 0;
};

// True when the folder holds an entry that is not a folder.
bool FolderHoldsFiles(const std::string& folder);

// The question step; false when the user said No (the program keeps running).
bool AskClosingQuestion(FrameClosingHost& host);

// Ends the windows of a title: posts the quit and waits 500 ms after each post while one is
// left, at most kTitleWaitTries times. False when one was still there at the bound.
inline constexpr int kTitleWaitTries = 20;
bool EndWindowsByTitle(const char* title);

// The whole closing up to the framework's own frame closing: true when the frame may close
// now (the caller closes the documents and destroys the window), false when it stays. Once a
// termination signal came (platform::TerminationRequested) nobody is asked: the closing goes
// on, and images the closing question is about are left in the video folder for the next start.
bool RunFrameClosing(FrameClosingHost& host);

}  // namespace app
