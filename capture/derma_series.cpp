/*
 * Runs a dermatology visit, in which the photos of each chosen site form one multi-page file and
 * all sites belong to one master. StartDermaSeries prepares threads, stamps, order and the
 * collection record, then sends the command for the coordinates. ChooseDermaSite first stores the
 * site before it through ImportDermaCameraImage, then sets up a page file in "video" with any
 * earlier pages from "tomoin"; the import carries that file back to "tomoin". shell::pDData is the
 * collection's record and shell::pVData the current site's, while DermaMemberTable tracks the
 * sites. The patient context saved at the start is restored on each import, so the photos stay
 * with the series' patient.
 */
#include "capture/derma_series.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/coded_message.h"
#include "base/file_report.h"
#include "base/file_utils.h"
#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "base/time_stamp.h"
#include "capture/derma_camera.h"
#include "capture/derma_site.h"
#include "capture/foot_switch.h"
#include "capture/live_video.h"
#include "capture/video_grab.h"
#include "context/archive_requests.h"
#include "context/patient_context.h"
#include "document/collection_file.h"
#include "document/display_services.h"
#include "document/file_type.h"
#include "document/image_record.h"
#include "document/suffix_keys.h"
#include "document/thumbnails.h"
#include "document/work_folders.h"
#include "imaging/image.h"
#include "imaging/image_file.h"
#include "orders/order_file.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "shell/command_ids.h"
#include "shell/progress_status.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "shell/tool_windows.h"
#include "view/window_title.h"

