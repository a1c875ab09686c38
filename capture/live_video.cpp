/*
 * Runs the live video station: opens the driver, prepares the record of a new series, passes on
 * the commands that take images, and switches between the live picture and the recorded series.
 * StartVideoMode comes first, then RecordVideoImage for each image, ShowRecordedSeries, and
 * ResumeLiveVideo to go on. Window actions go through the callbacks in BoundShell, which may be
 * unset and are tested before each call. VideoStarted tells that the device is open, and
 * shell::CaptureRunning whether live images may be grabbed.
 */
#include "capture/live_video.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "base/coded_message.h"
#include "base/file_report.h"
#include "base/file_utils.h"
#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/ptr_list.h"
#include "base/settings_file.h"
#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "base/time_stamp.h"
#include "capture/capture_driver.h"
#include "capture/derma_series.h"
#include "capture/file_series.h"
#include "capture/foot_switch.h"
#include "capture/video_folder.h"
#include "capture/video_grab.h"
#include "capture/video_settings.h"
#include "context/patient_context.h"
#include "document/image_record.h"
#include "document/kolvan32_doc.h"
#include "document/suffix_keys.h"
#include "orders/order_file.h"
#include "orders/worklist_files.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/system_metrics.h"
#include "platform/threads.h"
#include "platform/whole_file.h"
#include "shell/command_ids.h"
#include "shell/progress_status.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "shell/window_arrangement.h"

namespace capture {

// 0 no rotation, 1 left, 2 right, 3 by 180 degrees; ChooseVideoRotation and VideoRotationEnabling
// must use the same numbers.
int RotationChoice = 0;
int VideoStarted = 0;
int UnarchivedImageCount = 0;

namespace {

LiveVideoShell BoundShell;

// Does not return, so the code after a call in OpenVideoOnce can count on the driver or device
// being there.
void EndWithVideoMessage(const char* code, const char* text) {
    kv::ShowCodedMessage(code, text, kv::ShownCaption{shell::ProgramDisplayName},
                         platform::MB_OK | platform::MB_ICONSTOP);
    // A workstation without its video source cannot work: a failed start.
    platform::ExitProcess(1);
}

}  // namespace

void ResetSeriesRecord(ImageRecord* r) {
    for (char* t : {r->imageTimeStamp, r->surname, r->firstName, r->device, r->sex, r->birthYear, r->birthMonth,
                    r->birthDay, r->source, r->title, r->exposureName, r->patientShortCode, r->practiceIdentifier,
                    r->nameAddition, r->place})
        t[0] = 0;
    if (r->suffixList) {
        // Freed and then set up again, so the list is empty but ready when FillSeriesRecord writes
        // its keys.
        kv::SuffixFree(r->suffixList);
        kv::ListInit(r->suffixList, kv::kSuffixGrowthStep, sizeof(kv::SuffixEntry));
    }
}

namespace {

// The patient and the image keys of the series.
void FillSeriesRecord(ImageRecord* r, const char* stamp) {
    context::PutPatientNamesInto(r);
    document::WriteImageSuffixKeys(0, stamp, "STILLVIDEO", shell::Devices.videoDevice, r);
    // The name is compared by its first two letters and by case: "CT1" switches to grey, "ct1"
    // does not. The flag is only set here, so another device name later does not clear it.
    if (std::strncmp(shell::Devices.videoDevice, "CT", 2) == 0 || std::strncmp(shell::Devices.videoDevice, "MR", 2) == 0)
        shell::Devices.videoGray = 1;
    context::PutPatientKeysInto(r);
    if (r->suffixList) kv::SuffixSet(r->suffixList, "ZUORD", "automatisch");
}

}  // namespace

// Does not look at VideoStarted itself; the caller has to test it, as StartVideoMode does.
void OpenVideoOnce(const char* noDriverCode, const char* noDeviceCode) {
    const VideoDialogValues driver = ReadVideoDriverSettings();
    const int lastDx = driver.lastDx, lastDy = driver.lastDy, vidCap = driver.vidCap;
    VideoDriverKind = driver.kind;
    SetVideoOverlayMode(kv::IniReadInt("video", "Overlay", 1, shell::KolvantoIniPath().c_str()));
    // Points into driver, which lives until the end of the function.
    const char* vidName = driver.vidName.c_str();

    const int bx = platform::GetSystemMetrics(platform::SM_CXBORDER);
    const int by = platform::GetSystemMetrics(platform::SM_CYBORDER);
    const int clientWidth = BoundShell.frameClientWidth ? BoundShell.frameClientWidth() : 0;
    // Places the window at the right edge of the frame and rounds x down to a multiple of 4. With
    // a client width of 1280, borders of 1 and a lastDx of 768, 510 becomes 508.
    const int x = (clientWidth - 2 * bx - lastDx) & ~3;
    const int y = platform::GetSystemMetrics(platform::SM_CYMENU) + platform::GetSystemMetrics(platform::SM_CYCAPTION) + 20;
    VideoPreviewHost* host =
        BoundShell.createLiveWindow ? BoundShell.createLiveWindow(x, y, lastDx + 2 * bx, lastDy + 2 * by) : nullptr;

    shell::SetStatusBarText(kv::Translate("Search video driver..."));
    if (!LoadVideoDriver())
        EndWithVideoMessage(noDriverCode, "No video driver has been found!\nCheck the installation.\n\nAbort application!!!");
    // Stands between loading the driver and opening the device, so the window and the first option
    // command are set when the device opens.
    SetVideoCaptureContext(shell::RootFolder().c_str(), x, y, host, nullptr, 0, shell::kFirstVideoOptionCommand);
    shell::SetStatusBarText(vidName);
    if (!OpenVideoDevice(vidCap, vidName))
        EndWithVideoMessage(noDeviceCode, "No video hardware has been found!\nCheck the installation.\n\nAbort application!!!");
    shell::SetStatusBarText(kv::Translate("Ready..."));
    // Reached only when driver and device were found, because both failures end the process.
    VideoStarted = 1;
}

// Replaces all callbacks at once; one left empty in the new set is empty from then on, whatever
// was bound before.
void BindLiveVideoShell(LiveVideoShell shell) { BoundShell = std::move(shell); }
const LiveVideoShell& BoundLiveVideoShell() { return BoundShell; }

void VideoBeep() {
    if (BoundShell.beep) BoundShell.beep();
}

void SeriesFullBeeps() {
    for (int i = 0; i < 3; ++i) {
        // The pause comes only between beeps, so the caller is held for about 600 ms and not after
        // the last one.
        if (i) platform::Sleep(300);
        VideoBeep();
    }
}

void TakeFirstOrder(const char* orderFile) {
    // The order must be read before the file is changed. Afterwards the first block is cut out, so
    // the next start begins with the block that followed it.
    orders::ReadPatDatOrder(orderFile);
    kv::file_detail::MakeWritable(orderFile);
    std::string text;
    if (std::FILE* in = platform::OpenFile(orderFile, "rb")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, n);
        std::fclose(in);
    }
    // Block starts: lines that are "[PATDAT]" (any case, blanks around allowed).
    std::vector<std::size_t> starts;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        // A last line without a line end still counts: it runs to the end of the text, and the
        // next pos ends the loop.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        std::size_t b = 0;
        while (b < line.size() && (line[b] == ' ' || line[b] == '\t')) ++b;
        // The start of the whole line is noted, not that of the trimmed text, so the cut below
        // falls between lines.
        if (platform::EqualNoCase1252(std::string_view(line).substr(b), "[PATDAT]")) starts.push_back(pos);
        pos = end + 1;
    }
    // With a single block nothing is left for a later start, so the file goes.
    if (starts.size() < 2) {
        platform::DeleteFile(orderFile);
        return;
    }
    // Text before the first block is kept. With blocks at 10, 80 and 150, bytes 0 to 9 and
    // everything from 80 on remain.
    const std::string rest = text.substr(0, starts[0]) + text.substr(starts[1]);
    if (!platform::WriteWholeFile(orderFile, rest, {0666, true})) {
        kv::WriteProtocol("Start of video mode: the further orders could not be kept, order file left as it was");
    }
}

