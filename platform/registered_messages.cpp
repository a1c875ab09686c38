/*
 * Keeps a two-way table of message names and numbers, shared by the whole process and guarded by
 * one mutex. The first call builds it with the partner names; registration then fills both maps
 * together, and the lookups only read.
 */
#include "platform/registered_messages.h"

#include <cctype>
#include <map>
#include <mutex>

#include "platform/window_messages.h"

namespace platform {
namespace {

std::string Folded(const std::string& name) {
    std::string out;
    // Without the cast, a negative char would be undefined behaviour in tolower.
    for (char c : name) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

struct Table {
    std::mutex m;
    std::map<std::string, UINT> byName;  // folded name → number
    std::map<UINT, std::string> byNumber;
    UINT next = kFirstDynamicMessage;

    Table() {
        UINT n = kFirstPartnerMessage;
        // Array position sets the number: ZQZoomMessage, the sixth, gets 0xC105, so reordering the
        // names renumbers them.
        for (const char* name : kPartnerMessageNames) {
            byName[Folded(name)] = n;
            byNumber[n] = name;
            ++n;
        }
    }
};

Table& Messages() {
    static Table table;
    return table;
}

}  // namespace

UINT RegisterWindowMessage(const std::string& name) {
    if (name.empty()) return 0;
    Table& t = Messages();
    std::lock_guard lock(t.m);
    const std::string key = Folded(name);
    // Checked before the range limit, so known names still resolve once the numbers run out.
    if (auto it = t.byName.find(key); it != t.byName.end()) return it->second;
    if (t.next > WM_REGISTERED_LAST) return 0;
    const UINT n = t.next++;
    t.byName[key] = n;
    // Keeps the spelling of the first registration; later case variants return its number.
    t.byNumber[n] = name;
    return n;
}

UINT RegisteredMessageNumber(const std::string& name) {
    Table& t = Messages();
    std::lock_guard lock(t.m);
    auto it = t.byName.find(Folded(name));
    return it == t.byName.end() ? 0 : it->second;
}

std::string RegisteredMessageName(UINT message) {
    Table& t = Messages();
    std::lock_guard lock(t.m);
    auto it = t.byNumber.find(message);
    return it == t.byNumber.end() ? std::string() : it->second;
}

}  // namespace platform
