/*
 * Delivers an image file to the server by folder copy or FTP, working from a copy that must
 * already lie in the program's "inbuff" folder. SendOutboxCopy reads that copy's suffix block,
 * picks the target, delivers, and on failure keeps the file in "picout" or "bufout". A kept file
 * counts as handled, so the result 1 means delivered or kept. A finished send ends with the quota
 * step, which may delete files from "inbuff", so nothing may rely on a file staying there. The
 * waiting-image check at the end is separate and only looks at an input folder.
 */
#include "transfer/remote_transfer.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "base/coded_message.h"
#include "base/file_report.h"
#include "base/file_utils.h"
#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "base/translatable.h"
#include "document/file_type.h"
#include "platform/clock.h"
#include "platform/file_names.h"
#include "platform/ftp_upload.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "transfer/send_image.h"
#include "transfer/server_transfer.h"
#include "xray/store_image.h"

namespace transfer {
namespace {

// One text serves the codes 11103, 11899, 11900 and 11901; the code is what tells which copy or
// send step failed.
constexpr const char* kCopyFailureText =
    kv::N_("Error during image copy.\nNo network connection.\nCheck LAN and inform the service personnel if necessary!");

// "Sending of file aborted…" with the program's display name, under "ATTENTION!".
void AbortNotice() {
    const std::string text = kv::FormatText(kv::Translate("Sending of file aborted. The file is saved locally from %s "
                                                          "until computer is restarted\n."),
                                            shell::ProgramDisplayName);
    // The text goes into the protocol before the box opens, so the entry does not depend on the
    // box being answered.
    kv::WriteProtocol(text.c_str());
    platform::MessageBox(text, kv::Translate("ATTENTION!"), platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

// The abort notice and the copy into the fallback folder; false when even that failed.
bool KeepInFallback(const std::string& local, const std::string& fallback) {
    AbortNotice();
    // True here lets the caller go on as after a delivery; the protocol line is what records that
    // the server did not get the file.
    if (CopyDelivered(local, fallback)) {
        kv::WriteProtocol(("server transfer failed, kept in " + fallback).c_str());
        return true;
    }
    kv::WriteProtocol(("server transfer failed and the fallback copy too: " + local).c_str());
    return false;
}

bool RemoteDelete(const std::string& path) {
    // Write protection is cleared first, since a read-only file could refuse to be deleted.
    kv::file_detail::MakeWritable(path);
    return platform::DeleteFile(path);
}

// The name of a target path: the part after its last separator, refused when it could leave
// the folder it is joined to.
bool RemoteNameOf(const char* path, std::string* name) {
    *name = SendFileNameOf(path ? path : "");
    // The name is already written when this fails, so callers must go by the result and not by the
    // string.
    if (platform::IsPlainName(*name)) return true;
    kv::WriteProtocol(("server transfer: file name not usable, not sent: " + std::string(path ? path : "")).c_str());
    return false;
}

}  // namespace

// ---- shared pieces ---------------------------------------------------------------------------

std::string ProgramSubFolder(const char* name) {
    char folder[kv::kMaxPath] = {};
    kv::GetProgramDir(folder, sizeof folder);
    return platform::JoinPath(folder, name);
}

bool IsDiagnosed(const char* befu) {
    // The tests run left to right and stop at the first mismatch, so befu[1] is read only after a
    // 'j' and is at worst the terminator. "JA 2" gives true; "j", "nein", an empty text and null
    // give false.
    return befu && std::tolower(static_cast<unsigned char>(befu[0])) == 'j' &&
           std::tolower(static_cast<unsigned char>(befu[1])) == 'a';
}

bool ApplyPracticeTarget(const char* practiceIdOem, const std::string& name, RemoteTarget* target) {
    if (!practiceIdOem || !*practiceIdOem) return false;
    const shell::PracticeEntry* row = shell::FindPractice(kv::OemToAnsiText(practiceIdOem));
    if (!row) return false;
    // Only the value 1 selects FTP; any other value means a folder copy. From here on every field
    // of the target is replaced, so nothing of the caller's default survives a match.
    target->ftp = row->ftp == 1;
    target->path = std::string(row->targetFolder) + (target->ftp ? "/" : "\\") + name;
    target->archive = row->archive;
    target->user = row->ftpUser;
    target->password = row->ftpPassword;
    target->host = row->ftpHost;
    return true;
}

FtpResult UploadToFtpTarget(const std::string& localPath, const RemoteTarget& target) {
    platform::FtpUpload ftp;
    bool open = false;
    // The pause stands before attempts two to four only, so a root handle that never opens costs 3
    // x 5 s = 15 s of waiting, and none follows the last failure. The login loop below works the
    // same way with 3 x 1 s.
    for (int attempt = 0; attempt < 4 && !open; ++attempt) {
        if (attempt) platform::Sleep(5000);
        open = ftp.Open("Velmora GmbH");
    }
    if (!open) return FtpResult::NoRootHandle;
    bool connected = false;
    for (int attempt = 0; attempt < 4 && !connected; ++attempt) {
        if (attempt) platform::Sleep(1000);
        connected = ftp.Connect(target.host, SendFtpPortInForce(), target.user, target.password);
    }
    if (!connected) {
        kv::WriteProtocol(("FTP login on " + target.host + " failed: " + ftp.LastError()).c_str());
        return FtpResult::LoginRefused;
    }
    std::string remote = target.path;
    // The path may still hold Windows separators, for instance inside the row's folder:
    // "in\new/a.tif" becomes "in/new/a.tif".
    for (char& c : remote)
        if (c == '\\') c = '/';
    // The upload itself gets a single attempt; only opening and login are repeated.
    if (!ftp.PutFile(localPath, remote)) {
        kv::WriteProtocol(("FTP upload of " + localPath + " to " + target.host + " failed: " + ftp.LastError()).c_str());
        return FtpResult::UploadFailed;
    }
    return FtpResult::Done;
}

bool CopyDelivered(const std::string& from, const std::string& to) {
    // A good return code alone is not enough: the file must also be found at the target, because
    // callers delete or give up their source on the strength of this answer.
    return kv::CopyFileRobust(from.c_str(), to.c_str(), 1) == 1 && platform::FileExists(to);
}

void ApplyInbuffQuota() {
    const std::string outbox = ProgramSubFolder("inbuff");
    // A negative setting counts as 0. The value is widened to 64 bits before the multiplication,
    // so large settings do not overflow: 5000 MB gives 5242880000 bytes.
    const std::uint64_t quota = static_cast<std::uint64_t>(std::max<std::int64_t>(shell::StorageLimits.maxIBuf, 0)) * 1048576u;
    // Files that could not be deleted stay counted but are never picked again, so the step ends.
    std::set<std::string> undeletable;
    for (;;) {
        // Each round lists the folder anew and sums it from zero, so files added or removed
        // meanwhile are taken into account. The pointer to the oldest entry refers into this
        // round's list and must not outlive it.
        std::uint64_t sum = 0;
        const platform::FileEntry* oldest = nullptr;
        const std::vector<platform::FileEntry> entries = platform::ListFolder(outbox, "*.*");
        for (const platform::FileEntry& e : entries) {
            if (e.folder) continue;
            sum += e.size;
            if (undeletable.count(e.name)) continue;
            // The order comes from the file names alone; file times play no part.
            if (!oldest || kv::CompareImageNames(oldest->name.c_str(), e.name.c_str())) oldest = &e;
        }
        // Ends when the sum fits or when everything left is undeletable; without the second test a
        // locked file would keep the loop running.
        if (sum <= quota || !oldest) return;
        const std::string path = platform::JoinPath(outbox, oldest->name);
        if (!RemoteDelete(path)) {
            kv::WriteProtocol(("outbox quota: cannot delete " + path + ", skipped").c_str());
            undeletable.insert(oldest->name);
            continue;
        }
        kv::WriteProtocol(("outbox quota: deleted " + path).c_str());
        // Spares one more listing when this deletion was enough: with a quota of 200 MB, a sum of
        // 210 MB and an oldest file of 15 MB, 195 MB remain and the step is over.
        if (sum - oldest->size <= quota) return;
    }
}

// ---- the transfer ----------------------------------------------------------------------------

namespace {

// The transfer of SendImageToServer; a record marked diagnosed falls back to "picout" also when
// its file carries no mark (a file without a suffix block of its own).
int SendOutboxCopy(const char* targetPath, bool recordDiagnosed) {
    std::string name;
    if (!RemoteNameOf(targetPath, &name)) return 0;
    const std::string path = targetPath;
    const std::string local = platform::JoinPath(ProgramSubFolder("inbuff"), name);

    kv::SuffixList list{};
    if (!kv::ListInit(&list, kv::kSuffixGrowthStep, sizeof(kv::SuffixEntry))) {
        kv::LogCodedMessage("11727", kv::N_("RAM / Disk error"), "ERROR", platform::MB_OK | platform::MB_ICONERROR);
        return 0;
    }
    // A missing block is no error, so the result is not tested: the zeroed buffers then stand for
    // "not diagnosed" and "no practice id".
    kv::ReadSuffixBlock(local.c_str(), &list, nullptr);
    char befu[64] = {};
    char practice[256] = {};
    kv::SuffixGet(&list, "BEFU", befu, sizeof befu);
    kv::SuffixGet(&list, "PRAXISKENNUNG", practice, sizeof practice);
    // Both values have been copied into local buffers, so the list can go before the many exits
    // below.
    kv::SuffixFree(&list);

    const bool diagnosed = recordDiagnosed || IsDiagnosed(befu);
    // The folder decides where a later resend delivers: "picout" goes to the server's image
    // folder, "bufout" to the diagnosis folder.
    const std::string fallback = platform::JoinPath(ProgramSubFolder(diagnosed ? "picout" : "bufout"), name);

    // Starts as a plain folder copy to the caller's path with archive 0; a practice row may
    // replace all of it.
    RemoteTarget target;
    target.path = path;
    // The calibration readers of kSubModeHandedOverRaw send to the default path only.
    if (!(shell::OperatingMode == shell::kModeXray && shell::OperatingSubMode == shell::kSubModeHandedOverRaw)) ApplyPracticeTarget(practice, name, &target);

    // The outbox file already is the target, so copying would put it onto itself. The quota step
    // is passed over too, as it might delete the only delivered file.
    if (!target.ftp && platform::SamePathText(target.path, local)) return 1;
    // A diagnosed image does not go to the diagnosis worklist.
    if (diagnosed && platform::PathInFolder(target.path, shell::Folders.diagnosisFolder)) {
        // A fresh target drops the row's transport, login and archive flag together with its path;
        // keeping any of them would mix two destinations.
        target = RemoteTarget{};
        target.path = path;
    }

    bool delivered = false;
    if (target.ftp) {
        switch (UploadToFtpTarget(local, target)) {
        case FtpResult::Done: delivered = true; break;
        case FtpResult::NoRootHandle:
            kv::LogCodedMessage("12073",
                                kv::N_("No FTP connection to the server !\nThis procedure has to be repeated!"),
                                kv::N_("ATTENTION!"), platform::MB_OK | platform::MB_ICONEXCLAMATION);
            break;
        case FtpResult::LoginRefused:
            // The text is the same either way; the code alone tells a login without a password
            // from one with it.
            kv::LogCodedMessage(target.password.empty() ? "12083" : "12084",
                                kv::N_("No FTP registration on the server !\nThis procedure has to be repeated!"),
                                kv::N_("ATTENTION!"), platform::MB_OK | platform::MB_ICONEXCLAMATION);
            break;
        case FtpResult::UploadFailed:
            kv::LogCodedMessage("12092",
                                kv::N_("Error when transferring the file !\nThis procedure has to be repeated!"),
                                kv::N_("ATTENTION!"), platform::MB_OK | platform::MB_ICONEXCLAMATION);
            break;
        }
    } else {
        delivered = CopyDelivered(local, target.path);
    }
    // After a failed delivery the send goes on as long as the fallback copy exists; only the loss
    // of both ends it with 0.
    if (!delivered && !KeepInFallback(local, fallback)) return 0;

    // Archive 0 asks for a second copy at the caller's path when the practice row led elsewhere.
    // With the path "S:\img\a.tif" and a row folder "P:\x", the file goes to "P:\x\a.tif" and then
    // to "S:\img\a.tif"; with any other archive value only the first is made.
    if (target.archive == 0 && platform::ComparePathTexts(target.path, path, false) != 0) {
        if (!CopyDelivered(local, path) && !KeepInFallback(local, fallback)) return 0;
    }
    // This must come last, since the quota may delete the very file that the copies above read
    // from.
    ApplyInbuffQuota();
    return 1;
}

bool RecordDiagnosed(const ImageRecord* record) {
    char befu[64] = {};
    // A record without a suffix list leaves the buffer empty and so counts as not diagnosed.
    if (record->suffixList) kv::SuffixGet(record->suffixList, "BEFU", befu, sizeof befu);
    return IsDiagnosed(befu);
}

// The archiving marks the record; the outbox copy takes that "BEFU" into its own suffix block,
// and nothing else of it changes. A file without a block (a DICOM file above all) stays byte
// for byte: its fallback follows the record's mark.
void CarryRecordMark(const std::string& outbox, const ImageRecord* record) {
    char befu[64] = {};
    // An absent or empty mark in the record ends the step here, so it does not erase a mark the
    // file already has.
    if (!record->suffixList || !kv::SuffixGet(record->suffixList, "BEFU", befu, sizeof befu) || !befu[0]) return;
    kv::SuffixList own{};
    if (kv::ReadSuffixBlock(outbox.c_str(), &own, nullptr)) {
        char current[64] = {};
        kv::SuffixGet(&own, "BEFU", current, sizeof current);
        // An equal mark leaves the file unwritten. A failed write is only logged, because the
        // sender also receives the record's mark as an argument.
        if (std::strcmp(current, befu) != 0) {
            kv::SuffixSet(&own, "BEFU", befu);
            if (!kv::WriteSuffixBlock(outbox.c_str(), &own))
                kv::WriteProtocol(("outbox: the image's mark not written into " + outbox).c_str());
        }
    }
    kv::SuffixFree(&own);
}

}  // namespace

// No record is at hand here, so only the mark inside the outbox file chooses the fallback folder.
// The file must already lie in "inbuff" under the last part of targetPath.
int SendImageToServer(const char* targetPath) { return SendOutboxCopy(targetPath, false); }

// Must run before the X-ray side sends through its bound function.
void BindServerImageSender() { xray::BindImageSender(&SendImageToServer); }

int SendImageViaInbuff(const char* targetFolder, ImageRecord* record) {
    if (!record) return 0;
    std::string name;
    if (!RemoteNameOf(record->fileName, &name)) return 0;
    const std::string outbox = platform::JoinPath(ProgramSubFolder("inbuff"), name);
    // The record takes the outbox path before the copy is tried, so the field has changed even
    // when this function returns 0.
    kv::CopyText(record->acquiredName, outbox);
    // A source that already is the outbox copy is not copied onto itself.
    if (!platform::IsSameFile(record->filePath, outbox) && !CopyDelivered(record->filePath, outbox)) {
        kv::LogCodedMessage("11103", kCopyFailureText, kv::N_("COPYING ERROR"),
                            platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return 0;
    }
    // The mark has to be in the outbox copy before the send, because that file is what gets
    // delivered.
    CarryRecordMark(outbox, record);
    // The folder is expected without a closing separator, as one is added here.
    const std::string target = std::string(targetFolder ? targetFolder : "") + "\\" + name;
    if (!SendOutboxCopy(target.c_str(), RecordDiagnosed(record))) {
        kv::LogCodedMessage(
            "11104",
            kv::N_("An error has occurred when copying the image!\nCheck the computer and inform the service "
                   "personnel if necessary!"),
            kv::N_("COPYING ERROR"), platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return 0;
    }
    return 1;
}

// Works on a copy in "tmp", so the suffix block is written there and the source file stays
// unchanged. From "tmp" the file goes to "inbuff" and from there to the target. The last part of
// targetPath must equal the record's file name, because the send looks up the outbox copy by the
// target's name.
int SendVideoImage(const char* targetPath, ImageRecord* record) {
    if (!record) return 0;
    std::string name;
    if (!RemoteNameOf(record->fileName, &name)) return 0;
    kv::CopyText(record->acquiredName, targetPath ? targetPath : "");
    const std::string work = platform::JoinPath(ProgramSubFolder("tmp"), name);
    if (!CopyDelivered(record->filePath, work)) {
        kv::LogCodedMessage("11899", kCopyFailureText, kv::N_("COPYING ERROR"),
                            platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return 0;
    }
    // The delete box of each outcome: its code and text.
    const char* deleteCode = "11108";
    // These defaults belong to the successful send; each failing branch puts its own pair in their
    // place.
    const char* deleteText = kv::N_("Error when deleting file [video cache 3], Send again!");
    bool ok = false;
    if (!kv::WriteSuffixBlock(work.c_str(), record->suffixList)) {
        kv::LogCodedMessage("11105", kv::N_("Error when writing image suffix for the first time (video image)!"),
                            "ERROR", platform::MB_OK | platform::MB_ICONEXCLAMATION);
        deleteCode = "11106";
        deleteText = kv::N_("Error when deleting file [video cache 1], Send again!");
    } else if (!CopyDelivered(work, platform::JoinPath(ProgramSubFolder("inbuff"), name))) {
        kv::LogCodedMessage("11900", kCopyFailureText, kv::N_("COPYING ERROR"),
                            platform::MB_OK | platform::MB_ICONEXCLAMATION);
        deleteCode = "11107";
        deleteText = kv::N_("Error when deleting file [video cache 2], Send again!");
    } else if (!SendImageToServer(targetPath)) {
        kv::LogCodedMessage("11901", kCopyFailureText, kv::N_("COPYING ERROR"),
                            platform::MB_OK | platform::MB_ICONEXCLAMATION);
        deleteCode = "11903";
        deleteText = kv::N_("Error when deleting file [video cache 2], Send again!");
    } else {
        ok = true;
    }
    // The working copy is removed after every outcome of the chain. If that fails the result is 0
    // even for an image that was sent, and after such a send the code is 11108.
    if (!RemoteDelete(work)) {
        kv::WriteProtocol(kv::CodedBoxText(deleteCode, kv::Translate(deleteText)).c_str());
        kv::ShowCodedMessage(deleteCode, deleteText, kv::ShownCaption{work});
        return 0;
    }
    return ok ? 1 : 0;
}

int CopyToInbuffWithQuota(const char* path) {
    std::string name;
    if (!RemoteNameOf(path, &name)) return 0;
    const std::string outbox = platform::JoinPath(ProgramSubFolder("inbuff"), name);
    // A path that already names the outbox file needs no copy, and the quota step still runs for
    // it.
    if (!platform::IsSameFile(path, outbox) && kv::CopyFileRobust(path, outbox.c_str(), 1) != 1) {
        // The send itself is done or kept by the caller; only the station's copy is missing.
        kv::WriteProtocol(("inbuff: no copy of " + std::string(path)).c_str());
        return 0;
    }
    ApplyInbuffQuota();
    return 1;
}

int HasWaitingImages() { return HasWaitingImages(shell::Folders.roentPath); }

int HasWaitingImages(const char* inputFolder) {
    const std::string folder = platform::MapWindowsPath(inputFolder ? inputFolder : "");
    int counted = 0;
    for (const platform::FileEntry& e : platform::ListFolder(folder, "*.*")) {
        if (e.folder) continue;
        const std::string path = platform::JoinPath(folder, e.name);
        // A file that is not ready is passed over, so a folder holding nothing else answers 0.
        if (!kv::IsFileReady(path.c_str())) continue;
        // Stays true for the CR stations, where any ready file counts. The registration tool
        // accepts DICOM files only, and every other sub-mode only the Stoe type.
        bool fits = true;
        if (shell::OperatingSubMode == shell::kSubModeRegistrationTool) fits = document::DetectImageFileType(path.c_str()) == document::kFileTypeDicom;
        else if (shell::OperatingSubMode != shell::kSubModeCrStations) fits = document::DetectImageFileType(path.c_str()) == document::kFileTypeStoe;
        // One counted file decides; the count of the listing ends at 255 anyway.
        if (fits && ++counted >= 1) break;
    }
    return counted > 0 ? 1 : 0;
}

}  // namespace transfer
