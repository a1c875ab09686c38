/*
 * Moves everything an image record stores in image coordinates to where it belongs after the
 * picture was mirrored or turned. TransformAnnotations drives it: for a known op each helper reads
 * one kind of data, sends its points through AtMap and writes them back to the record's fields or
 * its suffix keys. The sizes passed down are those after the change, so the record must already
 * carry its new width and height. Data tied to the raw image is mapped with the raw size, the rest
 * with the display size. Afterwards the collimation box and the shutter polygon are written as
 * keys, whatever the op.
 */
#include "measure/annotation_transform.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/protocol_log.h"
#include "base/settings_file.h"
#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "measure/documented_measurement.h"
#include "shell/shell_state.h"

namespace measure {

namespace {

// Longest text kept, without its closing zero; AtPageAnnotations reads into a buffer one byte
// larger.
constexpr std::size_t kAtAnnotationLimit = 8191;  // "WM%03d"
constexpr std::size_t kAtPolygonLimit = 4095;     // "shutterPolygon"

// Keeps other ops out of the rewriting helpers altogether. AtMap would leave their points alone,
// but AtMapPairs would still reformat the numbers and AtMeasurements would store the values anew.
bool AtKnownOp(int op) { return op == 1 || op == 2 || op == 90 || op == 180 || op == 270; }

// The point map of an op in a space of w × h.
template <typename T>
void AtMap(int op, T w, T h, T* x, T* y) {
    // Both old values are copied first, because a quarter turn computes each coordinate from the
    // other one.
    const T ox = *x, oy = *y;
    switch (op) {
    case 1:
        *y = h - 1 - oy;
        break;
    case 2:
        *x = w - 1 - ox;
        break;
    // w and h are the sizes after the turn. A picture 100 wide and 50 high becomes w = 50, h =
    // 100, and its point (10, 5) goes to x = 50 - 1 - 5 = 44, y = 10. Under 270 the same point
    // goes to x = 5, y = 100 - 1 - 10 = 89.
    case 90:
        *x = w - 1 - oy;
        *y = ox;
        break;
    case 180:
        *x = w - 1 - ox;
        *y = h - 1 - oy;
        break;
    case 270:
        *x = oy;
        *y = h - 1 - ox;
        break;
    default:
        break;
    }
}

// The unsigned 16-bit fields wrap as they are stored.
void AtMapU16(int op, int w, int h, std::uint16_t* x, std::uint16_t* y) {
    // Worked out in a wider signed type, so a point outside the picture first goes negative and is
    // then masked: y = 50 flipped in h = 50 gives -1, stored as 65535.
    long long X = *x, Y = *y;
    AtMap<long long>(op, w, h, &X, &Y);
    *x = static_cast<std::uint16_t>(X & 0xFFFF);
    *y = static_cast<std::uint16_t>(Y & 0xFFFF);
}

// Reads leading blanks, a sign and digits, and stops at the first other character; text without
// digits gives 0.
int AtInteger(const char* s) {
    while (*s == ' ' || *s == '\t') ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    long long v = 0;
    // The cap at 2^40 keeps v * 10 far from overflowing however many digits follow, yet lies above
    // the int range, so the clamp below still ends at the int limit.
    for (; *s >= '0' && *s <= '9'; ++s) v = std::min<long long>(v * 10 + (*s - '0'), 1LL << 40);
    if (negative) v = -v;
    return static_cast<int>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

double AtDecimal(std::string_view field) {
    std::string s(field);
    // A decimal comma is turned into a point before parsing, so "12,5" and "12.5" are read alike.
    std::replace(s.begin(), s.end(), ',', '.');
    return kv::IniParseDouble(s.c_str());
}

// The field starting at pos (up to ';' or the end) and the position after its ';'.
std::string_view AtField(std::string_view text, std::size_t pos, std::size_t* next) {
    // An unterminated last field ends at the end of the text, and next is then text.size(), which
    // ends the callers' loops. An empty field still moves next past its ';', so those loops cannot
    // stall.
    const std::size_t end = text.find(';', pos);
    const std::size_t stop = end == std::string_view::npos ? text.size() : end;
    *next = end == std::string_view::npos ? text.size() : end + 1;
    return text.substr(pos, stop - pos);
}

// Pass 1: every coordinate pair, a '~' field and the field after it, mapped in floating point.
std::string AtMapPairs(std::string_view text, int op, double w, double h) {
    std::string out;
    out.reserve(text.size() + 64);
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t next = 0;
        const std::string_view field = AtField(text, pos, &next);
        // Only a '~' that opens a field starts a pair: one inside a label is text.
        if (!field.empty() && field[0] == '~') {
            // The field after the '~' field is taken as y and its first character is dropped as
            // the marker. If the text ends after x, y counts as 0 before mapping.
            std::size_t after = next;
            const std::string_view yField = next < text.size() ? AtField(text, next, &after) : std::string_view{};
            double x = AtDecimal(field.substr(1));
            double y = yField.empty() ? 0.0 : AtDecimal(yField.substr(1));
            AtMap<double>(op, w, h, &x, &y);
            char pair[128];
            // Each pair is written with six decimals and a closing ';' on both halves, even where
            // the source had no final ';'. The text can therefore grow: "~5;~9;" has 6 characters,
            // two one-digit results take 20.
            std::snprintf(pair, sizeof pair, "~%0.6f;~%0.6f;", x, y);
            out += pair;
            pos = after;
            continue;
        }
        // Other fields are copied byte for byte together with their ';'.
        out.append(text.substr(pos, next - pos));
        pos = next;
    }
    return out;
}

// Pass 2: every orientation field after a ';' gets the code of the turned picture.
std::string AtMapOrientations(std::string_view text, int op) {
    std::string out;
    out.reserve(text.size() + 8);
    std::size_t pos = 0;
    while (pos < text.size()) {
        // The marker counts only right after a ';', so the same byte inside a label, or at the
        // very start of the text, is copied as text.
        if (text[pos] == '\xB0' && pos > 0 && text[pos - 1] == ';') {
            std::size_t next = 0;
            const std::string field(AtField(text, pos, &next));
            // The first digit is r, counted in quarter turns, and the number after it is m, the
            // mirror state: 0 none, 1 as op 1 makes it, 2 as op 2 makes it. Missing digits count
            // as 0.
            int r = field.size() > 1 && field[1] >= '0' && field[1] <= '9' ? field[1] - '0' : 0;
            int m = field.size() > 2 ? AtInteger(field.c_str() + 2) : 0;
            switch (op) {
            case 1:
                // Mirroring both ways equals a half turn, so a flip meeting the other mirror state
                // becomes r + 2 with no mirror. Op 1 on r = 1, m = 2 gives r = 3, m = 0. The same
                // flip twice cancels out.
                if (m == 2) r += 2;
                m = m == 0 ? 1 : 0;
                break;
            case 2:
                if (m == 1) r += 2;
                m = m == 0 ? 2 : 0;
                break;
            case 90:
                r += 1;
                break;
            case 180:
                r += 2;
                break;
            case 270:
                r += 3;
                break;
            default:
                break;
            }
            // With a stored digit of 0 to 3 the sum is at most 6, so one subtraction brings it
            // back into 0 to 3.
            if (r > 3) r -= 4;
            char code[32];
            std::snprintf(code, sizeof code, "\xB0%d%d;", r, m);
            out += code;
            pos = next;
            continue;
        }
        out += text[pos++];
    }
    return out;
}

// A text over its key's limit loses its items from the first one that does not fit.
std::string AtFitItems(std::string text, const char* what) {
    if (text.size() <= kAtAnnotationLimit) return text;
    std::size_t cut = 0;
    // An item starts with '&' at the beginning or after a ';'. The last start at or below the
    // limit is where the first item that does not fit begins, and everything before it is at most
    // 8191 characters. The text is longer than the limit here, so index 8191 exists. With no later
    // start found, cut stays 0 and the text becomes empty.
    for (std::size_t i = 0; i <= kAtAnnotationLimit; ++i)
        if (text[i] == '&' && (i == 0 || text[i - 1] == ';')) cut = i;
    kv::WriteProtocol(kv::FormatText("TransformAnnotations: %s too long after the transform, cut from %u to %u characters",
                                     what, static_cast<unsigned>(text.size()), static_cast<unsigned>(cut))
                          .c_str());
    text.resize(cut);
    return text;
}

// The length is checked last, on the finished text, because writing the pairs anew can lengthen
// it.
std::string AtTransformAnnotation(std::string_view text, int op, int w, int h, const char* what) {
    return AtFitItems(AtMapOrientations(AtMapPairs(text, op, w, h), op), what);
}

void AtSetKey(ImageRecord* record, const char* key, const char* value) {
    if (record && record->suffixList) kv::SuffixSet(record->suffixList, key, value);
}

// The documented measurement of every page.
void AtMeasurements(ImageRecord* record, int op, int w, int h) {
    for (int p = 0; p < record->pageCount; ++p) {
        const std::string value = ReadDocumentedMeasurement(record, p);
        // Pages whose value does not begin with the measurement marker are left untouched.
        if (value.compare(0, 3, "&#m") != 0) continue;
        DocumentedMeasurement m = ParseDocumentedMeasurement(value.c_str());
        // Only the groups the value really held are mapped; mapping the others would turn their
        // filler into points. The fields of a group alternate x and y.
        for (int g = 0; g < m.presentGroups && g < kMeasurementGroups; ++g)
            for (int k = 0; k < kMeasurementFields; k += 2) {
                // Wrapped like the stored 16-bit values.
                long long X = m.fields[g][k], Y = m.fields[g][k + 1];
                AtMap<long long>(op, w, h, &X, &Y);
                m.fields[g][k] = static_cast<int>(X & 0xFFFF);
                m.fields[g][k + 1] = static_cast<int>(Y & 0xFFFF);
            }
        std::string out;
        if (m.type == kTextRemark) {
            // A value too short to hold a text keeps an empty one.
            out = FormatTextRemark(static_cast<unsigned>(m.fields[0][0]), static_cast<unsigned>(m.fields[0][1]),
                                   m.remark.c_str());
        } else {
            char text[kMeasurementValueSize + 1];
            // The value has no separators, so its reader depends on fixed widths: two digits of
            // type, then five per field. The remainders keep a number from growing wider than its
            // place.
            int at = std::snprintf(text, sizeof text, "&#m%02u", static_cast<unsigned>(m.type) % 100u);
            for (int g = 0; g < kMeasurementGroups; ++g)
                for (int k = 0; k < kMeasurementFields; ++k)
                    at += std::snprintf(text + at, sizeof text - at, "%05u", static_cast<unsigned>(m.fields[g][k]) % 100000u);
            out = text;
        }
        StoreDocumentedMeasurement(record, p, out.c_str());
    }
}

// The shutter parallelograms and their keys.
void AtParallelograms(ImageRecord* record, int op, int w, int h) {
    if (record->parallelogramCount <= 0) return;
    // The record's own count is capped, so the loops stay within the parallelogram array.
    const int count = std::min(record->parallelogramCount, kShutterParallelogramCount);
    for (int i = 0; i < count; ++i) {
        for (ShutterPoint& p : record->parallelograms[i].p) AtMapU16(op, w, h, &p.x, &p.y);
        // The saved copy follows the mapped corners, and this happens before the count may be set
        // to 0 below, so it holds them even then.
        record->savedParallelograms[i] = record->parallelograms[i];
    }
    std::string xs, ys;
    // A valid collimation replaces the parallelograms: the count drops to 0 and both keys are
    // written with empty text, which overwrites the corners stored before.
    if (record->collimationValid) {
        record->parallelogramCount = 0;
    } else {
        char field[8];
        for (int i = 0; i < count; ++i)
            for (const ShutterPoint& p : record->parallelograms[i].p) {
                // Every coordinate takes five digits, which a 16-bit value never exceeds, so the
                // keys need no separators. The n-th group in XSht belongs to the n-th in YSht.
                std::snprintf(field, sizeof field, "%05u", static_cast<unsigned>(p.x));
                xs += field;
                std::snprintf(field, sizeof field, "%05u", static_cast<unsigned>(p.y));
                ys += field;
            }
    }
    // The series record gets the same keys only where the mode keeps them there and it is not this
    // very record, which would otherwise be written twice.
    ImageRecord* series = SeriesKeepsMeasurements() && shell::pVData != record ? shell::pVData : nullptr;
    for (ImageRecord* r : {series, record}) {
        if (!r || !r->suffixList) continue;
        kv::SuffixSet(r->suffixList, "XSht", xs.c_str());
        kv::SuffixSet(r->suffixList, "YSht", ys.c_str());
    }
}

// The remark rectangle, after a quarter turn.
void AtRemarkRectangle(ImageRecord* record, int op, int w, int h) {
    if (op != 90 && op != 270) return;
    std::uint16_t l = record->measurementTextLeft, t = record->measurementTextTop;
    std::uint16_t r = record->measurementTextRight, b = record->measurementTextBottom;
    AtMapU16(op, w, h, &l, &t);
    AtMapU16(op, w, h, &r, &b);
    // A turn changes which corner is top left, so the edges are sorted again. Op 90 with w = 50
    // takes (10, 5)-(30, 15) to (44, 10) and (34, 30), stored as left 34, top 10, right 44, bottom
    // 30.
    record->measurementTextLeft = std::min(l, r);
    record->measurementTextRight = std::max(l, r);
    record->measurementTextTop = std::min(t, b);
    record->measurementTextBottom = std::max(t, b);
}

// The collimation corners, kept inside the raw image.
void AtCollimation(ImageRecord* record, int op, int w, int h) {
    if (!record->collimationValid) return;
    std::int32_t* c = record->collimation;
    for (int k = 0; k < kCollimationValues; k += 2) {
        long long x = c[k], y = c[k + 1];
        AtMap<long long>(op, w, h, &x, &y);
        // The upper bound is held at 0 or more because std::clamp needs its low bound not to
        // exceed its high one. No clamped corner can be -1, the value that stops the box from
        // being written in TransformAnnotations.
        c[k] = static_cast<std::int32_t>(std::clamp<long long>(x, 0, std::max(0, w - 1)));
        c[k + 1] = static_cast<std::int32_t>(std::clamp<long long>(y, 0, std::max(0, h - 1)));
    }
}

// The shutter polygon, x and y alternating.
void AtShutterPolygon(ImageRecord* record, int op, int w, int h) {
    char* text = record->shutterPolygon;
    if (!text || !text[0]) return;
    const std::string source(text, strnlen(text, kShutterPolygonSize - 1));
    std::vector<int> values;
    for (std::size_t pos = 0; pos < source.size();) {
        std::size_t next = 0;
        values.push_back(AtInteger(std::string(AtField(source, pos, &next)).c_str()));
        pos = next;
    }
    std::string out;
    bool cut = false;
    for (std::size_t i = 0; i < values.size(); i += 2) {
        // An x without a y gets y = 0 before mapping, so the list written back always consists of
        // whole pairs.
        long long X = values[i], Y = i + 1 < values.size() ? values[i + 1] : 0;
        AtMap<long long>(op, w, h, &X, &Y);
        char pair[48];
        std::snprintf(pair, sizeof pair, "%s%d;%d", out.empty() ? "" : ";", static_cast<int>(X), static_cast<int>(Y));
        // The limit is tested per pair, separator included, so a cut never leaves an x without its
        // y.
        if (out.size() + std::strlen(pair) > kAtPolygonLimit) {
            cut = true;
            break;
        }
        out += pair;
    }
    if (cut)
        kv::WriteProtocol(kv::FormatText("TransformAnnotations: shutter polygon too long after the transform, cut to %u characters",
                                         static_cast<unsigned>(out.size()))
                              .c_str());
    std::snprintf(text, kShutterPolygonSize, "%s", out.c_str());
}

// The annotations of every page in the suffix.
void AtPageAnnotations(ImageRecord* record, int op, int w, int h) {
    if (!record->suffixList) return;
    // One buffer serves all pages and calls. It is emptied before each read, so the text of one
    // page cannot pass for that of the next when the read writes nothing.
    static char value[kAtAnnotationLimit + 1];
    for (int p = 0; p < record->pageCount; ++p) {
        char key[16];
        std::snprintf(key, sizeof key, "WM%03d", p);
        value[0] = '\0';
        kv::SuffixGet(record->suffixList, key, value, sizeof value);
        if (!value[0]) continue;
        const std::string what = std::string("annotation ") + key;
        kv::SuffixSet(record->suffixList, key, AtTransformAnnotation(value, op, w, h, what.c_str()).c_str());
    }
}

}  // namespace

int TransformAnnotations(ImageRecord* record, int op, int apply) {
    if (!record || !apply) return 0;
    const int w = record->width, h = record->height;
    // Without a raw buffer the display size stands in; the record keeps -1 ("no raw buffer").
    const int rw = record->rawWidth == -1 ? w : record->rawWidth;
    // rawWidth alone decides for both sizes, so width and height always come from the same image.
    const int rh = record->rawWidth == -1 ? h : record->rawHeight;
    if (AtKnownOp(op)) {
        AtMeasurements(record, op, w, h);
        AtParallelograms(record, op, w, h);
        AtRemarkRectangle(record, op, w, h);
        AtCollimation(record, op, rw, rh);
        AtShutterPolygon(record, op, rw, rh);
        AtPageAnnotations(record, op, w, h);
        // The current page's annotation is held in the record itself and measured against the raw
        // size, unlike the page texts in the suffix, which use the display size.
        if (record->pageAnnotation[0]) {
            const std::string_view current(record->pageAnnotation, strnlen(record->pageAnnotation, kAtAnnotationLimit));
            const std::string out = AtTransformAnnotation(current, op, rw, rh, "current page's annotation");
            std::snprintf(record->pageAnnotation, sizeof record->pageAnnotation, "%s", out.c_str());
        }
    }
    std::int32_t* c = record->collimation;
    // One value of -1 is enough to leave the corners and their keys as they are.
    if (std::none_of(c, c + kCollimationValues, [](std::int32_t v) { return v == -1; })) {
        const std::int32_t x0 = std::min({c[kZevoX0], c[kZevoX1], c[kZevoX2]});
        const std::int32_t x1 = std::max({c[kZevoX0], c[kZevoX1], c[kZevoX2]});
        const std::int32_t y0 = std::min({c[kZevoY0], c[kZevoY1], c[kZevoY2]});
        const std::int32_t y1 = std::max({c[kZevoY0], c[kZevoY1], c[kZevoY2]});
        // The mapped corners are put back in the order top left, top right, bottom left, which a
        // flip or turn upsets. Corners (44, 10), (44, 30), (34, 10) give the box (34, 10), (44,
        // 10), (34, 30). The order must match that of kKeys, since one index serves both.
        const std::int32_t box[kCollimationValues] = {x0, y0, x1, y0, x0, y1};
        static const char* const kKeys[kCollimationValues] = {"ZEVO_X0", "ZEVO_Y0", "ZEVO_X1", "ZEVO_Y1", "ZEVO_X2", "ZEVO_Y2"};
        for (int k = 0; k < kCollimationValues; ++k) {
            c[k] = box[k];
            char text[16];
            std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(box[k]));
            AtSetKey(record, kKeys[k], text);
        }
    }
    // AtShutterPolygon changes only the record's text; this carries it into the suffix, for an
    // unknown op too.
    if (record->shutterPolygon && record->shutterPolygon[0]) AtSetKey(record, "shutterPolygon", record->shutterPolygon);
    return 0;
}

}  // namespace measure
