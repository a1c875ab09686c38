/*
 * Supplies, applies and records the values of the multiscale filter for one image record. The
 * values start from the record's history text or from the settings file, can be bounded by
 * ClampMuripParams, and go to ApplyMultiscaleToRecord, which passes the pixels to MuripProcess and
 * updates the record's buffers and window limits. Noting the step is a separate call,
 * RecordMultiscaleStep, which also replaces the process-wide current values. The operating mode
 * and the buffers present in the record decide which pixels are read and written.
 */
#include "processing/murip_command.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "base/settings_file.h"
#include "base/suffix_block.h"
#include "processing/filter_history.h"
#include "processing/multiscale.h"
#include "processing/raw_window.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace processing {
namespace {

constexpr const char* kSection = "murip";

// The callers pass 16-bit unsigned fields, so v is not negative: 0 becomes 1, 11 stays and 20
// becomes 15.
std::uint16_t Levels(long v) { return static_cast<std::uint16_t>(v == 0 ? 1 : std::clamp<long>(v, 0, 15)); }

// The '#'-separated fields behind "MUR", over the defaults; weights only while text remains.
MuripParams ParseMultiscaleStep(const char* fields) {
    MuripParams p;
    std::string text = fields;
    std::vector<std::string> f;
    std::size_t start = 0;
    // The bound is <= so that a text ending in '#' still yields its last, empty field: "11#" gives
    // "11" and "".
    while (start <= text.size()) {
        const std::size_t end = text.find('#', start);
        f.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // Only a field beyond the end of the text keeps its default; an empty integer field in between
    // reads as 0.
    auto integer = [&](std::size_t i, long fallback) { return i < f.size() ? std::strtol(f[i].c_str(), nullptr, 10) : fallback; };
    auto decimal = [&](std::size_t i, double fallback) { return i < f.size() ? kv::IniParseDouble(f[i].c_str()) : fallback; };
    p.nsteps = static_cast<std::uint16_t>(integer(0, p.nsteps));
    p.nlat = static_cast<std::uint16_t>(integer(1, p.nlat));
    p.nedge = static_cast<std::uint16_t>(integer(2, p.nedge));
    p.modus = static_cast<std::int16_t>(integer(3, p.modus));
    // The only value bounded while parsing; the others are returned as read.
    p.xc = std::max(decimal(4, p.xc), 0.1);
    p.contrast = decimal(5, p.contrast);
    p.flat = decimal(6, p.flat);
    p.fedge = decimal(7, p.fedge);
    // The weights are fields 8 to 22. The first empty one ends the loop, so "2.0##3.0" sets
    // hand[0] alone and the others stay 1.0.
    for (std::size_t i = 0; i < 15 && 8 + i < f.size() && !f[8 + i].empty(); ++i) p.hand[i] = decimal(8 + i, 1.0);
    return p;
}

// The pixels under the mask are held at one value: the middle of their results, or with a black
// surround their smallest result, above which no result may stay.
void HoldMarked(std::uint16_t* out, const std::uint8_t* mask, std::size_t n, bool blackSurround) {
    // Start values beyond both ends of the range, so the first marked pixel replaces them.
    std::uint16_t lo = 65535, hi = 0;
    bool any = false;
    for (std::size_t i = 0; i < n; ++i)
        if (mask[i]) {
            lo = std::min(lo, out[i]);
            hi = std::max(hi, out[i]);
            any = true;
        }
    if (!any) return;
    // The sum is formed in int and cannot overflow. Marked results of 100 and 300 are all set to
    // 200; with a black surround they become 100, and so does every unmarked pixel above 100.
    if (!blackSurround) lo = static_cast<std::uint16_t>((lo + hi) / 2);
    for (std::size_t i = 0; i < n; ++i)
        if (mask[i] || (blackSurround && out[i] > lo)) out[i] = lo;
}

// Needs n of at least 1, because the result of max_element is dereferenced. Every pixel that
// shares the largest value is marked.
void MarkLargest(const std::uint16_t* values, std::size_t n, std::uint8_t* mask) {
    const std::uint16_t largest = *std::max_element(values, values + n);
    for (std::size_t i = 0; i < n; ++i) mask[i] = values[i] == largest;
}

// The casts lose nothing, since ApplyMultiscaleToRecord refuses sides above 65535.
void Run(const std::uint16_t* source, std::uint16_t* destination, const ImageRecord* r, const MuripParams& p) {
    MuripProcess(source, destination, static_cast<std::uint16_t>(r->width), static_cast<std::uint16_t>(r->height), p);
}

}  // namespace

// Works in place. The attenuation, edge gain and weights get a lower bound only.
void ClampMuripParams(MuripParams* p) {
    p->nsteps = Levels(p->nsteps);
    p->nlat = Levels(p->nlat);
    p->nedge = Levels(p->nedge);
    p->modus = static_cast<std::int16_t>(std::clamp<int>(p->modus, -1, 2));
    p->xc = std::clamp(p->xc, 0.1, 3.0);
    p->contrast = std::clamp(p->contrast, 0.0, 1.0);
    p->flat = std::max(p->flat, 1.0);
    p->fedge = std::max(p->fedge, 1.0);
    for (double& h : p->hand) h = std::max(h, 0.0);
}

MuripParams MuripStartValues(const ImageRecord* record, const std::string& settingsFile) {
    // Zero-filled, so without a usable record the search below finds no '#' and the settings file
    // is read.
    char filter[kFilterHistorySize] = {};
    if (record && record->keysRead && record->suffixList)
        kv::SuffixGet(record->suffixList, "FILTER0", filter, sizeof filter);
    // Only the step behind the first '#' counts, in upper or lower case; a multiscale step further
    // on is not used. The offset of 4 skips the '#' and the three letters.
    const char* step = std::strchr(filter, '#');
    if (step && strncasecmp(step + 1, "MUR", 3) == 0) return ParseMultiscaleStep(step + 4);

    MuripParams p;
    const char* file = settingsFile.c_str();
    auto decimal = [&](const char* key, const char* fallback) {
        char text[64];
        kv::IniReadString(kSection, key, fallback, text, sizeof text, file);
        return kv::IniParseDouble(text);
    };
    // The fallbacks here and below repeat the defaults of MuripParams; change both together.
    p.nsteps = static_cast<std::uint16_t>(kv::IniReadInt(kSection, "nsteps", 11, file));
    p.nlat = static_cast<std::uint16_t>(kv::IniReadInt(kSection, "nlat", 5, file));
    p.nedge = static_cast<std::uint16_t>(kv::IniReadInt(kSection, "nedge", 3, file));
    p.modus = static_cast<std::int16_t>(kv::IniReadInt(kSection, "modus", 0, file));
    p.xc = decimal("xc", "1.00");
    p.contrast = decimal("contrast", "0.80");
    p.flat = decimal("flat", "1.40");
    p.fedge = decimal("fedge", "1.70");
    // The keys count from 1: "hand1" is hand[0] and "hand15" is hand[14].
    for (int i = 0; i < 15; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "hand%d", i + 1);
        p.hand[i] = decimal(key, "1.0");
    }
    return p;
}

