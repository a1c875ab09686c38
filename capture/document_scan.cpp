/*
 * Takes pages from the scanner, turns each into an image and appends it to a TIFF file.
 * PrepareScanSeries names the series file in the current record, reads the waiting order and then
 * sends the scan command; ScanImage settles source, profile and target and hands over to
 * ScanSinglePage or ScanAllPages. Both save through AppendPages and update shell::SeriesImageCount
 * and the window title. In kModeDocumentScanner the target is a numbered file in "tmp", elsewhere
 * it is the path held in shell::pVData.
 */
#include "capture/document_scan.h"

#include <cstdio>
#include <string>
#include <vector>

#include "base/coded_message.h"
#include "base/file_report.h"
#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/settings_file.h"
#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "base/time_stamp.h"
#include "capture/file_series.h"
#include "capture/live_video.h"
#include "capture/scan_profiles.h"
#include "capture/video_folder.h"
#include "context/patient_context.h"
#include "document/image_loading.h"
#include "document/image_record.h"
#include "document/suffix_keys.h"
#include "imaging/image.h"
#include "imaging/image_file.h"
#include "orders/order_file.h"
#include "platform/clock.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/scanner.h"
#include "shell/command_ids.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "shell/window_arrangement.h"

namespace capture {

// Raised only by ScanSinglePage after a successful save. ScanAllPages leaves it alone, which works
// because FreeScanFileNumber skips the file that now exists.
int ScanFileNumber = 0;

namespace {

ScanShell BoundScanShell;

void ScanMessage(const char* code, const char* text) {
    kv::ShowCodedMessage(code, text, kv::ShownCaption{shell::ProgramDisplayName}, platform::MB_OK);
}

std::string ScanFilePath(int number) {
    char name[32];
    std::snprintf(name, sizeof name, "scann%05d.tif", number);
    return platform::JoinPath(platform::JoinPath(shell::RootFolder(), "tmp"), name);
}

int FreeScanFileNumber() {
    // With numbers 0 and 1 present on disk the result is 2. Nothing is reserved: until a page is
    // saved, a second call returns the same number.
    int n = ScanFileNumber;
    while (platform::FileExists(ScanFilePath(n))) ++n;
    return n;
}

int FilePageCount(const std::string& path) {
    std::vector<unsigned char> data;
    // The whole file is read because CountPages works on memory; a file that is empty or can't be
    // opened counts as 0 pages.
    if (std::FILE* f = platform::OpenFile(path, "rb")) {
        unsigned char buffer[65536];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) data.insert(data.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return data.empty() ? 0 : imaging::CountPages(data.data(), data.size());
}

// One scanned page as an image: line art as 1 bit (black, white), grey as 8, colour as 24.
bool PageImage(const platform::ScannedPage& page, imaging::ImageHandle* out) {
    // A depth other than 1 or 24 is treated as one byte of grey per pixel. On success the caller
    // has to delete the image; on failure it must not, as a half-made one is deleted here.
    const int bits = page.bitsPerPixel == 24 ? 24 : page.bitsPerPixel == 1 ? 1 : 8;
    if (imaging::CreateImage(page.width, page.height, bits, out) != 0) return false;
    const std::size_t pixels = static_cast<std::size_t>(page.width) * page.height;
    std::vector<std::uint8_t> values(bits == 24 ? pixels * 3 : pixels);
    // Source rows end on a whole byte: a line-art row 10 pixels wide takes (10 + 7) / 8 = 2 bytes,
    // a colour row of that width 30.
    const std::size_t rowBytes = (static_cast<std::size_t>(page.width) * page.bitsPerPixel + 7) / 8;
    for (int y = 0; y < page.height; ++y) {
        const std::uint8_t* src = page.rows.data() + rowBytes * y;
        for (int x = 0; x < page.width; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * page.width + x;
            if (bits == 24) {
                // Reverses the three colour bytes of each pixel: c = 0 reads src[3 * x + 2].
                for (int c = 0; c < 3; ++c) values[3 * at + c] = src[3 * x + 2 - c];
            } else if (bits == 1) {
                // A set bit is black, which is index 0 of the line-art palette.
                values[at] = (src[x / 8] >> (7 - x % 8)) & 1 ? 0 : 1;
            } else {
                values[at] = src[x];
            }
        }
    }
    imaging::Rect all{0, 0, page.width - 1, page.height - 1};
    if (imaging::WritePixelRect(*out, all, values.data()) != 0) {
        imaging::DeleteImage(*out);
        return false;
    }
    if (page.dpi > 0) {
        const auto dpi = static_cast<std::int32_t>(page.dpi + 0.5);
        imaging::SetResolution(*out, {dpi, 1, dpi, 1, 3});
    }
    return true;
}

// Adds the pages to the file, each as one more page.
bool AppendPages(const std::vector<platform::ScannedPage>& pages, const std::string& path) {
    for (const platform::ScannedPage& page : pages) {
        imaging::ImageHandle image{};
        if (!PageImage(page, &image)) return false;
        const bool saved = imaging::SaveImage(image, path, imaging::kSaveTiffAppend) == 0;
        // Deleted before the result is checked, so that a failed save releases the image too.
        imaging::DeleteImage(image);
        if (!saved) return false;
    }
    return true;
}

void ScanBand(bool topMost) {
    // ScanImage calls this with false before scanning and with true afterwards; outside controlled
    // operation, or with no callback bound, neither call does anything.
    if (!shell::ControlledOperation || !BoundScanShell.mainWindowBand) return;
    if (topMost) platform::Sleep(100);
    BoundScanShell.mainWindowBand(topMost);
}

// The single page; false when the scan failed.
bool ScanSinglePage(shell::FrameTimerHost& host, const ScanChoice& choice) {
    const bool documents = shell::OperatingMode == shell::kModeDocumentScanner;
    std::vector<platform::ScannedPage> pages;
    if (platform::AcquireScan(false, choice.ownInterface != 0, &pages) != 0 || pages.empty()) {
        ScanMessage("11175", "Error during scan or scanning aborted!");
        return false;
    }
    // Counted before the save, so the title already shows the new page, and taken back if the save
    // fails. The result stays true in that case, since false stands for a failed scan.
    ++shell::SeriesImageCount;
    host.RefreshTitle();
    const int number = documents ? FreeScanFileNumber() : 0;
    const std::string target = documents ? ScanFilePath(number) : std::string(shell::pVData ? shell::pVData->filePath : "");
    if (!target.empty() && AppendPages({pages.front()}, target)) {
        if (documents) ScanFileNumber = number + 1;
    } else {
        ScanMessage(documents ? "11687" : "11688", "Error when saving the image!");
        --shell::SeriesImageCount;
        host.RefreshTitle();
    }
    return true;
}

// All pages of the feeder. The pages join the target only when the series stays within
// its limit, so a scan too many leaves the series as it was.
bool ScanAllPages(shell::FrameTimerHost& host, const ScanChoice& choice) {
    const bool documents = shell::OperatingMode == shell::kModeDocumentScanner;
    std::vector<platform::ScannedPage> pages;
    if (platform::AcquireScan(true, choice.ownInterface != 0, &pages) != 0 || pages.empty()) {
        ScanMessage(documents ? "11966" : "11967", "Error during scan or scanning aborted!");
        return false;
    }
    const std::string target = documents ? ScanFilePath(FreeScanFileNumber())
                                          : std::string(shell::pVData ? shell::pVData->filePath : "");
    // In kModeDocumentScanner the target name is free, so this is 0 and the limit applies to the
    // new pages alone; otherwise the pages already in the series file count too.
    const int before = platform::FileExists(target) ? FilePageCount(target) : 0;
    if (before + static_cast<int>(pages.size()) > kMaxSeriesImages) {
        SeriesFullBeeps();
        char text[512];
        std::snprintf(text, sizeof text,
                      kv::Translate("Maximum amount of images (%d) in the image series has been exceeded. The images "
                                    "unfortunately have to be deleted!"),
                      kMaxSeriesImages);
        kv::ShowCodedText(documents ? "11176" : "11968", text, kv::ShownCaption{shell::ProgramDisplayName});
        return false;
    }
    if (target.empty() || !AppendPages(pages, target)) {
        ScanMessage(documents ? "11966" : "11967", "Error during scan or scanning aborted!");
        return false;
    }
    // Counted afresh from the file instead of adding up, so the number matches what the file
    // holds.
    shell::SeriesImageCount = FilePageCount(target);
    host.RefreshTitle();
    return true;
}

}  // namespace

std::string ChosenScannerSource() {
    std::string source;
    kv::IniReadString("scanner", "Source", "", &source, shell::KolvantoIniPath().c_str());
    return source;
}

void KeepScannerSource(const std::string& source) {
    kv::IniWriteString("scanner", "Source", source.c_str(), shell::KolvantoIniPath().c_str());
    platform::SetScanSourceName(source);
}

void BindScanShell(ScanShell shell) { BoundScanShell = std::move(shell); }

std::string NextScanFilePath() { return ScanFilePath(FreeScanFileNumber()); }

bool ScanCommandsEnabled() {
    // Lists the allowed modes, while ScanImage lists the refused ones and does not ask about an
    // image being loaded; a new mode has to be considered in both places.
    const int m = shell::OperatingMode;
    return (m == shell::kModeNormal || m == shell::kModeScanner || m == shell::kModeDocumentScanner) && !shell::ViewerMode && !document::ImageBeingLoaded();
}

void ConnectScanner() {
    const int m = shell::OperatingMode;
    if (m == shell::kModeXray || m == shell::kModeManualXray || m == shell::kModeVideo || shell::ViewerMode) return;
    if (!BoundScanShell.selectSource || !BoundScanShell.selectSource())
        kv::ShowCodedMessage("11343", "A TWAIN interface could not be found!\n\nPlease check the installation.", "ERROR",
                             platform::MB_OK | platform::MB_ICONWARNING);
}

void PrepareScanSeries(shell::FrameTimerHost& host) {
    ImageRecord* r = shell::pVData;
    if (r) {
        ResetSeriesRecord(r);
        const std::string stamp = kv::MakeImageTimeStamp(platform::LocalTime(platform::Now()));
        // A stamp beginning "1234567890" gives the name "12345678.90s".
        const std::string name = stamp.substr(0, 8) + "." + stamp.substr(8, 2) + "s";
        kv::CopyText(r->fileName, name.c_str());
        kv::CopyText(r->filePath, platform::JoinPath(VideoFolder(), name).c_str());
        const std::string orders = shell::Folders.aufnPath[0] ? std::string(shell::Folders.aufnPath) : shell::RootFolder();
        const std::string order = platform::JoinPath(orders, "auftrag.ini");
        // The order has to be read before its file goes, and removing the file keeps a later call
        // from reading it again. MakeWritable precedes the deletion because Windows refuses to
        // delete a read-only file.
        orders::ReadPatDatOrder(order.c_str());
        context::SavePatientContext();
        kv::file_detail::MakeWritable(order);
        platform::DeleteFile(order);
        context::PutPatientNamesInto(r);
        document::WriteImageSuffixKeys(0, stamp.c_str(), "OPTSCANNER", "opt. Scanner", r);
        context::PutPatientKeysInto(r);
        if (r->suffixList) kv::SuffixSet(r->suffixList, "ZUORD", "automatisch");
    }
    shell::SeriesImageCount = 0;
    host.RefreshTitle();
    context::SavePatientContext();
    // Comes last because ScanImage, in kModeScanner, appends to the file path set above.
    host.SendCommand(static_cast<int>(shell::kScanImageCommand));
}

void ScanImage(shell::FrameTimerHost& host) {
    const int mode = shell::OperatingMode;
    if (mode == shell::kModeXray || mode == shell::kModeManualXray || mode == shell::kModeVideo || shell::ViewerMode) return;
    // Refuses a full series before the scanner starts; ScanAllPages checks again once it knows how
    // many pages the feeder delivered.
    if (shell::SeriesImageCount >= kMaxSeriesImages) {
        SeriesFullBeeps();
        ScanMessage("11896", "Maximum amount of images in the image series reached!");
        ScanBand(true);
        return;
    }
    // Until a profile names one, the scanner chosen with "Scanner connect" is the source.
    if (platform::CurrentScanSettings().source.empty()) platform::SetScanSourceName(ChosenScannerSource());
    ScanChoice choice;
    choice.multiPage = shell::Devices.scannerMultiScan;
    // Runs after the source and the multi-page default are set, so a profile can replace them;
    // without the callback both stay.
    if (BoundScanShell.chooseProfile) BoundScanShell.chooseProfile(&choice);
    ScanBand(false);
    // In these modes the path is pointed at one fixed file, and later scans add their pages to it
    // for as long as it exists.
    if (mode != shell::kModeScanner && mode != shell::kModeDocumentScanner && shell::pVData)
        kv::CopyText(shell::pVData->filePath,
                     platform::JoinPath(platform::JoinPath(shell::RootFolder(), "export"), "scanpic.tif").c_str());
    const bool scanned = choice.multiPage ? ScanAllPages(host, choice) : ScanSinglePage(host, choice);
    if (scanned) {
        // A finished document leaves the series empty, so the next one counts from 0; this is done
        // before the intake command goes out.
        if (mode == shell::kModeDocumentScanner) {
            shell::CloseAllImages();
            shell::SeriesImageCount = 0;
            FileSeries.addedCount = 0;
            host.SendCommand(static_cast<int>(shell::kPatientIntakeCommand));
        } else {
            host.SendCommand(static_cast<int>(shell::kShowRecordedSeriesCommand));
        }
    }
    // Reached after success and failure alike, to undo the ScanBand(false) above.
    ScanBand(true);
}

void ResetDocumentScan() {
    ScanFileNumber = 0;
    BoundScanShell = ScanShell{};
}

}  // namespace capture
