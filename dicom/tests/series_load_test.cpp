#include "dicom/series_load.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "context/exposure_context.h"
#include "context/patient_context.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcvrobow.h"
#include "dicom/dicom_internal.h"
#include "dicom/tests/dicom_fixture.h"
#include "dicom/tests/dicom_test_files.h"
#include "document/tests/own_file_fixtures.h"
#include "imaging/image.h"
#include "platform/paths.h"
#include "platform/testsupport/test_support.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace {

using dicomtest::ImageSpec;
using dicomtest::Kind;
using dicomtest::Syntax;
using kvtest::Record;

class LoadDicomFrameTest : public dicomtest::DicomTest {
protected:
    std::string Write(const std::string& name, const ImageSpec& shape,
                      const std::function<void(DcmDataset*)>& extra = {}) {
        const std::string path = Path(name);
        EXPECT_TRUE(dicomtest::WriteImage(shape, Syntax::kExplicit, path, extra));
        return path;
    }
    // The value the record must hold for pixel (x, y, sample s) of a file of the shape.
    static int Expected(const ImageSpec& shape, int x, int y, int s) {
        int v = dicomtest::SourceSample(shape, x, y, s, 0);
        if (shape.kind == Kind::kSigned12 || shape.kind == Kind::kSigned16) v += 32768;
        return v;
    }
    // Sample (x, y, s) of page p of the record's buffer.
    static int At(ImageRecord* r, int p, int x, int y, int s = 0) {
        const int samples = r->has24BitPlane ? 3 : 1;
        const std::size_t i =
            (static_cast<std::size_t>(p) * r->width * r->height + static_cast<std::size_t>(y) * r->width + x) * samples + s;
        return r->rawBuffer ? r->rawBuffer[i] : r->pixelPlane[i];
    }
    // Page p holds the file at its top left and zeros beside and below it.
    static void ExpectPlaced(ImageRecord* r, int p, const ImageSpec& shape) {
        const int samples = r->has24BitPlane ? 3 : 1;
        for (int y = 0; y < r->height; ++y)
            for (int x = 0; x < r->width; ++x)
                for (int s = 0; s < samples; ++s) {
                    const bool inside = x < shape.width && y < shape.height;
                    ASSERT_EQ(At(r, p, x, y, s), inside ? Expected(shape, x, y, s) : 0)
                        << "page " << p << " at " << x << "," << y << "," << s;
                }
    }
};

// Files of three shapes on the largest canvas: every page at the top left of its own page,
// the shown image the canvas of page 0, for each buffer kind.
TEST_F(LoadDicomFrameTest, FilesArePlacedAtTheTopLeftOfTheirCanvasPages) {
    for (Kind kind : {Kind::kUnsigned12, Kind::kSigned16, Kind::kMono8, Kind::kRgb}) {
        SCOPED_TRACE(dicomtest::KindName(kind));
        const std::vector<ImageSpec> shapes = {{kind, 12, 12}, {kind, 12, 10}, {kind, 10, 12}};
        Record rec;
        rec->pageCount = 3;
        for (int p = 0; p < 3; ++p) {
            const std::string path = Write("page" + std::to_string(p) + ".dcm", shapes[p]);
            ASSERT_EQ(dicom::LoadDicomFrame(path.c_str(), rec.get(), 3, p, 12, 12), 0) << BoxTexts();
        }
        EXPECT_EQ(rec->width, 12);
        EXPECT_EQ(rec->height, 12);
        EXPECT_EQ(rec->pageCount, 3);
        EXPECT_EQ(rec->has16BitPlane, dicomtest::IsGrey16(kind) ? 1 : 0);
        EXPECT_EQ(rec->has24BitPlane, kind == Kind::kRgb ? 1 : 0);
        EXPECT_EQ(rec->keysRead, 1);
        for (int p = 0; p < 3; ++p) ExpectPlaced(rec.get(), p, shapes[p]);
        int w = 0, h = 0, bpp = 0;
        ASSERT_EQ(imaging::GetImageSize(rec->displayImage, &w, &h, &bpp), imaging::kOk);
        EXPECT_EQ(w, 12);
        EXPECT_EQ(h, 12);
        EXPECT_EQ(bpp, kind == Kind::kRgb ? 24 : 8);
        if (rec->histogram) {
            // The histogram counts page 0 only.
            long total = 0;
            for (int i = 0; i < kDisplayTableEntries; ++i) total += rec->histogram[i];
            EXPECT_EQ(total, kind == Kind::kRgb ? 0 : 144);
        }
    }
}

