/*
 * Loads and saves numbered connection records as keys of one settings section, and checks the text
 * of a port and of an AE title. The reader and the writer build their keys from the same format
 * strings, so a key changed on one side only would bring saved values back as defaults. The
 * settings path is asked for again on every call, and nothing is kept here between calls.
 */
#include "transfer/send_target.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/settings_file.h"
#include "shell/shell_state.h"

namespace transfer {
namespace {

constexpr const char* kSendSection = "SendTo";

std::string SendKey(const char* format, int n) {
    char key[32];
    // The number replaces %d, so "PORT%d" with 3 gives "PORT3"; the key is cut at 31 characters.
    std::snprintf(key, sizeof key, format, n);
    return key;
}

void SendReadText(const char* format, int n, char* destination, int size) {
    kv::IniReadString(kSendSection, SendKey(format, n).c_str(), "", destination, size, shell::KolvantoIniPath().c_str());
}

}  // namespace

void ReadSendToTarget(int n, SendToTarget* t) {
    *t = SendToTarget{};
    const std::string file = shell::KolvantoIniPath();
    SendReadText("Name%d", n, t->name, sizeof t->name);
    t->transport = kv::IniReadInt(kSendSection, SendKey("FTP%d", n).c_str(), 0, file.c_str());
    t->dicom = kv::IniReadInt(kSendSection, SendKey("Typ%d", n).c_str(), 0, file.c_str());
    SendReadText("Pfad%d", n, t->path, sizeof t->path);
    SendReadText("User%d", n, t->user, sizeof t->user);
    SendReadText("Pass%d", n, t->password, sizeof t->password);
    SendReadText("IPName%d", n, t->host, sizeof t->host);
    SendReadText("PORT%d", n, t->port, sizeof t->port);
    SendReadText("AESCU%d", n, t->calledTitle, sizeof t->calledTitle);
    SendReadText("AESCP%d", n, t->callingTitle, sizeof t->callingTitle);
}

std::string ReadSendToName(int n) {
    char name[kSendTextSize] = {};
    SendReadText("Name%d", n, name, sizeof name);
    return name;
}

void WriteSendToTarget(int n, const SendToTarget& t) {
    const std::string file = shell::KolvantoIniPath();
    const auto put = [&](const char* format, const char* value) {
        kv::IniWriteString(kSendSection, SendKey(format, n).c_str(), value, file.c_str());
    };
    put("Name%d", t.name);
    put("FTP%d", std::to_string(t.transport).c_str());
    put("Typ%d", std::to_string(t.dicom).c_str());
    put("Pfad%d", t.path);
    put("User%d", t.user);
    put("Pass%d", t.password);
    put("IPName%d", t.host);
    put("PORT%d", t.port);
    put("AESCU%d", t.calledTitle);
    put("AESCP%d", t.callingTitle);
}

bool IsValidSendPort(const char* port) {
    // The length limit comes before the conversion, so strtol sees 99999 at most: "65536" passes
    // the digit test and fails the range, while "00080" counts as 80.
    if (!port || !*port || std::strlen(port) > 5) return false;
    for (const char* p = port; *p; ++p)
        if (*p < '0' || *p > '9') return false;
    const long value = std::strtol(port, nullptr, 10);
    return value >= 1 && value <= 65535;
}

bool IsValidAeTitle(const char* title) {
    if (!title || !*title || std::strlen(title) > 16) return false;
    // Read as unsigned because bytes from 0x80 up would be negative in a signed char and fail the
    // 0x20 test; here they are accepted.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(title); *p; ++p)
        if (*p == '\\' || *p < 0x20 || *p == 0x7F) return false;
    return true;
}

}  // namespace transfer
