// Plain 16-bit grey files are read straight into the raw buffer instead of through DicomImage.
// Whatever the file, the record, its buffers, the shown image, the messages and the progress
// must be what the reading through DicomImage gives, byte for byte.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/suffix_block.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dicom/dicom_internal.h"
#include "dicom/dicom_load.h"
#include "dicom/tests/dicom_fixture.h"
#include "dicom/tests/dicom_test_files.h"
#include "imaging/image.h"
#include "imaging/parallel.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "shell/progress_status.h"

namespace {

using dicomtest::ImageSpec;
using dicomtest::Kind;
using dicomtest::Syntax;
using kvtest::Record;

// One load: its code, its message boxes, its progress texts and the record it left.
struct Loaded {
    // The value LoadDicomImage returned; the tests below take 0 as a load that succeeded.
    int rc = 0;
    std::string boxes;
    // Every text the load sent to the status bar, in the order sent. Load appends here without
    // clearing, so each load needs a fresh Loaded.
    std::vector<std::string> progress;
    Record record;
};

// Runs one file through the loader twice, with the plain reading switched on and then off, and
// compares the two records that come out. The switch, the thread count and the status sink are
// settings outside the fixture object, which is why each is put back after use.
class PlainGrey16LoadTest : public dicomtest::DicomTest {
protected:
    void SetUp() override {
        DicomTest::SetUp();
        // Bands of uneven size, whatever the machine has.
        imaging::SetProcessingThreadCount(3);
    }
    // Undoes what a test may have changed, also when it stopped at a failed ASSERT. The histogram
    // test sets its own thread counts and leaves it to these lines to reset them; otherwise they
    // would carry over into the next test.
    void TearDown() override {
        dicom::SetPlainGrey16Reading(true);
        imaging::SetProcessingThreadCount(0);
        shell::BindProgressStatusSink({});
        DicomTest::TearDown();
    }

    // Performs one load with the plain reading on or off and collects what it shows. The message
    // boxes are cleared first and read last, so out->boxes holds those of this load alone.
    void Load(const std::string& path, bool plainReading, Loaded* out) {
        boxes.Clear();
        shell::ProgressStatusSink sink;
        sink.statusBarExists = [] { return true; };
        // The lambda keeps the bare pointer out, usually to a local of the calling test, so the
        // sink may not stay bound once Load returns.
        sink.setStatusText = [out](const char* text) {
            out->progress.emplace_back(text);
            return 1;
        };
        shell::BindProgressStatusSink(sink);
        dicom::SetPlainGrey16Reading(plainReading);
        out->rc = dicom::LoadDicomImage(path.c_str(), out->record.get());
        // On is the state the rest of the tests expect, so it is put back right after the load and
        // not left to TearDown.
        dicom::SetPlainGrey16Reading(true);
        shell::BindProgressStatusSink({});
        out->boxes = BoxTexts();
    }

    // Whether the loader takes the file as plain.
    static bool Plain(const std::string& path) {
        // Goes through the steps the decision rests on: read the file, take its attributes, form
        // the image values, ask TakesPlainGrey16. A file that cannot be read counts as not plain.
        // The scratch record takes what reading the attributes writes, so no compared record is
        // touched, and the decoded flag is not looked at here.
        DcmFileFormat file;
        if (!dicom::LoadDicomFileFormat(&file, platform::NativePath(path.c_str()))) return false;
        Record scratch;
        dicom::DicomAttributes a;
        dicom::ReadDicomAttributes(file.getDataset(), &a, scratch.get());
        const dicom::DicomImageValues v = dicom::FormDicomImageValues(a);
        DcmDataset* ds = file.getDataset();
        bool decoded = false;
        return dicom::TakesPlainGrey16(ds, a, v, &decoded);
    }

    // Puts the shown image into one byte vector: first the pixels, then red, green and blue of the
    // 256 palette entries. An image of 64 by 48 at 8 bits gives 3072 + 768 = 3840 bytes. A
    // difference in the palette alone therefore shows up as well, at an index past the pixels.
    static std::vector<std::uint8_t> ShownRows(ImageRecord* r) {
        int w = 0, h = 0, bpp = 0;
        imaging::GetImageSize(r->displayImage, &w, &h, &bpp);
        std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * (bpp / 8));
        // The rectangle's right and bottom edges are inclusive, hence w - 1 and h - 1; an image
        // without pixels is not read, as those edges would be -1.
        if (!out.empty()) imaging::ReadPixelRect(r->displayImage, imaging::Rect{0, 0, w - 1, h - 1}, out.data());
        for (int i = 0; i < 256; ++i) {
            imaging::PaletteEntry e;
            imaging::GetPaletteEntry(r->displayImage, i, &e);
            out.insert(out.end(), {e.red, e.green, e.blue});
        }
        return out;
    }

    // Compares suffix lists by their written form: the list is written to a file and the bytes are
    // read back. The file is emptied first because the same two names serve every case of a test,
    // and bytes of an earlier case must not count.
    std::string SuffixBytes(ImageRecord* r, const char* name) {
        const std::string path = Path(name);
        kvtest::WriteFileBytes(path, "");
        kv::WriteSuffixBlock(path.c_str(), r->suffixList);
        return kvtest::ReadFileBytes(path);
    }