// Canvas 0 takes the first file's size; a smaller first file on a given canvas is placed like
// the later ones.
TEST_F(LoadDicomFrameTest, CanvasZeroTakesTheFirstFileAndASmallFirstFileIsPlaced) {
    const ImageSpec small{Kind::kUnsigned12, 8, 6};
    const std::string path = Write("small.dcm", small);
    {
        Record rec;
        ASSERT_EQ(dicom::LoadDicomFrame(path.c_str(), rec.get(), 1, 0, 0, 0), 0);
        EXPECT_EQ(rec->width, 8);
        EXPECT_EQ(rec->height, 6);
        ExpectPlaced(rec.get(), 0, small);
    }
    Record rec;
    ASSERT_EQ(dicom::LoadDicomFrame(path.c_str(), rec.get(), 1, 0, 11, 9), 0);
    EXPECT_EQ(rec->width, 11);
    EXPECT_EQ(rec->height, 9);
    ExpectPlaced(rec.get(), 0, small);
}

// A page wider or taller than the canvas is refused with -2061, page 0 too (its rows would
// run past the canvas); a refused later page leaves the record as it was and the next file
// loads into the same page.
TEST_F(LoadDicomFrameTest, OversizedPagesAreRefused) {
    const ImageSpec fits{Kind::kUnsigned12, 12, 10};
    const std::string first = Write("first.dcm", fits);
    const std::string wide = Write("wide.dcm", {Kind::kUnsigned12, 14, 10});
    const std::string tall = Write("tall.dcm", {Kind::kUnsigned12, 12, 11});
    const ImageSpec next{Kind::kUnsigned12, 12, 9};
    const std::string good = Write("good.dcm", next);

    Record rec;
    rec->pageCount = 2;
    EXPECT_EQ(dicom::LoadDicomFrame(wide.c_str(), rec.get(), 2, 0, 12, 10), dicom::kDicomPageDoesNotFit);
    EXPECT_FALSE(imaging::IsValidImage(rec->displayImage));
    EXPECT_EQ(rec->rawBuffer, nullptr);

    ASSERT_EQ(dicom::LoadDicomFrame(first.c_str(), rec.get(), 2, 0, 12, 10), 0);
    const std::vector<std::uint16_t> before(rec->rawBuffer, rec->rawBuffer + 2 * 120);
    const imaging::ImageHandle shown = rec->displayImage;
    for (const std::string& path : {wide, tall}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(dicom::LoadDicomFrame(path.c_str(), rec.get(), 2, 1, 12, 10), dicom::kDicomPageDoesNotFit);
        EXPECT_EQ(std::vector<std::uint16_t>(rec->rawBuffer, rec->rawBuffer + 2 * 120), before);
        EXPECT_EQ(rec->displayImage, shown);
    }
    ASSERT_EQ(dicom::LoadDicomFrame(good.c_str(), rec.get(), 2, 1, 12, 10), 0);
    ExpectPlaced(rec.get(), 0, fits);
    ExpectPlaced(rec.get(), 1, next);
    EXPECT_EQ(BoxTexts(), "");
}

// A later file of another kind than page 0 is refused with -2061, whichever way round, and
// the page stays free for the next file.
TEST_F(LoadDicomFrameTest, KindMismatchIsRefused) {
    struct Case {
        Kind first, later;
    };
    for (const Case& c : {Case{Kind::kUnsigned12, Kind::kRgb}, Case{Kind::kRgb, Kind::kMono8},
                          Case{Kind::kMono8, Kind::kUnsigned12}, Case{Kind::kUnsigned16, Kind::kMono8}}) {
        SCOPED_TRACE(std::string(dicomtest::KindName(c.first)) + " then " + dicomtest::KindName(c.later));
        const ImageSpec firstShape{c.first, 6, 5};
        const std::string first = Write("k0.dcm", firstShape);
        const std::string other = Write("k1.dcm", {c.later, 6, 5});
        const ImageSpec sameShape{c.first, 5, 5};
        const std::string same = Write("k2.dcm", sameShape);
        Record rec;
        rec->pageCount = 2;
        ASSERT_EQ(dicom::LoadDicomFrame(first.c_str(), rec.get(), 2, 0, 6, 5), 0);
        EXPECT_EQ(dicom::LoadDicomFrame(other.c_str(), rec.get(), 2, 1, 6, 5), dicom::kDicomPageDoesNotFit);
        ASSERT_EQ(dicom::LoadDicomFrame(same.c_str(), rec.get(), 2, 1, 6, 5), 0);
        ExpectPlaced(rec.get(), 0, firstShape);
        ExpectPlaced(rec.get(), 1, sameShape);
    }
}

