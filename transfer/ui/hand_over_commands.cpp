/*
 * Hands the active image to one of three other programs as a DICOM file: bone densitometry, osteo
 * or planning. The three commands share one path through RunHandOver, which suggests a name, has
 * the target confirmed, writes the file and then starts the program. What differs per target lies
 * in the kKinds table and in the branches of WriteAndStart. The update entries use
 * HandOverEnabled, which asks for a usable image, a configured picture folder and a suitable kind
 * of image.
 */
#include "transfer/ui/hand_over_commands.h"

#include <cstdio>
#include <string>

#include "base/coded_message.h"
#include "dicom/dicom_write.h"
#include "document/kolvan32_doc.h"
#include "opening/ui/name_dialogs.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/wait_cursor.h"
#include "processing/geometry.h"
#include "shell/command_bus.h"
#include "shell/command_ids.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "transfer/hand_over.h"

namespace transfer::ui {

// Advances by one after each planning file that was written without error; a failed write leaves
// the number as it is.
int PlanningImageNumber = 1;

namespace {

enum class Target { kBone, kOsteo, kPlanning };

// The texts of the messages are the same for the three targets; these codes are what tells them
// apart.
struct HandOverKind {
    unsigned id;
    Target target;
    const char* incomplete;
    const char* noPixelSize;  // null: no check
    const char* noName;
    const char* exists;
};

constexpr HandOverKind kKinds[] = {
    {shell::kSendToBoneDensitometryCommand, Target::kBone, "11316", "11032", "11050", "11215"},
    {shell::kSendToOsteoProgramCommand, Target::kOsteo, "12233", nullptr, "11677", "12093"},
    {shell::kSendToPlanningProgramCommand, Target::kPlanning, "12234", "11638", "11678", "12094"},
};

// The default branch serves planning. A new Target value would silently get the planning folder
// unless it is given its own case.
const char* PictureFolder(Target t) {
    switch (t) {
        case Target::kBone: return shell::Folders.bonoPict;
        case Target::kOsteo: return shell::Folders.osteoPic;
        default: return shell::Folders.medicadPic;
    }
}

unsigned YesNo() { return platform::MB_YESNO | platform::MB_ICONQUESTION; }

// The confirmed target path, or empty when the user ended the command.
std::string ConfirmTarget(const HandOverKind& k, std::string name, bool* started) {
    for (;;) {
        opening::ui::CFilename dialog;
        dialog.name = name;
        // The start option is offered just for planning and when its program path is set; the
        // other two targets are started from their configured paths without asking.
        dialog.startOffered = k.target == Target::kPlanning && shell::Folders.medicadPath[0];
        if (dialog.DoModal() != platform::IDOK) return {};
        // Kept outside the dialog object, which is new in each round, so the user finds the last
        // typed name again.
        name = dialog.name;
        *started = dialog.started;
        if (name.empty()) {
            if (kv::ShowCodedMessage(k.noName, "No filename!\nAbort? (Y/N)", "ERROR", YesNo()) == platform::IDYES) return {};
            continue;
        }
        // A typed name may only name a file of the picture folder: asked again.
        std::string target;
        if (!HandOverNameAcceptable(name) || !platform::ConfinedPath(PictureFolder(k.target), name, &target)) continue;
        if (platform::FileExists(target) &&
            kv::ShowCodedMessage(k.exists, "The file name already exists!\nOverwrite? (Y /N)", "ERROR", YesNo()) != platform::IDYES)
            continue;
        return target;
    }
}

void SaveFailed(const char* code, const std::string& target) {
    kv::ShowCodedMessage(code, "Error when saving the image!", "ERROR", platform::MB_OK | platform::MB_ICONEXCLAMATION);
    // Removes what a failed write may have left, so the receiving program does not pick up a
    // partial file. If the user had agreed to overwrite, the earlier file is gone too.
    platform::DeleteFile(target);
}

void StartUnwaited(std::vector<std::string> argv, const std::string& folder) {
    platform::ProcessOptions options;
    options.argv = std::move(argv);
    options.workingFolder = folder;
    options.hidden = false;
    platform::Process process;
    process.Start(options);  // not reported: the program then finds no new file
}

// Writes the file with a fixed study id by changing the record for the duration of the write. The
// original is put back before the result is looked at, so a failed write restores it as well.
void WriteForPlanning(ImageRecord* r, const std::string& target) {
    // The same size as the record's field, so saving and restoring cannot shorten the id.
    char studyId[sizeof r->studyId];
    std::snprintf(studyId, sizeof studyId, "%s", r->studyId);
    std::snprintf(r->studyId, sizeof r->studyId, "1234567980");
    const bool sixteen = shell::Modes.cad16 != 0;
    // With cad16 set the file gets 16 bits and the next argument is true when inversionWord is 0;
    // otherwise it gets 8 bits and that argument is false.
    const int rc = dicom::WriteDicomFile(target.c_str(), r, sixteen ? 16 : 8, sixteen && r->inversionWord == 0, 0);
    std::snprintf(r->studyId, sizeof r->studyId, "%s", studyId);
    if (rc == 0)
        ++PlanningImageNumber;
    else
        SaveFailed(sixteen ? "12021" : "12022", target);
}

void WriteAndStart(const HandOverKind& k, ImageRecord* r, const std::string& target, bool started) {
    platform::WaitCursorScope wait;
    if (k.target == Target::kBone) {
        if (dicom::WriteDicomFile(target.c_str(), r, 8, 0, 0) != 0) SaveFailed("12019", target);
        if (shell::Folders.bonoPath[0]) StartUnwaited({platform::JoinPath(shell::Folders.bonoPath, "bom")}, shell::Folders.bonoPath);
    } else if (k.target == Target::kOsteo) {
        // Images wider than high are turned upright for the file: 3000 by 2000 becomes 2000 by
        // 3000. A square image is not turned.
        const bool turn = r->width > r->height;
        if (turn) processing::RotateImage(r, 90, 0);
        if (dicom::WriteDicomFile(target.c_str(), r, 12, shell::Modes.osteoInvert, 1) != 0) SaveFailed("12020", target);
        // 90 and 270 degrees add up to a full turn, so the open image is back in its former
        // position. This has to follow the write, whether that succeeded or not.
        if (turn) processing::RotateImage(r, 270, 0);
        if (shell::Folders.osteoPath[0])
            StartUnwaited({platform::JoinPath(shell::Folders.osteoPath, "osteopro"), platform::NativePath(target)}, shell::Folders.osteoPath);
    } else {
        WriteForPlanning(r, target);
        if (started) {
            const PlanningStart s = PlanningProgramStart(shell::Folders.medicadPath, shell::Folders.medicadPar, target);
            StartUnwaited(s.argv, s.workingFolder);
        }
    }
}

void RunHandOver(CKolvan32Doc* doc, const HandOverKind& k) {
    // The command can come without the menu state having been asked, so document and image are
    // tested here too.
    if (!doc || !imaging::IsValidImage(doc->record.displayImage)) return;
    ImageRecord* r = &doc->record;
    const std::string name = HandOverFileName(r, k.incomplete);
    // A missing pixel size just warns, and the hand-over goes on. Osteo has no code in this column
    // and skips the check.
    if (k.noPixelSize && r->pixelSize == 0)
        kv::ShowCodedMessage(k.noPixelSize,
                             "The image file contains no data on pixel size!!\n\nSection measurements in the image are impossible!");
    bool started = false;
    const std::string target = ConfirmTarget(k, name, &started);
    if (!target.empty()) WriteAndStart(k, r, target, started);
}

bool HandOverEnabled(const CKolvan32Doc* doc, Target t) {
    // The picture folder is tested by its first character: an empty path means that the target is
    // not set up, and the entry is greyed.
    if (!doc || !imaging::IsValidImage(doc->record.displayImage) || !PictureFolder(t)[0] || shell::OperatingMode >= shell::kModeVideo) return false;
    const ImageRecord& r = doc->record;
    // One of the listed marks is enough. An image without them qualifies when it has 8 bits per
    // pixel and is grey, so an 8-bit image without greyFlag is refused.
    return r.xray || r.dicomSeries || r.tomography || r.rraw || r.rawXray || r.seriesDocument || r.seriesHandOver ||
           (r.bitsPerPixel == 8 && r.greyFlag);
}

}  // namespace

void RegisterHandOverCommandArms(std::function<CKolvan32Doc*()> activeDocument) {
    // The handlers hold a reference to the table row. That works because kKinds has static storage
    // and outlives them; a local copy of the row would not.
    for (const HandOverKind& k : kKinds)
        shell::RegisterCommandArm(k.id, [activeDocument, &k](const shell::CommandCall&) { RunHandOver(activeDocument(), k); });
}

std::vector<platform::MessageMapEntry> HandOverUpdateEntries(
    std::function<CKolvan32Doc*(platform::CCmdTarget&)> activeDocument) {
    std::vector<platform::MessageMapEntry> entries;
    for (const HandOverKind& k : kKinds) {
        platform::MessageMapEntry e;
        e.firstId = e.lastId = k.id;
        // Copied into the handler by value, so the entry does not depend on the loop variable.
        const Target t = k.target;
        e.update = [activeDocument, t](platform::CCmdTarget& target, platform::CCmdUI& ui) {
            ui.Enable(HandOverEnabled(activeDocument(target), t));
        };
        entries.push_back(std::move(e));
    }
    return entries;
}

}  // namespace transfer::ui