void WriteMuripSettings(const MuripParams& p, const std::string& settingsFile) {
    // One open of the file for all 23 keys.
    const int handle = kv::IniOpen(settingsFile.c_str());
    if (handle < 0) return;
    char text[64];
    // Writes whatever text holds at that moment, so each value must be formatted before the call.
    auto put = [&](const char* key) { kv::IniSetString(handle, kSection, key, text, 0, 0); };
    const std::pair<const char*, int> integers[] = {{"nsteps", p.nsteps}, {"nlat", p.nlat}, {"nedge", p.nedge}, {"modus", p.modus}};
    for (const auto& [key, value] : integers) {
        std::snprintf(text, sizeof text, "%d", value);
        put(key);
    }
    const std::pair<const char*, double> decimals[] = {{"xc", p.xc}, {"contrast", p.contrast}, {"flat", p.flat}, {"fedge", p.fedge}};
    for (const auto& [key, value] : decimals) {
        // Three decimals are kept: 0.1234 is read back as 0.123.
        std::snprintf(text, sizeof text, "%0.3f", value);
        put(key);
    }
    for (int i = 0; i < 15; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "hand%d", i + 1);
        std::snprintf(text, sizeof text, "%0.3f", p.hand[i]);
        put(key);
    }
    kv::IniClose(handle);
}