// A page outside the series, or a later page before page 0, touches nothing.
TEST_F(LoadDicomFrameTest, PagesOutsideTheSeriesAreRefused) {
    const std::string path = Write("p.dcm", {Kind::kMono8, 4, 4});
    Record rec;
    EXPECT_EQ(dicom::LoadDicomFrame(path.c_str(), rec.get(), 2, 1, 4, 4), dicom::kDicomLoadError);
    rec->pageCount = 2;
    ASSERT_EQ(dicom::LoadDicomFrame(path.c_str(), rec.get(), 2, 0, 4, 4), 0);
    EXPECT_EQ(dicom::LoadDicomFrame(path.c_str(), rec.get(), 2, 2, 4, 4), dicom::kDicomLoadError);
    EXPECT_EQ(dicom::LoadDicomFrame(path.c_str(), rec.get(), 2, -1, 4, 4), dicom::kDicomLoadError);
    EXPECT_EQ(dicom::LoadDicomFrame(Path("missing.dcm").c_str(), rec.get(), 2, 1, 4, 4), dicom::kDicomCannotOpen);
}

// The stored rotation and mirror of an X-ray series take effect once, after the last page:
// every page fits the canvas and the mirror does not alternate from page to page.
TEST_F(LoadDicomFrameTest, StoredOrientationIsAppliedOnceAfterTheLastPage) {
    const ImageSpec shape{Kind::kUnsigned12, 6, 4};
    auto cr = [](DcmDataset* ds) { ds->putAndInsertString(DCM_Modality, "CR"); };
    const std::string a = Write("o0.dcm", shape, cr);
    const std::string b = Write("o1.dcm", shape, cr);
    Record rec;
    rec->pageCount = 2;
    kv::SuffixSet(rec->suffixList, "DCM_GRD", "90");
    kv::SuffixSet(rec->suffixList, "DCM_SPY", "1");
    ASSERT_EQ(dicom::LoadDicomFrame(a.c_str(), rec.get(), 2, 0, 6, 4), 0);
    EXPECT_EQ(rec->rotation, 0);
    EXPECT_EQ(rec->width, 6);
    ASSERT_EQ(dicom::LoadDicomFrame(b.c_str(), rec.get(), 2, 1, 6, 4), 0) << BoxTexts();
    EXPECT_EQ(rec->xray, 1);
    EXPECT_EQ(rec->rotation, 90);
    EXPECT_EQ(rec->horizontalMirror, 1);
    char text[16] = {};
    kv::SuffixGet(rec->suffixList, "DCM_SPY", text, sizeof text);
    EXPECT_STREQ(text, "1");
    EXPECT_EQ(rec->width, 4);
    EXPECT_EQ(rec->height, 6);
    // Page 0 (the current page) turned a quarter clockwise, then mirrored left-right: the
    // shown column x, row y came from file column y, row x.
    for (int y = 0; y < rec->height; ++y)
        for (int x = 0; x < rec->width; ++x)
            ASSERT_EQ(rec->rawBuffer[y * rec->width + x], Expected(shape, y, x, 0)) << x << "," << y;
}

