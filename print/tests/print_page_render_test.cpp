// One image rendered for print: sizes, the region choice, the scribor rules and the dates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/suffix_block.h"
#include "context/tests/patient_fixture.h"
#include "imaging/image_file.h"
#include "measure/documented_measurement.h"
#include "print/print_page_render.h"
#include "print/print_selection.h"
#include "print/tests/print_test_fixture.h"
#include "processing/burn_in.h"
#include "processing/geometry.h"
#include "shell/language.h"

namespace {

using printtest::FilledImage;

class RenderPrintPageTest : public ::testing::Test {
protected:
    void SetUp() override { document::InitImageRecord(&record); }
    void TearDown() override {
        document::ReleaseImageRecord(&record);
        if (imaging::IsValidImage(page)) imaging::DeleteImage(page);
    }
    int Render(int maxW, int maxH, int dpiX = 300, int dpiY = 300, int region = 0) {
        return print::RenderPrintPage(&record, &page, maxW, maxH, dpiX, dpiY, &outW, &outH, region, 0);
    }
    printtest::PrintEnvironment env;
    ImageRecord record;
    imaging::ImageHandle page = 0;
    int outW = 0, outH = 0;
};

TEST_F(RenderPrintPageTest, PrintSizes) {
    struct Case {
        const char* what;
        int fit;
        double pixelSize, zoom;
        int maxW, maxH, dpiX, dpiY;
        int w, h;
    } cases[] = {
        {"fit into 500 x 500", 1, 0, 1.0, 500, 500, 300, 300, 500, 400},
        {"fit into 500 x 300", 1, 0, 1.0, 500, 300, 300, 300, 375, 300},
        {"fit with taller printer pixels", 1, 0, 1.0, 600, 600, 300, 150, 600, 240},
        {"100 um at 300 dpi", 0, 100.0, 1.0, 4000, 4000, 300, 300, 1181, 944},
        {"zoom 0.5 uncalibrated", 0, 0.0, 0.5, 4000, 4000, 300, 300, 500, 400},
    };
    for (const Case& c : cases) {
        printtest::GiveImage(&record, FilledImage(1000, 800, 24, 255));
        record.fitFlag = c.fit;
        record.pixelSize = c.pixelSize;
        record.zoom = c.zoom;
        ASSERT_EQ(Render(c.maxW, c.maxH, c.dpiX, c.dpiY), 0) << c.what;
        EXPECT_EQ(outW, c.w) << c.what;
        EXPECT_EQ(outH, c.h) << c.what;
        int w = 0, h = 0, bits = 0;
        imaging::GetImageSize(page, &w, &h, &bits);
        EXPECT_EQ(w, c.w) << c.what;
        EXPECT_EQ(h, c.h) << c.what;
        // The record keeps its own size.
        EXPECT_EQ(record.width, 1000) << c.what;
    }
}

TEST_F(RenderPrintPageTest, TheRegionChoiceOpensWhenTheImageDoesNotFitOrWhenAsked) {
    // The region dialog is not there yet: its choice counts as cancelled.
    printtest::GiveImage(&record, FilledImage(1000, 800, 24, 255));
    record.pixelSize = 100.0;
    EXPECT_EQ(Render(1000, 1000), -100);
    EXPECT_FALSE(imaging::IsValidImage(page));
    record.pixelSize = 0.0;
    EXPECT_EQ(Render(2000, 2000, 300, 300, 1), -100);
    EXPECT_FALSE(imaging::IsValidImage(page));
}

TEST_F(RenderPrintPageTest, RefusesAZeroResolutionOrSize) {
    printtest::GiveImage(&record, FilledImage(100, 80, 24, 255));
    record.fitFlag = 1;
    EXPECT_LT(Render(500, 500, 0, 300), 0);
    EXPECT_LT(Render(500, 500, 300, 0), 0);
    EXPECT_LT(Render(0, 500), 0);
    EXPECT_FALSE(imaging::IsValidImage(page));
    ImageRecord empty;
    document::InitImageRecord(&empty);
    EXPECT_LT(print::RenderPrintPage(&empty, &page, 500, 500, 300, 300, &outW, &outH, 0, 0), 0);
    document::ReleaseImageRecord(&empty);
}

TEST_F(RenderPrintPageTest, XrayGetsThePatientLineOnlyBelowFullSize) {
    std::strcpy(record.surname, "Muster");
    std::strcpy(record.firstName, "Max");
    std::strcpy(record.imageTimeStamp, "123456789012");
    record.keysRead = 1;
    record.xray = 1;
    struct Case {
        double zoom;
        int fit;
        bool line;
    } cases[] = {{1.0, 0, false}, {0.5, 0, true}, {1.0, 1, true}};
    for (const Case& c : cases) {
        printtest::GiveImage(&record, FilledImage(400, 300, 24, 255));
        record.zoom = c.zoom;
        record.fitFlag = c.fit;
        ASSERT_EQ(Render(400, 400), 0);
        EXPECT_EQ(printtest::DarkPixels(page, outH / 2, outH) > 0, c.line) << c.zoom << " fit " << c.fit;
    }
    // Hidden scribor, or the data overlay on: no line.
    record.zoom = 0.5;
    record.fitFlag = 0;
    record.scriborHidden = 1;
    ASSERT_EQ(Render(400, 400), 0);
    EXPECT_EQ(printtest::DarkPixels(page, outH / 2, outH), 0);
}

// A Cobb label burnt into the page is as high relative to the image as on the screen (H / 40 of
// the image's height), and its lines stay visible at the print zoom.
TEST_F(RenderPrintPageTest, MeasurementLabelKeepsItsScreenSizeRelativeToTheImage) {
    const int savedActive = shell::MeasurementOverlayActive;
    shell::MeasurementOverlayActive = 1;
    printtest::GiveImage(&record, FilledImage(1000, 800, 24, 128));
    record.keysRead = 1;
    record.fitFlag = 1;
    int fields[6][6] = {{100, 100, 900, 150}, {100, 700, 900, 650}};
    measure::StoreDocumentedMeasurement(&record, 0, measure::FormatDocumentedMeasurement(3, fields).c_str());
    ASSERT_EQ(Render(3000, 3000), 0);
    shell::MeasurementOverlayActive = savedActive;
    ASSERT_EQ(outW, 3000);
    const double printZoom = 3.0;
    imaging::ImageBits bits;
    imaging::GetImageBits(page, &bits);
    auto black = [&](int x, int y) {
        const std::uint8_t* p = bits.Row(y) + 3 * x;
        return p[0] == 0 && p[1] == 0 && p[2] == 0;
    };
    // The label's opaque black box below the centre of the two lines (500, 400).
    int top = -1, bottom = -1, left = outW, right = -1;
    for (int y = static_cast<int>(300 * printZoom); y < static_cast<int>(600 * printZoom); ++y)
        for (int x = 0; x < outW; ++x)
            if (black(x, y)) {
                if (top < 0) top = y;
                bottom = y;
                left = std::min(left, x);
                right = std::max(right, x);
            }
    ASSERT_GE(top, 0);
    const double screenRelative = (800 / 40) * printZoom;  // H / 40 x zoom
    const double height = bottom - top + 1;
    EXPECT_LT(height, 1.5 * screenRelative);
    EXPECT_GT(height, screenRelative / 1.5);
    EXPECT_LT(right - left, outW / 3);
    // The upper line is as thick as one image pixel (3 page pixels), not one page pixel.
    int thickest = 0;
    for (int x = 1400; x < 1600; ++x) {
        int white = 0;
        for (int y = 300; y < 450; ++y) {
            const std::uint8_t* p = bits.Row(y) + 3 * x;
            white += p[0] == 255 && p[1] == 255 && p[2] == 255;
        }
        thickest = std::max(thickest, white);
    }
    EXPECT_GE(thickest, 2);
}

TEST_F(RenderPrintPageTest, ATurnedOrMirroredCobbAnglePrintsAsTheScreenShowsIt) {
    // Two lines of 10.5 and -4.2 degrees: measured unturned the angle is 14.7, never 165.3.
    const int savedActive = shell::MeasurementOverlayActive;
    shell::MeasurementOverlayActive = 1;
    struct Case {
        const char* what;
        bool mirror;
        int turn;
    } cases[] = {{"quarter turn", false, 90}, {"three quarters", false, 270}, {"mirrored and turned", true, 90},
                 {"half turn", false, 180}};
    for (const Case& c : cases) {
        printtest::GiveImage(&record, FilledImage(1000, 800, 24, 128));
        record.keysRead = 1;
        record.fitFlag = 1;
        int fields[6][6] = {{100, 300, 900, 152}, {100, 500, 900, 559}};
        measure::StoreDocumentedMeasurement(&record, 0, measure::FormatDocumentedMeasurement(3, fields).c_str());
        if (c.mirror) {
            ASSERT_EQ(processing::FlipImageHorizontal(&record, 1), 1) << c.what;
        }
        const int turned = c.turn == 90    ? processing::RotateImageTo90(&record, 1)
                           : c.turn == 180 ? processing::RotateImageTo180(&record, 1)
                                           : processing::RotateImageTo270(&record, 1);
        ASSERT_EQ(turned, 1) << c.what;
        ASSERT_EQ(Render(800, 800), 0) << c.what;
        imaging::ImageHandle screen = page;
        page = 0;

        ImageRecord copy;
        document::InitImageRecord(&copy);
        ASSERT_EQ(print::CopyRecordForPrint(&copy, &record), 1) << c.what;
        EXPECT_EQ(copy.rotation, record.rotation) << c.what;
        EXPECT_EQ(copy.verticalMirror, record.verticalMirror) << c.what;
        EXPECT_EQ(copy.horizontalMirror, record.horizontalMirror) << c.what;
        ASSERT_EQ(print::RenderPrintPage(&copy, &page, 800, 800, 300, 300, &outW, &outH, 0, 0), 0) << c.what;
        imaging::ImageBits printed, shown;
        imaging::GetImageBits(page, &printed);
        imaging::GetImageBits(screen, &shown);
        ASSERT_EQ(printed.height, shown.height) << c.what;
        int differing = 0;
        for (int y = 0; y < printed.height; ++y)
            differing += std::memcmp(printed.Row(y), shown.Row(y), static_cast<std::size_t>(printed.width) * 3) != 0;
        EXPECT_EQ(differing, 0) << c.what << ": the printed label is not the one of the record";
        imaging::DeleteImage(screen);
        print::ReleasePrintRecord(&copy);
        document::ReleaseImageRecord(&record);
        document::InitImageRecord(&record);
    }
    shell::MeasurementOverlayActive = savedActive;
}

// A shown image with detail in every pixel: gradients, ripples and noise, so that every
// interpolation weight of the page shows in its bytes. 8 bits keeps the grey ramp unless a
// coloured palette is asked for.
imaging::ImageHandle PatternImage(int w, int h, int bits, bool colouredPalette = false) {
    imaging::ImageHandle image = 0;
    imaging::CreateImage(w, h, bits, &image);
    imaging::ImageBits b;
    imaging::GetImageBits(image, &b);
    std::uint32_t noise = 99;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const int v = (x * 173 + y * 91) % 256 ^ static_cast<int>(noise >> 27);
            std::uint8_t* p = b.Row(y);
            if (bits == 24) {
                p[3 * x] = static_cast<std::uint8_t>(v);
                p[3 * x + 1] = static_cast<std::uint8_t>(255 - v);
                p[3 * x + 2] = static_cast<std::uint8_t>((x * 7 + (noise >> 20)) & 0xFF);
            } else if (bits == 16) {
                const auto s = static_cast<std::uint16_t>(v * 257 + (noise >> 24));
                std::memcpy(p + 2 * x, &s, 2);
            } else {
                p[x] = static_cast<std::uint8_t>(v);
            }
        }
    if (colouredPalette)
        for (int i = 0; i < 256; ++i)
            imaging::SetPaletteEntry(image, i, imaging::PaletteEntry{static_cast<std::uint8_t>(i),
                                                                     static_cast<std::uint8_t>(i * 3),
                                                                     static_cast<std::uint8_t>(255 - i)});
    return image;
}

