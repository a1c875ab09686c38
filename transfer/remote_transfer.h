#pragma once
// What the transfer to the server and the start-up resend share: the target a practice row
// chooses, the FTP upload with its attempts, the copy that counts as delivered, and the folder
// rules. Paths use '/' inside the program; both separators are accepted when compared.
#include <string>

namespace transfer {

// Where one file goes: the target path, and the practice row's transport and login.
struct RemoteTarget {
    std::string path;
    bool ftp = false;
    int archive = 0;
    std::string user;
    std::string password;  // never logged or shown
    std::string host;
};

// The file's practice id (OEM text, suffix key "PRAXISKENNUNG") looked up exactly in the
// practice table; at a row, the target becomes the row's folder joined with the name ('/' for
// FTP) and takes the row's transport, archive flag and login. false (target unchanged) for an
// empty id or none found.
bool ApplyPracticeTarget(const char* practiceIdOem, const std::string& name, RemoteTarget* target);

enum class FtpResult { Done, NoRootHandle, LoginRefused, UploadFailed };
// The upload of a local file to target.path on target.host (port 21 unless a test set
// another): root handle in up to four attempts 5 s apart, login in up to four attempts 1 s
// apart, then the binary upload.
FtpResult UploadToFtpTarget(const std::string& localPath, const RemoteTarget& target);

// CopyFileRobust (its own errors shown) and the copy found at the target afterwards.
bool CopyDelivered(const std::string& from, const std::string& to);

// The folder below the program folder ("inbuff", "picout", "bufout", "tmp").
std::string ProgramSubFolder(const char* name);

// 1 when the suffix value begins with "ja" without regard to case.
bool IsDiagnosed(const char* befu);

// The outbox quota step: while the files of "inbuff" exceed [nuropath] "maxibuf" MB, the
// oldest file by its encoded date is deleted; a file that cannot be deleted is skipped, and
// the step ends when no deletable file is left.
void ApplyInbuffQuota();

}  // namespace transfer
