/*
 * Sends files that earlier transfers left in "picout" and "bufout" again, one after the other. Two
 * entry points describe their folder in a ResendPlan and share ResendFolder and ResendOne; the
 * third sends "picout" through a DICOM store client instead. A file is deleted only after its
 * delivery, and the first failure stops the run, so the failed file and those behind it stay for a
 * later one. An unreadable file is moved aside and does not stop the run. The result 1 means that
 * the folder was worked through or empty, 0 that the run ended early.
 */
#include "transfer/resend.h"

#include <algorithm>
#include <cstdint>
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
#include "dicom/dicom_whole.h"
#include "document/file_type.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/threads.h"
#include "shell/settings_startup.h"
#include "shell/start_word.h"
#include "transfer/remote_transfer.h"
#include "transfer/send_image.h"
#include "transfer/send_store_client.h"

namespace transfer {
namespace {

// The notice of one resend: shown at the first file, destroyed before any box and at the end.
class ResendNotice {
public:
    explicit ResendNotice(unsigned templateId) : templateId_(templateId) {}
    ~ResendNotice() { Destroy(); }
    // Repeated calls show one notice only. After Destroy it can be shown again, which SetAside
    // uses to bring it back behind its box.
    void Show() {
        if (shown_) return;
        shown_ = true;
        shell::ShowNotice(templateId_);
    }
    // Does nothing when no notice is up, so an error path may call it and the destructor may
    // follow.
    void Destroy() {
        if (!shown_) return;
        shown_ = false;
        shell::DestroyNotice();
    }

private:
    unsigned templateId_;
    bool shown_ = false;
};

// Message codes of one folder: [0] when the failing file is the first found, [1] a later one.
struct ResendCodes {
    const char* space[2];
    // FTP failures have two codes each: this one for the box that names the failure, and the one
    // in the matching Notice field for the server notice that follows it.
    const char* noRoot[2];
    const char* noRootNotice[2];
    const char* loginBare[2];
    const char* loginBareNotice[2];
    const char* loginPassword[2];
    const char* loginPasswordNotice[2];
    const char* upload[2];
    const char* uploadNotice[2];
    const char* copy[2];
    const char* copyDefault[2];
};

// The pairs are assigned by position, so their order must match the fields of ResendCodes. In
// "picout", a login refused with a password on the second file gives 12078 for the box and 12150
// for the server notice.
const ResendCodes kPicoutCodes = {{"11786", "11787"}, {"12069", "12070"}, {"11236", "12148"}, {"12075", "12077"},
                                  {"12143", "12149"}, {"12076", "12078"}, {"12144", "12150"}, {"12088", "12089"},
                                  {"12145", "12151"}, {"12146", "12152"}, {"12147", "12153"}};
const ResendCodes kBufoutCodes = {{"11859", "11860"}, {"12071", "12072"}, {"11954", "11960"}, {"12079", "12081"},
                                  {"11955", "11961"}, {"12080", "12082"}, {"11956", "11962"}, {"12090", "12091"},
                                  {"11957", "11963"}, {"11958", "11964"}, {"11959", "11965"}};

// What differs between the two folders.
struct ResendPlan {
    // The bare folder name: it is joined to the program folder, gets "-failed" added for files set
    // aside, and appears in the protocol.
    const char* folder;
    unsigned noticeTemplate;
    std::string targetFolder;
    bool spaceCheckUnderPartner;  // the free space is checked under a partner program too
    bool keepOutOfWorklist;       // a practice target in the worklist folder falls back to the default
    // Used when the suffix list cannot be set up.
    const char* listCode;
    const char* spaceText;
    const char* serverNotice;
    const ResendCodes* codes;
};

void ServerNotice(const ResendPlan& plan, const char* code) {
    kv::LogCodedMessage(code, plan.serverNotice, kv::N_("TRANSMISSION ERROR"),
                        platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

std::vector<std::string> PendingFiles(const std::string& folder) {
    std::vector<std::string> names;
    for (const platform::FileEntry& e : platform::ListFolder(folder, "*.*"))
        if (!e.folder) names.push_back(e.name);
    return names;
}

bool EnoughSpace(const std::string& targetFolder) {
    const std::int64_t free = kv::GetDiskFreeBytes(platform::MapWindowsPath(targetFolder).c_str());
    // The setting is in MB and a negative one counts as 0: 500 asks for 524288000 free bytes,
    // while 0 is met even by a full disk.
    const std::int64_t minimum = std::max<std::int64_t>(shell::StorageLimits.minUEnd, 0) * 1048576;
    return free >= minimum;
}

// A pending file that cannot be read whole is never sent: it goes to "<folder>-failed" beside
// its folder (a number added to a name that is there already), with a protocol line and a box,
// and the resend goes on with the next file.
void SetAside(const char* folder, const std::string& local, ResendNotice* notice) {
    const std::string aside = ProgramSubFolder((std::string(folder) + "-failed").c_str());
    const std::string name = platform::FileNamePart(local);
    const std::string target = platform::FreeNameInFolder(aside, name);
    // The move is tried only once the folder exists. If either step fails the file stays where it
    // was, the messages name that place, and the next run meets it again.
    const bool moved = platform::CreateFolders(aside) && platform::MoveFile(local, target);
    const std::string& kept = moved ? target : local;
    kv::WriteProtocol(
        kv::FormatText("resend: %s cannot be read whole and was not sent; kept as %s", local.c_str(), kept.c_str())
            .c_str());
    // The notice goes down before the box opens and comes back afterwards, because the resend
    // continues with the next file.
    notice->Destroy();
    platform::MessageBox(kv::FormatText(kv::Translate("An image waiting to be sent is incomplete and was not sent:\n"
                                                      "%s\nIt is kept as %s"),
                                        name.c_str(), kept.c_str()),
                         kv::Translate("ERROR"), platform::MB_OK | platform::MB_ICONEXCLAMATION);
    notice->Show();
}

// A pending file without a suffix block. Every file of the program's own kinds ends with its
// block, written last, so one without was cut; a DICOM file must read whole. A file taken over
// as it came (a TIFF, a JPEG) carries nothing to judge it by and goes as it is.
bool WholeWithoutBlock(const std::string& path) {
    switch (document::DetectImageFileType(path.c_str())) {
    case document::kFileTypeDicom: return dicom::IsDicomFileWhole(path);
    case document::kFileTypeNone:
    case document::kFileTypeTiff:
    case document::kFileTypeTiff16:
    case document::kFileTypeGzipTiff: return true;
    default: return false;
    }
}

// A termination signal (a logout) ends the resend between two files, before the session's grace
// runs out: the files not sent wait for the next start.
bool EndedBySignal(const char* folder) {
    // Asked before each file and not during one, so a transfer that has begun is completed.
    if (!platform::TerminationSignalled()) return false;
    kv::WriteProtocol(
        kv::FormatText("resend: ended by a termination signal; the rest of \"%s\" waits for the next start", folder)
            .c_str());
    return true;
}

void DeleteDelivered(const std::string& path) {
    kv::file_detail::MakeWritable(path);
    // A failed deletion is only logged and does not stop the run. The file stays pending, however,
    // and will be sent once more next time.
    if (!platform::DeleteFile(path)) kv::WriteProtocol(("resend: delivered but not deleted: " + path).c_str());
}

// One file; false after its failure boxes.
bool ResendOne(const ResendPlan& plan, const std::string& local, const std::string& name, int later, ResendNotice* notice) {
    const ResendCodes& c = *plan.codes;
    // The space is measured at the plan's default folder, since the practice id has not been read
    // yet. Under a partner program the check is left out unless the plan asks for it.
    if ((plan.spaceCheckUnderPartner || !shell::ControlledOperation) && !EnoughSpace(plan.targetFolder)) {
        notice->Destroy();
        kv::LogCodedMessage(c.space[later], plan.spaceText, "ERROR", platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return false;
    }
    kv::SuffixList list{};
    if (!kv::ListInit(&list, kv::kSuffixGrowthStep, sizeof(kv::SuffixEntry))) {
        notice->Destroy();
        kv::LogCodedMessage(plan.listCode, kv::N_("RAM / Disk error"), "ERROR",
                            platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return false;
    }
    // Unlike in a first send, the result matters here: a missing block leads to the test for a cut
    // file.
    const bool hasBlock = kv::ReadSuffixBlock(local.c_str(), &list, nullptr) == 1;
    char practice[256] = {};
    kv::SuffixGet(&list, "PRAXISKENNUNG", practice, sizeof practice);
    // Freed before the first decision, so none of the returns below has to do it; the practice id
    // lives on in its own buffer.
    kv::SuffixFree(&list);
    if (!hasBlock && !WholeWithoutBlock(local)) {
        SetAside(plan.folder, local, notice);
        // True although nothing was sent: the file has been dealt with, and the caller should go
        // on to the next.
        return true;
    }

    // The name is joined unchecked, so the caller must have refused unusable names before.
    const std::string defaultTarget = plan.targetFolder + "\\" + name;
    RemoteTarget target;
    target.path = defaultTarget;
    // The result is not needed: without a matching row the target simply stays the default path
    // with archive 0.
    ApplyPracticeTarget(practice, name, &target);
    if (plan.keepOutOfWorklist && platform::PathInFolder(target.path, shell::Folders.diagnosisFolder)) {
        // The whole target is replaced, so the row's FTP login and archive flag do not carry over
        // to the default folder.
        target = RemoteTarget{};
        target.path = defaultTarget;
    }

    if (target.ftp) {
        const FtpResult r = UploadToFtpTarget(local, target);
        if (r != FtpResult::Done) {
            notice->Destroy();
            // Only a refused login looks at this; it selects between the codes for a login without
            // and with a password.
            const bool bare = target.password.empty();
            const char* code = r == FtpResult::NoRootHandle ? c.noRoot[later]
                               : r == FtpResult::LoginRefused ? (bare ? c.loginBare[later] : c.loginPassword[later])
                                                              : c.upload[later];
            const char* noticeCode = r == FtpResult::NoRootHandle ? c.noRootNotice[later]
                                     : r == FtpResult::LoginRefused
                                         ? (bare ? c.loginBareNotice[later] : c.loginPasswordNotice[later])
                                         : c.uploadNotice[later];
            const char* text = r == FtpResult::NoRootHandle
                                   ? kv::N_("No FTP connection to the server !\nThis procedure has to be repeated!")
                               : r == FtpResult::LoginRefused
                                   ? kv::N_("No FTP registration on the server !\nThis procedure has to be repeated!")
                                   : kv::N_("Error when transferring the file !\nThis procedure has to be repeated!");
            kv::LogCodedMessage(code, text, kv::N_("ATTENTION!"), platform::MB_OK | platform::MB_ICONEXCLAMATION);
            ServerNotice(plan, noticeCode);
            return false;
        }
    } else if (!CopyDelivered(local, target.path)) {
        notice->Destroy();
        ServerNotice(plan, c.copy[later]);
        return false;
    }
    // Archive 0 also wants the file at the default path when the practice row led elsewhere. If
    // this second copy fails the file stays pending, and a later run sends it to both places
    // again.
    if (target.archive == 0 && platform::ComparePathTexts(target.path, defaultTarget, false) != 0 &&
        !CopyDelivered(local, defaultTarget)) {
        notice->Destroy();
        ServerNotice(plan, c.copyDefault[later]);
        return false;
    }
    // This may only happen once all wanted copies exist, since the pending file is the source of
    // each of them.
    DeleteDelivered(local);
    return true;
}

int ResendFolder(const ResendPlan& plan) {
    const std::string folder = ProgramSubFolder(plan.folder);
    // The names are collected once before the first send, so a file that arrives during the run
    // waits for the next one.
    const std::vector<std::string> names = PendingFiles(folder);
    // Nothing pending counts as success, and no notice flashes up.
    if (names.empty()) return 1;
    ResendNotice notice(plan.noticeTemplate);
    notice.Show();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (EndedBySignal(plan.folder)) return 0;
        const std::string local = platform::JoinPath(folder, names[i]);
        if (!platform::IsPlainName(names[i])) {
            // A name that could leave its target folder is never joined to one.
            kv::WriteProtocol(("resend: file name not usable, not sent: " + local).c_str());
            notice.Destroy();
            // An unusable name is reported like a failed copy and ends the run. The index is 0 for
            // the first file of the list and 1 for any later one, whatever its position.
            ServerNotice(plan, plan.codes->copy[i ? 1 : 0]);
            return 0;
        }
        // The first failure ends the run, so an unreachable server does not bring up boxes for
        // every waiting file.
        if (!ResendOne(plan, local, names[i], i ? 1 : 0, &notice)) return 0;
    }
    return 1;
}

}  // namespace


// The two flags mean that the space check is skipped under a partner program, and that a practice
// target inside the diagnosis folder is replaced by the server's image folder. This matches the
// first send, which puts diagnosed images into "picout".
int ResendPicoutToServer() {
    const ResendPlan plan{"picout",
                          kPicoutNoticeTemplate,
                          shell::ServerLocation.imageFolder,
                          false,
                          true,
                          "11725",
                          kv::N_("There is no more storage space on the computer!\nThe image have to be saved on the "
                                 "CD first before continuing work!"),
                          kv::N_("The server is not accessible!\nCheck the computer and inform the service personnel "
                                 "if necessary!"),
                          &kPicoutCodes};
    return ResendFolder(plan);
}

// Here the default target is the diagnosis folder itself, so practice targets inside it are left
// alone. The free space is checked in every case, also under a partner program.
int ResendBufoutToDiagServer() {
    const ResendPlan plan{"bufout",
                          kBufoutNoticeTemplate,
                          shell::Folders.diagnosisFolder,
                          true,
                          false,
                          "11726",
                          kv::N_("There is no more storage space for images waiting for Storage space for images to "
                                 "diagnose full!\nThe images have to be finally saved first before continuing work!"),
                          kv::N_("The server that holds the diagnoses worklist is not available!\nPlease check the "
                                 "connection or switch on this computer first.\nIt is only possible to work with "
                                 "restrictions!"),
                          &kBufoutCodes};
    return ResendFolder(plan);
}

// Sends everything to the one configured store peer: practice rows, free space and a second copy
// play no part. It reads the same folder as ResendPicoutToServer, so a file delivered by one is
// gone for the other.
int ResendPicoutByDicomStore() {
    const std::string folder = ProgramSubFolder("picout");
    const std::vector<std::string> names = PendingFiles(folder);
    if (names.empty()) return 1;
    ResendNotice notice(kPicoutNoticeTemplate);
    notice.Show();
    const shell::RemoteNodeSettings& r = shell::RemoteNodes;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (EndedBySignal("picout")) return 0;
        const std::string local = platform::JoinPath(folder, names[i]);
        // storescu would answer a cut file like a missing peer, and stop the files behind it.
        if (!dicom::IsDicomFileWhole(local)) {
            // Setting the file aside takes it out of "picout", so it is not tested and reported
            // again on the next run.
            SetAside("picout", local, &notice);
            continue;
        }
        const StoreClientCall call{r.storeQueryTitle, r.storeCalledTitle, r.storeHost,
                                   std::to_string(static_cast<unsigned>(r.storePeerPort)), local, shell::DebugOutput != 0};
        // Each file gets its own client run, so a failure concerns this file alone and those
        // already stored are deleted by then.
        const StoreClientResult sent = RunStoreClient(call);
        if (sent.Stored()) {
            // Only a confirmed store removes the file; every other outcome leaves it in "picout".
            DeleteDelivered(local);
            continue;
        }
        notice.Destroy();
        // The causes are tried from the most specific to the most general: an unreadable file, a
        // refusal by the peer, a client that did not start, and last a missing connection. Each
        // ends the run with 0, so only one of them is reported.
        if (ReportStoreClientFileUnreadable(sent.exitCode)) return 0;
        // As with the other resends, the first file of the list has its own code: 12052 for it and
        // 12053 for any later one.
        if (ShowStoreRefusal(sent, i ? "12053" : "12052")) return 0;
        if (sent.outcome == StoreOutcome::kNotStarted)
            kv::LogCodedMessage(i ? "12042" : "12041", kv::N_("DICOM-Store cannot be started!"), "ERROR",
                                platform::MB_OK | platform::MB_ICONEXCLAMATION);
        else
            kv::LogCodedMessage(i ? "12049" : "12048", kv::N_("DICOM store has no connection!"),
                                kv::N_("Network/server error"), platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return 0;
    }
    return 1;
}

}  // namespace transfer