    // "" when both blocks hold the same, else where they part.
    template <typename T>
    static std::string Difference(const T* a, const T* b, std::size_t n) {
        // Two missing blocks are equal, one missing block is a difference. The check comes before
        // the loop, so it also holds when n is 0 and for loads that failed before a buffer was
        // made.
        if (!a || !b) return a == b ? "" : "one block missing";
        // Stops at the first difference, so a failure prints one short line such as "at 5: 77
        // against 78" and not a whole buffer.
        for (std::size_t i = 0; i < n; ++i)
            if (a[i] != b[i])
                return "at " + std::to_string(i) + ": " + std::to_string(a[i]) + " against " + std::to_string(b[i]);
        return "";
    }
    template <typename T>
    static std::string Difference(const std::vector<T>& a, const std::vector<T>& b) {
        // The sizes must agree before the elements are compared, since the pointer version reads
        // a.size() elements from both.
        if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
        return Difference(a.data(), b.data(), a.size());
    }

    // Each content, written under the path, loads the same both ways.
    void ExpectEachLoadsAlike(const std::string& path, const std::vector<std::pair<const char*, std::string>>& files) {
        // All contents go to the same path, each overwriting the one before, so the path itself
        // cannot cause a difference. SCOPED_TRACE adds the content's name to a failure.
        for (const auto& [name, content] : files) {
            SCOPED_TRACE(name);
            kvtest::WriteFileBytes(path, content);
            Loaded plain, general;
            Load(path, true, &plain);
            Load(path, false, &general);
            ExpectSame(plain, general);
        }
    }

    // Everything the loading writes, side by side.
    void ExpectSame(Loaded& plain, Loaded& general) {
        // Uses EXPECT throughout, so one run lists every field and buffer that differs. Two loads
        // that both fail pass when they fail alike; a test that needs success checks rc itself.
        EXPECT_EQ(plain.rc, general.rc);
        EXPECT_EQ(plain.boxes, general.boxes);
        // The bar's steps between its ends come as time passes (a slow load on a busy machine
        // shows more of them); its start, its end and the texts must agree.
        const auto settled = [](std::vector<std::string> texts) {
            // Drops the texts that begin with "[|", the bars with at least one step filled, except
            // the full bar. An empty bar, whose second character is something else, and plain
            // texts such as "Ready..." stay in the list and must match in order.
            std::erase_if(texts, [](const std::string& t) {
                return t.size() > 2 && t.front() == '[' && t[1] == '|' && t != shell::ProgressBarText(100);
            });
            return texts;
        };
        EXPECT_EQ(settled(plain.progress), settled(general.progress));
        ImageRecord* p = plain.record.get();
        ImageRecord* g = general.record.get();
// Streams the field's name into the failure, so the message says which member differs without a
// text for each line. A new record field that the load writes needs its own KV_SAME line, or a
// difference in it goes unnoticed.
#define KV_SAME(field) EXPECT_EQ(p->field, g->field) << #field
        KV_SAME(width);
        KV_SAME(height);
        KV_SAME(pageCount);
        KV_SAME(cineInterval);
        KV_SAME(bitsPerPixel);
        KV_SAME(xray);
        KV_SAME(has8BitPlane);
        KV_SAME(has16BitPlane);
        KV_SAME(has24BitPlane);
        KV_SAME(voiTableFlag);
        KV_SAME(keysRead);
        KV_SAME(smallestPixelValue);
        KV_SAME(largestPixelValue);
        KV_SAME(signedPixels);
        KV_SAME(inversionWord);
        KV_SAME(windowMinimum);
        KV_SAME(windowMaximum);
        KV_SAME(savedWindowMinimum);
        KV_SAME(savedWindowMaximum);
        KV_SAME(windowWidth);
        KV_SAME(windowCentre);
        KV_SAME(curveType);
        KV_SAME(savedCurveType);
        KV_SAME(slope);
        KV_SAME(shift);
        KV_SAME(bitsAllocated);
        KV_SAME(bitsStored);
        KV_SAME(highBit);
        KV_SAME(rescaleIntercept);
        KV_SAME(rescaleSlope);
        KV_SAME(rotation);
        KV_SAME(horizontalMirror);
        KV_SAME(verticalMirror);
        KV_SAME(pixelSize);
#undef KV_SAME
        // These are C strings, so STREQ compares their characters; EXPECT_EQ would compare
        // addresses, which differ between two records.
        EXPECT_STREQ(p->source, g->source);
        EXPECT_STREQ(p->device, g->device);
        EXPECT_STREQ(p->modality, g->modality);
        EXPECT_EQ(imaging::IsValidImage(p->displayImage), imaging::IsValidImage(g->displayImage));
        // The count covers all pages: 33 by 20 with three frames makes 1980 samples. Width is
        // widened before the multiplication, so the product is not formed in int.
        const std::size_t samples = static_cast<std::size_t>(p->width) * p->height * p->pageCount;
        EXPECT_EQ(Difference(p->rawBuffer, g->rawBuffer, samples), "") << "raw buffer";
        EXPECT_EQ(Difference(p->pixelPlane, g->pixelPlane, samples), "") << "pixel plane";
        // The tables have a fixed number of entries whatever the image's size, so they are
        // compared whole.
        EXPECT_EQ(Difference(p->histogram, g->histogram, kDisplayTableEntries), "") << "histogram";
        EXPECT_EQ(Difference(p->displayTable, g->displayTable, kDisplayTableEntries), "") << "display table";
        EXPECT_EQ(Difference(p->voiTable, g->voiTable, kDisplayTableEntries), "") << "VOI table";
        // ShownRows reads the image, so both must be valid. Where only one is, the check of
        // IsValidImage above has already reported it.
        if (imaging::IsValidImage(p->displayImage) && imaging::IsValidImage(g->displayImage)) {
            EXPECT_EQ(Difference(ShownRows(p), ShownRows(g)), "") << "shown image and palette";
        }
        EXPECT_EQ(SuffixBytes(p, "plain.suffix"), SuffixBytes(g, "general.suffix")) << "suffix keys";
    }
};

