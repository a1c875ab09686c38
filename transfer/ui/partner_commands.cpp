/*
 * Carries out the orders of a partner program on the open images: it loads files, closes windows,
 * sets a fixed grid and answers questions about the current image. The registered command arms
 * share one PartnerCommands object, whose RunRequest picks the handler by the request's word.
 * Loads and closes wait until the table of open documents has changed, because the next step
 * counts and indexes that table again. Handlers raise shell flags such as SuspendArrangement
 * around a batch of loads or closes, and the done reply follows only when the closes went through.
 */
#include "transfer/ui/partner_commands.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "base/clipboard_text.h"
#include "base/coded_message.h"
#include "base/dicom_strings.h"
#include "base/protocol_log.h"
#include "base/suffix_block.h"
#include "document/kolvan32_doc.h"
#include "imaging/image.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/file_names.h"
#include "platform/paths.h"
#include "platform/ui/application.h"
#include "platform/ui/frames.h"
#include "platform/ui/view.h"
#include "platform/window_messages.h"
#include "print/fast_print.h"
#include "print/ui/print_commands.h"
#include "shell/command_bus.h"
#include "shell/command_ids.h"
#include "shell/frame_commands.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "shell/window_arrangement.h"
#include "transfer/image_export.h"
#include "transfer/partner_requests.h"
#include "transfer/server_transfer.h"
#include "view/ui/kolvan32_view.h"
#include "xray/store_image.h"