void StartVideoMode(shell::FrameTimerHost& host) {
    if (!VideoStarted) OpenVideoOnce("11049", "11869");
    ImageRecord* r = shell::pVData;
    if (r) {
        // Emptied before anything is filled in, so the new series keeps no names or keys of the
        // patient before.
        ResetSeriesRecord(r);
        const std::string stamp = kv::MakeImageTimeStamp(platform::LocalTime(platform::Now()));
        char name[32];
        // The first eight characters of the stamp make the name, the next two and a "v" the
        // extension: 1234567890 would give 12345678.90v. The stamp needs at least eight
        // characters, as substr throws when it starts past the end.
        std::snprintf(name, sizeof name, "%s.%sv", stamp.substr(0, 8).c_str(), stamp.substr(8, 2).c_str());
        kv::CopyText(r->fileName, name);
        kv::CopyText(r->filePath, (VideoFolder() + "/" + name).c_str());
        // An empty aufnPath means that the order file is looked for in the root folder.
        const std::string orders = shell::Folders.aufnPath[0] ? std::string(shell::Folders.aufnPath) : shell::RootFolder();
        // Comes before FillSeriesRecord, so the patient of the order can be in the context when
        // the names and keys are copied from it.
        TakeFirstOrder(platform::JoinPath(orders, "auftrag.ini").c_str());
        FillSeriesRecord(r, stamp.c_str());
    }
    // A count of 0 also lets the user choose the rotation again.
    shell::SeriesImageCount = 0;
    RotationChoice = 0;
    host.RefreshTitle();
    // Saved here for ShowRecordedSeries, which restores the context after it has opened the
    // series.
    context::SavePatientContext();
    // The threads start last, when the record and the count of the new series are ready for the
    // first contact.
    shell::StartFootSwitchThreads(host, &SingleFootSwitchBody(), &SeriesFootSwitchBody());
}

