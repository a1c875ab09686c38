// The pixel half of the DICOM writer: bit depth, 16-bit values, the display curve, the image
// pixel group and the pixel bytes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "dicom/dicom_write_internal.h"
#include "imaging/image.h"
#include "imaging/image_file.h"
#include "platform/paths.h"
#include "shell/settings_startup.h"

namespace dicom {
namespace {

std::uint64_t RecordPixelCount(const ImageRecord* r) {
    return static_cast<std::uint64_t>(std::max(r->width, 0)) * static_cast<std::uint64_t>(std::max(r->height, 0));
}

// The record's 16-bit source: the processed page over the raw buffer; a multi-frame file
// needs every page, which only the raw buffer holds.
// A single frame of a record of several pages is its current page.
const std::uint16_t* Source16(const ImageRecord* r, bool multiFrame) {
    if (multiFrame || !r->rawBuffer) return r->rawBuffer;
    if (r->processedBuffer) return r->processedBuffer;
    const int page = r->pageCount > 1 ? std::clamp(r->currentPage, 0, r->pageCount - 1) : 0;
    return r->rawBuffer + RecordPixelCount(r) * static_cast<std::uint64_t>(page);
}

// The curve table of a non-linear display curve: 4,096 entries for 12 bits, 65,536 for 16. Entry
// w serves the value w as written: the record's value top - w when the values go out turned.
// The display table's entries are brightness; under MONOCHROME1 the table gives darkness. Values
// mapped through it keep 12 bits at 12 bits, while a VOI LUT's entries stay 16 bits wide, as its
// descriptor says (it allows 8 or 16): 12-bit entries under it would show only a sixteenth.
bool BuildCurveTable(const ImageRecord* r, int bits, bool flip, bool brightHigh, bool lut,
                     std::vector<std::uint16_t>* table) {
    const std::size_t n = bits == 12 ? 4096 : 65536;
    try {
        table->assign(n, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const int shift = bits == 12 && !lut ? 4 : 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint16_t shown = r->displayTable[flip ? n - 1 - i : i];
        const std::uint16_t entry = brightHigh ? shown : static_cast<std::uint16_t>(65535 - shown);
        (*table)[i] = static_cast<std::uint16_t>(entry >> shift);
    }
    return true;
}

bool UsesCurve(const DicomPixelJob* job) {
    const ImageRecord* r = job->record;
    return (job->bits == 12 || job->bits == 16) && r->curveType != 0 && r->displayTable;
}

// Which way the 16-bit values written run. The record's values are shown brighter when higher
// only under a set inversion word (a 16-bit TIFF whose 0 is black, a MONOCHROME2 source); raw
// X-ray values are shown darker, and so are values mapped through the curve (its darkness).
// The photometric interpretation says which way the values run, so that every reader shows
// what the program shows; invert turns the values for readers that take them alone, and
// multi-frame grey words, which are MONOCHROME2 only, are turned when they run the other way.
void SettlePolarity(DicomPixelJob* job) {
    if (job->bits == 8 || job->bits == 24) {
        // The shown greys, negative when inverted.
        job->flip = false;
        job->brightHigh = job->invert == 0;
        return;
    }
    const bool mapped = UsesCurve(job) && shell::Output.noLut;
    const bool brighterAsStored = !mapped && job->record->inversionWord != 0;
    job->flip = job->multiFrame ? !brighterAsStored : job->invert != 0;
    job->brightHigh = brighterAsStored != job->flip;
}

// Whether the record's values have a rescale of their own (an X-ray record's values are its own,
// without one).
bool RecordRescale(const ImageRecord* r) {
    return !r->xray && std::isfinite(r->rescaleSlope) && r->rescaleSlope != 0 && std::isfinite(r->rescaleIntercept);
}

// Whether the values go out as the source held them: 12 or 16 bits, neither turned, scaled nor
// mapped through a curve. Then the record's rescale goes with them, and signed data stay signed in
// a single frame; frames keep the record's shift, which the rescale takes back.
void SettleModalityValues(DicomPixelJob* job) {
    const ImageRecord* r = job->record;
    job->signedValues = job->rescale = job->shiftedRescale = false;
    if ((job->bits != 12 && job->bits != 16) || job->flip || UsesCurve(job) || !job->values16 ||
        job->values16 != job->source16)
        return;
    const bool signedPixels = r->signedPixels != 0;
    // Twelve bits cannot hold a signed value shifted as the record holds it.
    if (signedPixels) job->bits = 16;
    job->rescale = RecordRescale(r);
    if (!job->multiFrame) {
        job->signedValues = signedPixels;
        return;
    }
    // Without a rescale of its own, a signed record's frames get one that takes the shift back.
    job->shiftedRescale = signedPixels;
    job->rescale = job->rescale || signedPixels;
}

// The rescale written: the record's, or identity where it has none, with the shift of values
// written as the record holds them taken back.
double WrittenSlope(const DicomPixelJob* job) { return RecordRescale(job->record) ? job->record->rescaleSlope : 1.0; }
double WrittenIntercept(const DicomPixelJob* job) {
    const double intercept = RecordRescale(job->record) ? job->record->rescaleIntercept : 0.0;
    return job->shiftedRescale ? intercept - 32768.0 * WrittenSlope(job) : intercept;
}

// A DS text of at most 16 characters.
std::string DecimalText(double v) {
    char text[32];
    for (int digits = 10; digits > 1; --digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, v);
        if (std::strlen(text) <= 16) break;
    }
    return text;
}

// A written 16-bit value as the reader takes it: signed when the values go out signed.
std::int64_t WrittenValue(const DicomPixelJob* job, std::uint16_t v) {
    return job->signedValues ? static_cast<std::int64_t>(static_cast<std::int16_t>(v)) : v;
}

// 8-bit grey of an image: converted to 8-bit grey unless it is one already, read, mapped
// through its (grey) palette so that the values are grey levels, not indices.
bool GreyBytes(imaging::ImageHandle source, int width, int height, bool invert, std::uint8_t* out) {
    imaging::ImageHandle copy = 0;
    if (imaging::DuplicateImage(source, &copy) != imaging::kOk) return false;
    int w = 0, h = 0, bpp = 0;
    bool ok = imaging::GetImageSize(copy, &w, &h, &bpp) == imaging::kOk && w == width && h == height;
    if (ok && (bpp != 8 || !imaging::IsGreyImage(copy))) ok = imaging::ConvertToGrey(copy) == imaging::kOk;
    if (ok) ok = imaging::ReadPixelRect(copy, imaging::Rect{0, 0, width - 1, height - 1}, out) == imaging::kOk;
    std::uint8_t map[256];
    for (int i = 0; ok && i < 256; ++i) {
        imaging::PaletteEntry e;
        imaging::GetPaletteEntry(copy, i, &e);
        map[i] = invert ? static_cast<std::uint8_t>(255 - e.red) : e.red;
    }
    imaging::DeleteImage(copy);
    if (!ok) return false;
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    for (std::size_t i = 0; i < n; ++i) out[i] = map[out[i]];
    return true;
}

// Red, green, blue of an image, promoted to 24 bits when it has fewer.
bool RgbBytes(imaging::ImageHandle source, int width, int height, std::uint8_t* out) {
    imaging::ImageHandle copy = 0;
    if (imaging::DuplicateImage(source, &copy) != imaging::kOk) return false;
    int w = 0, h = 0, bpp = 0;
    bool ok = imaging::GetImageSize(copy, &w, &h, &bpp) == imaging::kOk && w == width && h == height;
    if (ok && bpp < 24) ok = imaging::PromoteTo24(copy) == imaging::kOk;
    if (ok) ok = imaging::ReadPixelRect(copy, imaging::Rect{0, 0, width - 1, height - 1}, out) == imaging::kOk;
    imaging::DeleteImage(copy);
    if (!ok) return false;
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    for (std::size_t i = 0; i < n; ++i) std::swap(out[3 * i], out[3 * i + 2]);
    return true;
}

// Page `page` (from 1) of the record's file: from its inflated copy in memory, else from the
// file opened read-only.
bool LoadRecordPage(const ImageRecord* r, int page, imaging::ImageHandle* out) {
    if (r->fileData && r->fileDataSize > 0)
        return imaging::LoadPage(r->fileData, static_cast<std::size_t>(r->fileDataSize), page, out) == imaging::kOk;
    std::FILE* f = std::fopen(platform::NativePath(r->filePath).c_str(), "rb");
    if (!f) return false;
    const int rc = imaging::LoadPageFromFile(f, page, out);
    std::fclose(f);
    return rc == imaging::kOk;
}

// The smallest and largest value, in one pass over lanes the compiler turns into vector
// minimum and maximum; the lanes are signed (sign bit flipped), which plain SSE2 compares.
void MinMax16(const std::uint16_t* p, std::uint64_t n, std::uint16_t* lo, std::uint16_t* hi) {
    constexpr std::uint64_t kLanes = 32;
    std::int16_t a[kLanes], b[kLanes];
    for (std::uint64_t k = 0; k < kLanes; ++k) a[k] = 32767, b[k] = -32768;
    auto flip = [](std::uint16_t v) { return static_cast<std::int16_t>(v ^ 0x8000u); };
    std::uint64_t i = 0;
    for (; i + kLanes <= n; i += kLanes)
        for (std::uint64_t k = 0; k < kLanes; ++k) {
            const std::int16_t v = flip(p[i + k]);
            a[k] = std::min(a[k], v);
            b[k] = std::max(b[k], v);
        }
    for (; i < n; ++i) {
        a[0] = std::min(a[0], flip(p[i]));
        b[0] = std::max(b[0], flip(p[i]));
    }
    *lo = static_cast<std::uint16_t>(*std::min_element(a, a + kLanes) ^ 0x8000);
    *hi = static_cast<std::uint16_t>(*std::max_element(b, b + kLanes) ^ 0x8000);
}

// The job's buffer for values that differ from the source, left unset: every value is written
// once, and a zeroing pass before would touch each pixel once more. Null when memory runs out.
std::uint16_t* PreparedValues(DicomPixelJob* job, std::uint64_t count) {
    job->prepared.reset(new (std::nothrow) std::uint16_t[count]);
    return job->prepared.get();
}

}  // namespace

bool PreparePixelValues(DicomPixelJob* job) {
    ImageRecord* r = job->record;
    const std::uint64_t n = RecordPixelCount(r);
    job->source16 = Source16(r, job->multiFrame);
    double scale = 1.0;
    if (!job->multiFrame) {
        if (job->source16 && n > 0) {
            std::uint16_t lo, hi;
            MinMax16(job->source16, n, &lo, &hi);
            r->smallestPixelValue = lo;
            r->largestPixelValue = hi;
        }
        if (!job->resetWindow) {
            if (job->bits == 12 && r->largestPixelValue > 4095) job->bits = 16;
        } else {
            r->curveType = 0;
            if (job->bits == 8) {
                r->windowMinimum = 0;
                r->windowMaximum = 256;
                r->windowCentre = 127;
                r->windowWidth = 256;
            } else if (job->bits == 12 || job->bits == 16) {
                r->windowCentre = job->bits == 12 ? 2047 : 32767;
                r->windowWidth = job->bits == 12 ? 4096 : 65536;
                r->windowMinimum = r->smallestPixelValue;
                r->windowMaximum = r->largestPixelValue;
                if (job->bits == 12 && r->largestPixelValue > 4095) scale = 4095.0 / r->largestPixelValue;
            }
        }
        if (!job->source16) {
            if (job->bits == 12 || job->bits == 16) job->bits = 8;
        } else if (job->bits == 12 || job->bits == 16) {
            // Inversion follows when the pixel data are gathered: after the curve, if any.
            const std::uint16_t* s = job->source16;
            if (scale == 1.0) {
                // The values go out as they stand: no copy needed.
                job->values16 = s;
                return true;
            }
            job->copy16.reset(new (std::nothrow) std::uint16_t[n]);
            if (!job->copy16) return false;
            std::uint16_t* d = job->copy16.get();
            for (std::uint64_t i = 0; i < n; ++i) d[i] = static_cast<std::uint16_t>(s[i] * scale);
            job->values16 = d;
        }
    } else {
        job->values16 = job->source16;
        if (!job->source16) {
            if (job->bits == 12 || job->bits == 16) job->bits = 8;
        } else if (job->bits == 12) {
            // Twelve bits cannot hold a page above 4,095.
            std::uint16_t lo, hi;
            MinMax16(job->source16, n * static_cast<std::uint64_t>(job->frames), &lo, &hi);
            if (hi > 4095) job->bits = 16;
        }
    }
    return true;
}

bool GatherPixelData(DicomPixelJob* job) {
    ImageRecord* r = job->record;
    const std::uint64_t n = RecordPixelCount(r);
    const std::uint64_t frames = static_cast<std::uint64_t>(job->frames);
    const int w = r->width, h = r->height;
    job->failureCode = "12107";
    SettlePolarity(job);
    SettleModalityValues(job);
    try {
        if (job->bits == 12 || job->bits == 16) {
            const std::uint16_t* values = job->values16;
            const std::uint64_t count = n * frames;
            const std::uint16_t top = job->bits == 12 ? 4095 : 65535;
            job->pixelBytes = 2 * count;
            if (UsesCurve(job) && shell::Output.noLut) {
                // The curve's darkness of each value, turned into brightness when flipped.
                std::vector<std::uint16_t> table;
                if (!BuildCurveTable(r, job->bits, false, false, false, &table)) return false;
                const std::uint16_t mask = job->flip ? top : 0;
                std::uint16_t* mapped = PreparedValues(job, count);
                if (!mapped) return false;
                const std::size_t last = table.size() - 1;
                for (std::uint64_t i = 0; i < count; ++i)
                    mapped[i] = static_cast<std::uint16_t>(table[std::min<std::size_t>(values[i], last)] ^ mask);
                values = mapped;
            } else if (job->flip) {
                std::uint16_t* turned = PreparedValues(job, count);
                if (!turned) return false;
                for (std::uint64_t i = 0; i < count; ++i)
                    turned[i] = static_cast<std::uint16_t>(top - std::min(values[i], top));
                values = turned;
            }
            if (job->signedValues) {
                // Back from the record's shift: the two's complement of the stored value.
                std::uint16_t* stored = PreparedValues(job, count);
                if (!stored) return false;
                for (std::uint64_t i = 0; i < count; ++i) stored[i] = static_cast<std::uint16_t>(values[i] ^ 0x8000u);
                job->direct16 = stored;
                job->smallest = static_cast<std::uint16_t>(r->smallestPixelValue ^ 0x8000);
                job->largest = static_cast<std::uint16_t>(r->largestPixelValue ^ 0x8000);
                return true;
            }
            job->direct16 = values;
            if (!job->multiFrame && values == job->source16) {
                // The source as it stands: its range was taken while preparing.
                job->smallest = static_cast<std::uint16_t>(r->smallestPixelValue);
                job->largest = static_cast<std::uint16_t>(r->largestPixelValue);
            } else if (count > 0) {
                MinMax16(values, count, &job->smallest, &job->largest);
            }
            return true;
        }
        const int samples = job->bits == 24 ? 3 : 1;
        const std::uint64_t frameBytes = n * samples;
        job->bytes.resize(frameBytes * frames);
        job->pixelBytes = job->bytes.size();
        std::uint8_t* out = job->bytes.data();
        if (!job->multiFrame) {
            if (!imaging::IsValidImage(r->displayImage)) return false;
            const bool ok = samples == 1 ? GreyBytes(r->displayImage, w, h, job->invert != 0, out)
                                         : RgbBytes(r->displayImage, w, h, out);
            if (!ok) return false;
        } else if (r->pixelPlane) {
            // The frame store: grey bytes or red-green-blue triples of every page. A grey plane
            // is shown turned unless the inversion word is set: it goes out as shown.
            const bool storeRgb = r->has24BitPlane != 0;
            const std::uint8_t shownXor = r->has8BitPlane && r->inversionWord == 0 ? 0xFF : 0x00;
            const std::uint64_t count = n * frames;
            if (samples == 3 && !storeRgb) {
                for (std::uint64_t i = 0; i < count; ++i)
                    out[3 * i] = out[3 * i + 1] = out[3 * i + 2] =
                        static_cast<std::uint8_t>(r->pixelPlane[i] ^ shownXor);
            } else if (samples == 1 && storeRgb) {
                for (std::uint64_t i = 0; i < count; ++i) {
                    const std::uint8_t* p = r->pixelPlane + 3 * i;
                    out[i] = static_cast<std::uint8_t>(std::lround(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]));
                }
            } else if (samples == 1) {
                for (std::uint64_t i = 0; i < count; ++i)
                    out[i] = static_cast<std::uint8_t>(r->pixelPlane[i] ^ shownXor);
            } else {
                std::memcpy(out, r->pixelPlane, frameBytes * frames);
            }
        } else {
            for (std::uint64_t f = 0; f < frames; ++f) {
                imaging::ImageHandle page = 0;
                if (!LoadRecordPage(r, static_cast<int>(f) + 1, &page)) {
                    job->failureCode = samples == 1 ? "12105" : "12106";
                    return false;
                }
                std::uint8_t* target = out + f * frameBytes;
                const bool ok = samples == 1 ? GreyBytes(page, w, h, false, target) : RgbBytes(page, w, h, target);
                imaging::DeleteImage(page);
                if (!ok) return false;
            }
        }
        if (samples == 1 && !job->bytes.empty()) {
            const auto [lo, hi] = std::minmax_element(job->bytes.begin(), job->bytes.end());
            job->smallest = *lo;
            job->largest = *hi;
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

namespace {

// The window shown over the modality values the file gives (signed or rescaled), and the rescale.
void WriteModalityWindow(const DicomPixelJob* job, DicomGroup* g) {
    const ImageRecord* r = job->record;
    // The values written (the record's, or its window's bounds, as they stand) through the rescale
    // written. Without a window, the values' range.
    const std::int64_t shift = job->signedValues ? 32768 : 0;
    std::int64_t lo = r->windowMinimum - shift, hi = r->windowMaximum - shift;
    if (hi <= lo) {
        lo = WrittenValue(job, job->smallest);
        hi = std::max(WrittenValue(job, job->largest), lo + 1);
    }
    const double slope = job->rescale ? WrittenSlope(job) : 1.0, intercept = job->rescale ? WrittenIntercept(job) : 0.0;
    double low = static_cast<double>(lo) * slope + intercept, high = static_cast<double>(hi) * slope + intercept;
    if (low > high) std::swap(low, high);
    g->Text(0x1050, "DS", DecimalText(low + (high - low) / 2));
    g->Text(0x1051, "DS", DecimalText(high - low));
    if (job->rescale) {
        g->Text(0x1052, "DS", DecimalText(WrittenIntercept(job)));
        g->Text(0x1053, "DS", DecimalText(WrittenSlope(job)));
        // A CT's values are Hounsfield units; any other's unspecified.
        const std::string modality = r->modality;
        g->Text(0x1054, "LO", modality == "CT" || modality == "ct" ? "HU" : "US");
    }
}

// The curve the grey values go out through, as a VOI LUT sequence of one item.
bool WriteCurveSequence(const DicomPixelJob* job, DicomGroup* g) {
    std::vector<std::uint16_t> table;
    if (!BuildCurveTable(job->record, job->bits, job->flip, job->brightHigh, true, &table)) return false;
    const std::uint32_t entries = static_cast<std::uint32_t>(table.size());
    const std::uint32_t dataBytes = 2 * entries;
    g->SequenceHeader(0x3010);
    g->ItemHeader(0xE000, 0xFFFFFFFFu);
    // The item opens with its own group length: the descriptor and the data that follow.
    g->U32(0x0000, 26 + dataBytes);
    // 65,536 entries are written as 0, as the descriptor's 16 bits require.
    const std::uint16_t descriptor[3] = {static_cast<std::uint16_t>(entries == 65536 ? 0 : entries), 0, 16};
    std::string d(6, '\0');
    for (int i = 0; i < 3; ++i) {
        d[2 * i] = static_cast<char>(descriptor[i] & 0xFF);
        d[2 * i + 1] = static_cast<char>(descriptor[i] >> 8);
    }
    g->Bytes(0x3002, "US", d);
    std::string data(dataBytes, '\0');
    for (std::uint32_t i = 0; i < entries; ++i) {
        data[2 * i] = static_cast<char>(table[i] & 0xFF);
        data[2 * i + 1] = static_cast<char>(table[i] >> 8);
    }
    g->Bytes(0x3006, "OW", std::move(data));
    g->ItemHeader(0xE00D, 0);
    g->ItemHeader(0xE0DD, 0);
    return true;
}

}  // namespace

bool BuildImagePixelGroup(DicomPixelJob* job, DicomGroup* g) {
    ImageRecord* r = job->record;
    const int bits = job->bits;
    const bool colour = bits == 24;
    const bool noLut = shell::Output.noLut != 0;
    char text[64];
    g->U16(0x0002, colour ? 3 : 1);
    const long top = bits == 12 ? 4095 : 65535;
    g->Text(0x0004, "CS", colour ? "RGB" : job->brightHigh ? "MONOCHROME2" : "MONOCHROME1");
    if (colour) g->U16(0x0006, 0);
    if (job->multiFrame) {
        std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(job->frames));
        g->Text(0x0008, "IS", text);
        const unsigned char pointer[4] = {0x18, 0x00, 0x63, 0x10};
        g->Bytes(0x0009, "AT", std::string(reinterpret_cast<const char*>(pointer), 4));
    }
    g->U16(0x0010, static_cast<std::uint16_t>(r->height));
    g->U16(0x0011, static_cast<std::uint16_t>(r->width));
    if (r->pixelSize > 0) {
        const double mm = r->pixelSize / 1000.0;
        std::snprintf(text, sizeof text, "%1.5f\\%1.5f", mm, mm);
        g->Text(0x0030, "DS", text);
    }
    // Without a pixel size nothing is said: an aspect ratio of 1:1 must not be written.
    const int allocated = bits == 12 || bits == 16 ? 16 : 8;
    const int stored = bits == 12 ? 12 : bits == 16 ? 16 : 8;
    g->U16(0x0100, static_cast<std::uint16_t>(allocated));
    g->U16(0x0101, static_cast<std::uint16_t>(stored));
    g->U16(0x0102, static_cast<std::uint16_t>(stored - 1));
    g->U16(0x0103, job->signedValues ? 1 : 0);
    if (!colour && job->signedValues) {
        for (const auto& [element, value] : {std::pair{0x0106, job->smallest}, std::pair{0x0107, job->largest}})
            g->Bytes(static_cast<std::uint16_t>(element), "SS",
                     std::string{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)});
    } else if (!colour) {
        g->U16(0x0106, job->smallest);
        g->U16(0x0107, job->largest);
    }
    // Every multi-frame secondary capture, colour as grey, must say whether text is burnt in.
    if (job->multiFrame) g->Text(0x0301, "CS", r->xray ? "YES" : "NO");
    if (colour) return true;
    long centre = r->windowCentre;
    unsigned width = static_cast<unsigned>(std::max(r->windowWidth, 1));
    if (job->signedValues || job->rescale) {
        WriteModalityWindow(job, g);
        return true;
    }
    if (bits == 8) {
        centre = 127;
        width = 256;
    } else if (noLut && (UsesCurve(job) || job->resetWindow)) {
        // The values are the curve's greys, or were reset to the full range.
        centre = bits == 12 ? 2047 : 32767;
        width = bits == 12 ? 4096 : 65535;
    } else if (noLut) {
        // The values as they stand: the window the program showed them in, over the values as
        // written; a full-range window would show 12-bit values under 16 bits nearly white or
        // black. Without a window, the values' own range.
        std::int64_t lo = r->windowMinimum, hi = r->windowMaximum;
        if (hi <= lo) {
            lo = job->smallest;
            hi = std::max<std::int64_t>(job->largest, lo + 1);
        } else if (job->flip) {
            const std::int64_t turnedLo = top - hi;
            hi = top - lo;
            lo = turnedLo;
        }
        width = static_cast<unsigned>(hi - lo);
        centre = static_cast<long>(lo + (hi - lo) / 2);
    } else if (job->flip) {
        // The record's window, over the values as they are written.
        centre = top - centre;
    }
    std::snprintf(text, sizeof text, "%ld", centre);
    g->Text(0x1050, "DS", text);
    std::snprintf(text, sizeof text, "%u", width);
    g->Text(0x1051, "DS", text);
    if (job->multiFrame) {
        g->Text(0x1052, "DS", "0");
        g->Text(0x1053, "DS", "1");
        g->Text(0x1054, "LO", "US");
    }
    if (UsesCurve(job) && !noLut) return WriteCurveSequence(job, g);
    return true;
}

}  // namespace dicom
