#pragma once
// The workstation's send targets: up to eight external connections (folder copy, FTP upload,
// DICOM store), kept in section "SendTo" of the main settings file with index 0 to 7.
#include <string>

namespace transfer {

inline constexpr int kSendTargetCount = 8;
inline constexpr int kSendTextSize = 256;
inline constexpr int kSendPathSize = 260;

enum SendTransport : int { kSendCopy = 0, kSendFtp = 1, kSendDicomStore = 2 };

struct SendToTarget {
    char name[kSendTextSize] = {};        // "Name%d"; empty: not in use
    int transport = 0;                    // "FTP%d": 0 copy, 1 FTP, 2 DICOM store, others copy
    int dicom = 0;                        // "Typ%d": 1 convert to DICOM first
    char path[kSendPathSize] = {};        // "Pfad%d"
    char user[kSendTextSize] = {};        // "User%d"
    char password[kSendTextSize] = {};    // "Pass%d" (plain text in the file, shared format)
    char host[kSendTextSize] = {};        // "IPName%d"
    char port[kSendTextSize] = {};        // "PORT%d", text
    char calledTitle[kSendTextSize] = {}; // "AESCU%d": the recipient's title
    char callingTitle[kSendTextSize] = {};// "AESCP%d": our own title
};

// Reads connection n (0..7) field by field; a missing key gives its default.
void ReadSendToTarget(int n, SendToTarget* target);
// Only the name of connection n.
std::string ReadSendToName(int n);
// Writes the ten keys of connection n in the order of the record; the flags as "0", "1", "2".
void WriteSendToTarget(int n, const SendToTarget& target);

// The editor's checks on a port and an AE title.
bool IsValidSendPort(const char* port);
bool IsValidAeTitle(const char* title);

}  // namespace transfer
