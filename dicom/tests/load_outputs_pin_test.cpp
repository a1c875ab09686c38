// What an open shows and keeps, pinned by checksum: the raw buffer, the histogram, the shown
// image with its palette and the window, for the kinds of file opened most. Any change to how
// images are read or where their buffers come from must leave every one of them as it is.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dicom/dicom_load.h"
#include "dicom/tests/dicom_fixture.h"
#include "dicom/tests/dicom_test_files.h"
#include "imaging/image.h"
#include "imaging/parallel.h"

namespace {

using dicomtest::ImageSpec;
using dicomtest::Kind;
using dicomtest::Syntax;

// Each case writes a file, opens it through LoadDicomImage and reduces what the record then holds
// to four checksums, compared as one line of text with the pinned one. Fnv folds in byte after
// byte by exclusive or and multiplication, wrapping at 64 bits, so the order of the bytes counts
// as well as their values. ShownSum and the test body gather the bytes for it, and FlatStretches
// supplies other pixels for some cases. The processing thread count is shared by the whole
// process, so it is set before each open and put back in TearDown.
std::uint64_t Fnv(const void* data, std::size_t bytes, std::uint64_t h = 1469598103934665603ull) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < bytes; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// The shown image's rows and palette, in one checksum.
std::uint64_t ShownSum(imaging::ImageHandle shown) {
    int w = 0, h = 0, bpp = 0;
    imaging::GetImageSize(shown, &w, &h, &bpp);
    // Rows are packed without padding. Below 8 bits a pixel bpp / 8 is 0, the buffer stays empty
    // and the read is skipped.
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(w) * h * (bpp / 8));
    // The rectangle includes its right and bottom edges: 613 by 411 pixels are 0, 0, 612, 410.
    if (!rows.empty()) imaging::ReadPixelRect(shown, imaging::Rect{0, 0, w - 1, h - 1}, rows.data());
    // The palette adds 256 * 3 = 768 bytes after the pixels, so a changed colour alters the sum
    // even where the pixel bytes stay the same.
    for (int i = 0; i < 256; ++i) {
        imaging::PaletteEntry e;
        imaging::GetPaletteEntry(shown, i, &e);
        rows.insert(rows.end(), {e.red, e.green, e.blue});
    }
    return Fnv(rows.data(), rows.size());
}

struct PinCase {
    const char* name;
    ImageSpec shape;
    Syntax syntax;
    // Whether the file carries a window of its own, centre 1800 and width 2500; without it the
    // window comes from the pixel range.
    bool fileWindow;
    int threads;
    // Four numbers of 16 hexadecimal digits with single blanks between them, the form the test
    // prints.
    const char* expected;  // raw, histogram, shown, window
    bool flat = false;     // the pixels in runs of equal values (a shutter's black, flat stretches)
};

// Runs of one to nine equal values, a third of each row black: the counting of equal values
// side by side.
void FlatStretches(DcmDataset* ds, const ImageSpec& shape) {
    std::vector<Uint16> pixels(static_cast<std::size_t>(shape.width) * shape.height * shape.frames);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // y counts rows through all frames, so a second frame continues the pattern instead of
        // repeating it.
        const int x = static_cast<int>(i % shape.width), y = static_cast<int>(i / shape.width);
        // In row 0 at column 250 this is 1 + 6 % 9 = 7. Columns 245 to 251 all divide to 35, and
        // 35 * 131 % 4096 = 489 stands there seven times.
        const int run = 1 + (y + x / 37) % 9;
        // The remainder keeps the values within 12 bits, the depth of the pictures this is used
        // for.
        pixels[i] = x < shape.width / 3 ? 0 : static_cast<Uint16>((x / run * 131 + y * 7) % 4096);
    }
    ds->putAndInsertUint16Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size()));
}

class LoadOutputsPinTest : public dicomtest::DicomTest {
protected:
    // Runs after a failed assertion too, so a case that stops early does not leave its thread
    // count to later tests.
    void TearDown() override {
        imaging::SetProcessingThreadCount(0);
        DicomTest::TearDown();
    }
};