namespace capture {

// An entry's state is 2 when it was unpacked from an archived collection, 1 once its site is
// chosen in this visit and 3 after MarkDermaSiteTaken. BuildDermaCollection relies on this:
// members still at 2 keep the order and operator keys of their own visit.
DermaMemberTableRecord DermaMemberTable;
// Set only when ChooseDermaSite has run to its end; a refused or failed choice leaves it 0.
int DermaSiteChosen = 0;
char PickedDermaCode[16] = {};
char PickedDermaText[300] = {};
// Names the collection and ties the sites to it: each new site file carries it as "OWNER", the
// collection as "MASTER".
char DermaMaster[16] = {};
char DermaVisitStamp[16] = {};

namespace {

// These two pauses apply only when a port is set for the camera; they run in the calling thread,
// before and after the camera thread is started.
constexpr unsigned kCameraStartDelayMs = 5000;
constexpr unsigned kCameraAfterStartMs = 1000;
constexpr int kMasterChars = 13;

std::string FolderPath(const char* folder, const std::string& name) { return shell::RootPath(std::string(folder) + "/" + name); }

// Without a record or a suffix list this does nothing, so callers need no check of their own.
void SetKey(ImageRecord* r, const char* key, const char* value) {
    if (r && r->suffixList) kv::SuffixSet(r->suffixList, key, value);
}

std::string GetKey(const ImageRecord* r, const char* key) {
    char value[512] = {};
    if (r && r->suffixList) kv::SuffixGet(r->suffixList, key, value, sizeof value);
    return value;
}

void EmptySuffixList(ImageRecord* r) {
    if (!r || !r->suffixList) return;
    // The list is set up again after freeing, so that the same record can take new keys at once.
    kv::SuffixFree(r->suffixList);
    kv::ListInit(r->suffixList, kv::kSuffixGrowthStep, sizeof(kv::SuffixEntry));
}

// The start: the order, the archived images of the patient, the title.
void TakeOrderAndArchive(shell::FrameTimerHost& host) {
    const std::string orders = shell::Folders.aufnPath[0] ? std::string(shell::Folders.aufnPath) : shell::RootFolder();
    const std::string orderFile = platform::JoinPath(orders, "auftrag.ini");
    orders::ReadPatDatOrder(orderFile.c_str());
    // Saved here and restored after the archive search, so that the patient of the order is
    // current again whatever the search did to the context.
    context::SavePatientContext();
    shell::SetStatusBarText(kv::Translate("Searching the archive..."));
    context::ReadDiskIdList(orderFile.c_str());
    context::FetchArchivedImages();
    shell::SetStatusBarText(kv::Translate("Ready..."));
    // The order file has been read twice by now and may go. It is made writable first because
    // Windows does not delete a read-only file.
    kv::file_detail::MakeWritable(orderFile);
    platform::DeleteFile(orderFile);
    context::RestorePatientContext();
    host.RefreshTitle();
}

// A visit that continues an archived collection: its keys, its members in "tomoin" with state 2. False
// when it cannot be read or unpacked (reported): the visit starts a new collection then.
bool ContinueCollection(ImageRecord* c, const std::string& path, const std::string& name) {
    kv::Purge(shell::RootPath("video").c_str(), "*.*");
    // Members of an earlier collection go; anything else a receiver left there is kept aside, so
    // that it neither joins this collection's members nor is lost.
    const std::string tomoin = shell::RootPath("tomoin");
    // Held members have to go before the rest is set aside, or they would be kept as foreign
    // images too. Both steps must precede the unpacking, since the listing below takes each file
    // in "tomoin" as a member.
    document::RemoveHeldInboxFiles(tomoin, true);
    const std::string kept = document::KeepWaitingImages("tomoin", document::KeptImagesStamp());
    if (!kept.empty())
        platform::MessageBox(
            kv::Translate("Received images that do not belong to the continued collection were kept in:") +
                std::string("\n") + kept,
            "KOLVANTO", platform::MB_OK | platform::MB_ICONINFORMATION);
    if (!kv::ReadSuffixBlock(path.c_str(), c->suffixList, nullptr)) {
        kv::ShowCodedMessage("11092", "Error when loading image or wrong file type!");
        return false;
    }
    std::string native = path;
    for (char& ch : native)
        if (ch == '/') ch = '\\';
    kv::CopyText(c->filePath, native);
    kv::CopyText(c->fileName, name);
    if (!document::UnpackCollectionFile(path.c_str(), tomoin.c_str(), 0)) {
        kv::ShowCodedMessage("11872", "Error when loading image or wrong file type!");
        return false;
    }
    // The archived collection's order replaces the one just read, and PrepareCollectionRecord then
    // writes it back as "AUFN".
    const std::string order = GetKey(c, "AUFN");
    kv::CopyText(context::PatientContext.order, order);
    // Cut to 13 characters, which fit DermaMaster's 16 bytes with the terminator.
    const std::string master = GetKey(c, "MASTER").substr(0, kMasterChars);
    // The master names the collection file in "picin": only a plain file name may.
    if (!master.empty() && platform::IsPlainName(master)) kv::CopyText(DermaMaster, master);
    else kv::WriteProtocol(("Dermatology series: archived master refused, new master kept: " + master).c_str());
    // The table is rebuilt from what was unpacked; files beyond kDermaMemberMax stay in the folder
    // but get no entry.
    DermaMemberTable = {};
    for (const platform::FileEntry& e : platform::ListFolder(tomoin, "*.*")) {
        if (e.folder || DermaMemberTable.count >= kDermaMemberMax) continue;
        DermaMemberEntry& m = DermaMemberTable.entries[DermaMemberTable.count++];
        kv::CopyText(m.name, e.name);
        m.state = 2;
    }
    return true;
}

// The collection record, continued from "picin" or new.
void PrepareCollectionRecord() {
    ImageRecord* c = shell::pDData;
    if (!c) return;
    ResetSeriesRecord(c);
    context::PutPatientNamesInto(c);
    SetDermaPatientKeys(c);
    SetKey(c, "AUFN", context::PatientContext.order);
    bool continued = false;
    for (const platform::FileEntry& e : platform::ListFolder(shell::RootPath("picin"), "*.*")) {
        if (e.folder) continue;
        const std::string path = FolderPath("picin", e.name);
        // The first plain file of the listing decides whether the visit continues a collection;
        // the loop ends after it.
        const int kind = document::DetectImageFileType(path.c_str());
        if (kind == document::kFileTypeDermaCollection || kind == document::kFileTypeGzipDermaCollection)
            continued = ContinueCollection(c, path, e.name);
        break;
    }
    if (!continued) {
        // A failed continuation may have left archived keys in the list, and a new collection must
        // not inherit them. The patient keys go with them and are therefore set again.
        EmptySuffixList(c);
        SetDermaPatientKeys(c);
        document::WriteImageSuffixKeys(0, DermaVisitStamp, "DERMASERIE", shell::Devices.videoDevice, c);
    }
    // Both cases end with the record named after the master, which replaces the archived file's
    // name and path. BuildDermaCollection later uses this name for the file in "picin".
    kv::CopyText(c->fileName, DermaMaster);
    kv::CopyText(c->filePath, FolderPath("video", DermaMaster));
    // Repeated for a continued collection as well, whose suffix block brought in the values of its
    // earlier visit.
    SetKey(c, "PKZL", context::PatientContext.shortCode);
    SetKey(c, "AUFN", context::PatientContext.order);
    SetKey(c, "ZUORD", "automatisch");
    SetKey(c, "LASTPIC", DermaVisitStamp);
    SetKey(c, "BEFU", "wird forgesetzt");
    SetKey(c, "MASTER", DermaMaster);
    SetDermaPatientKeys(c);
}

// The site choice: the site's earlier pages copied into the page file. False after
// a reported failure (the page file is gone then).
bool CopyEarlierPages(const std::string& earlier, const std::string& pageFile) {
    std::vector<unsigned char> bytes;
    const std::int64_t size = kv::ReadWholeGzipFile(earlier.c_str(), &bytes);
    // An unreadable or empty file counts as zero pages and is reported below.
    const int pages = size > 0 ? imaging::CountPages(bytes.data(), bytes.size()) : 0;
    // The half-written page file goes with each failure, so that it cannot pass for a complete
    // one.
    auto fail = [&](const char* code, const char* text) {
        kv::ShowCodedMessage(code, text);
        kv::file_detail::MakeWritable(pageFile);
        platform::DeleteFile(pageFile);
        return false;
    };
    if (pages < 1) return fail("11093", "Error when loading image (Resave)!");
    for (int page = 0; page < pages; ++page) {
        imaging::ImageHandle image = 0;
        // Pages are numbered from 1 here while the loop counts from 0.
        if (imaging::LoadPage(bytes.data(), bytes.size(), page + 1, &image) != imaging::kOk)
            return fail("11093", "Error when loading image (Resave)!");
        // Each page is appended, so the page file must not exist beforehand; ChooseDermaSite
        // deletes it first. The image is released before the result is looked at, so a failed save
        // does not leak it.
        const bool saved = imaging::SaveImage(image, pageFile, imaging::kSaveTiffAppend) == imaging::kOk;
        imaging::DeleteImage(image);
        if (!saved) return fail("11094", "Error when saving image (Resave)!");
    }
    return true;
}

// The site choice: the member entry and the series record of the site.
void TakeSiteIntoRecords(const std::string& siteName) {
    int found = FindDermaMember(PickedDermaCode);
    if (found < 0 && DermaMemberTable.count < kDermaMemberMax) {
        found = DermaMemberTable.count++;
        kv::CopyText(DermaMemberTable.entries[found].name, siteName);
    }
    if (found >= 0) {
        // A member from the archive changes from 2 to 1 here: it is being photographed again and
        // takes this visit's keys when the collection is built.
        DermaMemberTable.entries[found].state = 1;
        DermaMemberTable.current = found;
    }
    ImageRecord* r = shell::pVData;
    // A site starts with its own keys: the page keys of the site before must not travel on.
    ResetSeriesRecord(r);
    kv::CopyText(r->fileName, siteName);
    kv::CopyText(r->filePath, FolderPath("video", siteName));
    context::PutPatientNamesInto(r);
    SetKey(r, "PKZL", context::PatientContext.shortCode);
    SetKey(r, "SEX", context::PatientContext.sex);
    // In a site's record "AUFN" holds the text of the site, whereas in the collection record it
    // holds the order.
    SetKey(r, "AUFN", PickedDermaText);
    SetKey(r, "DKOORD", PickedDermaCode);
    SetDermaPatientKeys(shell::pDData);
}

}  // namespace

void SetDermaPatientKeys(ImageRecord* r) {
    if (!r) return;
    // Has to come first, because the "T-" keys below are copied from the record's own name and
    // birth date fields.
    context::PutPatientNamesInto(r);
    SetKey(r, "PKZL", context::PatientContext.shortCode);
    SetKey(r, "T-FName", r->surname);
    SetKey(r, "T-VName", r->firstName);
    SetKey(r, "T-GTag", r->birthDay);
    SetKey(r, "T-GMon", r->birthMonth);
    SetKey(r, "T-GJhr", r->birthYear);
}

// Compares at most eight characters, without regard to case, with the start of each name, so a
// bare code and a file name with its extension can both be passed. "ABCDEFGH.DSV" is cut to
// "ABCDEFGH" and finds that file. Returns the index of the first match, or -1.
int FindDermaMember(const char* code) {
    const std::string_view wanted = std::string_view(code).substr(0, std::min<std::size_t>(std::strlen(code), 8));
    for (int i = 0; i < DermaMemberTable.count; ++i) {
        const std::string_view name = DermaMemberTable.entries[i].name;
        if (name.size() >= wanted.size() && platform::EqualNoCase1252(name.substr(0, wanted.size()), wanted)) return i;
    }
    return -1;
}

void SetDermaSeriesTitle(const char* siteText, bool withPrefix) {
    // In controlled operation the title shows the program name only, without patient data.
    if (shell::ControlledOperation) {
        document::SetMainWindowTitle(shell::ProgramDisplayName);
        return;
    }
    const context::PatientContextRecord& p = context::PatientContext;
    const context::PatientTextsUtf8 sent = context::CurrentPatientTexts();
    // Surname and first name come as UTF-8 already; the other texts are in the OEM code page and
    // are converted here.
    const auto utf8 = [](const char* oem) { return context::OemToUtf8(oem); };
    document::SetMainWindowTitleUtf8(view::FormatWindowTitle(
        utf8(withPrefix ? shell::TitlePrefix : "").c_str(), utf8(p.title).c_str(), sent.surname.c_str(),
        sent.firstName.c_str(), utf8(p.birthDay).c_str(), utf8(p.birthMonth).c_str(), utf8(p.birthYear).c_str(),
        utf8(siteText).c_str(), shell::SeriesImageCount.load()));
}

void SetDermaGrabTitle() {
    // The site being photographed, not the order: the user must see where the pictures belong.
    SetDermaSeriesTitle(shell::pVData ? shell::pVData->exposureName : "", false);
}

void ResumeDermaSeries(shell::FrameTimerHost& host) {
    // With no site chosen there is no site text to show, so the host restores its own title.
    if (DermaSiteChosen && shell::pVData) SetDermaSeriesTitle(shell::pVData->exposureName);
    else host.RefreshTitle();
    shell::ShowToolWindow("CDermaKoord");
}

void StartDermaSeries(shell::FrameTimerHost& host) {
    // Stop and request flags are cleared before the threads start; a flag left over from an
    // earlier series would end a new thread at once or trigger a grab.
    shell::ThreadStopFlag = 0;
    shell::SingleGrabRequest = 0;
    shell::SeriesGrabRequest = 0;
    shell::DermaCameraReady = 0;
    shell::StartFootSwitchThreads(host, &SingleFootSwitchBody(), nullptr);
    if (!VideoStarted) OpenVideoOnce("11673", "11870");
    const std::string stamp = kv::MakeImageTimeStamp(platform::LocalTime(platform::Now()));
    kv::CopyText(DermaVisitStamp, stamp.substr(0, 10));
    char master[32];
    // The first eight characters of the stamp, a dot, the next two and a "d": "1234567890" gives
    // "12345678.90d". An archived collection may replace this name later.
    std::snprintf(master, sizeof master, "%s.%sd", stamp.substr(0, 8).c_str(), stamp.substr(8, 2).c_str());
    kv::CopyText(DermaMaster, master);
    // Runs before PrepareCollectionRecord, which needs the patient of the order and looks in
    // "picin" for a collection to continue.
    TakeOrderAndArchive(host);
    if (shell::FootSwitchPortSet(shell::Devices.footSwitch2)) {
        platform::Sleep(kCameraStartDelayMs);
        shell::StartWorkerThread(&DermaCameraBody());
        platform::Sleep(kCameraAfterStartMs);
    }
    if (shell::FootSwitchThreadCount.load() > 0) host.SetTimer(shell::kTimerFootSwitch, shell::kFootSwitchPeriodMs);
    shell::CaptureRunning = 1;
    DermaSiteChosen = 0;
    // Zero tells ChooseDermaSite that there is no site to store yet, so the first choice skips the
    // import.
    shell::SeriesImageCount = 0;
    UnarchivedImageCount = 0;
    PickedDermaCode[0] = 0;
    DermaMemberTable = {};
    if (shell::pVData) ResetSeriesRecord(shell::pVData);
    PrepareCollectionRecord();
    host.SendCommand(static_cast<int>(shell::kDermaCoordinatesCommand));
}

void ChooseDermaSite(shell::FrameTimerHost& host) {
    DermaSiteChosen = 0;
    // The code becomes a file name: only a well-formed site code may.
    if (!IsDermaSiteCode(PickedDermaCode) || !shell::pVData) return;
    const std::string siteName = std::string(PickedDermaCode) + ".DSV";
    // The site before must be stored while shell::pVData still describes it; TakeSiteIntoRecords
    // overwrites the record. If the import fails, the record stays as it is and the new site is
    // not taken.
    if (shell::SeriesImageCount.load() > 0 && !ImportDermaCameraImage()) return;
    TakeSiteIntoRecords(siteName);
    ImageRecord* r = shell::pVData;
    const std::string pageFile = FolderPath("video", siteName);
    // Exists when the site came with a continued collection or was stored earlier in this visit.
    const std::string earlier = FolderPath("tomoin", siteName);
    // Pages of an abandoned page file must not be taken for this site's.
    platform::DeleteFile(pageFile);
    int pages = 0;
    if (platform::FileExists(earlier)) {
        if (kv::ReadSuffixBlock(earlier.c_str(), r->suffixList, nullptr)) {
            if (!CopyEarlierPages(earlier, pageFile)) return;
            std::vector<unsigned char> bytes;
            // The pages are counted in the file just written, so the count matches what the next
            // photo is added to.
            if (kv::ReadWholeGzipFile(pageFile.c_str(), &bytes) > 0) pages = imaging::CountPages(bytes.data(), bytes.size());
        }
    } else {
        document::WriteImageSuffixKeys(0, DermaVisitStamp, "DERMAVIDEO", shell::Devices.videoDevice, r);
        SetKey(r, "PKZL", context::PatientContext.shortCode);
        SetKey(r, "SEX", context::PatientContext.sex);
        SetKey(r, "ZUORD", "automatisch");
        SetKey(r, "LASTPIC", DermaVisitStamp);
        SetKey(r, "BEFU", "wird forgesetzt");
        // A new site belongs to the current master, so it passes the owner check below; an earlier
        // file must bring a matching "OWNER" in its own keys.
        SetKey(r, "OWNER", DermaMaster);
        SetKey(r, "AUFN", PickedDermaText);
        SetKey(r, "DKOORD", PickedDermaCode);
    }
    const std::string owner = GetKey(r, "OWNER");
    if (!platform::EqualNoCase1252(owner, DermaMaster)) {
        char caption[64];
        // The owner is cut to 20 characters: with a master of at most 15 the caption needs 42 and
        // fits the buffer.
        std::snprintf(caption, sizeof caption, "M:%s / O:%s", DermaMaster, owner.substr(0, 20).c_str());
        kv::ShowCodedMessage("11095", "Error when allocating image (MASTER/OWNER)!", kv::ShownCaption{caption});
        // With the count at zero, the next choice does not try to import this refused site.
        shell::SeriesImageCount = 0;
        return;
    }
    // The record shows at least one page, even for a new site, while SeriesImageCount keeps the
    // true number, 0.
    r->pageCount = pages > 0 ? pages : 1;
    shell::SeriesImageCount = pages;
    DermaSiteChosen = 1;
    const std::string text = PickedDermaText;
    PickedDermaCode[0] = 0;
    kv::CopyText(r->exposureName, text);
    SetDermaSeriesTitle(text.c_str());
    (void)host;
}

// Stores the current site: the page file is copied to "tomoin", given its thumbnail and suffix
// block, and only then deleted. Returns 1 when stored and 0 on failure, in which case the page
// file remains and the import can be tried again.
int ImportDermaCameraImage() {
    ImageRecord* r = shell::pVData;
    if (!r) return 0;
    const std::string pageFile = r->filePath;
    std::vector<unsigned char> bytes;
    if (pageFile.empty() || kv::ReadWholeGzipFile(pageFile.c_str(), &bytes) <= 0) {
        kv::ShowCodedMessage("11759", "Error when loading image!\nFile unable to open!", "ERROR");
        return 0;
    }
    // The count comes from the file itself, not from SeriesImageCount.
    r->pageCount = imaging::CountPages(bytes.data(), bytes.size());
    SetKey(r, "TEIL", std::to_string(r->pageCount).c_str());
    // The current patient may have changed since the start; the photos have to carry the saved
    // patient of the series.
    context::RestorePatientContext();
    SetDermaPatientKeys(r);
    const std::string copy = FolderPath("tomoin", r->fileName);
    if (!kv::CopyFileRobust(pageFile.c_str(), copy.c_str(), 0)) {
        kv::ShowCodedMessage("11109",
                             "An error has occurred when copying the derma image!\nCheck the computer network and inform "
                             "the service personnel if necessary!",
                             "COPYING ERROR");
        return 0;
    }
    // Gets the suffix list as well, so it runs before that list is written to the copy.
    document::AddThumbnailVid(copy.c_str(), pageFile.c_str(), r->suffixList);
    if (kv::WriteSuffixBlock(copy.c_str(), r->suffixList)) {
        platform::DeleteFile(pageFile);
        return 1;
    }
    kv::ShowCodedMessage("11110", "Error when writing image suffix for the first time (derma image)!", "COPYING ERROR");
    // A copy without its keys has no "OWNER" and could not be matched to a collection, so it is
    // removed.
    kv::file_detail::MakeWritable(copy);
    if (!platform::DeleteFile(copy))
        kv::ShowCodedMessage("11111", "Error when deleting file [Derma cache.tomoin]!", kv::ShownCaption{copy});
    return 0;
}

void MarkDermaSiteTaken() {
    const int i = DermaMemberTable.current;
    // The index is checked because the table may have been emptied since the last choice.
    if (i >= 0 && i < DermaMemberTable.count) DermaMemberTable.entries[i].state = 3;
}

// Counts sites, not photos. A site counts from state 2 on, and the current one also as soon as it
// has a picture: states 2, 3 and a current 1 without pictures give 2, and its first picture makes
// it 3.
int DermatologyImageCount() {
    int sites = 0;
    for (int i = 0; i < DermaMemberTable.count; ++i) {
        const DermaMemberEntry& m = DermaMemberTable.entries[i];
        if (m.name[0] && (m.state >= 2 || (i == DermaMemberTable.current && shell::SeriesImageCount.load() > 0))) ++sites;
    }
    return sites;
}

// Clears what this module holds itself; the records, the counts in shell and the files in the work
// folders are left alone.
void ResetDermaSeries() {
    DermaMemberTable = {};
    DermaSiteChosen = 0;
    PickedDermaCode[0] = 0;
    PickedDermaText[0] = 0;
    DermaMaster[0] = 0;
    DermaVisitStamp[0] = 0;
}

}  // namespace capture
