/*
 * Reads single filter values through a handle the caller has opened, and limits them to their
 * ranges; without a file, a decimal default takes the same text parsing as a stored value.
 */
#include "processing/filter_settings.h"

#include <algorithm>
#include <cstdio>

#include "base/settings_file.h"

namespace processing {

// A kernel of 30 gives 25.5, a multiplier of 30 gives 10.
double ClampFilterValue(FilterValueKind kind, double v) {
    return kind == FilterValueKind::Kernel ? std::clamp(v, 0.1, 25.5) : std::clamp(v, 0.1, 10.0);
}

double ReadFilterDecimal(int handle, const char* section, const char* key, const char* def) {
    char text[64];
    if (handle >= 0)
        kv::IniGetString(handle, section, key, text, sizeof text, def, 0);
    else
        std::snprintf(text, sizeof text, "%s", def);
    return kv::IniParseDouble(text);
}

int ReadFilterInt(int handle, const char* section, const char* key, int def) {
    return handle >= 0 ? kv::IniGetInt(handle, section, key, def, 0) : def;
}

}  // namespace processing