// FNV-1a over the size, the used bytes of every row and the palette.
std::uint64_t PageChecksum(imaging::ImageHandle page) {
    imaging::ImageBits b;
    if (imaging::GetImageBits(page, &b) != imaging::kOk) return 0;
    std::uint64_t hash = 1469598103934665603ull;
    auto add = [&hash](const void* data, std::size_t n) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        for (std::size_t i = 0; i < n; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
    };
    add(&b.width, sizeof b.width);
    add(&b.height, sizeof b.height);
    add(&b.bitsPerPixel, sizeof b.bitsPerPixel);
    for (int y = 0; y < b.height; ++y) add(b.Row(y), static_cast<std::size_t>(b.width) * b.bitsPerPixel / 8);
    if (b.bitsPerPixel <= 8)
        for (int i = 0; i < 256; ++i) {
            imaging::PaletteEntry e;
            if (imaging::GetPaletteEntry(page, i, &e) != imaging::kOk) break;
            add(&e, sizeof e);
        }
    return hash;
}

// The printed page is pinned byte for byte: the image at the print size and the patient and
// practice lines burnt into it, for each depth, enlarged and reduced, black on white and
// inverted, the lines cut where the page is too short for both, and a patient line wider than
// the page (those up to 448 pixels wide at 320 dpi) in the smaller letters or in two lines.
TEST_F(RenderPrintPageTest, ThePrintedPageKeepsItsBytes) {
    struct Case {
        const char* what;
        int w, h, bits;
        bool coloured;
        int fit;
        double zoom;
        int maxW, maxH, dpi, inverse;
        std::uint64_t checksum;
    } cases[] = {
        {"8-bit grey enlarged with both lines", 300, 240, 8, false, 1, 1.0, 448, 448, 320, 0, 11723273972518723138ull},
        {"8-bit grey reduced, half zoom", 640, 500, 8, false, 0, 0.5, 900, 900, 320, 0, 18089299165292452518ull},
        {"24-bit enlarged, inverted lines", 257, 199, 24, false, 1, 1.0, 611, 500, 300, 1, 4843432352087615428ull},
        {"24-bit reduced", 700, 420, 24, false, 1, 1.0, 333, 333, 320, 0, 6572305081003679388ull},
        {"8-bit coloured palette", 150, 120, 8, true, 1, 1.0, 400, 400, 320, 0, 6856151883678564761ull},
        {"16-bit grey, no lines", 200, 160, 16, false, 1, 1.0, 450, 450, 320, 0, 2546487257432633802ull},
        {"a page lower than both lines", 400, 40, 8, false, 1, 1.0, 600, 600, 320, 0, 17138300452459678246ull},
        {"lines much narrower than the page", 1200, 500, 8, false, 1, 1.0, 1500, 1500, 150, 0, 13543090065227360570ull},
        {"24-bit, lines much narrower than the page", 900, 300, 24, false, 1, 1.0, 1300, 1300, 120, 1, 5992192397461556713ull},
    };
    for (const Case& c : cases) {
        document::ReleaseImageRecord(&record);
        document::InitImageRecord(&record);
        std::strcpy(record.surname, "M\xfcller");
        std::strcpy(record.firstName, "J\xf6rg");
        std::strcpy(record.imageTimeStamp, "123456789012");
        std::strcpy(record.practiceName, "Praxis Dr. \xc4gidius Wei\xdf, Radiologie");
        record.keysRead = 1;
        record.xray = 1;
        record.fitFlag = c.fit;
        record.zoom = c.zoom;
        record.zoomPerMille = c.zoom * 1000.0;
        printtest::GiveImage(&record, PatternImage(c.w, c.h, c.bits, c.coloured));
        ASSERT_EQ(print::RenderPrintPage(&record, &page, c.maxW, c.maxH, c.dpi, c.dpi, &outW, &outH, 0, c.inverse), 0)
            << c.what;
        EXPECT_EQ(PageChecksum(page), c.checksum) << c.what << " (" << outW << " x " << outH << ")";
    }
}