// The length is given in 16-bit words, not bytes. It sets only the pixel data: Rows, Columns and
// NumberOfFrames stay as they are, which lets a case store more words than its frames need.
void SetPixels(DcmDataset* ds, const std::vector<Uint16>& words) {
    ds->putAndInsertUint16Array(DCM_PixelData, words.data(), static_cast<unsigned long>(words.size()));
}

// Words whose bits above the stored ones are set, as some modalities leave them.
std::vector<Uint16> WithHighBits(const ImageSpec& shape, int stored) {
    // Fills frame by frame, row by row, in the order pixel data is stored. The value stays below 1
    // << stored, and (x + y) % 3 puts 0, 1 or 2 just above it. With 12 bits stored, x = 1 and y =
    // 0 give 37 | 0x1000 = 0x1025, and x = 2 gives 74 | 0x2000 = 0x204A. A reader that fails to
    // cut these bits gets wrong samples in about two words of three.
    std::vector<Uint16> words;
    for (int f = 0; f < shape.frames; ++f)
        for (int y = 0; y < shape.height; ++y)
            for (int x = 0; x < shape.width; ++x) {
                const int v = (x * 37 + y * 101 + f * 7) % (1 << stored);
                words.push_back(static_cast<Uint16>(v | (((x + y) % 3) << stored & 0xFFFF)));
            }
    return words;
}

bool Gzip(const std::string& from, const std::string& to) {
    const std::string bytes = kvtest::ReadFileBytes(from);
    gzFile f = gzopen(to.c_str(), "wb");
    if (!f) return false;
    const bool written = gzwrite(f, bytes.data(), static_cast<unsigned>(bytes.size())) == static_cast<int>(bytes.size());
    // gzclose stands before written in the condition, so the file is closed even after a short
    // write. Its result counts too, because zlib may write out the last data only on closing.
    return gzclose(f) == Z_OK && written;
}

// One file to make and the way it must be read. The two loads must match whatever plain says.
struct PlainCase {
    const char* name;
    ImageSpec shape;
    Syntax syntax;
    bool plain;  // read straight into the raw buffer
    // Alters the dataset that WriteImage builds; an empty function leaves it as the shape and
    // syntax make it.
    std::function<void(DcmDataset*)> change;
};

