#pragma once
// The DICOM store client (DCMTK's storescu), started once per file with an argument vector. Its
// exit code tells stored (0) from not stored only: what became of the file is read from what
// the client wrote (no connection, the association refused, no presentation context for the
// file, a failure status of the peer).
#include <string>
#include <vector>

namespace transfer {

inline constexpr int kStoreClientNotStarted = -1;
// The file to send cannot be read: nothing started (the client would say "no connection").
inline constexpr int kStoreClientFileUnreadable = -2;
// How long one client may run before it is ended (and reported with its exit code).
inline constexpr int kStoreClientBoundMs = 10 * 60 * 1000;

struct StoreClientCall {
    std::string callingTitle;  // -aet
    std::string calledTitle;   // -aec
    std::string host;
    std::string port;
    std::string file;
    bool verbose = false;      // DiagnosticMode: -v, output kept in "proto/storescu.log"
};

// The argument vector after the program: -aet OWN -aec CALLED HOST PORT FILE [-v] -d, and for a
// compressed file the option that proposes its syntax (-xt for JPEG-LS lossless, ...).
std::vector<std::string> StoreClientArguments(const StoreClientCall& call);

enum class StoreOutcome {
    kStored,
    kNotStarted,
    kFileUnreadable,
    kNoConnection,           // also a host or port that cannot be used, and what the client left unsaid
    kAssociationRejected,    // detail: the peer's reason
    kNoPresentationContext,  // detail: the file's SOP class and transfer syntax, as two lines
    kFailureStatus,          // detail: the status, "0xA700 (Refused: Out of resources)"
    kPeerAborted,            // the peer ended the association during the transfer; detail: the client's words
    kTransferFailed,         // the store failed on the way; detail: the client's reason
    kFileRefused,            // the client would not send the file; detail: its reason ("No SOP Class or
                             // Instance UID in file")
    kClientError,            // another exit code, ended by its time bound included
};

struct StoreClientResult {
    StoreOutcome outcome = StoreOutcome::kNotStarted;
    // The client's exit code; kStoreClientNotStarted or kStoreClientFileUnreadable when it ran not.
    int exitCode = kStoreClientNotStarted;
    std::string detail;
    bool Stored() const { return outcome == StoreOutcome::kStored; }
};

// Runs the client found in the program folder (or on PATH) with the program folder as its
// working folder and waits for it (bounded); the file is handed over by its on-disk name. A host
// other than name or address characters, or a port other than 1 to 65535 in digits, is taken as
// no connection: the client is not started. A compressed file whose peer accepted only other
// syntaxes, which the client cannot convert to, goes again as a copy decoded by DCMTK's codecs.
StoreClientResult RunStoreClient(const StoreClientCall& call);

// The box of a send the peer refused (its association, every presentation context for the file,
// or the file by a failure status), that the peer ended or that failed on the way, or whose file
// the client would not send, each with what the client said, under the caller's code and written
// to the protocol too; false, nothing shown, for any other result.
bool ShowStoreRefusal(const StoreClientResult& result, const char* code);

// Every sender's answer to kStoreClientFileUnreadable: the file's own fault (11655), never a
// network error. true when the code was that and its box is shown.
bool ReportStoreClientFileUnreadable(int exitCode);

// Tests: the program to start instead of the one found.
void SetStoreClientProgramForTest(const std::string& program);
// Tests: the arguments of the last start.
const std::vector<std::string>& LastStoreClientArguments();

// A port of digits only, 1 to 65535.
bool StorePortUsable(const std::string& port);

}  // namespace transfer