namespace transfer::ui {
namespace {

// The partner's waits: their step, the bound of a wait for a window to come or go (the frame's
// own close waits as long), and the pause before the fast-print window.
constexpr unsigned kPartnerStepMs = 100, kPartnerWaitBoundMs = 5000, kPrintPauseMs = 200;

std::string BuftmpFolder() { return platform::JoinPath(platform::ProgramFolder(), "buftmp"); }

// Closes the image and waits until it has left the table. False when the document refused
// the close (the user kept an exposure whose saving failed) or did not go within the bound:
// the request ends there.
bool ClosePartnerImage(CKolvan32Doc* doc, bool quiet) {
    if (!doc) return false;
    // Taken before the close, since the wait below needs the old count to notice that the table
    // has shrunk.
    const int before = shell::OpenDocumentTable.count;
    if (quiet) shell::QuietClose = 1;
    doc->OnCloseDocument();
    // Only the pointer is compared: the document is gone when the close went through.
    const bool refused = shell::OpenDocumentTable.IndexOf(doc) >= 0;
    // Lowered before either return, so a quiet close does not silence the next one.
    shell::QuietClose = 0;
    // A refused close skips the wait: the image is still in the table, and the wait would only run
    // out its 5000 ms.
    if (!refused && shell::WaitForOpenCount(before, false, kPartnerWaitBoundMs)) return true;
    kv::WriteProtocol("Partner request ended: an image window did not close");
    return false;
}

// Null for an empty table, which is what ends the loops that close image after image.
CKolvan32Doc* FirstImage() { return shell::OpenDocumentTable.count > 0 ? shell::OpenDocumentTable.docs[0] : nullptr; }

// The current entry of the table, null when there is none.
CKolvan32Doc* CurrentTableImage() {
    const shell::DocumentTable& t = shell::OpenDocumentTable;
    return t.current >= 0 && t.current < t.count ? t.docs[t.current] : nullptr;
}

// The name in the record wins; the file part of the document's path serves when the record has
// none. The document must not be null.
std::string DocumentFileName(const CKolvan32Doc* doc) {
    return doc->record.fileName[0] ? std::string(doc->record.fileName) : platform::FileNamePart(doc->GetPathName());
}

// Compares names without folder and without regard to case, so a copy opened from "buftmp" counts
// as the same image as its original elsewhere.
bool NameAlreadyOpen(const std::string& name) {
    for (int i = 0; i < shell::OpenDocumentTable.count; ++i)
        if (const CKolvan32Doc* doc = shell::OpenDocumentTable.docs[i])
            if (platform::EqualNoCase1252(DocumentFileName(doc), name)) return true;
    return false;
}

// Success takes both a document from the application and a table that has grown within the bound.
// The count is read before the open so that the growth can be seen.
bool OpenPartnerFile(const std::string& path) {
    platform::ui::CWinApp* application = platform::ui::AfxGetApp();
    const int before = shell::OpenDocumentTable.count;
    if (!application || !application->OpenDocumentFile(path.c_str())) return false;
    if (shell::WaitForOpenCount(before, true, kPartnerWaitBoundMs)) return true;
    kv::WriteProtocol("Partner request: an opened image did not appear in time");
    return false;
}

enum class LoadResult { kSkipped, kOpened, kFailed };

// The common load step: a path whose file name is open already is skipped; with preferBuftmp
// the processed copy in "buftmp" (found by the file name alone) is opened when it exists.
LoadResult LoadPartnerPath(const std::string& path, bool preferBuftmp) {
    // The test uses the name of the requested path, and a "buftmp" copy bears the same name, so
    // choosing the copy below cannot open an image twice.
    const std::string name = platform::FileNamePart(path);
    if (name.empty() || NameAlreadyOpen(name)) return LoadResult::kSkipped;
    std::string target = path;
    // Only a plain name is joined to the folder, so the path given by the partner cannot lead the
    // lookup out of "buftmp".
    if (preferBuftmp && platform::IsPlainName(name)) {
        const std::string copy = platform::JoinPath(BuftmpFolder(), name);
        if (platform::FileExists(copy)) target = copy;
    }
    return OpenPartnerFile(target) ? LoadResult::kOpened : LoadResult::kFailed;
}

// The results are dropped: a path that fails to open does not stop those after it.
void LoadAllPaths(const std::vector<std::string>& paths, bool preferBuftmp) {
    for (const std::string& path : paths) LoadPartnerPath(path, preferBuftmp);
}

// Paths in order while fewer than the arrangement's cells were attempted (a skipped path does
// not count, a failed one does).
void LoadUpToCells(const std::vector<std::string>& paths, bool preferBuftmp) {
    // A grid of 2 by 2 has 4 cells. Of the paths a to f with b already open, a, c, d and e are
    // attempted and f is not reached.
    const int cells = shell::FixedArrangement.rows * shell::FixedArrangement.columns;
    int attempted = 0;
    for (const std::string& path : paths) {
        if (attempted >= cells) break;
        if (LoadPartnerPath(path, preferBuftmp) != LoadResult::kSkipped) ++attempted;
    }
}

// Closes the oldest images while more are open than the arrangement has cells; keep gives the
// codes of the store before each close (null: nothing kept). False when a close failed.
bool CloseSurplus(const KeepCodes* keep) {
    const int cells = shell::FixedArrangement.rows * shell::FixedArrangement.columns;
    // With 6 images open and 4 cells, the first entry is closed twice, the later ones moving up
    // each time. A pass either removes an image or returns, so the loop ends. A failed store does
    // not stop the close, since the result of KeepProcessedImage is not looked at.
    while (shell::OpenDocumentTable.count > cells) {
        CKolvan32Doc* first = FirstImage();
        if (keep) KeepProcessedImage(first, *keep);
        if (!ClosePartnerImage(first, true)) return false;
    }
    return true;
}

// Holds the handlers behind the registered commands. The frame is not owned and may be null, so
// methods that use it directly test it first. The active document is asked for at each command and
// not stored, because windows come and go between commands.
class PartnerCommands {
public:
    PartnerCommands(platform::ui::CWnd* frame, std::function<CKolvan32Doc*()> activeDocument)
        : frame_(frame), activeDocument_(std::move(activeDocument)) {}