// Writes each case, checks that the loader chooses the expected way, and then compares the two
// loads. The cases marked false matter as much as the others: they hold the limits of the plain
// way, such as a rescale that changes values, a modality LUT, an overlay or 8-bit pixels.
TEST_F(PlainGrey16LoadTest, PlainFilesLoadAsThroughDicomImage) {
    auto put = [](const DcmTagKey& tag, const char* value) {
        return [tag, value](DcmDataset* ds) { ds->putAndInsertString(tag, value); };
    };
    // Sets the stored bits and the high bit separately, so a case can also make them disagree: 12
    // stored bits with high bit 15 must not be taken as plain, while 12 with 11 must.
    auto bits = [](int stored, int high, const ImageSpec& shape) {
        return [=](DcmDataset* ds) {
            ds->putAndInsertUint16(DCM_BitsStored, static_cast<Uint16>(stored));
            ds->putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(high));
            SetPixels(ds, WithHighBits(shape, stored));
        };
    };
    auto window = [](const char* centre, const char* width) {
        return [=](DcmDataset* ds) {
            ds->putAndInsertString(DCM_WindowCenter, centre);
            ds->putAndInsertString(DCM_WindowWidth, width);
        };
    };
    auto lut = [](const DcmTagKey& sequence) {
        return [sequence](DcmDataset* ds) {
            DcmItem* item = nullptr;
            // Item number -2 makes DCMTK append a new item. A failed ASSERT leaves only this
            // lambda, not the whole test.
            ASSERT_TRUE(ds->findOrCreateSequenceItem(sequence, item, -2).good());
            // The descriptor reads: 4096 entries, the first for pixel value 0, each 16 bits wide.
            // It must agree with the length of the data below.
            const Uint16 descriptor[3] = {4096, 0, 16};
            item->putAndInsertUint16Array(DCM_LUTDescriptor, descriptor, 3);
            std::vector<Uint16> data(4096);
            // A falling curve in which two neighbouring inputs share one output: entry 0 is 4095,
            // entries 2 and 3 are 4094, entry 4095 is 4095 - 2047 = 2048. An ignored table
            // therefore shows clearly.
            for (int i = 0; i < 4096; ++i) data[i] = static_cast<Uint16>(4095 - i / 2);
            item->putAndInsertUint16Array(DCM_LUTData, data.data(), 4096);
            if (sequence == DCM_ModalityLUTSequence) item->putAndInsertString(DCM_ModalityLUTType, "US");
        };
    };
    // Bits above the stored ones in a few words of some rows only, the pixel data larger than
    // what the file's reading keeps in memory: the words are read into the raw buffer, and only
    // those rows need their words cut there.
    auto fewHighBits = [](const ImageSpec& shape) {
        return [=](DcmDataset* ds) {
            ds->putAndInsertUint16(DCM_BitsStored, 12);
            ds->putAndInsertUint16(DCM_HighBit, 11);
            // Starts from words with bits above the stored ones all over and then masks nearly all
            // of them back to 12 bits.
            std::vector<Uint16> words = WithHighBits(shape, 12);
            for (int y = 0; y < shape.height; ++y)
                for (int x = 0; x < shape.width; ++x) {
                    // Row 1 keeps its last word and row 3 its sixth, repeating every four rows;
                    // the even rows come out without extra bits. For the width of 67, row 1 ends
                    // with 0x19EF and row 3 holds 0x21E8 at x = 5. A kept word can still have
                    // nothing above its 12 bits, as in row 9, where (66 + 9) % 3 is 0.
                    const bool kept = (y % 4 == 1 && x == shape.width - 1) || (y % 4 == 3 && x == 5);
                    if (!kept) words[static_cast<std::size_t>(y) * shape.width + x] &= 0x0FFF;
                }
            SetPixels(ds, words);
        };
    };
    // Has 41 * 27 = 1107 words, 2214 bytes, while the next shape has 67 * 48 = 3216 words, 6432
    // bytes. The cases named "read from the file" depend on the larger size, so shrinking it would
    // make them test something else.
    const ImageSpec odd{Kind::kUnsigned12, 41, 27};
    const ImageSpec wide{Kind::kUnsigned12, 67, 48};
    const ImageSpec frames{Kind::kUnsigned12, 33, 20, 3};
    // 301 rows do not divide evenly among three threads, and a row of 7 pixels is shorter than
    // most steps that take several pixels at once.
    const ImageSpec tall{Kind::kUnsigned16, 7, 301};
    const PlainCase cases[] = {
        {"12 bits explicit", {Kind::kUnsigned12, 64, 48}, Syntax::kExplicit, true, {}},
        {"12 bits implicit", {Kind::kUnsigned12, 64, 48}, Syntax::kImplicit, true, {}},
        {"12 bits ACR-NEMA", {Kind::kUnsigned12, 64, 48}, Syntax::kAcrNema, true, {}},
        {"signed 12 bits", {Kind::kSigned12, 64, 48}, Syntax::kExplicit, true, {}},
        {"16 bits", {Kind::kUnsigned16, 64, 48}, Syntax::kExplicit, true, {}},
        {"signed 16 bits", {Kind::kSigned16, 64, 48}, Syntax::kImplicit, true, {}},
        {"MONOCHROME1", {Kind::kMono1_16, 64, 48}, Syntax::kExplicit, true, {}},
        {"MONOCHROME1 signed", {Kind::kSigned12, 40, 30}, Syntax::kExplicit, true,
         put(DCM_PhotometricInterpretation, "MONOCHROME1")},
        {"10 bits, high bits set", odd, Syntax::kExplicit, true, bits(10, 9, odd)},
        {"12 bits, high bits set", odd, Syntax::kExplicit, true, bits(12, 11, odd)},
        {"8 of 16 bits", odd, Syntax::kExplicit, true, bits(8, 7, odd)},
        {"high bits set, read from the file", wide, Syntax::kExplicit, true, bits(12, 11, wide)},
        {"high bits in a few rows, read from the file", wide, Syntax::kExplicit, true, fewHighBits(wide)},
        {"high bit not the top stored bit", odd, Syntax::kExplicit, false, bits(12, 15, odd)},
        {"odd width", {Kind::kUnsigned12, 3001, 3}, Syntax::kExplicit, true, {}},
        {"two rows", {Kind::kSigned16, 257, 2}, Syntax::kExplicit, true, {}},
        {"tall and narrow", tall, Syntax::kExplicit, true, {}},
        {"one row", {Kind::kUnsigned12, 64, 1}, Syntax::kExplicit, true, {}},
        {"three frames", frames, Syntax::kExplicit, true, bits(12, 11, frames)},
        {"window in the file", {Kind::kUnsigned12, 64, 48}, Syntax::kExplicit, true, window("1000", "600")},
        {"CR with window", {Kind::kUnsigned12, 64, 48}, Syntax::kExplicit, true,
         [&](DcmDataset* ds) {
             // window(...) returns a function, which is called at once on the dataset; the
             // modality is then added to it.
             window("1500", "2000")(ds);
             ds->putAndInsertString(DCM_Modality, "CR");
         }},
        {"signed with window", {Kind::kSigned16, 64, 48}, Syntax::kExplicit, true, window("-100", "3000")},
        {"centre without width", {Kind::kUnsigned12, 64, 48}, Syntax::kExplicit, true,
         put(DCM_WindowCenter, "700")},
        {"rescale 1 and 0", {Kind::kSigned12, 64, 48}, Syntax::kExplicit, true,
         [](DcmDataset* ds) {
             // Slope 1 and intercept 0 change no value, so the file stays plain although both
             // elements are present. The CT case below differs by its intercept of -1024 and is
             // not plain.
             ds->putAndInsertString(DCM_RescaleSlope, "1");
             ds->putAndInsertString(DCM_RescaleIntercept, "0");
         }},
        {"CT intercept", {Kind::kSigned16, 64, 48}, Syntax::kExplicit, false,
         [&](DcmDataset* ds) {
             window("40", "400")(ds);
             ds->putAndInsertString(DCM_RescaleIntercept, "-1024");
             ds->putAndInsertString(DCM_RescaleSlope, "1");
         }},
        {"rescale slope 2", {Kind::kUnsigned12, 64, 48}, Syntax::kExplicit, false, put(DCM_RescaleSlope, "2")},
        {"VOI LUT", {Kind::kUnsigned12, 64, 48}, Syntax::kExplicit, true, lut(DCM_VOILUTSequence)},
        {"modality LUT", {Kind::kUnsigned12, 64, 48}, Syntax::kExplicit, false, lut(DCM_ModalityLUTSequence)},
        {"presentation LUT shape", {Kind::kUnsigned12, 64, 48}, Syntax::kExplicit, true,
         put(DCM_PresentationLUTShape, "INVERSE")},
        {"pixel padding", {Kind::kUnsigned12, 64, 48}, Syntax::kExplicit, true,
         [](DcmDataset* ds) { ds->putAndInsertUint16(DCM_PixelPaddingValue, 0); }},
        {"overlay", {Kind::kUnsigned12, 64, 48}, Syntax::kExplicit, false,
         [](DcmDataset* ds) {
             // The elements of group 6000 describe an overlay as large as the image: 48 rows, 64
             // columns, type G, origin at 1\1, one bit allocated, at bit position 0.
             ds->putAndInsertUint16(DcmTagKey(0x6000, 0x0010), 48);
             ds->putAndInsertUint16(DcmTagKey(0x6000, 0x0011), 64);
             ds->putAndInsertString(DcmTagKey(0x6000, 0x0040), "G");
             const Sint16 origin[2] = {1, 1};
             ds->putAndInsertSint16Array(DcmTagKey(0x6000, 0x0050), origin, 2);
             ds->putAndInsertUint16(DcmTagKey(0x6000, 0x0100), 1);
             ds->putAndInsertUint16(DcmTagKey(0x6000, 0x0102), 0);
             // One bit for each pixel, so 64 * 48 / 16 = 192 words; 0xF0F0 makes stripes four
             // pixels wide.
             std::vector<Uint16> plane(64 * 48 / 16, 0xF0F0);
             ds->putAndInsertUint16Array(DcmTagKey(0x6000, 0x3000), plane.data(),
                                         static_cast<unsigned long>(plane.size()));
         }},
        {"constant image", {Kind::kUnsigned12, 64, 48}, Syntax::kExplicit, true,
         [](DcmDataset* ds) { SetPixels(ds, std::vector<Uint16>(64 * 48, 77)); }},
        {"more pixel data than frames", {Kind::kUnsigned12, 64, 48}, Syntax::kExplicit, true,
         [](DcmDataset* ds) { SetPixels(ds, std::vector<Uint16>(64 * 48 + 100, 1234)); }},
        {"big endian", {Kind::kUnsigned12, 64, 48}, Syntax::kBigEndian, false, {}},
        {"deflated", {Kind::kUnsigned12, 64, 48}, Syntax::kDeflated, false, {}},
        {"JPEG lossless", {Kind::kUnsigned12, 64, 48}, Syntax::kJpegLossless, true, {}},
        {"JPEG lossless signed", {Kind::kSigned12, 64, 48}, Syntax::kJpegLossless, true, {}},
        {"JPEG lossless 16 bits, three frames", {Kind::kUnsigned16, 33, 20, 3}, Syntax::kJpegLossless, true, {}},
        {"JPEG lossless MONOCHROME1", {Kind::kMono1_16, 64, 48}, Syntax::kJpegLossless, true, {}},
        {"JPEG lossless CR with window", {Kind::kUnsigned12, 64, 48}, Syntax::kJpegLossless, true,
         [&](DcmDataset* ds) {
             window("1500", "2000")(ds);
             ds->putAndInsertString(DCM_Modality, "CR");
         }},
        {"JPEG lossless with rescale", {Kind::kSigned16, 64, 48}, Syntax::kJpegLossless, false,
         put(DCM_RescaleIntercept, "-1024")},
        {"JPEG-LS", {Kind::kUnsigned12, 64, 48}, Syntax::kJpegLs, true, {}},
        {"JPEG-LS 16 bits, three frames", {Kind::kUnsigned16, 33, 20, 3}, Syntax::kJpegLs, true, {}},
        {"JPEG-LS MONOCHROME1", {Kind::kMono1_16, 64, 48}, Syntax::kJpegLs, true, {}},
        {"RLE", {Kind::kSigned16, 64, 48}, Syntax::kRle, true, {}},
        {"RLE three frames", frames, Syntax::kRle, true, {}},
        {"JPEG lossless 8 bits", {Kind::kMono8, 64, 48}, Syntax::kJpegLossless, false, {}},
        {"JPEG baseline", {Kind::kMono8, 64, 48}, Syntax::kJpegBaseline, false, {}},
        {"8 bits", {Kind::kMono8, 64, 48}, Syntax::kExplicit, false, {}},
        {"lower-case photometric", {Kind::kUnsigned12, 64, 48}, Syntax::kExplicit, false,
         put(DCM_PhotometricInterpretation, "monochrome2")},
    };
    for (const PlainCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Path("plain.dcm");
        // An ASSERT, since without the file the rest of the case would read the one left by the
        // case before.
        ASSERT_TRUE(dicomtest::WriteImage(c.shape, c.syntax, path, c.change));
        // Without this check a file that the loader wrongly declines would go through DicomImage
        // both times, and the comparison would pass without testing the plain way.
        EXPECT_EQ(Plain(path), c.plain);
        Loaded plain, general;
        Load(path, true, &plain);
        Load(path, false, &general);
        ExpectSame(plain, general);
    }
}

