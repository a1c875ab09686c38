/*
 * Settles first what leaves for the target, then how it leaves. SendImage turns the record into a
 * list of files and a SendKind, writing a temporary DICOM file where neither the stored file nor
 * the members will do, and hands both to one of three transport functions. Each of these walks the
 * list in order and gives 1 only when every file went. The kind travels along because, together
 * with the transport's SendCodes, it picks the code of the failure box. The only state kept
 * between calls is the FTP port.
 */
#include "transfer/send_image.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "base/coded_message.h"
#include "base/file_utils.h"
#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/translatable.h"
#include "dicom/dicom_write.h"
#include "dicom/tomo_series_files.h"
#include "imaging/image.h"
#include "platform/clock.h"
#include "platform/file_names.h"
#include "platform/ftp_upload.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/wait_cursor.h"
#include "shell/progress_status.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "transfer/send_store_client.h"

namespace transfer {
namespace {

// Returned by reference so that a port set through SetSendFtpPortForTest reaches the next connect
// attempt of SendByFtp and the readers of SendFtpPortInForce.
int& SendFtpPort() {
    static int port = 21;
    return port;
}

// What goes out: the stored file, the member files of a DICOM image, or a converted file.
enum SendKind { kSendStored, kSendMembers, kSendConverted };

// The message codes of one transport (the columns of the failure table).
struct SendCodes {
    // Needed by copy and FTP only: SendImage never hands the DICOM store a kSendStored list, which
    // is why this entry is empty in kStoreCodes.
    const char* stored;        // the stored file not transferred
    const char* member;        // a DICOM member not transferred (store: exit code 1)
    // The "other" and "start" fields are read by SendByStore alone; the copy and FTP tables just
    // repeat their member and converted codes there.
    const char* memberOther;   // store: another exit code
    const char* memberStart;   // store: not started
    const char* converted;     // the converted file not transferred (store: exit code 1)
    const char* convertedOther;
    const char* convertedStart;
    // SendImage chooses between these two by dataLength: above 0 the first, otherwise the second.
    const char* unreadableWithSuffix, *unreadableWithout;
    const char* write16, *write12, *write24, *write8;
};

// Filled by position, so the order must match the fields of SendCodes: here "12281" lands in
// stored and "12304" in write8. A field added in the middle has to be added in all three tables.
const SendCodes kCopyCodes = {"12281", "12282", "12282", "12282", "12284", "12284", "12284",
                              "12263", "12264", "12301", "12302", "12303", "12304"};
const SendCodes kFtpCodes = {"11214", "12327", "12327", "12327", "12329", "12329", "12329",
                             "12259", "12260", "12293", "12294", "12295", "12296"};
const SendCodes kStoreCodes = {"", "12308", "12311", "12305", "12310", "12313", "12307",
                               "12261", "12262", "12297", "12298", "12299", "12300"};

// A send that sends nothing says why.
void SendRefused(const char* text) {
    platform::MessageBox(kv::Translate(text), kv::Translate("ATTENTION!"), platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

void SendStatus(int n) {
    char text[256];
    std::snprintf(text, sizeof text, "%s %d...", kv::Translate("Send image No.:"), n);
    shell::SetStatusBarText(text);
}

// The members of a DICOM image, without changing the record.
std::vector<std::string> SendMembers(const ImageRecord* r) {
    // The list ends at the first empty name, so "a", "", "c" gives only "a". An empty first name,
    // or no name array at all, is replaced by the record's own file path if it has at least one
    // page.
    std::vector<std::string> members;
    for (int i = 0; i < kImageNameCount; ++i) {
        std::string name = r->imageNames ? r->imageNames[i] : "";
        if (i == 0 && name.empty() && r->pageCount >= 1) name = r->filePath;
        if (name.empty()) break;
        members.push_back(name);
    }
    return members;
}

// Sent as they are only when every member is the DICOM object the record was read from; any
// other image (a raw exposure, a 16-bit TIFF) is written as DICOM first.
bool SendIsDicomSource(const ImageRecord* r, const std::vector<std::string>& members) {
    // Without this test an empty list would pass the loop as DICOM, and a transport given no files
    // reports success.
    if (members.empty()) return false;
    for (const std::string& m : members)
        if (!document::IsDicomSourceFile(*r, m.c_str())) return false;
    return true;
}

// The depth the DICOM file is written with. For a raw buffer the largest pixel value decides: 4095
// still fits 12 bits, 4096 needs 16. Without one, any depth other than 24 becomes 8.
int SendBits(const ImageRecord* r) {
    if (r->rawBuffer) return r->largestPixelValue > 4095 ? 16 : 12;
    return r->bitsPerPixel == 24 ? 24 : 8;
}

const char* SendWriteCode(const SendCodes& c, int bits) {
    switch (bits) {
    case 16: return c.write16;
    case 12: return c.write12;
    case 24: return c.write24;
    default: return c.write8;
    }
}

// The error_code form keeps a failed delete from throwing; a file that is not there is no error
// either, so this may follow a write that produced nothing.
void SendDelete(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove(platform::NativePath(path), ec);
}

// For copy and FTP. SendByStore picks its codes itself, as it tells a client that did not start
// from a missing connection and from other errors.
const char* SendFailCode(const SendCodes& c, SendKind kind) {
    return kind == kSendStored ? c.stored : kind == kSendMembers ? c.member : c.converted;
}

// A name that may not go into a target: refused like a failed delivery.
bool SendCheckedName(const std::string& file, std::string* name) {
    *name = SendFileNameOf(file);
    // The name is appended to the target's path, so it is checked before any path is built. Only
    // the protocol line is written here; the box comes from the caller.
    if (platform::IsPlainName(*name)) return true;
    kv::WriteProtocol(("send: file name not usable in a target, not sent: " + file).c_str());
    return false;
}

// A failed member does not stop the others: with three members and the second failing, one box
// appears, the third is still copied, and 2 of 3 gives 0. For a stored or converted file the first
// failure ends the send.
int SendByCopy(const SendToTarget& t, const std::vector<std::string>& files, SendKind kind) {
    int sent = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        SendStatus(static_cast<int>(i) + 1);
        std::string name;
        const bool ok = SendCheckedName(files[i], &name) &&
                        kv::CopyFileRobust(files[i].c_str(), (std::string(t.path) + "/" + name).c_str(), 1);
        if (ok) {
            ++sent;
            continue;
        }
        kv::ShowCodedMessage(SendFailCode(kCopyCodes, kind), kv::N_("Error when copying file!"),
                             kv::N_("TRANSMISSION ERROR"), platform::MB_OK | platform::MB_ICONEXCLAMATION);
        if (kind != kSendMembers) return 0;
    }
    return sent == static_cast<int>(files.size()) ? 1 : 0;
}

int SendByFtp(const SendToTarget& t, const std::vector<std::string>& files, SendKind kind) {
    platform::FtpUpload ftp;
    bool open = false;
    // Up to four tries with a pause before each one but the first, so at most 15 seconds of pauses
    // here and 3 seconds in the login loop below.
    for (int attempt = 0; attempt < 4 && !open; ++attempt) {
        if (attempt) platform::Sleep(5000);
        open = ftp.Open("Velmora GmbH");
    }
    if (!open) {
        kv::ShowCodedMessage("11212", kv::N_("No FTP connection to the server !\nThis procedure has to be repeated!"),
                             kv::N_("ATTENTION!"), platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return 0;
    }
    bool connected = false;
    for (int attempt = 0; attempt < 4 && !connected; ++attempt) {
        if (attempt) platform::Sleep(1000);
        connected = ftp.Connect(t.host, SendFtpPort(), t.user, t.password);
    }
    if (!connected) {
        kv::WriteProtocol(("FTP login on " + std::string(t.host) + " failed: " + ftp.LastError()).c_str());
        // The code tells a login refused with a password set from one tried with an empty
        // password.
        kv::ShowCodedMessage(t.password[0] ? "12326" : "11213",
                             kv::N_("No FTP registration on the server !\nThis procedure has to be repeated!"),
                             kv::N_("ATTENTION!"), platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return 0;
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        SendStatus(static_cast<int>(i) + 1);
        std::string name;
        // The name check comes first, so an unusable name never reaches PutFile. Unlike the copy,
        // the first failure ends the upload for members too, and files already uploaded stay on
        // the server.
        if (!SendCheckedName(files[i], &name) || !ftp.PutFile(files[i], std::string(t.path) + "/" + name)) {
            kv::WriteProtocol(("FTP upload of " + files[i] + " failed: " + ftp.LastError()).c_str());
            kv::ShowCodedMessage(SendFailCode(kFtpCodes, kind),
                                 kv::N_("Error when transferring the file !\nThis procedure has to be repeated!"),
                                 kv::N_("ATTENTION!"), platform::MB_OK | platform::MB_ICONEXCLAMATION);
            return 0;
        }
    }
    return 1;
}

int SendByStore(const SendToTarget& t, const std::vector<std::string>& files, SendKind kind) {
    const bool members = kind == kSendMembers;
    for (std::size_t i = 0; i < files.size(); ++i) {
        SendStatus(static_cast<int>(i) + 1);
        // Each file gets a client run of its own, so members stored before a failure stay stored
        // at the peer.
        StoreClientCall call{t.callingTitle, t.calledTitle, t.host, t.port, files[i], shell::DebugOutput != 0};
        const StoreClientResult sent = RunStoreClient(call);
        if (sent.Stored()) continue;
        const int code = sent.exitCode;
        // The order matters: an unreadable file is known by its exit code and has its own box,
        // then come the outcomes that carry a reason from the peer or the client. Only not
        // started, no connection and the general client error reach the branches below, so one
        // failure shows one box.
        if (ReportStoreClientFileUnreadable(code)) return 0;
        if (ShowStoreRefusal(sent, members ? "12309" : "12312")) return 0;
        if (sent.outcome == StoreOutcome::kNotStarted) {
            kv::ShowCodedMessage(members ? kStoreCodes.memberStart : kStoreCodes.convertedStart,
                                 kv::N_("DICOM-Store cannot be started!"), "ERROR",
                                 platform::MB_OK | platform::MB_ICONEXCLAMATION);
        } else if (sent.outcome == StoreOutcome::kNoConnection) {
            // Also the outcome for an unusable host or port, where RunStoreClient starts nothing.
            kv::ShowCodedMessage(members ? kStoreCodes.member : kStoreCodes.converted,
                                 kv::N_("DICOM store has no connection!"), kv::N_("Network/server error"),
                                 platform::MB_OK | platform::MB_ICONEXCLAMATION);
        } else {
            // A client ended at its time bound arrives here as well, with the exit code of that
            // run.
            char text[256];
            std::snprintf(text, sizeof text, kv::Translate("DICOM-Store ended with error no.: %d!"), code);
            kv::ShowCodedText(members ? kStoreCodes.memberOther : kStoreCodes.convertedOther, text, "Software error",
                              platform::MB_OK | platform::MB_ICONEXCLAMATION);
        }
        return 0;
    }
    return 1;
}

}  // namespace

void SetSendFtpPortForTest(int port) { SendFtpPort() = port > 0 ? port : 21; }
int SendFtpPortInForce() { return SendFtpPort(); }

// For t = 255 the names tried are "ff.dcm", "ff_1.dcm", "ff_2.dcm". The name is looked up, not
// reserved: until the file is written, a second call with the same time returns the same path.
std::string UniqueTimedDicomPath(const std::string& folder, std::time_t t) {
    char stem[32];
    std::snprintf(stem, sizeof stem, "%lx", static_cast<unsigned long>(t));
    std::string path = folder + "/" + stem + ".dcm";
    for (int n = 1; std::filesystem::exists(platform::NativePath(path)); ++n)
        path = folder + "/" + stem + "_" + std::to_string(n) + ".dcm";
    return path;
}

// Both separators count, whichever comes last: "a\b/c.dcm" gives "c.dcm". A path without one is
// returned whole, and one that ends in a separator gives an empty name.
std::string SendFileNameOf(const std::string& path) {
    const std::size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool SendImageEnabled(const ImageRecord* r) { return r && r->filePath[0] && shell::OperatingMode < shell::kModeXray; }

int SendImage(ImageRecord* r, const SendToTarget& t, const std::string& tempDicomPath) {
    if (!r || !dicom::ImageLeavesUnderItsPatient(r)) return 0;
    // Any transport value other than FTP and DICOM store is treated as a folder copy, and the
    // codes follow the same choice.
    const int transport = t.transport == kSendFtp || t.transport == kSendDicomStore ? t.transport : kSendCopy;
    const SendCodes& codes = transport == kSendFtp ? kFtpCodes : transport == kSendDicomStore ? kStoreCodes : kCopyCodes;
    // The store addresses its peer by host, port and titles, so only copy and FTP need a folder.
    if (transport != kSendDicomStore && !t.path[0]) {
        SendRefused(kv::N_("No target folder is set for this connection!"));
        return 0;
    }

    SendKind kind = kSendStored;
    std::vector<std::string> files;
    // Copy and FTP send the stored file untouched unless the target asks for DICOM; the DICOM
    // store always goes on to the choice between members and conversion.
    if (transport != kSendDicomStore && t.dicom != 1) {
        files.push_back(r->filePath);
    } else if (std::vector<std::string> members = SendMembers(r); SendIsDicomSource(r, members)) {
        kind = kSendMembers;
        files = std::move(members);
    } else if (r->keysRead) {
        kind = kSendConverted;
    } else {
        // Neither from DICOM nor carrying the program's keys: no patient for a DICOM file.
        SendRefused(kv::N_("This image has no stored patient data and cannot be sent as DICOM!"));
        return 0;
    }

    platform::WaitCursorScope wait;
    if (kind == kSendConverted) {
        // Only an image of more than one page has its file checked before the conversion; a single
        // page goes straight to WriteDicomFile.
        if (r->pageCount > 1 && !platform::FileReadable(r->filePath)) {
            kv::ShowCodedMessage(r->dataLength > 0 ? codes.unreadableWithSuffix : codes.unreadableWithout,
                                 kv::N_("Error when loading image!\nFile cannot be opened!"), "ERROR", platform::MB_OK);
            shell::ShowProgress(100);
            return 0;
        }
        // Kept in a variable so that the failure box carries the code of the very depth that was
        // tried.
        const int bits = SendBits(r);
        if (dicom::WriteDicomFile(tempDicomPath.c_str(), r, bits, 0, 0) != dicom::kDicomWriteOk) {
            kv::ShowCodedMessage(SendWriteCode(codes, bits), kv::N_("Error when saving the image!"), "ERROR",
                                 platform::MB_OK | platform::MB_ICONEXCLAMATION);
            SendDelete(tempDicomPath);
            shell::ShowProgress(100);
            return 0;
        }
        files.push_back(tempDicomPath);
    }

    int result = 0;
    switch (transport) {
    case kSendFtp: result = SendByFtp(t, files, kind); break;
    case kSendDicomStore: result = SendByStore(t, files, kind); break;
    default: result = SendByCopy(t, files, kind); break;
    }
    // Only the converted file is temporary, and it goes whether or not the delivery succeeded. For
    // the other kinds the list names the image's own files, which must stay.
    if (kind == kSendConverted) SendDelete(tempDicomPath);
    shell::ShowProgress(100);
    return result;
}

}  // namespace transfer
