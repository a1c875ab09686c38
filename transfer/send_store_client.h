#pragma once
// The DICOM store client (DCMTK's storescu), started once per file with an argument vector and
// judged by its exit code: 0 stored, 1 no connection, any other an error of the client.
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
    bool verbose = false;      // DiagnosticMode: -v -d, output logged under "proto"
};

// The argument vector after the program: -aet OWN -aec CALLED HOST PORT FILE [-v -d], and for a
// compressed file the option that proposes its syntax (-xt for JPEG-LS lossless, ...).
std::vector<std::string> StoreClientArguments(const StoreClientCall& call);

// Runs the client found in the program folder (or on PATH) with the program folder as its
// working folder and waits for it (bounded); the file is handed over by its on-disk name. Its
// exit code, kStoreClientNotStarted, or kStoreClientFileUnreadable. A host other than name or
// address characters, or a port other than 1 to 65535 in digits, is refused like a missing
// connection (1): the client is not started.
int RunStoreClient(const StoreClientCall& call);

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