// A plain file inflated into memory, and files that end inside their pixel data.
TEST_F(PlainGrey16LoadTest, CompressedAndCutFilesLoadAsThroughDicomImage) {
    // The file is used whole, gzipped and cut. The first two must also load with code 0; for the
    // cut one only the sameness of both ways is asked, whatever the code.
    const std::string path = Path("whole.dcm");
    ASSERT_TRUE(dicomtest::WriteImage({Kind::kSigned12, 301, 203}, Syntax::kExplicit, path,
                                      [](DcmDataset* ds) { ds->putAndInsertString(DCM_Modality, "CR"); }));
    const std::string gz = Path("whole.dcm.gz");
    ASSERT_TRUE(Gzip(path, gz));
    const std::string bytes = kvtest::ReadFileBytes(path);
    const std::string cut = Path("cut.dcm");
    for (const std::string& file : {path, gz, cut}) {
        SCOPED_TRACE(file);
        // The image has 301 * 203 = 61103 words, 122206 bytes. Taking 3001 off the end leaves
        // 119205 bytes of pixels: 198 full rows, four words and half a word. The odd number is
        // what makes the data end inside a sample.
        if (file == cut) kvtest::WriteFileBytes(cut, bytes.substr(0, bytes.size() - 3001));
        Loaded plain, general;
        Load(file, true, &plain);
        Load(file, false, &general);
        ExpectSame(plain, general);
        if (file != cut) {
            EXPECT_EQ(plain.rc, 0) << plain.boxes;
        }
    }
    // Shows that both files really took the plain way, so the comparisons above did not set
    // DicomImage against itself.
    EXPECT_TRUE(Plain(path));
    EXPECT_TRUE(Plain(gz));
}