TEST_F(LoadOutputsPinTest, OpenedImagesKeepTheirBytes) {
    const ImageSpec cr{Kind::kUnsigned12, 613, 411};
    const ImageSpec frames{Kind::kUnsigned12, 257, 190, 3};
    // Buffers of some megabytes, taken afresh: the pass runs on the calling thread alone.
    const ImageSpec large{Kind::kUnsigned12, 1500, 1100};
    // Both buffers span whole 2 MB blocks.
    const ImageSpec blocks{Kind::kUnsigned12, 2200, 2000};
    // The same picture has the same raw and histogram sums in every syntax and with every thread
    // count; only the window source changes the last two numbers. Cases with a file window all end
    // in the same window sum, whatever their picture. A change that breaks one line of such a
    // group and not the others therefore points to one syntax or thread count.
    const PinCase cases[] = {
        {"CR with window, explicit", cr, Syntax::kExplicit, true, 3,
         "966ba41219fa0e8f c2ff7da6322b9bb0 146bab53995845f3 0e15322ae93a0082"},
        {"CR with window, explicit, one thread", cr, Syntax::kExplicit, true, 1,
         "966ba41219fa0e8f c2ff7da6322b9bb0 146bab53995845f3 0e15322ae93a0082"},
        {"CR from the pixel range, implicit", cr, Syntax::kImplicit, false, 3,
         "966ba41219fa0e8f c2ff7da6322b9bb0 4234b9bb203ebd7a 0a8d084c2e32176f"},
        {"CR with window, JPEG-LS", cr, Syntax::kJpegLs, true, 3,
         "966ba41219fa0e8f c2ff7da6322b9bb0 146bab53995845f3 0e15322ae93a0082"},
        {"CR from the pixel range, JPEG-LS", cr, Syntax::kJpegLs, false, 3,
         "966ba41219fa0e8f c2ff7da6322b9bb0 4234b9bb203ebd7a 0a8d084c2e32176f"},
        {"CR with window, JPEG-LS, one thread", cr, Syntax::kJpegLs, true, 1,
         "966ba41219fa0e8f c2ff7da6322b9bb0 146bab53995845f3 0e15322ae93a0082"},
        {"CR with window, JPEG lossless", cr, Syntax::kJpegLossless, true, 3,
         "966ba41219fa0e8f c2ff7da6322b9bb0 146bab53995845f3 0e15322ae93a0082"},
        {"signed 16 bits, RLE", {Kind::kSigned16, 301, 203}, Syntax::kRle, false, 3,
         "85044b646b3f9025 e647ef597722c3d0 6dc3cb16f2b427e7 9b27b25e6ce964af"},
        {"MONOCHROME1, JPEG-LS", {Kind::kMono1_16, 301, 203}, Syntax::kJpegLs, true, 3,
         "14f104bc344903b4 aa778728754d074c 8939c5647a0dc9a8 0e15322ae93a0082"},
        {"three frames, JPEG-LS", frames, Syntax::kJpegLs, false, 3,
         "07215521e40c2c34 3bb5c24f6a1bf8d3 2a150ea1ba871f4f 0a8d084c2e32176f"},
        {"three frames, explicit", frames, Syntax::kExplicit, true, 3,
         "07215521e40c2c34 3bb5c24f6a1bf8d3 e91ffbf636b513d9 0e15322ae93a0082"},
        {"8 bits", {Kind::kMono8, 301, 203}, Syntax::kExplicit, false, 3,
         "158855c0f2255ab6 61fd07d87bfc25b2 167a3b5d73e5e0b6 775498609e915f86"},
        {"large CR with window, explicit", large, Syntax::kExplicit, true, 3,
         "1dc4fc9c81553405 79e65aa55f07c089 f0d6862c3f810b91 0e15322ae93a0082"},
        {"large CR from the pixel range, explicit, one thread", large, Syntax::kExplicit, false, 1,
         "1dc4fc9c81553405 79e65aa55f07c089 9c19559c1c000e23 0a8d084c2e32176f"},
        {"large CR with window, JPEG-LS", large, Syntax::kJpegLs, true, 3,
         "1dc4fc9c81553405 79e65aa55f07c089 f0d6862c3f810b91 0e15322ae93a0082"},
        {"large CR from the pixel range, JPEG-LS, one thread", large, Syntax::kJpegLs, false, 1,
         "1dc4fc9c81553405 79e65aa55f07c089 9c19559c1c000e23 0a8d084c2e32176f"},
        {"CR over whole 2 MB blocks, with window", blocks, Syntax::kExplicit, true, 3,
         "278a61c67458838d b1ce8ed924a4b353 2ec7bdfb33902ed4 0e15322ae93a0082"},
        {"CR over whole 2 MB blocks, from the pixel range, one thread", blocks, Syntax::kExplicit, false, 1,
         "278a61c67458838d b1ce8ed924a4b353 bc7138284b48113b 0a8d084c2e32176f"},
        {"CR in flat stretches, explicit", cr, Syntax::kExplicit, true, 3,
         "600cc861f6ae80a2 558e183832a7f5c8 6ab83e164e9e92a0 0e15322ae93a0082", true},
        {"CR in flat stretches, from the pixel range", cr, Syntax::kExplicit, false, 1,
         "600cc861f6ae80a2 558e183832a7f5c8 e0c330aac42d6014 0a8d084c2e32176f", true},
    };
    for (const PinCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the open, because the load is what the count must not influence.
        imaging::SetProcessingThreadCount(c.threads);
        const std::string path = Path("pin.dcm");
        // The callback adjusts the data set that WriteImage made: flat cases get their pixel data
        // replaced, and window cases get the two window values.
        ASSERT_TRUE(dicomtest::WriteImage(c.shape, c.syntax, path, [&](DcmDataset* ds) {
            ds->putAndInsertString(DCM_Modality, "CR");
            if (c.flat) FlatStretches(ds, c.shape);
            if (c.fileWindow) {
                ds->putAndInsertString(DCM_WindowCenter, "1800");
                ds->putAndInsertString(DCM_WindowWidth, "2500");
            }
        }));
        // A fresh record for each case, so nothing from the previous open can enter the sums.
        kvtest::Record record;
        ImageRecord* r = record.get();
        ASSERT_EQ(dicom::LoadDicomImage(path.c_str(), r), dicom::kDicomOk) << BoxTexts();
        const std::size_t samples = static_cast<std::size_t>(r->width) * r->height * r->pageCount;
        // The raw buffer holds two bytes a sample: 613 * 411 = 251943 samples are 503886 bytes.
        // Where there is no raw buffer, the picture is in pixelPlane with one byte a sample.
        const std::uint64_t raw = r->rawBuffer ? Fnv(r->rawBuffer, samples * 2) : Fnv(r->pixelPlane, samples);
        // Copied into an array so that the four values lie side by side in a fixed order, wherever
        // the record keeps them.
        const std::int32_t window[4] = {r->windowMinimum, r->windowMaximum, r->smallestPixelValue,
                                        r->largestPixelValue};
        // Four times 16 digits, three blanks and the closing zero take 68 characters.
        char sums[128];
        // The zero padding matters: 07215521e40c2c34 would otherwise lose its first digit and not
        // match.
        std::snprintf(sums, sizeof sums, "%016llx %016llx %016llx %016llx",
                      static_cast<unsigned long long>(raw),
                      static_cast<unsigned long long>(Fnv(r->histogram, kDisplayTableEntries * 4)),
                      static_cast<unsigned long long>(ShownSum(r->displayImage)),
                      static_cast<unsigned long long>(Fnv(window, sizeof window)));
        // An expectation, not an assertion, so one run reports every case that changed, each with
        // its new sums.
        EXPECT_STREQ(sums, c.expected);
    }
}

}  // namespace