// Pages whose words are read after all headers: the stored orientation waits for them (the
// record ends as when its pages are loaded one by one), and a page whose file lost its words
// meanwhile is the one reported.
TEST_F(LoadDicomFrameTest, PagesReadAfterTheHeadersTurnOnceAndReportTheirFailure) {
    // Larger than what a scan reads of the pixel data: the words stay in the file.
    const ImageSpec shape{Kind::kUnsigned12, 64, 40};
    const std::size_t words = 3 * 64 * 40;
    auto cr = [](DcmDataset* ds) { ds->putAndInsertString(DCM_Modality, "CR"); };
    std::vector<std::string> paths;
    // Appended: GCC 12 at -O3 warns of a copy beyond any object's size, where there is none, when
    // a text is put in front of a temporary.
    for (int p = 0; p < 3; ++p) paths.push_back(Write(std::string("t").append(std::to_string(p)) + ".dcm", shape, cr));
    auto load = [&](Record& rec, dicom::SeriesPageReads* later) {
        rec->pageCount = 3;
        kv::SuffixSet(rec->suffixList, "DCM_GRD", "90");
        for (int p = 0; p < 3; ++p) {
            dicom::SeriesFileRead read;
            ASSERT_TRUE(dicom::ReadSeriesFile(paths[p].c_str(), &read));
            ASSERT_EQ(dicom::LoadDicomFrame(paths[p].c_str(), rec.get(), 3, p, 64, 40, &read, later), 0) << BoxTexts();
        }
    };
    Record oneByOne;
    load(oneByOne, nullptr);
    ASSERT_EQ(oneByOne->rotation, 90);
    const std::vector<std::uint16_t> expected(oneByOne->rawBuffer, oneByOne->rawBuffer + words);
    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "page 1 cut" : "whole");
        boxes.Clear();
        Record rec;
        dicom::SeriesPageReads later;
        load(rec, &later);
        EXPECT_EQ(rec->rotation, 0) << "turned before the words of pages 1 and 2 are in";
        if (cut) std::filesystem::resize_file(paths[1], std::filesystem::file_size(paths[1]) - 20);
        EXPECT_EQ(dicom::ReadSeriesPages(rec.get(), &later), cut ? 1 : -1);
        if (cut) continue;
        EXPECT_EQ(rec->rotation, 90);
        EXPECT_EQ(rec->width, oneByOne->width);
        EXPECT_TRUE(std::vector<std::uint16_t>(rec->rawBuffer, rec->rawBuffer + words) == expected);
    }
}