// JPEG-LS frames decoded straight into the raw buffer: a stream damaged in its middle, or one
// that ends early, leaves what the reading through DicomImage leaves.
TEST_F(PlainGrey16LoadTest, DamagedJpegLsLoadsAsThroughDicomImage) {
    const std::string path = Path("ls.dcm");
    ASSERT_TRUE(dicomtest::WriteImage({Kind::kUnsigned12, 301, 203, 2}, Syntax::kJpegLs, path));
    const std::string bytes = kvtest::ReadFileBytes(path);
    // FF F7 is the marker that starts a JPEG-LS frame header; the first one found belongs to the
    // first of the two frames. The offsets below count from it.
    const std::size_t frame = bytes.find("\xFF\xF7");
    ASSERT_NE(frame, std::string::npos);
    std::string scrambled = bytes;
    // Overwrites 200 bytes that begin 200 past the marker, so the frame header right behind the
    // marker stays whole and the damage lies in what follows it.
    for (std::size_t i = frame + 200; i < frame + 400 && i < scrambled.size(); ++i) scrambled[i] = static_cast<char>(i * 37);
    std::string zeroed = bytes;
    // Zeroes everything up to the file's end, so the second frame and the end of the pixel
    // sequence are lost as well.
    for (std::size_t i = frame + 100; i < zeroed.size(); ++i) zeroed[i] = 0;
    ExpectEachLoadsAlike(path,
                         {{"whole", bytes}, {"scrambled", scrambled}, {"zeroed", zeroed}, {"cut", bytes.substr(0, frame + 300)}});
}