    // In an MDI frame the active child window decides. With another frame, or none, the cast gives
    // null and the active document decides instead.
    bool ImageWindowActive() const {
        auto* mdi = dynamic_cast<platform::ui::CMDIFrameWnd*>(frame_);
        return mdi ? mdi->MDIGetActive() != nullptr : activeDocument_() != nullptr;
    }
    void ToFront() const {
        if (frame_) frame_->SetForegroundWindow();
    }
    void Repaint() const {
        if (!frame_) return;
        frame_->Invalidate();
        frame_->UpdateWindow();
    }
    // The close is posted, not sent, so the handler that asked for it can return before the frame
    // is taken down.
    void HideAndEnd() const {
        if (!frame_) return;
        frame_->ShowWindow(platform::SW_HIDE);
        frame_->PostMessage(platform::WM_CLOSE, 0, 0);
    }

    void RunRequest() {
        PartnerRequest request;
        // Without a readable request nothing is changed and no reply is put; the replies are left
        // to the handlers.
        if (!ReadPartnerRequest(&request)) return;
        switch (request.word) {
            case RequestWord::kLoadFile: LoadFile(request.arguments); break;
            case RequestWord::kMailFile: MailFile(request.arguments); break;
            case RequestWord::kPrintFile: PrintFile(request.arguments); break;
            case RequestWord::kStitch: Stitch(request.arguments); break;
            case RequestWord::kLoadMess: LoadMess(request.arguments); break;
            case RequestWord::kNone: break;
        }
    }

    void SetArrangement(platform::LPARAM lParam) {
        // The low word holds the columns and the high word the rows: 0x00020003 means 3 columns
        // and 2 rows. A zero in either leaves the present arrangement as it is.
        const int columns = static_cast<int>(platform::LOWORD(static_cast<platform::WPARAM>(lParam)));
        const int rows = static_cast<int>(platform::HIWORD(static_cast<platform::WPARAM>(lParam)));
        if (columns == 0 || rows == 0) return;
        shell::ImageComparisonActive = 0;
        shell::StoreFixedArrangement(rows, columns);
        // Path and name are copied as text because the closes below may delete the current
        // document.
        std::string keptPath, keptName;
        if (const CKolvan32Doc* current = CurrentTableImage()) {
            keptPath = current->GetPathName();
            keptName = DocumentFileName(current);
        }
        shell::SuspendArrangement = 1;
        const KeepCodes codes{"12394", "12393"};
        // Brings the current image back if the closes took it. With 6 images, a 2 by 2 grid and
        // the second one current, the first two go; the current image is then no longer among the
        // 4 left, so one more is closed to make room and the kept one is opened again. Had the
        // sixth been current, it would now stand fourth and nothing more would happen. A refused
        // close skips all this.
        if (CloseSurplus(&codes) && !keptPath.empty() && !AmongFirstCells(keptPath, rows * columns)) {
            if (ClosePartnerImage(FirstImage(), true)) {
                // KeepProcessedImage may have stored the image under this name before its close;
                // that copy is preferred to the file at the original path.
                const std::string copy = platform::JoinPath(BuftmpFolder(), keptName);
                const bool stored = platform::IsPlainName(keptName) && platform::FileExists(copy);
                OpenPartnerFile(stored ? copy : keptPath);
            }
        }
        platform::Sleep(kPartnerStepMs);
        // Reached after a refused close too, so the flag does not stay set. It is lowered before
        // the windows are arranged.
        shell::SuspendArrangement = 0;
        shell::RepaintImageArea();
        shell::ArrangeImageWindows();
    }

    void CloseActive() {
        // The clipboard is emptied even when there is no image to close, and this command puts no
        // done reply.
        kv::ClearClipboard(nullptr);
        if (!ImageWindowActive() || shell::OpenDocumentTable.count < 1) return;
        ClosePartnerImage(activeDocument_(), false);
    }

    void CloseAll() {
        const KeepCodes codes{"12248", "11355"};
        // Starts again at the first entry after each close until the table is empty. A refusal
        // returns before the reply and leaves the remaining images open; with nothing open the
        // reply comes at once.
        while (CKolvan32Doc* first = FirstImage()) {
            KeepProcessedImage(first, codes);
            if (!ClosePartnerImage(first, false)) return;
            Repaint();
        }
        platform::Sleep(kPartnerStepMs);
        PutReply(kDoneReply);
    }