TEST_F(RenderPrintPageTest, PatientLinesAndDates) {
    std::strcpy(record.surname, "Bello");
    std::strcpy(record.firstName, "Max");
    std::strcpy(record.place, "Hof");
    std::strcpy(record.nameAddition, "von");
    std::strcpy(record.birthDay, "01");
    std::strcpy(record.birthMonth, "02");
    std::strcpy(record.birthYear, "2020");
    std::strcpy(record.imageTimeStamp, "123456789012");
    EXPECT_EQ(print::PrintPatientName(record, false), "Bello,Max,von");
    EXPECT_EQ(print::PrintPatientName(record, true), "Hof,Bello");
    shell::VeterinaryVersion = 1;
    record.fitFlag = 1;
    EXPECT_EQ(print::PrintPatientLine(record, 1.0), "[SC] Hof,Bello, 01.02.2020 [19.05.12] ");
    shell::VeterinaryVersion = 0;
    record.fitFlag = 0;
    EXPECT_EQ(print::PrintPatientLine(record, 0.5), "[50%] Bello,Max,von, 01.02.2020 [19.05.12] ");

    struct Case {
        const char* stamp;
        const char* day;
        const char* month;
        const char* year;
    } cases[] = {{"123456789012", "19", "05", "12"}, {"1234567890", "19", "05", "90"}, {"123456789", "", "", ""}, {"", "", "", ""}};
    for (const Case& c : cases) {
        const print::CaptureDate d = print::CaptureDateOf(c.stamp);
        EXPECT_EQ(d.day, c.day) << c.stamp;
        EXPECT_EQ(d.month, c.month) << c.stamp;
        EXPECT_EQ(d.year, c.year) << c.stamp;
    }
}

}  // namespace

