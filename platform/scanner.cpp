#include "platform/scanner.h"

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "platform/on_demand_library.h"

namespace platform {
namespace {

// SANE, opened on the first scan or list of sources (platform/on_demand_library.h); without it
// no source is listed and no scan starts.
#define KV_SANE_FUNCTIONS(X)                                                                                      \
    X(sane_init) X(sane_exit) X(sane_get_devices) X(sane_open) X(sane_close) X(sane_cancel)                         \
    X(sane_get_option_descriptor) X(sane_control_option) X(sane_get_parameters) X(sane_start) X(sane_read)
KV_ON_DEMAND_FUNCTIONS(SaneFunctions, Sane, "libsane.so.1", KV_SANE_FUNCTIONS)

std::mutex SettingsLock;
ScanSettings Settings;
ScannerInterface BoundInterface;

// SANE is opened for each use and closed after it: its configuration folder is read anew and no
// device stays claimed between scans.
class SaneSession {
public:
    SaneSession() { ok_ = Sane().ok && Sane().sane_init(nullptr, nullptr) == SANE_STATUS_GOOD; }
    ~SaneSession() {
        if (handle_) {
            Sane().sane_cancel(handle_);
            Sane().sane_close(handle_);
        }
        if (ok_) Sane().sane_exit();
    }
    SaneSession(const SaneSession&) = delete;
    SaneSession& operator=(const SaneSession&) = delete;
    bool Ok() const { return ok_; }
    bool Open(const std::string& name) { return ok_ && Sane().sane_open(name.c_str(), &handle_) == SANE_STATUS_GOOD; }
    SANE_Handle Handle() const { return handle_; }

private:
    bool ok_ = false;
    SANE_Handle handle_ = nullptr;
};

std::vector<std::string> ListSources(const SaneSession& session) {
    std::vector<std::string> names;
    const SANE_Device** devices = nullptr;
    if (!session.Ok() || Sane().sane_get_devices(&devices, SANE_TRUE) != SANE_STATUS_GOOD || !devices) return names;
    for (int i = 0; devices[i] && names.size() < 64; ++i)
        if (devices[i]->name && devices[i]->name[0]) names.emplace_back(devices[i]->name);
    return names;
}

// Finds an option by name; -1 when the device has none (or it cannot be set).
int FindOption(SANE_Handle h, const char* name, const SANE_Option_Descriptor** out) {
    SANE_Int count = 0;
    if (Sane().sane_control_option(h, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD) return -1;
    for (int i = 1; i < count; ++i) {
        const SANE_Option_Descriptor* d = Sane().sane_get_option_descriptor(h, i);
        if (d && d->name && std::strcmp(d->name, name) == 0 && SANE_OPTION_IS_SETTABLE(d->cap) &&
            SANE_OPTION_IS_ACTIVE(d->cap)) {
            *out = d;
            return i;
        }
    }
    return -1;
}

bool SetNumber(SANE_Handle h, const char* name, double value) {
    const SANE_Option_Descriptor* d = nullptr;
    const int i = FindOption(h, name, &d);
    if (i < 0) return false;
    SANE_Word word = 0;
    if (d->type == SANE_TYPE_FIXED) word = SANE_FIX(value);
    else if (d->type == SANE_TYPE_INT) word = static_cast<SANE_Word>(std::lround(value));
    else return false;
    // A range clamps the value rather than refusing the scan.
    if (d->constraint_type == SANE_CONSTRAINT_RANGE && d->constraint.range) {
        word = std::max(word, d->constraint.range->min);
        word = std::min(word, d->constraint.range->max);
    }
    return Sane().sane_control_option(h, i, SANE_ACTION_SET_VALUE, &word, nullptr) == SANE_STATUS_GOOD;
}

// Sets a string option to the first offered value that one of the wanted texts names
// (case-insensitive part of the value).
bool SetChoice(SANE_Handle h, const char* name, std::initializer_list<const char*> wanted) {
    const SANE_Option_Descriptor* d = nullptr;
    const int i = FindOption(h, name, &d);
    if (i < 0 || d->type != SANE_TYPE_STRING || d->constraint_type != SANE_CONSTRAINT_STRING_LIST) return false;
    for (const char* w : wanted)
        for (const SANE_String_Const* v = d->constraint.string_list; v && *v; ++v)
            if (strcasestr(*v, w)) {
                std::vector<char> value(static_cast<std::size_t>(std::max<SANE_Int>(d->size, 1)), 0);
                std::strncpy(value.data(), *v, value.size() - 1);
                return Sane().sane_control_option(h, i, SANE_ACTION_SET_VALUE, value.data(), nullptr) == SANE_STATUS_GOOD;
            }
    return false;
}

constexpr double kMmPerInch = 25.4;

// True when the pages come from a document feeder (which says when it has run empty); a source
// without one gives one page, so that a flatbed is not scanned without end.
bool ApplySettings(SANE_Handle h, const ScanSettings& s, bool feeder) {
    if (feeder) feeder = SetChoice(h, SANE_NAME_SCAN_SOURCE, {"Automatic Document Feeder", "ADF", "Feeder"});
    else SetChoice(h, SANE_NAME_SCAN_SOURCE, {"Flatbed"});
    if (s.pixelType == 2) {
        SetChoice(h, SANE_NAME_SCAN_MODE, {SANE_VALUE_SCAN_MODE_COLOR});
        SetNumber(h, SANE_NAME_BIT_DEPTH, 8);
    } else if (s.pixelType == 1 || (s.pixelType == 0 && !SetChoice(h, SANE_NAME_SCAN_MODE, {SANE_VALUE_SCAN_MODE_LINEART}))) {
        // A source without a line-art mode gives black and white as grey at depth 1.
        SetChoice(h, SANE_NAME_SCAN_MODE, {SANE_VALUE_SCAN_MODE_GRAY});
        SetNumber(h, SANE_NAME_BIT_DEPTH, s.pixelType == 1 ? 8 : 1);
    }
    if (s.xResolution > 0) {
        if (!SetNumber(h, SANE_NAME_SCAN_X_RESOLUTION, s.xResolution)) SetNumber(h, SANE_NAME_SCAN_RESOLUTION, s.xResolution);
        SetNumber(h, SANE_NAME_SCAN_Y_RESOLUTION, s.yResolution > 0 ? s.yResolution : s.xResolution);
    }
    if (s.right > s.left && s.bottom > s.top) {
        SetNumber(h, SANE_NAME_SCAN_TL_X, s.left * kMmPerInch);
        SetNumber(h, SANE_NAME_SCAN_TL_Y, s.top * kMmPerInch);
        SetNumber(h, SANE_NAME_SCAN_BR_X, s.right * kMmPerInch);
        SetNumber(h, SANE_NAME_SCAN_BR_Y, s.bottom * kMmPerInch);
    }
    return feeder;
}

double CurrentResolution(SANE_Handle h) {
    const SANE_Option_Descriptor* d = nullptr;
    const int i = FindOption(h, SANE_NAME_SCAN_RESOLUTION, &d);
    SANE_Word word = 0;
    if (i < 0 || Sane().sane_control_option(h, i, SANE_ACTION_GET_VALUE, &word, nullptr) != SANE_STATUS_GOOD) return 0;
    return d->type == SANE_TYPE_FIXED ? SANE_UNFIX(word) : word;
}

// The largest page taken, the same bound as the imaging layer's largest image.
constexpr std::uint64_t kMaxPageBytes = std::uint64_t{1} << 30;

// One page after sane_start succeeded; rows as SANE delivers them, which is the page's layout.
// The page is sized from the parameters SANE reports, and parameters whose lines cannot hold
// their pixels, or data beyond the lines announced, fail the page: a backend that miscounts
// would otherwise have its rows copied past the page.
SANE_Status ReadPage(SANE_Handle h, ScannedPage* page) {
    SANE_Parameters p{};
    SANE_Status status = Sane().sane_get_parameters(h, &p);
    if (status != SANE_STATUS_GOOD) return status;
    if ((p.format != SANE_FRAME_GRAY && p.format != SANE_FRAME_RGB) || !p.last_frame || p.depth > 8)
        return SANE_STATUS_UNSUPPORTED;
    if (p.depth <= 0 || p.pixels_per_line <= 0 || p.bytes_per_line <= 0) return SANE_STATUS_INVAL;
    const std::uint64_t channels = p.format == SANE_FRAME_RGB ? 3 : 1;
    const std::uint64_t rowBytes = static_cast<std::uint64_t>(p.bytes_per_line);
    const std::uint64_t packed = (static_cast<std::uint64_t>(p.pixels_per_line) * p.depth * channels + 7) / 8;
    if (rowBytes < packed || rowBytes > kMaxPageBytes) return SANE_STATUS_INVAL;
    // -1 lines: a length not known before the end (a hand-held scanner).
    const std::uint64_t limit = p.lines >= 0 ? rowBytes * static_cast<std::uint64_t>(p.lines) : kMaxPageBytes;
    if (limit > kMaxPageBytes) return SANE_STATUS_INVAL;
    page->width = p.pixels_per_line;
    page->bitsPerPixel = p.format == SANE_FRAME_RGB ? 24 : p.depth;
    if (p.lines >= 0) page->rows.reserve(static_cast<std::size_t>(limit));
    std::vector<SANE_Byte> chunk(64 * 1024);
    for (;;) {
        SANE_Int got = 0;
        status = Sane().sane_read(h, chunk.data(), static_cast<SANE_Int>(chunk.size()), &got);
        if (status == SANE_STATUS_EOF) break;
        if (status != SANE_STATUS_GOOD) return status;
        if (got < 0 || got > static_cast<SANE_Int>(chunk.size())) return SANE_STATUS_IO_ERROR;
        if (page->rows.size() + static_cast<std::size_t>(got) > limit) return SANE_STATUS_INVAL;
        page->rows.insert(page->rows.end(), chunk.begin(), chunk.begin() + got);
    }
    page->height = static_cast<int>(page->rows.size() / rowBytes);
    page->rows.resize(rowBytes * static_cast<std::size_t>(page->height));
    // Our rows carry no padding beyond the last pixel.
    if (packed != rowBytes) {
        for (int y = 1; y < page->height; ++y)
            std::memmove(page->rows.data() + packed * y, page->rows.data() + rowBytes * y, packed);
        page->rows.resize(packed * static_cast<std::size_t>(page->height));
    }
    return page->height > 0 ? SANE_STATUS_GOOD : SANE_STATUS_IO_ERROR;
}

}  // namespace

void SetScanSetting(int code, double value) {
    std::lock_guard lock(SettingsLock);
    switch (code) {
        case kScanPixelType: Settings.pixelType = static_cast<int>(value); break;
        case kScanXResolution: Settings.xResolution = static_cast<int>(value); break;
        case kScanYResolution: Settings.yResolution = static_cast<int>(value); break;
        case kScanBitsPerPixel: Settings.bitsPerPixel = static_cast<int>(value); break;
        case kScanLeft: Settings.left = value; break;
        case kScanRight: Settings.right = value; break;
        case kScanTop: Settings.top = value; break;
        case kScanBottom: Settings.bottom = value; break;
        default: break;
    }
}

void SetScanSourceName(const std::string& name) {
    std::lock_guard lock(SettingsLock);
    Settings.source = name;
}

ScanSettings CurrentScanSettings() {
    std::lock_guard lock(SettingsLock);
    return Settings;
}

void ResetScanSettings() {
    std::lock_guard lock(SettingsLock);
    Settings = ScanSettings{};
}

std::vector<std::string> ScannerSources() {
    SaneSession session;
    return ListSources(session);
}

std::string DefaultScannerSource() {
    const std::vector<std::string> sources = ScannerSources();
    return sources.empty() ? std::string() : sources.front();
}

void BindScannerInterface(ScannerInterface ui) { BoundInterface = std::move(ui); }

int AcquireScan(bool allPages, bool ownInterface, std::vector<ScannedPage>* pages) {
    pages->clear();
    SaneSession session;
    const std::vector<std::string> sources = ListSources(session);
    ScanSettings settings = CurrentScanSettings();
    std::string source = settings.source;
    // A stored source that is gone falls back to the default, as a scanner list does.
    if (source.empty() || std::find(sources.begin(), sources.end(), source) == sources.end())
        source = sources.empty() ? std::string() : sources.front();
    if (source.empty() || !session.Open(source)) return -1;
    bool feeder = allPages;
    if (ownInterface && BoundInterface && !BoundInterface(source, &settings, &feeder)) return -2;
    feeder = ApplySettings(session.Handle(), settings, feeder);
    const double dpi = CurrentResolution(session.Handle());
    for (;;) {
        SANE_Status status = Sane().sane_start(session.Handle());
        if (status == SANE_STATUS_NO_DOCS && !pages->empty()) break;
        if (status == SANE_STATUS_NO_DOCS) return -4;
        if (status == SANE_STATUS_CANCELLED) return -2;
        if (status != SANE_STATUS_GOOD) return -3;
        ScannedPage page;
        page.dpi = dpi;
        status = ReadPage(session.Handle(), &page);
        if (status == SANE_STATUS_CANCELLED) return -2;
        if (status != SANE_STATUS_GOOD) return -3;
        pages->push_back(std::move(page));
        if (!feeder) break;
        // Each page's transfer is closed before the next starts; the feeder keeps its place.
        Sane().sane_cancel(session.Handle());
    }
    return 0;
}

}  // namespace platform