    void CloseCurrent() {
        CKolvan32Doc* current = CurrentTableImage();
        if (!current) return;
        // Must come before the close, after which the document may no longer exist. Without a
        // current image the command has already ended, with no reply.
        KeepProcessedImage(current, KeepCodes{"12250", "12249"});
        if (!ClosePartnerImage(current, false)) return;
        Repaint();
        platform::Sleep(kPartnerStepMs);
        PutReply(kDoneReply);
    }

private:
    static bool AmongFirstCells(const std::string& path, int cells) {
        // Bounded by both numbers, as fewer images than cells may be open. The whole path is
        // compared here, unlike in NameAlreadyOpen.
        for (int j = 0; j < cells && j < shell::OpenDocumentTable.count; ++j)
            if (const CKolvan32Doc* doc = shell::OpenDocumentTable.docs[j])
                if (platform::SamePathText(doc->GetPathName(), path)) return true;
        return false;
    }

    // The end of loadfile and stitch: arranged again, fitted, the done reply unless the start
    // option Y lets the last close report stand, and the views smooth again.
    void FinishLoad(bool reply) {
        // Lowered before the fit. With reply false, after a refused close, the views are still
        // fitted and both flags reset; only the reply is withheld.
        shell::SuspendArrangement = 0;
        platform::Sleep(kPartnerStepMs);
        view::ui::FitAllImagesToWindow();
        if (reply && !shell::JournalOnAcquisition) PutReply(kDoneReply);
        shell::SkipSmoothRedraw = 0;
    }

    void LoadFile(const std::vector<std::string>& paths) {
        shell::SkipSmoothRedraw = 1;
        if (shell::OperatingMode == shell::kModeTiffExport) {
            shell::SuspendArrangement = 1;
            // In this mode all paths are opened regardless of the grid, and from the original
            // files instead of "buftmp". The reply is put before the closing command goes to the
            // frame.
            LoadAllPaths(paths, false);
            platform::Sleep(kPartnerStepMs);
            PutReply(kDoneReply);
            shell::SendFrameCommand(shell::kTiffAndEndCommand);
            return;
        }
        bool closed = true;
        if (!paths.empty()) {
            shell::SuspendArrangement = 1;
            // The new images are opened first and the oldest closed afterwards: with 4 cells, 3
            // images open and 2 new ones, the count rises to 5 and the first one goes. Without
            // paths the step is left out and the reply still follows.
            LoadUpToCells(paths, true);
            platform::Sleep(kPartnerStepMs);
            const KeepCodes codes{"12396", "12395"};
            closed = CloseSurplus(&codes);
        }
        FinishLoad(closed);
    }

    // The program ends after the export: the views are not smoothed again.
    void MailFile(const std::vector<std::string>& paths) {
        shell::SkipSmoothRedraw = 1;
        if (!paths.empty()) {
            shell::SuspendArrangement = 1;
            LoadAllPaths(paths, true);
            platform::Sleep(kPartnerStepMs);
            ExportShownImagesJpeg();
        }
        // Reached without paths as well: the partner gets its reply and the program ends either
        // way.
        PutReply(kDoneReply);
        HideAndEnd();
    }

    // The hidden images exist for the print job only: they stay unsmoothed and unarranged.
    void PrintFile(const std::vector<std::string>& paths) {
        if (frame_) frame_->ShowWindow(platform::SW_HIDE);
        shell::SkipSmoothRedraw = 1;
        if (paths.empty()) return;
        shell::SuspendArrangement = 1;
        LoadAllPaths(paths, true);
        // Set after the loads and before the print command, which must find it in place when it
        // starts. This handler puts no done reply.
        print::PartnerPrintRequest = 1;
        platform::Sleep(kPrintPauseMs);
        print::ui::RunFastPrintCommand(frame_);
    }