// Lossless JPEG frames decoded straight into the raw buffer, and files with a frame the decoder
// of our own leaves to DCMTK's codec (damaged in its middle or its last frame, cut short), which
// then all go the codec's way: each leaves what the reading through DicomImage leaves.
TEST_F(PlainGrey16LoadTest, DamagedJpegLosslessLoadsAsThroughDicomImage) {
    const std::string path = Path("lossless.dcm");
    ASSERT_TRUE(dicomtest::WriteImage({Kind::kUnsigned12, 301, 203, 2}, Syntax::kJpegLossless, path));
    const std::string bytes = kvtest::ReadFileBytes(path);
    // FF C3 starts the header of a lossless JPEG frame. The second search begins two bytes on,
    // past the first marker. If there is no marker at all, first is npos and first + 2 wraps round
    // to 1, where nothing is found either, so checking second alone covers both.
    const std::size_t first = bytes.find("\xFF\xC3"), second = bytes.find("\xFF\xC3", first + 2);
    ASSERT_NE(second, std::string::npos);
    // Damages 200 bytes from 200 past the given marker, so either frame can be hit while the other
    // stays as it was. It works on a copy; bytes must stay whole for the other contents.
    auto scrambled = [&](std::size_t from) {
        std::string s = bytes;
        for (std::size_t i = from + 200; i < from + 400 && i < s.size(); ++i) s[i] = static_cast<char>(i * 37);
        return s;
    };
    std::string zeroed = bytes;
    // Starts in the first frame and runs to the file's end, so neither frame can be decoded in
    // full.
    for (std::size_t i = first + 100; i < zeroed.size(); ++i) zeroed[i] = 0;
    // The cut comes 300 bytes after the second marker: the first frame is complete and only the
    // last one ends early.
    ExpectEachLoadsAlike(path, {{"whole", bytes},
                                {"first frame scrambled", scrambled(first)},
                                {"last frame scrambled", scrambled(second)},
                                {"zeroed", zeroed},
                                {"cut", bytes.substr(0, second + 300)}});
}

// JPEG-LS frames in fragments of a kilobyte: a single frame's fragments are joined, and where
// several frames have several each, DCMTK's codec finds where each frame begins.
TEST_F(PlainGrey16LoadTest, JpegLsInFragmentsLoadsAsThroughDicomImage) {
    // WriteImage below is not handed this object, so it has to stay alive while the files are
    // written for its settings to apply.
    const dicomtest::JpegLsEncoding fragments({0, 0, 0, 0, true, 1});
    for (const ImageSpec& shape : {ImageSpec{Kind::kUnsigned12, 301, 203}, ImageSpec{Kind::kUnsigned16, 150, 100, 3}}) {
        SCOPED_TRACE(shape.frames);
        const std::string path = Path("fragments.dcm");
        ASSERT_TRUE(dicomtest::WriteImage(shape, Syntax::kJpegLs, path));
        DcmFileFormat file;
        ASSERT_TRUE(file.loadFile(path.c_str()).good());
        const DcmPixelSequence* sequence = dicomtest::CompressedFragments(file.getDataset());
        ASSERT_NE(sequence, nullptr);
        // card() also counts the offset table that opens the sequence. For one frame it must
        // exceed 3, so at least three fragments follow the table; for three frames it must exceed
        // 7, so at least one frame has three or more. Otherwise the test would pass without any
        // joining.
        EXPECT_GT(sequence->card(), static_cast<unsigned long>(shape.frames) * 2 + 1);
        EXPECT_TRUE(Plain(path));
        Loaded plain, general;
        Load(path, true, &plain);
        Load(path, false, &general);
        ExpectSame(plain, general);
        EXPECT_EQ(plain.rc, 0) << plain.boxes;
    }
}