bool ApplyMultiscaleToRecord(ImageRecord* r, const MuripParams& p, bool adjust, bool blackSurround) {
    if (!r || !r->rawBuffer || r->width <= 0 || r->height <= 0 || r->width > 65535 || r->height > 65535) return false;
    const std::size_t n = static_cast<std::size_t>(r->width) * static_cast<std::size_t>(r->height);
    const int mode = shell::OperatingMode;
    const bool acquisition =
        mode == shell::kModeXrayService ||
        (shell::ModeIn(mode, {shell::kModeXray, shell::kModeManualAllocation, shell::kModeManualXray}) &&
         shell::OperatingSubMode == shell::kSubModeCrStations && r->workingBuffer);
    // At most one of the two is used: copy keeps the old processed pixels as source while their
    // buffer is overwritten, made becomes the record's first processed buffer.
    std::uint16_t* copy = nullptr;
    std::uint16_t* made = nullptr;
    if (!acquisition) {
        if (r->processedBuffer)
            copy = static_cast<std::uint16_t*>(std::malloc(n * sizeof(std::uint16_t)));
        else
            made = AllocateMultiscaleResult(n);
    }
    auto* mask = static_cast<std::uint8_t*>(std::calloc(n, 1));
    // Nothing in the record has changed up to here, so a failed allocation can simply return; free
    // accepts the null pointers.
    if (!mask || (!acquisition && !copy && !made)) {
        std::free(copy);
        std::free(made);
        std::free(mask);
        return false;
    }
    if (acquisition) {
        if (adjust) MarkLargest(r->workingBuffer, n, mask);
        std::free(r->processedBuffer);
        r->processedBuffer = nullptr;
        Run(r->workingBuffer, r->rawBuffer, r, p);
        if (adjust) HoldMarked(r->rawBuffer, mask, n, blackSurround);
        // Taken after HoldMarked, so the limits include the held value.
        const auto [lo, hi] = std::minmax_element(r->rawBuffer, r->rawBuffer + n);
        r->windowMinimum = *lo;
        r->windowMaximum = *hi;
        LinearizeRawImage(r, 0, 0);
    } else {
        std::uint16_t* source = r->rawBuffer;
        if (copy) {
            std::memcpy(copy, r->processedBuffer, n * sizeof(std::uint16_t));
            source = copy;
        } else {
            // The processing leaves a constant image unwritten: never show uninitialised pixels.
            std::memcpy(made, r->rawBuffer, n * sizeof(std::uint16_t));
            r->processedBuffer = made;
        }
        std::uint16_t* out = r->processedBuffer;
        // XOR with the same word twice restores a value: with 0xFFFF, 1000 becomes 64535 and then
        // 1000 again. The marking, filter and hold all work on the flipped values.
        const std::uint16_t inversion = r->inversionWord;
        if (inversion)
            for (std::size_t i = 0; i < n; ++i) source[i] ^= inversion;
        if (adjust) MarkLargest(source, n, mask);
        Run(source, out, r, p);
        if (adjust) HoldMarked(out, mask, n, blackSurround);
        if (inversion)
            for (std::size_t i = 0; i < n; ++i) {
                // The raw buffer was flipped in place and must be restored, so no return may be
                // added in between. A copy is discarded and needs no restoring.
                if (source == r->rawBuffer) source[i] ^= inversion;
                out[i] ^= inversion;
            }
        // Measured after the flip back, in the values the buffer finally stores.
        const auto [lo, hi] = std::minmax_element(out, out + n);
        r->windowMinimum = r->smallestPixelValue = *lo;
        r->windowMaximum = r->largestPixelValue = *hi;
    }
    // made is not freed here, because the record owns it as processedBuffer.
    std::free(copy);
    std::free(mask);
    return true;
}

// record must not be null. Without a suffix list the current set and the harmonised flag still
// change, but no history is written to either record.
void RecordMultiscaleStep(ImageRecord* record, const MuripParams& p) {
    // Must come before BuildOrganFilterString, which is given no values: the history text takes
    // them from the current set.
    CurrentMuripParams() = p;
    record->harmonised = 0;
    const char* history = BuildOrganFilterString(5);
    if (!record->suffixList) return;
    char key[32];
    std::snprintf(key, sizeof key, "FILTER%d", record->currentPage);
    kv::SuffixSet(record->suffixList, key, history);
    kv::SuffixSet(record->suffixList, "PRAE", "5");
    // The X-ray series take the step into their next images from the acquisition record.
    ImageRecord* acquisition = shell::pVData;
    if (shell::ModeIn(shell::OperatingMode, {shell::kModeXray, shell::kModeManualXray}) &&
        shell::OperatingSubMode > shell::kSubModeCrStations && acquisition && acquisition != record &&
        acquisition->suffixList) {
        // The key is built again because the acquisition record has its own current page, which
        // may differ from the shown image's.
        std::snprintf(key, sizeof key, "FILTER%d", acquisition->currentPage);
        kv::SuffixSet(acquisition->suffixList, key, history);
        kv::SuffixSet(acquisition->suffixList, "PRAE", "5");
    }
}

}  // namespace processing