    void Stitch(const std::vector<std::string>& paths) {
        // The table is emptied first, so the grid is filled by the listed images alone. A refusal
        // returns before any flag is raised, so there is nothing to undo.
        while (CKolvan32Doc* first = FirstImage())
            if (!ClosePartnerImage(first, false)) return;
        shell::SkipSmoothRedraw = 1;
        if (!paths.empty()) shell::SuspendArrangement = 1;
        LoadUpToCells(paths, false);
        platform::Sleep(kPartnerStepMs);
        // The table was empty and at most one image per cell was attempted, so a surplus is not
        // expected here; the result decides whether FinishLoad replies.
        FinishLoad(CloseSurplus(nullptr));
    }

    void LoadMess(const std::vector<std::string>& arguments) {
        CKolvan32Doc* doc = activeDocument_();
        if (arguments.empty() || !doc || !ImageWindowActive()) return;
        // Nothing is read or changed before the tests above have passed: there must be an
        // argument, a document and an active image window.
        shell::ReadAnnotationStyle();
        ImageRecord& r = doc->record;
        kv::CopyDicomString(arguments.front().c_str(), r.pageAnnotation, sizeof r.pageAnnotation);
        // The text also goes into the suffix list under a key for the page, "WM007" for page 7.
        // This comes before KeepProcessedImage, whose store works from the record.
        if (r.keysRead && r.suffixList) {
            char key[16];
            std::snprintf(key, sizeof key, "WM%03d", r.currentPage);
            kv::SuffixSet(r.suffixList, key, r.pageAnnotation);
        }
        KeepProcessedImage(doc, KeepCodes{"12456", "12455"}, false, [this] { ToFront(); });
    }

