#include "processing/filter_history.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/settings_file.h"
#include "platform/paths.h"
#include "processing/murip_params.h"

namespace processing {
namespace {

char historyText[kFilterHistorySize];

// Defaults of the four organ filter sections when "medfilter.ini" lacks a key.
struct OrganFilterDefaults {
    const char* ukern1;
    const char* umult1;
    const char* ukern2;
    const char* umult2;
    const char* hkern;
    const char* hmult;
    const char* mkern;
};

constexpr OrganFilterDefaults kDefaults[4] = {
    {"1.00", "0.80", "2.00", "0.30", "1.00", "0.50", "0.10"},   // bones
    {"10.00", "0.30", "1.00", "0.50", "1.00", "0.50", "0.10"},  // soft tissue
    {"10.00", "0.50", "1.00", "0.50", "1.00", "1.00", "0.10"},  // vascular
    {"1.00", "0.50", "1.00", "0.50", "1.00", "0.50", "0.20"},   // thorax
};

void Append(const char* step) {
    const std::size_t used = std::strlen(historyText);
    std::snprintf(historyText + used, sizeof historyText - used, "%s", step);
}

void AppendMultiscale() {
    const MuripParams& m = CurrentMuripParams();
    char step[64];
    std::snprintf(step, sizeof step, "#MUR%d#%d#%d#%d", static_cast<int>(m.nsteps), static_cast<int>(m.nlat),
                  static_cast<int>(m.nedge), static_cast<int>(m.modus));
    Append(step);
    const double values[4] = {m.xc, m.contrast, m.flat, m.fedge};
    for (double v : values) {
        std::snprintf(step, sizeof step, "#%0.3f", v);
        Append(step);
    }
    for (double v : m.hand) {
        std::snprintf(step, sizeof step, "#%0.3f", v);
        Append(step);
    }
}

double Kernel(double v) { return std::clamp(v, 0.1, 25.5); }
double Multiplier(double v) { return std::clamp(v, 0.1, 10.0); }

void AppendOrganFilter(int k) {
    const OrganFilterDefaults& d = kDefaults[k];
    const std::string file = platform::JoinPath(platform::ProgramFolder(), "medfilter.ini");
    char section[16];
    std::snprintf(section, sizeof section, "organflt%d", k);
    auto number = [&](const char* key, const char* def) {
        char text[64];
        kv::IniReadString(section, key, def, text, sizeof text, file.c_str());
        return kv::IniParseDouble(text);
    };
    auto check = [&](const char* key) { return kv::IniReadInt(section, key, 0, file.c_str()); };

    const int ucheck1 = check("ucheck1");
    const double ukern1 = Kernel(number("ukern1", d.ukern1));
    const double umult1 = Multiplier(number("umult1", d.umult1));
    const int ucheck2 = check("ucheck2");
    const double ukern2 = Kernel(number("ukern2", d.ukern2));
    const double umult2 = Multiplier(number("umult2", d.umult2));
    const int hcheck = check("hcheck");
    const double hkern = Kernel(number("hkern", d.hkern));
    const double hmult = Multiplier(number("hmult", d.hmult));
    const int mcheck = check("mcheck");
    const double mkern = Kernel(number("mkern", d.mkern));

    char step[32];
    if (ucheck1) {
        std::snprintf(step, sizeof step, "#USM%05.2f%05.2f", ukern1, umult1);
        Append(step);
    }
    if (ucheck2) {
        std::snprintf(step, sizeof step, "#USM%05.2f%05.2f", ukern2, umult2);
        Append(step);
    }
    if (hcheck) {
        std::snprintf(step, sizeof step, "#ADF%05.2f%05.2f", hkern, hmult);
        Append(step);
    }
    if (mcheck) {
        std::snprintf(step, sizeof step, "#MED%05.2f", mkern);
        Append(step);
    }
}

}  // namespace

const char* BuildOrganFilterString(int number) {
    historyText[0] = '\0';
    if (number == 0) return historyText;
    if (number == 5 || number > 49) {
        AppendMultiscale();
        if (number == 5 || number == 50) return historyText;
        number -= 50;
    }
    // Numbers without an organ filter section (6 to 49, above 54, negative) add nothing.
    if (number >= 1 && number <= 4) AppendOrganFilter(number - 1);
    return historyText;
}

}  // namespace processing