namespace {

// The rightmost column and the rows holding film text (white on the film's black) in the rows
// [top, bottom); -1 without any.
struct Ink {
    int right = -1, rows = 0;
};
Ink BrightInk(imaging::ImageHandle image, int top, int bottom) {
    int w = 0, h = 0, bits = 0;
    imaging::GetImageSize(image, &w, &h, &bits);
    Ink ink;
    for (int y = std::max(0, top); y < bottom && y < h; ++y) {
        bool row = false;
        for (int x = 0; x < w; ++x) {
            imaging::PixelValue p;
            imaging::ReadPixel(image, x, y, &p);
            if (p.red > 200 && p.green > 200 && p.blue > 200) {
                ink.right = std::max(ink.right, x);
                row = true;
            }
        }
        ink.rows += row;
    }
    return ink;
}

// A film's patient line ends inside its collage cell, birth date and capture date included: a
// narrow cell gets it in the smaller letters the screen's overlay gives the image, and in two
// lines when even these are too wide; a cell it fits keeps the print size.
// The paper's and film's patient lines (UTF-8) carry the name and order text as the RIS sent them,
// in both language versions; the page burns those letters.
TEST_F(RenderPrintPageTest, PatientLinesShowTheNameAsTheRisSentIt) {
    std::strcpy(record.birthDay, "17");
    std::strcpy(record.birthMonth, "03");
    std::strcpy(record.birthYear, "1958");
    std::strcpy(record.imageTimeStamp, "123456789012");
    record.fitFlag = 1;
    for (const bool german : {false, true}) {
        shell::GermanVersion = german;
        for (const kvtest::SentName& n : kvtest::SentNames()) {
            SCOPED_TRACE(std::string(n.language) + (german ? " German" : " English"));
            std::snprintf(record.surname, sizeof record.surname, "%s", kvtest::HeldOem(n.surname).c_str());
            std::snprintf(record.firstName, sizeof record.firstName, "%s", kvtest::HeldOem(n.firstName).c_str());
            kv::SuffixSet(record.suffixList, context::kNameUtf8Key, kvtest::CarriedName(n).c_str());
            const std::string name = std::string(n.surname) + "," + n.firstName;
            EXPECT_EQ(print::PrintPatientName(record, false), name);
            EXPECT_EQ(print::PrintPatientLine(record, 1.0), "[SC] " + name + ", 17.03.1958 [19.05.12] ");
            std::snprintf(record.exposureName, sizeof record.exposureName, "%s", kvtest::HeldOem(n.order).c_str());
            kv::SuffixSet(record.suffixList, context::kOrderUtf8Key, n.order);
            record.stillVideo = 1;
            EXPECT_EQ(print::PrintPatientLine(record, 1.0), name + ", 17.03.1958 [19.05.12] " + n.order);
            record.stillVideo = 0;
            record.exposureName[0] = '\0';
            // A name the record no longer holds is not that name: its own texts are printed.
            std::strcpy(record.surname, "Meier");
            std::string own = "Meier,";
            own += platform::Cp1252ToUtf8(kv::OemToAnsiText(kvtest::HeldOem(n.firstName)));
            EXPECT_EQ(print::PrintPatientName(record, false), own);
        }
    }
    shell::GermanVersion = false;
    // The film's line (white on black) burns the carried letters: the page differs from that of
    // the name the order file holds, and only in the line's rows.
    const kvtest::SentName& czech = kvtest::SentNames().front();
    std::snprintf(record.surname, sizeof record.surname, "%s", kvtest::HeldOem(czech.surname).c_str());
    std::snprintf(record.firstName, sizeof record.firstName, "%s", kvtest::HeldOem(czech.firstName).c_str());
    record.keysRead = record.xray = 1;
    auto render = [&](bool carried) {
        if (carried) kv::SuffixSet(record.suffixList, context::kNameUtf8Key, kvtest::CarriedName(czech).c_str());
        else kv::SuffixSet(record.suffixList, context::kNameUtf8Key, "");
        printtest::GiveImage(&record, FilledImage(1200, 1500, 8, 90));
        imaging::ImageHandle out = 0;
        EXPECT_EQ(print::RenderPrintPage(&record, &out, 1200, 1500, 150, 150, &outW, &outH, 0, 1), 0);
        return out;
    };
    imaging::ImageHandle held = render(false);
    page = render(true);
    int firstDiffering = outH, differing = 0;
    for (int y = 0; y < outH; ++y)
        for (int x = 0; x < outW; ++x) {
            imaging::PixelValue a, b;
            imaging::ReadPixel(held, x, y, &a);
            imaging::ReadPixel(page, x, y, &b);
            if (a.red != b.red || a.green != b.green || a.blue != b.blue) {
                ++differing;
                firstDiffering = std::min(firstDiffering, y);
            }
        }
    imaging::DeleteImage(held);
    EXPECT_GT(differing, 0);
    EXPECT_GT(firstDiffering, outH - outH / 8);
}

// A name the Latin face lacks the letters of prints in a face that has them, as the screen finds
// one: two Japanese names of as many letters give two different lines, where missing letters
// would each be the same empty box.
TEST_F(RenderPrintPageTest, AJapaneseNamePrintsItsLetters) {
    std::strcpy(record.imageTimeStamp, "123456789012");
    record.fitFlag = 1;
    record.keysRead = record.xray = 1;
    shell::GermanVersion = false;
    auto render = [&](const std::string& surname, const std::string& firstName) {
        std::snprintf(record.surname, sizeof record.surname, "%s", kvtest::HeldOem(surname.c_str()).c_str());
        std::snprintf(record.firstName, sizeof record.firstName, "%s", kvtest::HeldOem(firstName.c_str()).c_str());
        kv::SuffixSet(record.suffixList, context::kNameUtf8Key, (surname + "^" + firstName).c_str());
        EXPECT_EQ(print::PrintPatientName(record, false), surname + "," + firstName);
        printtest::GiveImage(&record, FilledImage(1200, 1500, 8, 90));
        imaging::ImageHandle out = 0;
        EXPECT_EQ(print::RenderPrintPage(&record, &out, 1200, 1500, 150, 150, &outW, &outH, 0, 1), 0);
        return out;
    };
    imaging::ImageHandle yamada = render("\u5C71\u7530", "\u592A\u90CE");
    page = render("\u5DDD\u53E3", "\u82B1\u5B50");
    int differing = 0;
    for (int y = 0; y < outH; ++y)
        for (int x = 0; x < outW; ++x) {
            imaging::PixelValue a, b;
            imaging::ReadPixel(yamada, x, y, &a);
            imaging::ReadPixel(page, x, y, &b);
            if (a.red != b.red || a.green != b.green || a.blue != b.blue) ++differing;
        }
    imaging::DeleteImage(yamada);
    EXPECT_GT(differing, 0);
}

// The veterinary paper's and film's patient lines name the owner as typed, then the animal.
TEST_F(RenderPrintPageTest, VeterinaryPatientLinesShowTheOwnerAsTyped) {
    shell::VeterinaryVersion = 1;
    std::strcpy(record.surname, "Bello");
    std::strcpy(record.birthDay, "05");
    std::strcpy(record.birthMonth, "03");
    std::strcpy(record.birthYear, "2019");
    std::strcpy(record.imageTimeStamp, "123456789012");
    record.fitFlag = 1;
    for (const kvtest::SentName& n : kvtest::SentNames()) {
        SCOPED_TRACE(n.language);
        const std::string owner = std::string(n.surname) + ", " + n.firstName;
        std::snprintf(record.place, sizeof record.place, "%s", kvtest::HeldOem(owner).c_str());
        kv::SuffixSet(record.suffixList, context::kPlaceUtf8Key, owner.c_str());
        EXPECT_EQ(print::PrintPatientName(record, true), owner + ",Bello");
        EXPECT_EQ(print::PrintPatientLine(record, 1.0), "[SC] " + owner + ",Bello, 05.03.2019 [19.05.12] ");
    }
    shell::VeterinaryVersion = 0;
}

TEST_F(RenderPrintPageTest, AFilmsPatientLineFitsItsCell) {
    shell::VeterinaryVersion = 1;
    std::strcpy(record.place, "Hof Sonnenberg");
    std::strcpy(record.surname, "Bello");
    std::strcpy(record.birthDay, "05");
    std::strcpy(record.birthMonth, "03");
    std::strcpy(record.birthYear, "2019");
    std::strcpy(record.imageTimeStamp, "123456789026");
    record.keysRead = 1;
    record.xray = 1;
    record.fitFlag = 1;
    // The print size's letters are about 25 pixels high at 300 dpi (digits and brackets), the
    // screen's on these cells 15 to 20.
    struct Case {
        const char* what;
        int imageW, cellW, cellH;
        int rowsFrom, rowsTo;  // rows holding text
    } cases[] = {{"narrow cell of a film of twelve", 2010, 560, 700, 10, 25},
                 {"cell of a film of two", 2010, 1950, 2500, 25, 45},
                 {"narrow exposure in a narrow cell: two lines", 1000, 300, 800, 25, 60}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        printtest::GiveImage(&record, FilledImage(c.imageW, 2446, 8, 90));
        ASSERT_EQ(print::RenderPrintPage(&record, &page, c.cellW, c.cellH, 300, 300, &outW, &outH, 0, 1), 0);
        const Ink ink = BrightInk(page, outH - outH / 6, outH);
        EXPECT_LT(ink.right, outW - 2) << "the line runs to the cell's edge";
        EXPECT_GE(ink.rows, c.rowsFrom);
        EXPECT_LT(ink.rows, c.rowsTo);
        if (const char* shot = std::getenv("KV_SCREENSHOT_DIR"))
            imaging::SaveImage(page, std::string(shot) + "/film-patient-line-" + std::to_string(c.cellW) + ".bmp",
                               imaging::kSaveBmp);
    }
}

// A film of one cell (14 x 17 in at 150 dpi) of an exposure the station burnt its lines into,
// without and with its exposure index: the printed patient line and practice line keep off the
// image's own text at its foot and top.
TEST_F(RenderPrintPageTest, AFilmsLinesKeepOffTheImagesBurntLines) {
    std::strcpy(record.surname, "Br\x81" "ckner");  // the record's texts are OEM
    std::strcpy(record.firstName, "Hans-J\x81" "rgen");
    std::strcpy(record.birthDay, "17");
    std::strcpy(record.birthMonth, "03");
    std::strcpy(record.birthYear, "1958");
    std::strcpy(record.practiceName, "Praxis am Markt");
    std::strcpy(record.imageTimeStamp, "123456789019");
    record.keysRead = record.xray = record.fitFlag = 1;
    const int w = 1024, h = 1280;
    record.smallestPixelValue = 0;
    record.largestPixelValue = 4095;
    record.rawBuffer = static_cast<std::uint16_t*>(std::calloc(static_cast<std::size_t>(w) * h, 2));
    for (const char* index : {"", "350"}) {
        SCOPED_TRACE(index);
        // The exposure as acquired: mid grey with the burnt lines, glyphs black on white.
        record.width = w;
        record.height = h;
        std::strcpy(record.SWERT, index);
        std::fill(record.rawBuffer, record.rawBuffer + static_cast<std::size_t>(w) * h, 2048);
        processing::BurnTextLine(&record, "Praxis am Markt 16.12.2019", 1);
        processing::BurnTextLine(&record, "Br\xFC" "ckner,Hans-J\xFC" "rgen, 17.03.1958", 0);
        processing::BurnExposureIndex(&record);
        imaging::ImageHandle shown = FilledImage(w, h, 8, 0);
        std::vector<unsigned char> row(w);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) row[x] = static_cast<unsigned char>(record.rawBuffer[y * w + x] >> 4);
            imaging::WritePixelRect(shown, imaging::Rect{0, y, w - 1, y}, row.data());
        }
        printtest::GiveImage(&record, shown);