// The first page's attributes become record texts and the exposure-index keys; the current
// patient stays; the modality and acquisition date are the last file's that has them.
TEST_F(LoadDicomFrameTest, FirstPageTakesItsAttributesIntoTheRecord) {
    struct Case {
        const char* manufacturer;
        const char* relative;
        const char* lgm;
        const char* unit;
        const char* swert;
    };
    const Case cases[] = {
        {"KODAK", "250", nullptr, "EI", "250"},     {"Agfa", "1520", nullptr, "lgM", "1520"},
        {"xcan", "7", nullptr, "X", "7"},           {"ZEVO_KODAK", "9", nullptr, "Q", "9"},
        {"Philips", "300", nullptr, "S", "300"},    {"Acme", "250", nullptr, "S", "250"},
        {"Kodak", "250", "456", "lgM", "456"}, {"Kodak", nullptr, nullptr, "S", "200"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.manufacturer) + " " + (c.relative ? c.relative : "-"));
        std::strcpy(context::PatientContext.surname, "Current");
        const std::string first = Write("a0.dcm", {Kind::kMono8, 4, 4}, [&](DcmDataset* ds) {
            ds->putAndInsertString(DCM_Manufacturer, c.manufacturer);
            if (c.relative) ds->putAndInsertString(DCM_RelativeXRayExposure, c.relative);
            if (c.lgm) {
                // Character codes as the private element carries them: "34\35\36" reads 456.
                auto* e = new DcmOtherByteOtherWord(DcmTag(0x0019, 0x1015, EVR_OB));
                e->putUint8Array(reinterpret_cast<const Uint8*>(c.lgm), static_cast<unsigned long>(std::strlen(c.lgm)) + 1);
                ds->insert(e, true);
            }
            ds->putAndInsertString(DCM_Sensitivity, "200");
            ds->putAndInsertString(DCM_PatientName, "Doe^John");
            ds->putAndInsertString(DCM_PatientBirthDate, "1970.03.21");
            ds->putAndInsertString(DCM_PatientSex, "W");
            ds->putAndInsertString(DCM_PregnancyStatus, "2");
            ds->putAndInsertString(DCM_ImageType, "ORIGINAL");
            ds->putAndInsertString(DCM_PixelSpacing, "0.15\\0.15");
            ds->putAndInsertString(DCM_ImageAndFluoroscopyAreaDoseProduct, "1.5");
            ds->putAndInsertString(DCM_Modality, "DX");
            ds->putAndInsertString(DCM_AcquisitionDate, "20240101");
        });
        const std::string second = Write("a1.dcm", {Kind::kMono8, 4, 4}, [&](DcmDataset* ds) {
            ds->putAndInsertString(DCM_Modality, "CT");
            ds->putAndInsertString(DCM_Manufacturer, "Other");
        });
        const std::string third = Write("a2.dcm", {Kind::kMono8, 4, 4});
        Record rec;
        rec->pageCount = 3;
        ASSERT_EQ(dicom::LoadDicomFrame(first.c_str(), rec.get(), 3, 0, 4, 4), 0);
        ASSERT_EQ(dicom::LoadDicomFrame(second.c_str(), rec.get(), 3, 1, 4, 4), 0);
        ASSERT_EQ(dicom::LoadDicomFrame(third.c_str(), rec.get(), 3, 2, 4, 4), 0);
        EXPECT_STREQ(rec->EUNIT, c.unit);
        EXPECT_STREQ(rec->SWERT, c.swert);
        char text[64] = {};
        kv::SuffixGet(rec->suffixList, "EUNIT", text, sizeof text);
        EXPECT_STREQ(text, c.unit);
        kv::SuffixGet(rec->suffixList, "SWERT", text, sizeof text);
        EXPECT_STREQ(text, c.swert);
        kv::SuffixGet(rec->suffixList, "MANU", text, sizeof text);
        EXPECT_STREQ(text, c.manufacturer);
        kv::SuffixGet(rec->suffixList, "DAP1", text, sizeof text);
        EXPECT_STREQ(text, "1.5");
        EXPECT_STREQ(rec->manufacturer, c.manufacturer);
        EXPECT_STREQ(rec->surname, "Doe");
        EXPECT_STREQ(rec->firstName, "John");
        EXPECT_STREQ(rec->birthYear, "1970");
        EXPECT_STREQ(rec->birthMonth, "03");
        EXPECT_STREQ(rec->birthDay, "21");
        // Only F, M and O are read here.
        EXPECT_STREQ(rec->sex, "Unknown");
        EXPECT_STREQ(rec->pregnancy, "2");
        EXPECT_STREQ(rec->source, "DICOM: ");
        EXPECT_STREQ(rec->device, "DX");
        EXPECT_EQ(rec->pixelSize, 150.0);
        EXPECT_STREQ(context::ExposureContext.remark, "ORIGINAL");
        EXPECT_STREQ(rec->modality, "CT");
        EXPECT_STREQ(rec->dicomDate, "20240101");
        // No patient keys, and the current patient is left alone.
        EXPECT_EQ(kv::SuffixGet(rec->suffixList, "T-FName", text, sizeof text), 0);
        EXPECT_STREQ(context::PatientContext.surname, "Current");
    }
}

}  // namespace

// The VmFlags of the mapping that holds `at`, from /proc/self/smaps ("" where none does).
static std::string MappingFlags(const void* at) {
    const auto address = reinterpret_cast<std::uintptr_t>(at);
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        unsigned long long first = 0, end = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx ", &first, &end) == 2 && line.find(':') > line.find(' ')) {
            inside = address >= first && address < end;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            return line.substr(8);
        }
    }
    return {};
}

// A series' pages are fresh memory of hundreds of megabytes: they are to come in large pages,
// for 16-bit and 8-bit series alike (each 4 KB page's fault made over a third of an opening).
TEST_F(LoadDicomFrameTest, ASeriesBufferAsksForLargePages) {
    if (!std::filesystem::exists("/sys/kernel/mm/transparent_hugepage/enabled"))
        GTEST_SKIP() << "this system has no large pages to ask for";
    for (Kind kind : {Kind::kUnsigned12, Kind::kMono8}) {
        SCOPED_TRACE(dicomtest::KindName(kind));
        const std::string path = Write("page.dcm", {kind, 512, 512});
        Record rec;
        constexpr int kPages = 20;  // 5 or 10 MB: whole large pages inside
        rec->pageCount = kPages;
        ASSERT_EQ(dicom::LoadDicomFrame(path.c_str(), rec.get(), kPages, 0, 512, 512), 0) << BoxTexts();
        const char* plane = rec->rawBuffer ? reinterpret_cast<const char*>(rec->rawBuffer)
                                           : reinterpret_cast<const char*>(rec->pixelPlane);
        ASSERT_NE(plane, nullptr);
        const std::size_t bytes = std::size_t{512} * 512 * kPages * (rec->rawBuffer ? 2 : 1);
        const std::string flags = MappingFlags(plane + bytes / 2);
        EXPECT_NE(flags.find(" hg"), std::string::npos) << flags;
        ExpectPlaced(rec.get(), 0, {kind, 512, 512});
    }
}