void RecordVideoImage(shell::FrameTimerHost& host) {
    const int mode = shell::OperatingMode;
    // These modes take the active document and not the live picture, so they need no running
    // capture and leave the timer alone.
    if (mode == shell::kModeFileSeries || mode == shell::kModeDocumentScanner || mode == shell::kModeFileAssignment) {
        AddActiveImageToSeries(shell::pVData ? shell::pVData->filePath : "");
        host.RefreshTitle();
        return;
    }
    if (!(mode == shell::kModeVideo || (mode == shell::kModeDermatology && DermaSiteChosen))) return;
    if (!shell::CaptureRunning.load()) return;
    // Read once, so the timer is set again exactly when it was stopped, even if the number of
    // threads changes during the grab. While it is stopped, no foot-switch request is served in
    // the middle of an image.
    const bool threads = shell::FootSwitchThreadCount.load() > 0;
    if (threads) host.KillTimer(shell::kTimerFootSwitch);
    GrabSeriesImage(shell::pVData ? shell::pVData->filePath : "");
    if (mode == shell::kModeDermatology) SetDermaGrabTitle();
    else host.RefreshTitle();
    if (threads) host.SetTimer(shell::kTimerFootSwitch, shell::kFootSwitchPeriodMs);
}

void ChooseVideoRotation(unsigned command) {
    // Locked from the first image on, so the choice cannot change within a series.
    if (shell::OperatingMode != shell::kModeVideo || shell::SeriesImageCount.load() != 0) return;
    switch (command) {
        case shell::kVideoRotateLeftCommand: RotationChoice = 1; break;
        case shell::kVideoRotateRightCommand: RotationChoice = 2; break;
        case shell::kVideoRotate180Command: RotationChoice = 3; break;
        case shell::kVideoRotateNoneCommand: RotationChoice = 0; break;
        default: break;
    }
}

bool VideoRotationEnabling(unsigned command, bool* enable, bool* check) {
    int value;
    switch (command) {
        case shell::kVideoRotateLeftCommand: value = 1; break;
        case shell::kVideoRotateRightCommand: value = 2; break;
        case shell::kVideoRotate180Command: value = 3; break;
        case shell::kVideoRotateNoneCommand: value = 0; break;
        // For a foreign command *enable and *check are left as they were, so the caller must look
        // at the result first.
        default: return false;
    }
    *enable = shell::OperatingMode == shell::kModeVideo && shell::SeriesImageCount.load() == 0;
    *check = RotationChoice == value;
    return true;
}

void ShowRecordedSeries(shell::FrameTimerHost& host) {
    if (shell::OperatingMode == shell::kModeVideo) {
        // The timer goes first, so it asks for no further image while the preview is being taken
        // down.
        if (shell::FootSwitchThreadCount.load() > 0) host.KillTimer(shell::kTimerFootSwitch);
        ShowVideoPreviewWindow(false);
        StopVideoPreview();
        shell::CaptureRunning = 0;
    }
    const char* series = shell::pVData ? shell::pVData->filePath : "";
    // Without a series path the open images stay, as there is nothing to show in their place.
    if (shell::OpenDocumentTable.count > 0 && series[0]) shell::CloseAllImages();
    if (series[0] && BoundShell.openDocument) BoundShell.openDocument(series);
    context::RestorePatientContext();
    if (shell::OperatingSubMode == shell::kSubModeFluoroscopy) document::TomographyStateFlag = 0;
    if (shell::WorklistOperation) orders::EmptyWorklistFolder();
}

void ResumeLiveVideo(shell::FrameTimerHost& host) {
    if (!VideoStarted) return;
    // The dermatology series keeps its live picture while its stills are shown.
    if (shell::OperatingMode == shell::kModeDermatology) {
        ResumeDermaSeries(host);
        return;
    }
    host.RefreshTitle();
    ShowVideoPreviewWindow(true);
    StartVideoPreview();
    if (shell::FootSwitchThreadCount.load() > 0) host.SetTimer(shell::kTimerFootSwitch, shell::kFootSwitchPeriodMs);
    // Set last, so RecordVideoImage takes no live image before the window and the preview are
    // back.
    shell::CaptureRunning = 1;
}

// Resets only the variables and the callbacks; it does not close the device, and
// BindLiveVideoShell has to be called again before windows can be reached.
void ResetLiveVideo() {
    RotationChoice = 0;
    VideoStarted = 0;
    UnarchivedImageCount = 0;
    BoundShell = {};
}

}  // namespace capture
