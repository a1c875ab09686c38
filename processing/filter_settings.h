#pragma once
// The filter settings of "medfilter.ini" that the history text and the settings dialogs share:
// the eleven keys of an organ filter section ("organflt0" … "organflt3"), their defaults and
// clamps, and the reads through an open settings handle.
namespace processing {

enum class FilterValueKind { Check, Kernel, Multiplier };

struct OrganFilterKey {
    const char* key;
    FilterValueKind kind;
};

inline constexpr int kOrganFilterSections = 4;
inline constexpr int kOrganFilterKeyCount = 11;

// The keys of one section in the order they are read and written.
inline constexpr OrganFilterKey kOrganFilterKeys[kOrganFilterKeyCount] = {
    {"ucheck1", FilterValueKind::Check}, {"ukern1", FilterValueKind::Kernel}, {"umult1", FilterValueKind::Multiplier},
    {"ucheck2", FilterValueKind::Check}, {"ukern2", FilterValueKind::Kernel}, {"umult2", FilterValueKind::Multiplier},
    {"hcheck", FilterValueKind::Check},  {"hkern", FilterValueKind::Kernel},  {"hmult", FilterValueKind::Multiplier},
    {"mcheck", FilterValueKind::Check},  {"mkern", FilterValueKind::Kernel},
};

// Defaults of the kernel and multiplier keys per section ("" for the check keys): bones, soft
// tissue, vascular, thorax.
inline constexpr const char* kOrganFilterDefaults[kOrganFilterSections][kOrganFilterKeyCount] = {
    {"", "1.00", "0.80", "", "2.00", "0.30", "", "1.00", "0.50", "", "0.10"},
    {"", "10.00", "0.30", "", "1.00", "0.50", "", "1.00", "0.50", "", "0.10"},
    {"", "10.00", "0.50", "", "1.00", "0.50", "", "1.00", "1.00", "", "0.10"},
    {"", "1.00", "0.50", "", "1.00", "0.50", "", "1.00", "0.50", "", "0.20"},
};

// Kernels 0.1–25.5, multipliers 0.1–10.
double ClampFilterValue(FilterValueKind kind, double v);

// A key of an open settings file (handle from kv::IniOpen), or the default when the file could
// not be opened (handle < 0). The callers open the file once for all their keys: each name
// lookup costs a second's retries when the file is missing.
double ReadFilterDecimal(int handle, const char* section, const char* key, const char* def);
int ReadFilterInt(int handle, const char* section, const char* key, int def);

}  // namespace processing