// Later pages of plain 16-bit grey files are read straight into their pages instead of through a
// DicomImage: every page, the shown image and the messages stay what the reading through
// DicomImage gives, byte for byte, for plain files and for those that are not, page as wide as
// the canvas or narrower, one piece of rows or several.
TEST_F(LoadDicomFrameTest, LaterPlainPagesLoadAsThroughDicomImage) {
    dicomtest::RegisterCodecs();
    struct Case {
        const char* name;
        Kind kind;
        Syntax syntax;
        std::function<void(DcmDataset*)> change;
    };
    auto put = [](const DcmTagKey& tag, const char* value) {
        return [tag, value](DcmDataset* ds) { ds->putAndInsertString(tag, value); };
    };
    const Case cases[] = {
        {"unsigned 12", Kind::kUnsigned12, Syntax::kExplicit, {}},
        {"signed 12", Kind::kSigned12, Syntax::kExplicit, {}},
        {"unsigned 16 implicit", Kind::kUnsigned16, Syntax::kImplicit, {}},
        {"signed 16", Kind::kSigned16, Syntax::kExplicit, {}},
        {"MONOCHROME1", Kind::kMono1_16, Syntax::kExplicit, {}},
        {"lossless JPEG", Kind::kSigned12, Syntax::kJpegLossless, {}},
        {"RLE", Kind::kUnsigned16, Syntax::kRle, {}},
        {"big endian", Kind::kSigned16, Syntax::kBigEndian, {}},
        {"rescaled", Kind::kSigned12, Syntax::kExplicit, put(DCM_RescaleSlope, "2")},
        {"overlay", Kind::kUnsigned12, Syntax::kExplicit, [](DcmDataset* ds) {
             ds->putAndInsertUint16(DcmTagKey(0x6000, 0x0010), 4);
             ds->putAndInsertUint16(DcmTagKey(0x6000, 0x0011), 4);
             ds->putAndInsertString(DcmTagKey(0x6000, 0x0040), "G");
             ds->putAndInsertString(DcmTagKey(0x6000, 0x0050), "1\\1");
             ds->putAndInsertUint16(DcmTagKey(0x6000, 0x0100), 1);
             ds->putAndInsertUint16(DcmTagKey(0x6000, 0x0102), 0);
             const Uint8 bits[2] = {0xFF, 0xFF};
             ds->putAndInsertUint8Array(DcmTagKey(0x6000, 0x3000), bits, 2);
         }},
    };
    // Page 0, a page as wide as the canvas, a narrower and shorter one; the tall pages come in
    // several pieces of rows.
    const std::vector<std::vector<std::pair<int, int>>> seriesShapes = {{{12, 10}, {12, 10}, {10, 9}},
                                                                         {{64, 600}, {64, 600}, {60, 590}}};
    for (const Case& c : cases) {
        for (const auto& shapes : seriesShapes) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(shapes[0].first) + " wide");
            std::vector<std::string> paths;
            for (std::size_t p = 0; p < shapes.size(); ++p) {
                const std::string path = Path("plain" + std::to_string(p) + ".dcm");
                ASSERT_TRUE(dicomtest::WriteImage({c.kind, shapes[p].first, shapes[p].second}, c.syntax, path, c.change));
                paths.push_back(path);
            }
            const int w = shapes[0].first, h = shapes[0].second;
            const std::size_t samples = static_cast<std::size_t>(w) * h * shapes.size();
            // Through DicomImage, read page by page, and read after all headers (as a series opens).
            std::vector<std::uint16_t> raw[3];
            std::vector<std::uint8_t> shown[3];
            std::string texts[3];
            for (int plain = 0; plain < 3; ++plain) {
                boxes.Clear();
                dicom::SetPlainGrey16Reading(plain >= 1);
                Record rec;
                rec->pageCount = static_cast<int>(shapes.size());
                dicom::SeriesPageReads later;
                for (std::size_t p = 0; p < shapes.size(); ++p) {
                    dicom::SeriesFileRead read;
                    if (plain == 2) {
                        ASSERT_TRUE(dicom::ReadSeriesFile(paths[p].c_str(), &read));
                    }
                    EXPECT_EQ(dicom::LoadDicomFrame(paths[p].c_str(), rec.get(), rec->pageCount, static_cast<int>(p),
                                                    static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h),
                                                    plain == 2 ? &read : nullptr, plain == 2 ? &later : nullptr),
                              0);
                }
                EXPECT_EQ(dicom::ReadSeriesPages(rec.get(), &later), -1);
                dicom::SetPlainGrey16Reading(true);
                ASSERT_NE(rec->rawBuffer, nullptr);
                raw[plain].assign(rec->rawBuffer, rec->rawBuffer + samples);
                shown[plain].resize(static_cast<std::size_t>(w) * h);
                imaging::ReadPixelRect(rec->displayImage, imaging::Rect{0, 0, w - 1, h - 1}, shown[plain].data());
                texts[plain] = BoxTexts();
            }
            for (int plain = 1; plain < 3; ++plain) {
                EXPECT_TRUE(raw[0] == raw[plain]) << "the pages differ " << plain;
                EXPECT_TRUE(shown[0] == shown[plain]) << "the shown images differ " << plain;
                EXPECT_EQ(texts[0], texts[plain]);
            }
        }
    }
}

