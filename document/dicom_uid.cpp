/*
 * Normalizes, checks and generates DICOM UIDs. StudyUidForNumber ties the parts together: it
 * cleans the configured root, appends the number's digits and a random component, and returns a
 * candidate only once IsValidUid accepts it. Nothing is kept between calls but the random source,
 * which a mutex guards.
 */
#include "document/dicom_uid.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>

namespace document {

std::string NormalizeUidRoot(const char* root) {
    std::string s = root ? root : "";
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t i = 1; i < s.size(); ++i) {
            // A lone "0" arc stays, since '.' or the end follows it. Each erase restarts the scan,
            // so "1.002" goes over "1.02" to "1.2".
            if (s[i] == '0' && s[i - 1] == '.' && i + 1 < s.size() && s[i + 1] != '.') {
                s.erase(i, 1);
                changed = true;
                break;
            }
        }
    }
    return s;
}

bool IsValidUid(const char* text) {
    if (!text || !*text || std::strlen(text) > 64) return false;
    const char* p = text;
    // An object identifier: the first arc is 0, 1 or 2, and under 0 and 1 the second below 40.
    // A study ID such as "4711" is digits, but no UID.
    long arcs[2] = {0, 0};
    for (int arc = 0;; ++arc) {
        const char* start = p;
        while (*p >= '0' && *p <= '9') ++p;
        // An empty arc fails here, which also refuses a leading, doubled or trailing dot.
        if (p == start || (*start == '0' && p - start > 1)) return false;
        // An arc of more than three digits counts as 1000, above both limits, so strtol never
        // meets a number it could overflow on.
        if (arc < 2) arcs[arc] = p - start > 3 ? 1000 : std::strtol(start, nullptr, 10);
        if (arc == 0 && arcs[0] > 2) return false;
        if (arc == 1 && arcs[0] < 2 && arcs[1] > 39) return false;
        if (*p == '\0') return true;
        if (*p != '.') return false;
        ++p;
    }
}

std::string RandomUidComponent() {
    static std::mutex mutex;
    static std::random_device source;
    std::lock_guard lock(mutex);
    const std::uint64_t high = source(), low = source();
    std::string component(1, '.');
    component += std::to_string((high << 32) ^ low);
    return component;
}

std::string StudyUidForNumber(const char* configuredRoot, const std::string& number) {
    std::string digits;
    for (char c : number)
        if (c >= '0' && c <= '9' && !(digits.empty() && c == '0')) digits += c;
    if (digits.empty()) return {};
    // Long enough roots and numbers lose the number first: the random part keeps it unique.
    for (const std::string& root : {NormalizeUidRoot(configuredRoot), std::string(kDefaultUidRoot)}) {
        for (const std::string& stem : {root + "." + digits, root}) {
            const std::string uid = stem + RandomUidComponent();
            if (IsValidUid(uid.c_str())) return uid;
        }
    }
    return {};
}

}  // namespace document