    platform::ui::CWnd* frame_;
    std::function<CKolvan32Doc*()> activeDocument_;
};

}  // namespace

int KeepProcessedImage(CKolvan32Doc* doc, KeepCodes codes, bool beforeProcessing, const std::function<void()>& toFront) {
    // A document without raw data counts as nothing to do, so 0 does not prove that a file was
    // written.
    if (!doc || !document::HoldsRawAcquisition(&doc->record)) return 0;
    ImageRecord& r = doc->record;
    platform::SetCurrentFolder(platform::ProgramFolder());
    const std::string buftmp = BuftmpFolder();
    char value[kRecordPathSize] = {};
    if (r.suffixList) kv::SuffixGet(r.suffixList, "digi_name", value, sizeof value);
    // The "digi_name" entry wins; with no list or an empty entry the record's own file name is
    // taken.
    std::snprintf(r.acquiredName, sizeof r.acquiredName, "%s", value[0] ? value : r.fileName);
    char time[sizeof r.imageTimeStamp] = {};
    // The time stamp is replaced only when the entry was read; otherwise the record keeps the one
    // it has.
    if (r.suffixList && kv::SuffixGet(r.suffixList, "T-BTime", time, sizeof time) == 1)
        std::snprintf(r.imageTimeStamp, sizeof r.imageTimeStamp, "%s", time);
    if (toFront) toFront();
    // Serves as flag and as code: it stays null while all is well and otherwise points to the code
    // to show.
    const char* failed = nullptr;
    if (r.seriesDocument || r.dicomSeries) {
        // The record itself is changed and stays so. It must happen before the name test, because
        // fileName then names the copy in "buftmp".
        if (r.seriesPath[0]) {
            std::snprintf(r.filePath, sizeof r.filePath, "%s", r.seriesPath);
            std::snprintf(r.fileName, sizeof r.fileName, "%s", platform::FileNamePart(r.seriesPath).c_str());
        }
        // The copy keeps the file name only: no outside text leaves "buftmp".
        const bool plain = platform::IsPlainName(r.fileName);
        // The two stores report in opposite ways: SendVideoImage fails with 0, StoreRawImage with
        // anything but 0. A name that is not plain is a failure without a store being tried.
        if (!plain || SendVideoImage(platform::JoinPath(buftmp, r.fileName).c_str(), &r) == 0) failed = codes.videoStore;
    } else if (xray::StoreRawImage(buftmp.c_str(), &r, 1, 0) != 0) {
        failed = codes.rawStore;
    }
    if (!failed) return 0;
    kv::ShowCodedMessage(failed,
                         beforeProcessing ? "Unable to save file before processing" : "Unable to save file after processing",
                         kv::ShownCaption{r.filePath[0] ? std::string(r.filePath) : doc->GetPathName()});
    // The codes are texts of digits, so "12394" is returned as the number 12394. The message has
    // been shown by then, and a caller need not show it again.
    return std::atoi(failed);
}

std::string PositionReply(const CKolvan32Doc* current) {
    if (!current) return {};
    const ImageRecord& r = current->record;
    imaging::Rect shown;
    imaging::GetImageRect(r.displayImage, &shown);
    int column = shown.left, row = shown.top;
    const auto& z = r.collimation;
    // The position moves to the top left corner of the polygon shutter: a shown left edge of 10
    // and x values of 120, 40 and 300 give column 50. A single -1 anywhere in the collimation
    // values keeps the shift off.
    if (shell::ToolWindows.polygonShutter && std::none_of(std::begin(z), std::end(z), [](int v) { return v == -1; })) {
        column += std::min({z[kZevoX0], z[kZevoX1], z[kZevoX2]});
        row += std::min({z[kZevoY0], z[kZevoY1], z[kZevoY2]});
    }
    int width = 0, height = 0, bits = 0;
    imaging::GetImageSize(r.displayImage, &width, &height, &bits);
    platform::CRect window;
    // The window is the child frame around the document's first view; GetWindowRect gives its
    // place in screen coordinates.
    if (!current->Views().empty())
        if (auto* view = dynamic_cast<platform::ui::CView*>(current->Views().front()))
            if (platform::ui::CMDIChildWnd* child = view->GetParentFrame()) child->GetWindowRect(&window);
    char text[512];
    // After the two heading lines come ten values, one a line, in a fixed order: pixel size, zoom,
    // column, row, image width and height, then the window's left, top, width and height. The
    // partner can tell them apart by position alone.
    std::snprintf(text, sizeof text, "zq:\npixzoomkoord\n%.3f\n%.3f\n%u\n%u\n%u\n%u\n%d\n%d\n%d\n%d\n", r.pixelSize,
                  r.zoom, static_cast<unsigned>(column), static_cast<unsigned>(row), static_cast<unsigned>(width),
                  static_cast<unsigned>(height), window.left, window.top, window.Width(), window.Height());
    return text;
}

void AnswerAnnotationQuestion(CKolvan32Doc* current) {
    if (!current) {
        kv::ClearClipboard(nullptr);
        return;
    }
    // The result is not used: the annotation is answered even when the store failed and its
    // message was shown.
    KeepProcessedImage(current, KeepCodes{"12454", "12453"}, true, [] {
        platform::ui::CWinApp* application = platform::ui::AfxGetApp();
        if (application && application->m_pMainWnd) application->m_pMainWnd->SetForegroundWindow();
    });
    PutReply(std::string("zq:\n") + current->record.pageAnnotation);
}

void RegisterPartnerCommandArms(platform::ui::CWnd* frame, std::function<CKolvan32Doc*()> activeDocument) {
    // Each arm holds a share of the object, so it lives as long as one of them is registered. The
    // frame is held as a bare pointer and must outlive the arms.
    auto commands = std::make_shared<PartnerCommands>(frame, std::move(activeDocument));
    using shell::CommandCall;
    shell::RegisterCommandArm(shell::kPartnerRequestCommand, [commands](const CommandCall&) { commands->RunRequest(); });
    shell::RegisterCommandArm(shell::kPartnerArrangementCommand,
                            [commands](const CommandCall& call) { commands->SetArrangement(call.lParam); });
    shell::RegisterCommandArm(shell::kPartnerCloseCommand, [commands](const CommandCall&) { commands->CloseActive(); });
    shell::RegisterCommandArm(shell::kPartnerCloseAllCommand, [commands](const CommandCall&) { commands->CloseAll(); });
    shell::RegisterCommandArm(shell::kPartnerCloseCurrentCommand, [commands](const CommandCall&) { commands->CloseCurrent(); });
}

}  // namespace transfer::ui
