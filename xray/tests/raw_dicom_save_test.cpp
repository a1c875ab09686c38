// Save as DICOM of the raw kinds: an exposure as the station stores it (RRAW through the
// program's own writer) and a 16-bit TIFF, loaded by their readers, are written as DICOM that
// the outside checkers accept, never copied byte for byte; a full disk is a reported failure
// that leaves no file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dicom/save_as_dicom.h"
#include "dicom/tests/dicom_conformance.h"
#include "document/file_type.h"
#include "platform/whole_file.h"
#include "view/display_lut.h"
#include "view/display_render.h"
#include "xray/tests/raw_file_fixture.h"

namespace {

namespace fs = std::filesystem;

class RawDicomSaveTest : public rawtest::RawFileTest {
protected:
    void SetUp() override {
        RawFileTest::SetUp();
        shell::ViewerMode = 0;
        fs::create_directories(root_ + "/out");
    }
    void TearDown() override {
        platform::SetTestWriteFailure(0);
        RawFileTest::TearDown();
    }

    static dicom::DicomSaveDialog Answer(const std::string& name) {
        return [name](dicom::DicomSaveDialogRequest* request) {
            request->name = name;
            return true;
        };
    }
};

TEST_F(RawDicomSaveTest, RawExposureAndSixteenBitTiffAreWrittenAsDicom) {
    const struct Case {
        const char* name;
        bool tiff;
        unsigned command;
        unsigned largest;
    } cases[] = {
        {"exposure, 12 bits", false, 32834, 4000},
        {"exposure, 16 bits", false, 32830, 60000},
        {"16-bit TIFF, 12 bits", true, 32834, 4000},
        {"16-bit TIFF, 16 bits", true, 32830, 60000},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::Record r;
        const std::string source = rawtest::LoadRawKind(root_ + "/in", c.tiff, c.largest, r.get());
        // Nothing a raw reader leaves says the file came from DICOM.
        EXPECT_EQ(r->has8BitPlane + r->has16BitPlane + r->has24BitPlane, 0);
        ASSERT_TRUE(dicom::SaveAsDicomEnabled(c.command, r.get()));
        boxes_.Clear();
        const std::string saved = root_ + "/out/image" + std::to_string(n++) + ".dcm";
        ASSERT_EQ(dicom::RunSaveAsDicom(c.command, r.get(), Answer(saved)), 1) << Codes();
        EXPECT_EQ(Codes(), "");
        EXPECT_NE(kvtest::ReadFileBytes(saved), kvtest::ReadFileBytes(source));
        EXPECT_EQ(document::DetectImageFileType(saved.c_str()), document::kFileTypeDicom);
        dicomtest::ExpectConformantDicom(saved, root_);
    }
}

// The smallest, largest and mean grey of a picture.
struct GreySummary {
    int smallest = 255, largest = 0;
    double mean = 0;
};

GreySummary Summarise(const std::vector<std::uint8_t>& greys) {
    GreySummary s;
    double sum = 0;
    for (const std::uint8_t g : greys) {
        s.smallest = std::min<int>(s.smallest, g);
        s.largest = std::max<int>(s.largest, g);
        sum += g;
    }
    s.mean = greys.empty() ? 0 : sum / static_cast<double>(greys.size());
    return s;
}

// Every kind and depth saved shows under the file's own window as the program showed it: dark
// stays dark and bright stays bright (DCMTK's dcm2pnm with the file's first window, against the
// shown image's greys). Raw exposures of the station with 12-bit values, a 16-bit TIFF whose 0
// is black, an exposure shown through a curve, and an image of 8-bit greys.
TEST_F(RawDicomSaveTest, EverySavedDepthShowsAsTheProgramShowedIt) {
    enum class Source { kExposure, kTiff, kCurvedExposure, kGrey8 };
    const struct Case {
        const char* name;
        Source source;
        unsigned command;
    } cases[] = {
        {"exposure, 8 bits", Source::kExposure, 32831},
        {"exposure, 12 bits", Source::kExposure, 32834},
        {"exposure, 16 bits", Source::kExposure, 32830},
        {"16-bit TIFF, 8 bits", Source::kTiff, 32831},
        {"16-bit TIFF, 12 bits", Source::kTiff, 32834},
        {"16-bit TIFF, 16 bits", Source::kTiff, 32830},
        {"exposure through a curve, 12 bits", Source::kCurvedExposure, 32834},
        {"exposure through a curve, 16 bits", Source::kCurvedExposure, 32830},
        {"8-bit greys, 8 bits", Source::kGrey8, 32831},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::Record r;
        if (c.source == Source::kGrey8) {
            r->width = 24;
            r->height = 16;
            r->bitsPerPixel = 8;
            std::strcpy(r->fileName, "photo.bmp");
            ASSERT_EQ(imaging::CreateImage(24, 16, 8, &r->displayImage), imaging::kOk);
            for (int i = 0; i < 256; ++i) {
                const auto g = static_cast<std::uint8_t>(i);
                imaging::SetPaletteEntry(r->displayImage, i, imaging::PaletteEntry{g, g, g});
            }
            imaging::ImageBits bits;
            ASSERT_EQ(imaging::GetImageBits(r->displayImage, &bits), imaging::kOk);
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 24; ++x) bits.Row(y)[x] = static_cast<std::uint8_t>(40 + 7 * x + y);
        } else {
            // The station's exposure: 12-bit values 918 to 3679.
            rawtest::LoadRawKind(root_ + "/in", c.source == Source::kTiff, c.source == Source::kTiff ? 4000 : 3679,
                                 r.get());
            if (c.source != Source::kTiff)
                for (int i = 1; i < r->width * r->height; ++i)
                    r->rawBuffer[i] = static_cast<std::uint16_t>(918 + (r->rawBuffer[i] * 7) % 2700);
            if (c.source == Source::kCurvedExposure) {
                r->curveType = 1;
                r->slope = 4000;
                r->shift = 500;
            }
            r->windowMinimum = 918;
            r->windowMaximum = 3679;
            if (c.source == Source::kTiff) r->windowMaximum = 4000, r->windowMinimum = 100;
            ASSERT_EQ(view::BuildDisplayLut(r.get()), 1);
            ASSERT_EQ(view::UpdateDisplayImage(r.get()), view::kRenderOk);
        }
        const std::vector<std::uint8_t> shown = dicomtest::ShownGreyLevels(*r.get());
        ASSERT_FALSE(shown.empty());
        boxes_.Clear();
        const std::string saved = root_ + "/out/shown" + std::to_string(n++) + ".dcm";
        ASSERT_EQ(dicom::RunSaveAsDicom(c.command, r.get(), Answer(saved)), 1) << Codes();
        dicomtest::ExpectConformantDicom(saved, root_);
        const std::vector<std::uint8_t> rendered = dicomtest::RenderedGreys(saved, root_, {"+Wi", "1"});
        ASSERT_EQ(rendered.size(), shown.size());
        const GreySummary a = Summarise(shown), b = Summarise(rendered);
        EXPECT_NEAR(b.smallest, a.smallest, 3);
        EXPECT_NEAR(b.largest, a.largest, 3);
        EXPECT_NEAR(b.mean, a.mean, 3);
        EXPECT_EQ(dicomtest::GreyOrderBreak(shown, rendered), "");
    }
}

TEST_F(RawDicomSaveTest, AFullDiskIsReportedAndLeavesNoFile) {
    kvtest::SmallDisk disk(64 * 1024);
    const std::string folder = disk.Mounted() ? disk.Path() : root_ + "/out";
    if (!disk.Mounted()) platform::SetTestWriteFailure(1, "full.dcm");
    kvtest::Record r;
    rawtest::LoadRawKind(root_ + "/in", false, 60000, r.get(), 256, 256);  // 128 kB of pixels
    EXPECT_EQ(dicom::RunSaveAsDicom(32830, r.get(), Answer(folder + "/full")), 0);
    EXPECT_NE(Codes().find("12004"), std::string::npos) << Codes();
    EXPECT_FALSE(fs::exists(folder + "/full.dcm"));
    EXPECT_EQ(PartFiles(folder), 0);
}

}  // namespace