        auto render = [&](int hidden) {
            record.scriborHidden = hidden;
            imaging::ImageHandle out = 0;
            EXPECT_EQ(print::RenderPrintPage(&record, &out, 14 * 150 - 2, 17 * 150 - 2, 150, 150, &outW, &outH, 0, 1), 0);
            return out;
        };
        imaging::ImageHandle bare = render(1);
        if (imaging::IsValidImage(page)) imaging::DeleteImage(page);
        page = render(0);
        auto grey = [](imaging::ImageHandle image, int x, int y) {
            imaging::PixelValue p;
            imaging::ReadPixel(image, x, y, &p);
            return (p.red + p.green + p.blue) / 3;
        };
        // The image's own text on the film: the rows at its top and foot with white in them.
        auto textRow = [&](int y) {
            for (int x = 0; x < outW; ++x)
                if (grey(bare, x, y) > 200) return true;
            return false;
        };
        int topTextEnd = 0, footTextStart = outH;
        while (topTextEnd < outH && textRow(topTextEnd)) ++topTextEnd;
        while (footTextStart > 0 && textRow(footTextStart - 1)) --footTextStart;
        // The printed lines: where the film differs from the one without them.
        int practiceTop = -1, patientBottom = -1;
        for (int y = 0; y < outH; y = y == outH / 6 ? outH - outH / 6 : y + 1)
            for (int x = 0; x < outW; x += 2)
                if (grey(page, x, y) != grey(bare, x, y)) {
                    if (y < outH / 2 && practiceTop < 0) practiceTop = y;
                    if (y > outH / 2) patientBottom = y;
                    break;
                }
        if (const char* shot = std::getenv("KV_SCREENSHOT_DIR"))
            imaging::SaveImage(page, std::string(shot) + "/film-burnt-lines" + index + ".png", imaging::kSaveByExtension);
        imaging::DeleteImage(bare);
        EXPECT_GE(topTextEnd, 16 * outH / h - 1);
        EXPECT_GE(outH - footTextStart, (index[0] ? 48 : 16) * outH / h - 1);
        ASSERT_GE(patientBottom, 0) << "no patient line printed";
        EXPECT_LT(patientBottom, footTextStart);
        ASSERT_GE(practiceTop, 0) << "no practice line printed";
        EXPECT_GE(practiceTop, topTextEnd);
    }
}

}  // namespace