// A file as its series scan read it loads as the page's load reads it itself: the same pages,
// kind of file and messages, for a Part-10 file, an ACR-NEMA stream and a gzip-packed file, the
// pixel data left in the file by the scan; the scan's look at the start of the file tells what
// ReadPart10Marker tells.
TEST_F(LoadDicomFrameTest, FilesReadByTheirScanLoadAsReadByThePageLoad) {
    const ImageSpec shape{Kind::kSigned16, 64, 40};
    const std::string part10 = Write("part10.dcm", shape);
    const std::string acrNema = Path("acr.dcm");
    ASSERT_TRUE(dicomtest::WriteImage(shape, Syntax::kAcrNema, acrNema));
    const std::string packed = Path("packed.dcm");
    kvtest::WriteFileBytes(packed, fixtures::Gzip(kvtest::ReadFileBytes(part10)));
    struct Case {
        std::string path;
        int marker;
        bool packed;
    };
    for (const Case& c : {Case{part10, 1, false}, Case{acrNema, 0, false}, Case{packed, 1, true}}) {
        SCOPED_TRACE(c.path);
        dicom::SeriesFileRead read;
        ASSERT_TRUE(dicom::ReadSeriesFile(c.path.c_str(), &read));
        EXPECT_EQ(read.start.part10Marker, c.marker);
        EXPECT_EQ(read.start.part10Marker, dicom::ReadPart10Marker(platform::NativePath(c.path.c_str())));
        EXPECT_EQ(read.start.packed, c.packed);
        std::string source[2], texts[2];
        for (int scanned = 0; scanned < 2; ++scanned) {
            boxes.Clear();
            Record rec;
            rec->pageCount = 2;
            for (int p = 0; p < 2; ++p) {
                dicom::SeriesFileRead pageRead;
                if (scanned) {
                    ASSERT_TRUE(dicom::ReadSeriesFile(c.path.c_str(), &pageRead));
                }
                EXPECT_EQ(dicom::LoadDicomFrame(c.path.c_str(), rec.get(), 2, p, 64, 40, scanned ? &pageRead : nullptr),
                          dicom::kDicomOk);
                EXPECT_EQ(pageRead.file, nullptr) << "the load takes the header over";
            }
            ASSERT_NE(rec->rawBuffer, nullptr);
            for (int p = 0; p < 2; ++p) ExpectPlaced(rec.get(), p, shape);
            source[scanned] = rec->source;
            texts[scanned] = BoxTexts();
        }
        EXPECT_EQ(source[0], source[1]);
        EXPECT_EQ(texts[0], texts[1]);
    }
    dicom::SeriesFileRead missing;
    EXPECT_FALSE(dicom::ReadSeriesFile(Path("missing.dcm").c_str(), &missing));
    EXPECT_EQ(missing.file, nullptr);
    EXPECT_EQ(missing.start.part10Marker, -1);
}
