/*
 * Sends the active image to the configured store peer by running the store client once per file.
 * SendDicomStoreEnabled answers whether the command is offered, and RunSendDicomStore carries it
 * out along one of two paths. A record whose DICOM files can go as they are is sent from them,
 * followed by its linked partner, and its document stays open. Any other image is first written to
 * a temporary file in "export", which is removed on each way out after writing. In the DICOM-only
 * X-ray modes that path can also close the document, so nothing may touch it or its record
 * afterwards.
 */
#include "dicom_services/dicom_store_send.h"

#include <zlib.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "base/coded_message.h"
#include "base/file_utils.h"
#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/translatable.h"
#include "dicom/dicom_write.h"
#include "dicom/tomo_series_files.h"
#include "document/file_type.h"
#include "document/image_record.h"
#include "imaging/image.h"
#include "opening/document_lifecycle.h"
#include "orders/xray_journal.h"
#include "platform/clock.h"
#include "platform/file_names.h"
#include "platform/find_program.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/wait_cursor.h"
#include "shell/progress_status.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "transfer/send_image.h"
#include "transfer/send_store_client.h"
#include "transfer/server_transfer.h"

namespace dicom_services {
namespace {

// The codes of one kind of file: start failure, no connection, refused by the peer, any other
// exit code.
struct StoreSendCodes {
    const char* start;
    const char* noConnection;
    const char* refused;
    const char* other;
};
// The set tells the user which file failed: one written here from the image, the record's own
// DICOM files, or those of the linked partner document.
constexpr StoreSendCodes kStoreWrittenCodes = {"12037", "12044", "12046", "12051"};
constexpr StoreSendCodes kStoreDicomCodes = {"11192", "11193", "11195", "11194"};
constexpr StoreSendCodes kStorePartnerCodes = {"12036", "12043", "12045", "12050"};

// Decides which path a send takes: true sends existing files unchanged, false has the image
// written first. Separate member names, or an empty file path, give true without the UID check;
// otherwise the record's own file must pass IsDicomSourceFile.
bool StoreFromDicom(const ImageRecord* r) {
    if (!(r->has8BitPlane || r->has16BitPlane || r->has24BitPlane)) return false;
    // Raw exposures carry the 16-bit plane flag as well, but their file is the station's raw
    // image, which a PACS cannot take: such a record is written as DICOM like any other image.
    const bool ownFile = !r->imageNames || !r->imageNames[0][0];
    // Only a raw exposure that rests on its own file is tested by content here; one with member
    // names in imageNames passes on to the final return.
    if ((r->rawXray || r->stoe || r->rraw) && ownFile && r->filePath[0] &&
        document::DetectImageFileType(platform::NativePath(r->filePath).c_str()) != document::kFileTypeDicom)
        return false;
    // A data set without its SOP class and instance UIDs goes out written, with the UIDs the
    // writer gives any image.
    return !ownFile || !r->filePath[0] || document::IsDicomSourceFile(*r, r->filePath);
}

bool StoreXrayMode() {
    return shell::ModeIn(shell::OperatingMode,
                         {shell::kModeXray, shell::kModeManualAllocation, shell::kModeManualXray});
}

// The code of a failed run that was started.
const char* StoreFailureCode(const StoreSendCodes& codes, const transfer::StoreClientResult& result) {
    // kNotStarted has no case here because RunSendDicomStore returns on it before it asks for a
    // code. The outcomes grouped under "refused" share one code, so the box alone does not tell
    // them apart.
    switch (result.outcome) {
        case transfer::StoreOutcome::kNoConnection: return codes.noConnection;
        case transfer::StoreOutcome::kAssociationRejected:
        case transfer::StoreOutcome::kNoPresentationContext:
        case transfer::StoreOutcome::kFailureStatus:
        case transfer::StoreOutcome::kPeerAborted:
        case transfer::StoreOutcome::kTransferFailed:
        case transfer::StoreOutcome::kFileRefused: return codes.refused;
        default: return codes.other;
    }
}

// The box of a failed run: not started, the file unreadable, no connection, refused by the peer
// or another exit code.
void StoreFailureBox(const StoreSendCodes& codes, const transfer::StoreClientResult& result) {
    using transfer::StoreOutcome;
    const int exitCode = result.exitCode;
    // The order matters: each of these two calls shows its own box and returns true when the
    // failure is its kind, so the user sees one box and the general ones below serve only what is
    // left.
    if (transfer::ReportStoreClientFileUnreadable(exitCode)) return;
    if (transfer::ShowStoreRefusal(result, codes.refused)) return;
    if (result.outcome == StoreOutcome::kNotStarted) {
        kv::ShowCodedMessage(codes.start, "DICOM-Store cannot be started!", "ERROR",
                             platform::MB_OK | platform::MB_ICONEXCLAMATION);
    } else if (result.outcome == StoreOutcome::kNoConnection) {
        kv::ShowCodedMessage(codes.noConnection, "DICOM store has no connection!", kv::N_("Network/server error"),
                             platform::MB_OK | platform::MB_ICONEXCLAMATION);
    } else {
        char text[256];
        std::snprintf(text, sizeof text, kv::Translate("DICOM-Store ended with error no.: %d!"), exitCode);
        kv::ShowCodedText(codes.other, text, kv::N_("Software error"), platform::MB_OK | platform::MB_ICONEXCLAMATION);
    }
}

// The peer settings are read anew for each file, so one run of several files uses whatever is set
// when each file's turn comes.
transfer::StoreClientResult StoreRun(const std::string& file) {
    transfer::StoreClientCall call;
    call.callingTitle = shell::RemoteNodes.storeQueryTitle;
    call.calledTitle = shell::RemoteNodes.storeCalledTitle;
    call.host = shell::RemoteNodes.storeHost;
    call.port = std::to_string(static_cast<unsigned>(shell::RemoteNodes.storePeerPort));
    call.file = file;
    call.verbose = shell::DebugOutput != 0;
    return transfer::RunStoreClient(call);
}

void StoreDelete(const std::string& path) {
    // With the error code overload a file that is missing or cannot be removed raises no
    // exception, so a second call for the same path is harmless.
    std::error_code ec;
    std::filesystem::remove(platform::NativePath(path), ec);
}

// The copy was written and holds the same bytes as the source.
bool StoreCopyVerified(const std::string& source, const std::string& copy) {
    if (!kv::CopyFileRobust(source.c_str(), copy.c_str(), 1)) return false;
    std::FILE* a = std::fopen(platform::NativePath(source).c_str(), "rb");
    std::FILE* b = std::fopen(platform::NativePath(copy).c_str(), "rb");
    // A file that cannot be opened leaves this false, skips the loop and counts as not verified.
    bool same = a && b;
    while (same) {
        char x[65536], y[65536];
        const std::size_t n = std::fread(x, 1, sizeof x, a), m = std::fread(y, 1, sizeof y, b);
        // Different read lengths settle it before any bytes are compared, so a copy cut short
        // fails here.
        if (n != m || std::char_traits<char>::compare(x, y, n) != 0) same = false;
        // A short block is the end of both files. With exactly 131072 bytes two full blocks match,
        // the third read gives 0 and the loop ends with the result still true.
        if (n == 0 || n < sizeof x) break;
    }
    if (a) std::fclose(a);
    if (b) std::fclose(b);
    return same;
}

// The stored file of a record of several pages must be readable. false after its box.
bool StoreFileReadable(const ImageRecord* r) {
    const std::string path = platform::NativePath(r->filePath);
    // With a known data length the file is opened and read into a buffer of that size, which also
    // shows whether memory suffices; without one a plain readability test has to do.
    if (r->dataLength > 0) {
        std::vector<unsigned char> data;
        try {
            data.resize(static_cast<std::size_t>(r->dataLength));
        } catch (const std::bad_alloc&) {
            kv::ShowCodedMessage("11982", "Error when loading image, insufficient memory!",
                                 kv::ShownCaption{shell::ProgramDisplayName});
            return false;
        }
        // gzopen passes uncompressed files through unchanged, so compressed and plain image files
        // both open here.
        gzFile f = gzopen(path.c_str(), "rb");
        if (!f) {
            kv::ShowCodedMessage("11654", "Error when loading image!\nFile cannot be opened!",
                                 kv::ShownCaption{shell::ProgramDisplayName});
            return false;
        }
        gzread(f, data.data(), static_cast<unsigned>(data.size()));
        gzclose(f);
        return true;
    }
    if (!platform::FileReadable(r->filePath)) {
        transfer::ReportStoreClientFileUnreadable(transfer::kStoreClientFileUnreadable);
        return false;
    }
    return true;
}

// Ends the image's life in the program: the X-ray input folder emptied, the document closed
// without the question and without storing.
void StoreCloseUnstored(CKolvan32Doc* doc) {
    // Without a configured input folder nothing is purged.
    if (shell::Folders.roentPath[0]) kv::Purge(shell::Folders.roentPath, "*.*");
    // Must be set before OnCloseDocument, which would otherwise run the close check. The document
    // may be gone after that call, so callers must use neither it nor its record again.
    opening::SkipCloseCheck = 1;
    doc->OnCloseDocument();
}

// The member files of a DICOM record: as many as its pages; an empty first entry stands for
// the record's own file, alone when onlyFirstWhenEmpty.
std::vector<std::string> StoreMembers(const ImageRecord* r, bool ownRecord) {
    std::vector<std::string> files;
    // The cap keeps the loop inside the imageNames table when a record claims more pages than the
    // table has entries.
    const int count = r->pageCount < kImageNameCount ? r->pageCount : kImageNameCount;
    const bool firstEmpty = !r->imageNames || !r->imageNames[0][0];
    // The active record falls back to its own file whatever its page count, a partner only when it
    // has a single page. A partner with three pages and an empty first name gives just its
    // non-empty names.
    if (firstEmpty && (ownRecord || r->pageCount == 1)) return {r->filePath};
    for (int i = 0; i < count && r->imageNames; ++i)
        if (r->imageNames[i][0]) files.push_back(r->imageNames[i]);
    return files;
}

// Sends one list of files, each with its status text; false after the failure box.
bool StoreSendFiles(const std::vector<std::string>& files, const StoreSendCodes& codes) {
    // Sending stops at the first failure, and files sent before it stay with the peer. An empty
    // list sends nothing and counts as success.
    int n = 0;
    for (const std::string& file : files) {
        char text[256];
        std::snprintf(text, sizeof text, "%s %d...", kv::Translate("Send image No.:"), ++n);
        shell::SetStatusBarText(text);
        const transfer::StoreClientResult result = StoreRun(file);
        if (!result.Stored()) {
            StoreFailureBox(codes, result);
            return false;
        }
    }
    return true;
}

}  // namespace

bool SendDicomStoreEnabled(const ImageRecord* r) {
    if (!r || shell::ViewerMode) return false;
    if (platform::FindProgram(shell::RootFolder(), "storescu.exe").empty()) return false;
    const shell::RemoteNodeSettings& n = shell::RemoteNodes;
    if (!n.storeQueryTitle[0] || !n.storeCalledTitle[0] || !n.storeHost[0] || n.storePeerPort == 0) return false;
    // A record without a valid display image is still offered when its files can go out unchanged;
    // RunSendDicomStore applies the same condition again.
    return imaging::IsValidImage(r->displayImage) || StoreFromDicom(r);
}

int RunSendDicomStore(CKolvan32Doc* doc) {
    // Asked before anything is written or sent, so a refusal leaves no file behind and the
    // document untouched.
    if (!doc || !dicom::ImageLeavesUnderItsPatient(&doc->record)) return 0;
    ImageRecord* r = &doc->record;
    // Taken once, so the names in "export", "temp" and "picout" are all built from the same time.
    const std::time_t t = platform::Now();
    const std::string root = shell::RootFolder();
    if (!imaging::IsValidImage(r->displayImage) && !StoreFromDicom(r)) return 0;
    platform::WaitCursorScope wait;

    if (StoreFromDicom(r)) {
        int result = StoreSendFiles(StoreMembers(r, true), kStoreDicomCodes) ? 1 : 0;
        CKolvan32Doc* partner = r->firstLinkedDocument;
        // The partner goes only after all the record's own files were stored, and not for a
        // deviation image. Its failure makes the whole command return 0 although the first files
        // are already with the peer.
        if (result && partner && !r->deviationImage)
            result = StoreSendFiles(StoreMembers(&partner->record, false), kStorePartnerCodes) ? 1 : 0;
        shell::ShowProgress(100);
        return result;
    }

    const bool dcmOnly = shell::Modes.dicomOnly != 0, singlePlace = shell::Modes.singlePlace != 0;
    // The journal comes before the file is written, so abandoning it ends the command with nothing
    // to clean up. Single-place installations skip it.
    if (dcmOnly && StoreXrayMode() && !singlePlace &&
        orders::RunXrayJournal(r) == orders::kJournalAbandoned)
        return 0;
    if (r->pageCount > 1 && !StoreFileReadable(r)) {
        shell::ShowProgress(100);
        return 0;
    }
    // Raw data decides first: a largest value of 4095 still fits 12 bits, 4096 needs 16. Without a
    // raw buffer a 24-bit image stays 24 and everything else is written with 8.
    const int bits = r->rawBuffer ? (r->largestPixelValue > 4095 ? 16 : 12) : r->bitsPerPixel == 24 ? 24 : 8;
    const std::string sendFile = transfer::UniqueTimedDicomPath(root + "/export", t);
    if (dicom::WriteDicomFile(sendFile.c_str(), r, bits, 0, 0) != dicom::kDicomWriteOk) {
        kv::ShowCodedMessage(bits == 16   ? "12012"
                             : bits == 12 ? "12013"
                             : bits == 24 ? "12014"
                                          : "12015",
                             "Error when saving the image!", "ERROR", platform::MB_OK | platform::MB_ICONEXCLAMATION);
        // A failed write may have left part of a file, which must not remain in "export".
        StoreDelete(sendFile);
        return 0;
    }
    const transfer::StoreClientResult sent = StoreRun(sendFile);
    // When the client never ran, no copies are made and the document stays open even in the X-ray
    // modes, so the user can simply send again.
    if (sent.outcome == transfer::StoreOutcome::kNotStarted) {
        StoreFailureBox(kStoreWrittenCodes, sent);
        StoreDelete(sendFile);
        shell::ShowProgress(100);
        return 0;
    }
    const std::string copyName = transfer::UniqueTimedDicomPath(root + "/temp", t);
    if (sent.Stored()) {
        if (dcmOnly) {
            // The copies are taken from the export file, so they must come before it is deleted.
            transfer::CopyToInbuffWithQuota(sendFile.c_str());
            if (singlePlace) kv::CopyFileRobust(sendFile.c_str(), copyName.c_str(), 1);
            if (StoreXrayMode()) {
                StoreDelete(sendFile);
                // From here on neither doc nor r may be used; only the progress display and the
                // return follow.
                StoreCloseUnstored(doc);
                shell::ShowProgress(100);
                return 1;
            }
        }
        StoreDelete(sendFile);
        shell::ShowProgress(100);
        return 1;
    }
    // A failed send keeps the image for the start-up resend, but only once its copy in the
    // outbox is really there: otherwise nothing is emptied or closed.
    bool kept = true;
    if (dcmOnly && StoreXrayMode()) {
        transfer::CopyToInbuffWithQuota(sendFile.c_str());
        // Only this comparison permits emptying the input folder and closing the document; the
        // results of the other two copies are not consulted.
        kept = StoreCopyVerified(sendFile, transfer::UniqueTimedDicomPath(root + "/picout", t));
        if (singlePlace) kv::CopyFileRobust(sendFile.c_str(), copyName.c_str(), 1);
        if (kept) {
            StoreDelete(sendFile);
            StoreCloseUnstored(doc);
        } else {
            kv::WriteProtocol(("DICOM store send: outbox copy of " + sendFile + " not verified, image kept open").c_str());
        }
    }
    // The document may already be closed here, so the box draws on the client's result alone.
    StoreFailureBox(kStoreWrittenCodes, sent);
    if (!kept)
        kv::ShowCodedMessage(StoreFailureCode(kStoreWrittenCodes, sent),
                             "The image could not be kept in the outbox \"picout\".\nIt stays open and the X-ray input "
                             "folder is left as it is.",
                             "ERROR", platform::MB_OK | platform::MB_ICONEXCLAMATION);
    // Does nothing when the verified branch already removed the file. After an unverified copy the
    // export file goes too, and the open document is what a new send is written from.
    StoreDelete(sendFile);
    shell::ShowProgress(100);
    return 0;
}

}  // namespace dicom_services