// The histogram holds every pixel of the first page, also where one value takes more of a band
// than a narrow counter holds, for values as wide as 16 bits, for words that carry bits above the
// stored ones in some rows (alone, and in a stretch of equal words), and for signed values. The
// other tests compare it with DicomImage's way, which counts through the same pass; here the raw
// buffer (compared with DicomImage's above) is counted.
TEST_F(PlainGrey16LoadTest, TheHistogramCountsEveryPixelOfTheFirstPage) {
    // Bits above the stored ones in a word of every third row, and a stretch of equal such
    // words in every fifth.
    auto highBitsInSomeRows = [](int stored) {
        return [stored](int x, int y) {
            const int levels = 1 << stored;
            // With 12 bits stored, levels is 4096. At x = 5, y = 1 the ramp gives 41 and the top
            // bits make it 0xC029. The stretch, sixteen words from x = 40, is 0xF123 | 0x555 =
            // 0xF577, of which 0x577 lies in the stored bits. The two changes cannot meet in one
            // word, as x % 97 == 5 gives 5, 102 and so on.
            int v = (x * 8 + y) % levels;
            if (y % 3 == 1 && x % 97 == 5) v |= 0xC000 & ~(levels - 1);
            if (y % 5 == 2 && x >= 40 && x < 56) v = 0xF123 | (levels - 1) / 3;
            return Uint16(v);
        };
    };
    const struct {
        const char* name;
        Kind kind;
        int stored;  // 0: the kind's own
        int width;
        std::function<Uint16(int x, int y)> value;
    } images[] = {
        {"one value", Kind::kUnsigned12, 0, 512, [](int, int) { return Uint16{77}; }},
        {"one value but every 13th pixel", Kind::kUnsigned12, 0, 512,
         [](int x, int y) { return Uint16((x + 3 * y) % 13 ? 77 : 4095); }},
        {"a ramp", Kind::kUnsigned12, 0, 509, [](int x, int y) { return Uint16((x * 8 + y) % 4096); }},
        {"bits above the stored ones in some rows", Kind::kUnsigned12, 0, 509, highBitsInSomeRows(12)},
        {"14 bits, bits above in some rows", Kind::kUnsigned16, 14, 509, highBitsInSomeRows(14)},
        {"a signed ramp", Kind::kSigned12, 0, 509, [](int x, int y) { return Uint16((x * 8 + y) % 4096); }},
        {"one 16-bit value", Kind::kUnsigned16, 0, 512, [](int, int) { return Uint16{60000}; }},
        {"a 16-bit ramp", Kind::kUnsigned16, 0, 509, [](int x, int y) { return Uint16((x * 131 + y * 7) % 65536); }},
    };
    // Tall enough for one value to fill a large count: a third of 1024 rows, about 341, at 512
    // pixels is some 174,000 equal samples in one band, well above the 65535 that 16 bits can
    // count.
    const int height = 1024;
    for (const auto& image : images)
        for (const int threads : {1, 3}) {
            SCOPED_TRACE(std::string(image.name) + ", threads " + std::to_string(threads));
            // Replaces the count set in SetUp: one thread counts the page as a whole, three count
            // it in parts that must be added up without loss.
            imaging::SetProcessingThreadCount(threads);
            const std::string path = Path("counted.dcm");
            std::vector<Uint16> words;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < image.width; ++x) words.push_back(image.value(x, y));
            ASSERT_TRUE(dicomtest::WriteImage({image.kind, image.width, height}, Syntax::kExplicit, path,
                                              [&](DcmDataset* ds) {
                                                  // Only the 14-bit image needs it. The high bit is
                                                  // set to the top stored bit, 13, because a file
                                                  // where the two disagree is not taken as plain.
                                                  if (image.stored) {
                                                      ds->putAndInsertUint16(DCM_BitsStored, Uint16(image.stored));
                                                      ds->putAndInsertUint16(DCM_HighBit, Uint16(image.stored - 1));
                                                  }
                                                  SetPixels(ds, words);
                                              }));
            // The histogram of the plain way is what is tested, so a file that is not plain would
            // make the rest pointless.
            ASSERT_TRUE(Plain(path));
            Loaded loaded;
            Load(path, true, &loaded);
            ASSERT_EQ(loaded.rc, 0) << loaded.boxes;
            const ImageRecord* r = loaded.record.get();
            std::vector<std::uint32_t> counted(kDisplayTableEntries, 0);
            // Counts the samples of the raw buffer and not the words written, since bits above the
            // stored ones are in the words. The file has one frame, so words.size() samples are
            // exactly its first page. The sample itself is the index, for the signed ramp too.
            for (std::size_t i = 0; i < words.size(); ++i) ++counted[r->rawBuffer[i]];
            EXPECT_EQ(Difference(r->histogram, counted.data(), counted.size()), "");
        }
}

// The pass's tenths repaint the status bar each: those that come within a screen's frame of the
// last one shown are passed over, the first and the last never are.
TEST_F(PlainGrey16LoadTest, TheFirstPageShowsTheTenthsAScreenCanShow) {
    // 300 * 200 is 60000 pixels, so a tenth is 6000 with nothing left over.
    const std::string path = Path("tenths.dcm");
    // Ten tenths exactly: no eleventh call for the pixels left over.
    ASSERT_TRUE(dicomtest::WriteImage({Kind::kUnsigned12, 300, 200}, Syntax::kExplicit, path));
    std::vector<std::string> all;
    // The tenths are shown as they begin, from 0 to 90; the bar for 100 is not among them.
    for (int tenth = 0; tenth < 10; ++tenth) all.push_back(shell::ProgressBarText(10 * tenth));
    const std::int64_t start = platform::NowMilliseconds();
    const struct {
        const char* name;
        std::int64_t millisecondsPerReading;
        std::vector<std::string> tenths;
    } cases[] = {
        {"faster than a frame", 0, {shell::ProgressBarText(0), shell::ProgressBarText(90)}},
        {"a frame apart", 20, all},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::int64_t now = start;
        // Each reading of the clock moves it on by the case's step. With 0 time stands still, so
        // only the first and the last tenth are shown; with 20 each reading comes at least 20 ms
        // after the one before, and all ten are shown.
        platform::SetTestClockSource([&now, &c] { return now += c.millisecondsPerReading; });
        Loaded loaded;
        Load(path, true, &loaded);
        // The clock refers to now and c, which end with this pass of the loop, so it has to be
        // taken away before then.
        platform::SetTestClockSource({});
        EXPECT_EQ(loaded.rc, 0) << loaded.boxes;
        // The empty bar of the load's start, then the pass's tenths, then "Ready...".
        ASSERT_GE(loaded.progress.size(), 2u);
        EXPECT_EQ(loaded.progress.front(), shell::ProgressBarText(0));
        EXPECT_EQ(loaded.progress.back(), "Ready...");
        // Leaves out the first and the last text; the size check above keeps this range valid. The
        // empty bar comes twice in a row, from the load's start and from the first tenth, so the
        // fast case has four texts in all and the slow one twelve.
        EXPECT_EQ(std::vector<std::string>(loaded.progress.begin() + 1, loaded.progress.end() - 1), c.tenths);
    }
}

}  // namespace
