#include "dicom/dicom_write.h"
#include "document/dicom_uid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/settings_file.h"
#include "base/suffix_block.h"
#include "context/exposure_context.h"
#include "context/patient_context.h"
#include "context/tests/patient_fixture.h"
#include "context/tests/patient_fixture.h"
#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcmetinf.h"
#include "dicom/dicom_load.h"
#include "dicom/tests/dicom_conformance.h"
#include "dicom/tests/dicom_fixture.h"
#include "imaging/image.h"
#include "platform/codepage.h"
#include "platform/find_program.h"
#include "platform/process.h"
#include "platform/whole_file.h"
#include "shell/language.h"
#include "shell/settings_startup.h"
#include "shell/start_word.h"
#include "view/display_lut.h"
#include "view/display_render.h"

namespace {

using dicomtest::DicomTest;

enum class Source { kXray, kVideo, kTomo };

struct Shape {
    Source source = Source::kXray;
    const char* device = "CR";
    int width = 40, height = 30;
    int pages = 1;
    bool uniform = true;
    int maxValue = 4000;  // of the 16-bit values
    bool colour = false;  // the shown image has 24 bits
    int curve = 0;
};

int Raw(int x, int y, int f, int maxValue) { return (x * 37 + y * 101 + f * 1009) % (maxValue + 1); }
int Grey(int x, int y, int f) { return (x * 3 + y * 5 + f * 7) & 255; }

// A record like the loaders leave it: shown image, raw values of every page for X-rays, the
// frame store for stills of several pages, the time stamp 1541340511.
void Fill(ImageRecord* r, const Shape& s) {
    r->width = s.width;
    r->height = s.height;
    r->pageCount = s.pages;
    r->uniformPages = s.uniform ? 1 : 0;
    r->bitsPerPixel = s.colour ? 24 : 8;
    std::strcpy(r->device, s.device);
    std::strcpy(r->imageTimeStamp, "1541340511");
    std::strcpy(r->filePath, "/nowhere/15413405.11r");
    std::strcpy(r->fileName, "15413405.11r");
    std::strcpy(r->surname, "Muster");
    std::strcpy(r->firstName, "Max");
    r->xray = s.source == Source::kXray;
    r->stillVideo = s.source == Source::kVideo;
    r->tomography = s.source == Source::kTomo;
    const std::size_t n = static_cast<std::size_t>(s.width) * s.height;
    imaging::CreateImage(s.width, s.height, s.colour ? 24 : 8, &r->displayImage);
    std::vector<std::uint8_t> shown(n * (s.colour ? 3 : 1));
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * s.width + x;
            if (s.colour) {
                shown[3 * i] = static_cast<std::uint8_t>(x + y);  // blue
                shown[3 * i + 1] = static_cast<std::uint8_t>(y);
                shown[3 * i + 2] = static_cast<std::uint8_t>(x);  // red
            } else {
                shown[i] = static_cast<std::uint8_t>(Grey(x, y, 0));
            }
        }
    imaging::WritePixelRect(r->displayImage, imaging::Rect{0, 0, s.width - 1, s.height - 1}, shown.data());
    if (s.source == Source::kXray) {
        r->rawBuffer = static_cast<std::uint16_t*>(std::malloc(n * s.pages * 2));
        for (int f = 0; f < s.pages; ++f)
            for (int y = 0; y < s.height; ++y)
                for (int x = 0; x < s.width; ++x) r->rawBuffer[f * n + y * s.width + x] = Raw(x, y, f, s.maxValue);
        r->windowMinimum = 100;
        r->windowMaximum = s.maxValue - 100;
        r->windowWidth = r->windowMaximum - r->windowMinimum;
        r->windowCentre = r->windowMinimum + r->windowWidth / 2;
        r->curveType = static_cast<std::uint8_t>(s.curve);
        r->slope = 10000;
        r->shift = 500;
        EXPECT_TRUE(view::BuildDisplayLut(r));
    } else if (s.pages > 1) {
        r->pixelPlane = static_cast<std::uint8_t*>(std::malloc(n * s.pages));
        for (int f = 0; f < s.pages; ++f)
            for (int y = 0; y < s.height; ++y)
                for (int x = 0; x < s.width; ++x) r->pixelPlane[f * n + y * s.width + x] = Grey(x, y, f);
    }
}

void Set(ImageRecord* r, const char* key, const char* value) { kv::SuffixSet(r->suffixList, key, value); }

std::string Get(DcmItem* ds, const DcmTagKey& tag) {
    OFString v;
    ds->findAndGetOFStringArray(tag, v);
    return v.c_str();
}

class DicomWriteTest : public DicomTest {
protected:
    void SetUp() override {
        DicomTest::SetUp();
        shell::Output = {};
        shell::VeterinaryVersion = 0;
        shell::ViewerMode = 0;
        std::strcpy(shell::RemoteNodes.dicomRoot, "1.02.003");
    }
    // The exposure "12345678.26r" as its intake leaves it: its parameter file, which keeps what
    // the exposure's sends must share; the file's path.
    std::string StartExposure() {
        const std::string parameters = Path("savedat.ini");
        kvtest::WriteFileBytes(parameters, "[LASTPIC]\nfname=Muster\n");
        context::ClearExposureContext();
        std::strcpy(context::ExposureContext.imageName, "12345678.26r");
        std::strcpy(context::ExposureContext.parameterFile, parameters.c_str());
        return parameters;
    }
    void TearDown() override {
        dicom::SetDicomWriteFailureHook(nullptr);
        shell::Output = {};
        shell::VeterinaryVersion = 0;
        shell::GermanVersion = false;
        DicomTest::TearDown();
    }
    // Every file written must pass both outside checkers.
    void ExpectConformant(const std::string& file) { dicomtest::ExpectConformantDicom(file, root.Path()); }
};

// ---- the table of kinds and depths ----------------------------------------------------------

struct KindCase {
    const char* name;
    Shape shape;
    int bits;
    int noLut;
    bool vet;
    // expected
    int bitsStored;
    const char* photometric;
    int frames;
    const char* sopClass;
    const char* modality;
    bool voiLut;
};

const char* const kCr = "1.2.840.10008.5.1.4.1.1.1";
const char* const kSc = "1.2.840.10008.5.1.4.1.1.7";
const char* const kScByte = "1.2.840.10008.5.1.4.1.1.7.2";
const char* const kScWord = "1.2.840.10008.5.1.4.1.1.7.3";

TEST_F(DicomWriteTest, KindsAndDepthsReadBackThroughDcmtk) {
    Shape sono{Source::kVideo, "SONO"};
    Shape endo{Source::kVideo, "ENDO"};
    Shape xray12{Source::kXray, "CR", 40, 30, 1, true, 4000};
    Shape xray5000{Source::kXray, "CR", 40, 30, 1, true, 5000};
    Shape curve{Source::kXray, "DLR", 40, 30, 1, true, 60000, false, 1};
    Shape detector{Source::kXray, "DX", 40, 30, 1, true, 60000};
    Shape colour{Source::kVideo, "ENDO", 40, 30, 1, true, 255, true};
    Shape threeStills{Source::kVideo, "ENDO", 40, 30, 3};
    Shape threeXrays{Source::kXray, "CR", 40, 30, 3, true, 4000};
    Shape unequal{Source::kXray, "CR", 40, 30, 3, false, 4000};
    const KindCase cases[] = {
        {"8-bit SONO still", sono, 8, 1, false, 8, "MONOCHROME2", 1, kSc, "US", false},
        {"8-bit ENDO still", endo, 8, 1, false, 8, "MONOCHROME2", 1, kSc, "ES", false},
        {"12-bit X-ray", xray12, 12, 1, false, 12, "MONOCHROME1", 1, kCr, "CR", false},
        {"12 becomes 16 above 4095", xray5000, 12, 1, false, 16, "MONOCHROME1", 1, kCr, "CR", false},
        // A detector's DX (and the DLR of older records) is written as the modality of its class.
        {"16 with VOI LUT", curve, 16, 0, false, 16, "MONOCHROME1", 1, kCr, "CR", true},
        {"16 with noLUT", curve, 16, 1, false, 16, "MONOCHROME1", 1, kCr, "CR", false},
        {"detector exposure", detector, 16, 1, false, 16, "MONOCHROME1", 1, kCr, "CR", false},
        {"24-bit", colour, 24, 1, false, 8, "RGB", 1, kSc, "ES", false},
        {"three equal stills", threeStills, 8, 1, false, 8, "MONOCHROME2", 3, kScByte, "ES", false},
        {"three equal X-rays", threeXrays, 16, 1, false, 16, "MONOCHROME2", 3, kScWord, "CR", false},
        {"unequal pages", unequal, 16, 1, false, 16, "MONOCHROME1", 1, kCr, "CR", false},
        {"veterinary", xray12, 12, 1, true, 12, "MONOCHROME1", 1, kCr, "CR", false},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::Record rec;
        Fill(rec.get(), c.shape);
        shell::Output.noLut = c.noLut;
        shell::VeterinaryVersion = c.vet ? 1 : 0;
        if (c.vet) {
            Set(rec.get(), "ZUSNAME", "Dog");
            std::strcpy(rec->nameAddition, "Dog");
        }
        if (!c.shape.uniform) rec->currentPage = 1;
        boxes.Clear();
        const std::string file = Path("kind" + std::to_string(index++) + ".dcm");
        ASSERT_EQ(dicom::WriteDicomFile(file.c_str(), rec.get(), c.bits, 0, 0), 0) << BoxTexts();
        EXPECT_EQ(BoxTexts().find("SINGLE STORAGE") != std::string::npos || boxes.Boxes().size() > 0, !c.shape.uniform);

        DcmFileFormat ff;
        ASSERT_TRUE(ff.loadFile(file.c_str()).good());
        DcmDataset* ds = ff.getDataset();
        Uint16 stored = 0;
        ds->findAndGetUint16(DCM_BitsStored, stored);
        EXPECT_EQ(stored, c.bitsStored);
        EXPECT_EQ(Get(ds, DCM_PhotometricInterpretation), c.photometric);
        EXPECT_EQ(Get(ds, DCM_SOPClassUID), c.sopClass);
        EXPECT_EQ(Get(ff.getMetaInfo(), DCM_MediaStorageSOPClassUID), c.sopClass);
        EXPECT_EQ(Get(ds, DCM_Modality), c.modality);
        EXPECT_EQ(Get(ds, DCM_NumberOfFrames), c.frames > 1 ? std::to_string(c.frames) : "");
        DcmItem* voi = nullptr;
        EXPECT_EQ(ds->findAndGetSequenceItem(DCM_VOILUTSequence, voi, 0).good(), c.voiLut);

        // The pixels: the shown grey or colour image, the raw values, or the curve's values.
        const int w = c.shape.width, h = c.shape.height;
        const std::size_t n = static_cast<std::size_t>(w) * h;
        const int firstFrame = c.shape.uniform ? 0 : 1;
        if (c.bitsStored > 8) {
            const Uint16* pixels = nullptr;
            unsigned long count = 0;
            ASSERT_TRUE(ds->findAndGetUint16Array(DCM_PixelData, pixels, &count).good());
            ASSERT_EQ(count, n * c.frames);
            std::uint16_t lo = 65535, hi = 0;
            for (int f = 0; f < c.frames; ++f)
                for (std::size_t i = 0; i < n; ++i) {
                    const int x = static_cast<int>(i % w), y = static_cast<int>(i / w);
                    int v = Raw(x, y, f + firstFrame, c.shape.maxValue);
                    if (c.shape.curve && c.noLut) v = 65535 - rec->displayTable[v];
                    if (c.frames > 1) v = 65535 - v;  // multi-frame words are MONOCHROME2
                    ASSERT_EQ(pixels[f * n + i], v) << i;
                    lo = std::min<std::uint16_t>(lo, v);
                    hi = std::max<std::uint16_t>(hi, v);
                }
            Uint16 smallest = 0, largest = 0;
            ds->findAndGetUint16(DCM_SmallestImagePixelValue, smallest);
            ds->findAndGetUint16(DCM_LargestImagePixelValue, largest);
            EXPECT_EQ(smallest, lo);
            EXPECT_EQ(largest, hi);
        } else {
            const Uint8* pixels = nullptr;
            unsigned long count = 0;
            ASSERT_TRUE(ds->findAndGetUint8Array(DCM_PixelData, pixels, &count).good());
            const int samples = c.shape.colour ? 3 : 1;
            ASSERT_GE(count, n * samples * c.frames);
            for (int f = 0; f < c.frames; ++f)
                for (std::size_t i = 0; i < n; ++i) {
                    const int x = static_cast<int>(i % w), y = static_cast<int>(i / w);
                    if (c.shape.colour) {
                        ASSERT_EQ(pixels[3 * i], x);
                        ASSERT_EQ(pixels[3 * i + 1], y);
                        ASSERT_EQ(pixels[3 * i + 2], x + y);
                    } else {
                        ASSERT_EQ(pixels[f * n + i], Grey(x, y, f)) << i;
                    }
                }
        }
        if (c.vet) {
            EXPECT_EQ(Get(ds, DCM_PatientSpeciesDescription), "Dog");
            EXPECT_TRUE(ds->tagExists(DCM_PatientBreedDescription));
            EXPECT_TRUE(ds->tagExists(DCM_ResponsiblePerson));
            EXPECT_EQ(Get(ds, DCM_PatientComments), "Animal: Dog;");
        }
        ExpectConformant(file);
    }
}

// ---- single values ----------------------------------------------------------------------------

// The SOP instance UID is new with every write; study and series belong to the record: every
// write and every page of one record stays in its study (a page in its series), another record
// of the same second gets a study of its own, and a record from a DICOM file keeps that file's.
TEST_F(DicomWriteTest, TimeStampGivesDatesAndUidsOfTheRecordWithAUniqueInstance) {
    struct Written {
        std::string sop, study, series;
    };
    auto write = [&](ImageRecord* r, int page, const char* name) {
        r->currentPage = page;
        const std::string file = Path(name);
        EXPECT_EQ(dicom::WriteDicomFile(file.c_str(), r, 16, 0, 0), 0);
        DcmFileFormat f;
        EXPECT_TRUE(f.loadFile(file.c_str()).good());
        DcmDataset* ds = f.getDataset();
        EXPECT_EQ(Get(f.getMetaInfo(), DCM_MediaStorageSOPInstanceUID), Get(ds, DCM_SOPInstanceUID));
        return Written{Get(ds, DCM_SOPInstanceUID), Get(ds, DCM_StudyInstanceUID), Get(ds, DCM_SeriesInstanceUID)};
    };
    kvtest::Record a, b, fromFile;
    Shape pages;
    pages.pages = 2;
    pages.uniform = false;  // written page by page
    Fill(a.get(), pages);
    Fill(b.get(), Shape{});
    Fill(fromFile.get(), Shape{});
    Set(fromFile.get(), "DCM_STUDYUID", "1.2.826.0.1.77.1");
    Set(fromFile.get(), "DCM_SERIESUID", "1.2.826.0.1.77.1.3");

    const Written first = write(a.get(), 0, "a0.dcm");
    DcmFileFormat x;
    ASSERT_TRUE(x.loadFile(Path("a0.dcm").c_str()).good());
    DcmDataset* ds = x.getDataset();
    for (const DcmTagKey& t : {DCM_StudyDate, DCM_SeriesDate, DCM_AcquisitionDate, DCM_ContentDate})
        EXPECT_EQ(Get(ds, t), "20110624");
    EXPECT_EQ(Get(ds, DCM_StudyTime), "093005.0");
    EXPECT_EQ(Get(ds, DCM_StudyID), "20110624093005");
    EXPECT_FALSE(Get(x.getMetaInfo(), DCM_ImplementationClassUID).empty());
    EXPECT_EQ(first.sop.rfind("1.2.3.20110624.93005.0.", 0), 0u) << first.sop;
    EXPECT_EQ(first.study.rfind("1.2.3.20110624.93005.", 0), 0u) << first.study;
    EXPECT_EQ(first.series, first.study + ".0.2");
    for (const std::string& uid : {first.sop, first.study, first.series}) {
        EXPECT_TRUE(document::IsValidUid(uid.c_str())) << uid;
        // The unique part is one component of up to 20 digits.
        EXPECT_GE(uid.size(), std::string("1.2.3.20110624.93005.0.").size() + 1) << uid;
    }

    const Written again = write(a.get(), 0, "a0-again.dcm"), second = write(a.get(), 1, "a1.dcm");
    EXPECT_NE(again.sop, first.sop);
    EXPECT_EQ(again.study, first.study);
    EXPECT_EQ(again.series, first.series);
    EXPECT_NE(second.sop, first.sop);
    EXPECT_EQ(second.study, first.study);
    EXPECT_EQ(second.series, first.study + ".1.2");
    EXPECT_EQ(second.sop.rfind("1.2.3.20110624.93005.1.", 0), 0u) << second.sop;

    // Another image of the same second must not replace or join this one in an archive.
    const Written other = write(b.get(), 0, "b.dcm");
    EXPECT_NE(other.sop, first.sop);
    EXPECT_NE(other.study, first.study);
    EXPECT_NE(other.series, first.series);

    const Written kept = write(fromFile.get(), 0, "kept.dcm"), keptAgain = write(fromFile.get(), 0, "kept2.dcm");
    EXPECT_EQ(kept.study, "1.2.826.0.1.77.1");
    EXPECT_EQ(kept.series, "1.2.826.0.1.77.1.3");
    EXPECT_NE(kept.sop, keptAgain.sop);

    // A kept study too long to extend still gets a valid series, the same at every write.
    kvtest::Record longStudy;
    Fill(longStudy.get(), Shape{});
    const std::string study62 = "1.2.826.0.1." + std::string(50, '7');
    Set(longStudy.get(), "DCM_STUDYUID", study62.c_str());
    const Written l1 = write(longStudy.get(), 0, "long1.dcm"), l2 = write(longStudy.get(), 0, "long2.dcm");
    EXPECT_EQ(l1.study, study62);
    EXPECT_TRUE(document::IsValidUid(l1.series.c_str())) << l1.series;
    EXPECT_EQ(l2.series, l1.series);
}

// An exposure sent before it was saved keeps its study: the program may end unsaved and the
// raw image come in again as a new record, whose sends must join the same study at the PACS.
TEST_F(DicomWriteTest, AnExposureKeepsItsStudyAcrossSendsAndReimports) {
    const std::string parameters = StartExposure();
    auto studyOf = [&](const char* acquiredName, const char* file) {
        kvtest::Record rec;
        Fill(rec.get(), Shape{});
        std::strcpy(rec->acquiredName, acquiredName);
        EXPECT_EQ(dicom::WriteDicomFile(Path(file).c_str(), rec.get(), 16, 0, 0), 0);
        DcmFileFormat f;
        EXPECT_TRUE(f.loadFile(Path(file).c_str()).good());
        return Get(f.getDataset(), DCM_StudyInstanceUID);
    };
    const std::string first = studyOf("12345678.26r", "sent.dcm");
    EXPECT_NE(kvtest::ReadFileBytes(parameters).find("studyuid=" + first), std::string::npos);
    // The intake of the same exposure reads it back (as the X-ray tests show); the new record's
    // send joins the study.
    context::ClearExposureContext();
    std::strcpy(context::ExposureContext.imageName, "12345678.26r");
    kv::IniReadString("LASTPIC", "studyuid", "", context::ExposureContext.studyUid, sizeof context::ExposureContext.studyUid,
                      parameters.c_str());
    EXPECT_EQ(studyOf("12345678.26r", "again.dcm"), first);
    // Another image is not that exposure.
    EXPECT_NE(studyOf("12345679.26r", "other.dcm"), first);
    context::ClearExposureContext();
}

// One series keeps one description: the exposure's text at its first write, also after the text
// became the order's and when the exposure comes in again as a new record.
TEST_F(DicomWriteTest, OneSeriesKeepsOneDescription) {
    const std::string parameters = StartExposure();
    auto written = [&](ImageRecord* r, const char* file) {
        EXPECT_EQ(dicom::WriteDicomFile(Path(file).c_str(), r, 16, 0, 0), 0);
        DcmFileFormat f;
        EXPECT_TRUE(f.loadFile(Path(file).c_str()).good());
        return std::make_pair(Get(f.getDataset(), DCM_SeriesInstanceUID), Get(f.getDataset(), DCM_SeriesDescription));
    };
    kvtest::Record rec;
    Fill(rec.get(), Shape{});
    std::strcpy(rec->acquiredName, "12345678.26r");
    Set(rec.get(), "AUFN", "Thorax pa");
    const auto first = written(rec.get(), "first.dcm");
    EXPECT_EQ(first.second, "Thorax pa");
    Set(rec.get(), "AUFN", "Lunge Kontrolle");
    const auto again = written(rec.get(), "again.dcm");
    EXPECT_EQ(again.first, first.first);
    EXPECT_EQ(again.second, "Thorax pa");
    // The intake of the same exposure reads both back; the new record's send joins the series.
    context::ClearExposureContext();
    std::strcpy(context::ExposureContext.imageName, "12345678.26r");
    kv::IniReadString("LASTPIC", "studyuid", "", context::ExposureContext.studyUid,
                      sizeof context::ExposureContext.studyUid, parameters.c_str());
    kv::IniReadString("LASTPIC", "seriesdesc", "", context::ExposureContext.seriesDescription,
                      sizeof context::ExposureContext.seriesDescription, parameters.c_str());
    kvtest::Record reimported;
    Fill(reimported.get(), Shape{});
    std::strcpy(reimported->acquiredName, "12345678.26r");
    Set(reimported.get(), "AUFN", "Lunge Kontrolle");
    const auto later = written(reimported.get(), "later.dcm");
    EXPECT_EQ(later.first, first.first);
    EXPECT_EQ(later.second, "Thorax pa");
    // Another image is another series with its own text.
    kvtest::Record other;
    Fill(other.get(), Shape{});
    Set(other.get(), "AUFN", "Hand");
    EXPECT_EQ(written(other.get(), "other.dcm").second, "Hand");
    // A record given its series' description before its first send (an exposure taken in again
    // that was never sent) is described by it, not by its journal's text; and so stays.
    kvtest::Record given;
    Fill(given.get(), Shape{});
    Set(given.get(), "AUFN", "Hand \xDC" "berblick");
    Set(given.get(), "DCM_SERIESDESC", "Hand d.p.");
    const auto firstGiven = written(given.get(), "given.dcm");
    EXPECT_EQ(firstGiven.second, "Hand d.p.");
    EXPECT_EQ(written(given.get(), "given-again.dcm"), firstGiven);
    context::ClearExposureContext();
}

TEST_F(DicomWriteTest, UidRoots) {
    const struct {
        const char* root;
        const char* expectedPrefix;
    } cases[] = {
        {"", "1.2.392.200036.0.0.20110624."},
        {"1.2.3.4.5.6.7.8.9.10.11.12.13.14.15.16.17.18.19", "1.2.392.200036.0.0.20110624."},
    };
    for (const auto& c : cases) {
        std::strcpy(shell::RemoteNodes.dicomRoot, c.root);
        kvtest::Record rec;
        Fill(rec.get(), Shape{});
        const std::string file = Path("root.dcm");
        ASSERT_EQ(dicom::WriteDicomFile(file.c_str(), rec.get(), 8, 0, 0), 0);
        DcmFileFormat ff;
        ASSERT_TRUE(ff.loadFile(file.c_str()).good());
        const std::string sop = Get(ff.getDataset(), DCM_SOPInstanceUID);
        EXPECT_EQ(sop.rfind(c.expectedPrefix, 0), 0u) << sop;
        EXPECT_LE(sop.size(), 64u);
    }
}

TEST_F(DicomWriteTest, HourZeroHasNoLeadingZero) {
    kvtest::Record rec;
    Fill(rec.get(), Shape{});
    // 24 June 2011, 00:05:03.
    std::strcpy(rec->imageTimeStamp, "1537950311");
    const std::string file = Path("h0.dcm");
    ASSERT_EQ(dicom::WriteDicomFile(file.c_str(), rec.get(), 8, 0, 0), 0);
    DcmFileFormat ff;
    ASSERT_TRUE(ff.loadFile(file.c_str()).good());
    EXPECT_EQ(Get(ff.getDataset(), DCM_StudyTime), "000503.0");
    EXPECT_EQ(Get(ff.getDataset(), DCM_SOPInstanceUID).rfind("1.2.3.20110624.503.0.", 0), 0u);
}

TEST_F(DicomWriteTest, ExposurePatientAndPrivateValues) {
    const struct {
        const char* name;
        std::vector<std::pair<const char*, const char*>> suffix;
        const char* sex;
        DcmTagKey tag;
        const char* expected;  // nullptr: absent
    } cases[] = {
        {"DAP in mGycm2", {{"DAP1", "250"}, {"DAPUNIT", "mGycm\xB2"}}, "", DCM_ImageAndFluoroscopyAreaDoseProduct, "2.500"},
        {"DAP in Gym2", {{"DAP1", "250"}, {"DAPUNIT", "Gym\xB2"}}, "", DCM_ImageAndFluoroscopyAreaDoseProduct, "25000000.000"},
        {"DAP in Gycm2", {{"DAP1", "250"}, {"DAPUNIT", "Gycm\xB2"}}, "", DCM_ImageAndFluoroscopyAreaDoseProduct, "2500.000"},
        {"DAP without unit", {{"DAP1", "250"}}, "", DCM_ImageAndFluoroscopyAreaDoseProduct, "250.000"},
        {"mAs", {{"MAS1", "12.5"}}, "", DCM_Exposure, "12"},
        {"mAs in microseconds", {{"MAS1", "12.5"}}, "", DCM_ExposureInuAs, "12500"},
        // An Integer String holds 32 bits: a value beyond, or no number, is left out.
        {"mAs beyond an integer", {{"MAS1", "1e300"}}, "", DCM_Exposure, nullptr},
        {"mAs not a number", {{"MAS1", "NaN"}}, "", DCM_Exposure, nullptr},
        {"µAs beyond an integer", {{"MAS1", "3000000"}}, "", DCM_ExposureInuAs, nullptr},
        {"mAs of µAs beyond an integer", {{"MAS1", "3000000"}}, "", DCM_Exposure, "3000000"},
        {"thickness in mm", {{"PCM1", "20"}}, "", DCM_BodyPartThickness, "200.000"},
        {"empty body part", {}, "", DCM_BodyPartExamined, ""},
        {"body part in capitals", {{"BODYPART", "chest"}}, "", DCM_BodyPartExamined, "CHEST"},
        {"sex w", {{"SEX", "w"}}, "", DCM_PatientSex, "F"},
        {"PRAE 0 left out", {{"PRAE", "0"}}, "", DcmTagKey(0x0019, 0x4001), nullptr},
        {"PRAE kept", {{"PRAE", "12"}}, "", DcmTagKey(0x0019, 0x4001), "12"},
        {"private creator", {}, "", DcmTagKey(0x0019, 0x0040), "VELMORA"},
        {"malformed kV left out", {{"KV_1", "7O"}}, "", DCM_KVP, nullptr},
        {"kV", {{"KV_1", "70"}}, "", DCM_KVP, "70"},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::Record rec;
        Fill(rec.get(), Shape{});
        for (const auto& [k, v] : c.suffix) Set(rec.get(), k, v);
        // Appended: GCC 12 at -O3 warns of a copy beyond any object's size, where there is none,
        // when a text is put in front of a temporary.
        const std::string file = Path(std::string("v").append(std::to_string(index++)) + ".dcm");
        ASSERT_EQ(dicom::WriteDicomFile(file.c_str(), rec.get(), 16, 0, 0), 0);
        DcmFileFormat ff;
        ASSERT_TRUE(ff.loadFile(file.c_str()).good());
        DcmDataset* ds = ff.getDataset();
        if (!c.expected) {
            EXPECT_FALSE(ds->tagExists(c.tag));
        } else {
            EXPECT_TRUE(ds->tagExists(c.tag));
            EXPECT_EQ(Get(ds, c.tag), c.expected);
        }
    }
}

TEST_F(DicomWriteTest, SexPregnancyCassetteAndEmptyBodyPartBytes) {
    kvtest::Record rec;
    Fill(rec.get(), Shape{Source::kXray, "CR", 2000, 2500, 1, true, 4000});
    rec->pixelSize = 100;
    Set(rec.get(), "SEX", "M");
    Set(rec.get(), "GRAV", "3");
    const std::string file = Path("c.dcm");
    ASSERT_EQ(dicom::WriteDicomFile(file.c_str(), rec.get(), 8, 0, 0), 0);
    DcmFileFormat ff;
    ASSERT_TRUE(ff.loadFile(file.c_str()).good());
    DcmDataset* ds = ff.getDataset();
    Uint16 pregnancy = 0;
    ds->findAndGetUint16(DCM_PregnancyStatus, pregnancy);
    EXPECT_EQ(pregnancy, 1);
    EXPECT_EQ(Get(ds, DCM_CassetteOrientation), "PORTRAIT");
    EXPECT_EQ(Get(ds, DCM_CassetteSize), "20CMX25CM");
    EXPECT_EQ(Get(ds, DCM_PixelSpacing), "0.10000\\0.10000");
    // The empty body part is one blank, padded to two with a blank as every text.
    const std::string bytes = kvtest::ReadFileBytes(file);
    EXPECT_NE(bytes.find(std::string("\x18\x00\x15\x00" "CS\x02\x00  ", 10)), std::string::npos);
}

// What the checkers ask of a video series in colour and of an X-ray by its body part: a
// multi-frame colour capture says whether text is burnt in; Laterality stands (empty, as the
// side is not known) only where the body part has sides, or may have them.
TEST_F(DicomWriteTest, ColourSeriesAndBodyPartsWithoutSidesAreConformant) {
    const struct {
        const char* name;
        Shape shape;
        int bits;
        const char* bodyPart;
        const char* burnedIn;  // nullptr: absent
        bool laterality;
    } cases[] = {
        {"three colour stills", Shape{Source::kVideo, "ENDO", 40, 30, 3, true, 255, true}, 24, nullptr, "NO", true},
        {"chest X-ray", Shape{}, 12, "CHEST", nullptr, false},
        {"skull X-ray in small letters", Shape{}, 12, "skull", nullptr, false},
        {"knee X-ray", Shape{}, 12, "KNEE", nullptr, true},
        {"X-ray without body part", Shape{}, 12, nullptr, nullptr, true},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::Record rec;
        Fill(rec.get(), c.shape);
        if (c.bodyPart) Set(rec.get(), "BODYPART", c.bodyPart);
        const std::string file = Path("side" + std::to_string(index++) + ".dcm");
        ASSERT_EQ(dicom::WriteDicomFile(file.c_str(), rec.get(), c.bits, 0, 0), 0) << BoxTexts();
        DcmFileFormat ff;
        ASSERT_TRUE(ff.loadFile(file.c_str()).good());
        DcmDataset* ds = ff.getDataset();
        EXPECT_EQ(Get(ds, DCM_BurnedInAnnotation), c.burnedIn ? c.burnedIn : "");
        EXPECT_EQ(ds->tagExists(DCM_Laterality), c.laterality);
        ExpectConformant(file);
    }
}

// Study ID and accession number come from the patient or the record by what the record has;
// the order and the presentation groups are written only where they apply.
TEST_F(DicomWriteTest, StudyAccessionOrderAndPresentationByWhatTheRecordHas) {
    const struct {
        const char* name;
        bool stamped;
        const char *patientStudy, *recordStudy, *keyStudy;
        const char *patientAccession, *recordAccession, *keyAccession;
        int mode;
        const char* order;
        int pages;
        // expected; nullptr: absent
        const char *studyId, *studyUid, *accession, *procedure, *presentation;
    } cases[] = {
        {"stamped: the record's key, not the patient's", true, "P1", "", "S77", "", "", "", 0, "", 1,
         "S77", nullptr, "", nullptr, nullptr},
        {"unstamped: the patient's, a UID also the study", false, "1.2.826.9", "", "", "ACC1", "", "", 0, "", 1,
         "1.2.826.9", "1.2.826.9", "ACC1", nullptr, nullptr},
        {"unstamped: the RIS's study ID that is no UID stays the ID only", false, "4711", "", "", "", "", "", 0, "", 1,
         "4711", nullptr, "1", nullptr, nullptr},
        {"the record's UID study ID and accession", true, "", "1.2.826.8", "", "", "RA", "", 0, "", 1,
         "1.2.826.8", "1.2.826.8", "RA", nullptr, nullptr},
        {"nothing: the time and 1", true, "", "", "", "", "", "", 0, "", 1,
         "20110624093005", nullptr, "1", nullptr, nullptr},
        {"the accession key without study ID", true, "", "", "", "", "", "K9", 0, "", 1,
         "20110624093005", nullptr, "K9", nullptr, nullptr},
        {"order in an X-ray mode", true, "", "", "", "", "", "", 3, "Thorax pa", 1,
         "20110624093005", nullptr, "1", "Thorax pa", nullptr},
        {"order outside the X-ray modes", true, "", "", "", "", "", "", 0, "Thorax pa", 1,
         "20110624093005", nullptr, "1", nullptr, nullptr},
        {"X-ray mode without order", true, "", "", "", "", "", "", 6, "", 1,
         "20110624093005", nullptr, "1", nullptr, nullptr},
        {"grey frames", true, "", "", "", "", "", "", 5, "Knie", 3,
         "20110624093005", nullptr, "1", "Knie", "IDENTITY"},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        context::ResetPatientContext();
        std::strcpy(context::PatientContext.studyId, c.patientStudy);
        std::strcpy(context::PatientContext.accessionNumber, c.patientAccession);
        std::strcpy(context::PatientContext.order, c.order);
        shell::OperatingMode = c.mode;
        kvtest::Record rec;
        Shape shape;
        shape.pages = c.pages;
        Fill(rec.get(), shape);
        if (!c.stamped) rec->imageTimeStamp[0] = '\0';
        std::strcpy(rec->studyId, c.recordStudy);
        std::strcpy(rec->accessionNumber, c.recordAccession);
        Set(rec.get(), "Study-ID", c.keyStudy);
        Set(rec.get(), "Accession-No", c.keyAccession);
        // Appended: GCC 12 at -O3 warns of a copy beyond any object's size, where there is none,
        // when a text is put in front of a temporary.
        const std::string file = Path(std::string("s").append(std::to_string(index++)) + ".dcm");
        ASSERT_EQ(dicom::WriteDicomFile(file.c_str(), rec.get(), 16, 0, 0), 0);
        DcmFileFormat ff;
        ASSERT_TRUE(ff.loadFile(file.c_str()).good());
        DcmDataset* ds = ff.getDataset();
        EXPECT_EQ(Get(ds, DCM_StudyID), c.studyId);
        if (c.studyUid) {
            EXPECT_EQ(Get(ds, DCM_StudyInstanceUID), c.studyUid);
        } else {
            EXPECT_NE(Get(ds, DCM_StudyInstanceUID), c.studyId);
        }
        EXPECT_EQ(Get(ds, DCM_AccessionNumber), c.accession);
        for (const auto& [tag, expected] : {std::pair{DCM_RequestedProcedureDescription, c.procedure},
                                            std::pair{DCM_PresentationLUTShape, c.presentation}}) {
            EXPECT_EQ(ds->tagExists(tag), expected != nullptr) << DcmTag(tag).getTagName();
            if (expected) { EXPECT_EQ(Get(ds, tag), expected); }
        }
    }
    context::ResetPatientContext();
    shell::OperatingMode = shell::kModeNormal;
}

TEST_F(DicomWriteTest, VeterinaryCommentsAndNeutering) {
    shell::VeterinaryVersion = 1;
    kvtest::Record rec;
    Fill(rec.get(), Shape{});
    Set(rec.get(), "ZUSNAME", "Dog");
    Set(rec.get(), "TITEL", "brown");
    Set(rec.get(), "BEMK", "limping");
    std::strcpy(rec->animalTexts[1], "nein");
    const std::string file = Path("vet.dcm");
    ASSERT_EQ(dicom::WriteDicomFile(file.c_str(), rec.get(), 8, 0, 0), 0);
    DcmFileFormat ff;
    ASSERT_TRUE(ff.loadFile(file.c_str()).good());
    EXPECT_EQ(Get(ff.getDataset(), DCM_PatientComments), "Animal: Dog; Color: brown; limping");
    EXPECT_EQ(Get(ff.getDataset(), DCM_PatientSexNeutered), "UNALTERED");
}

// The species of an animal is the one typed; an animal whose species was left empty is still
// an animal, and its species, which may not be empty, is the animal kingdom.
TEST_F(DicomWriteTest, VeterinarySpeciesIsNeverEmpty) {
    shell::VeterinaryVersion = 1;
    const struct {
        const char* typed;
        const char* written;
    } cases[] = {{"Dog", "Dog"}, {"", "Animalia"}};
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("species \"") + c.typed + "\"");
        kvtest::Record rec;
        Fill(rec.get(), Shape{});
        std::strcpy(rec->nameAddition, c.typed);
        const std::string file = Path("species" + std::to_string(index++) + ".dcm");
        ASSERT_EQ(dicom::WriteDicomFile(file.c_str(), rec.get(), 12, 0, 0), 0) << BoxTexts();
        DcmFileFormat ff;
        ASSERT_TRUE(ff.loadFile(file.c_str()).good());
        EXPECT_EQ(Get(ff.getDataset(), DCM_PatientSpeciesDescription), c.written);
        ExpectConformant(file);
    }
}

// The animal's owner, breed and species reach their patient elements in the character set the
// file declares: the owner from the owner's name keys, else from the place text the journal and
// the entry keep it in; every text converted from the DOS code page like the patient name.
TEST_F(DicomWriteTest, VeterinaryOwnerBreedAndSpeciesInTheDeclaredCharacterSet) {
    shell::VeterinaryVersion = 1;
    shell::GermanVersion = true;
    const struct {
        const char* name;
        const char* place;                     // "ORT", DOS code page
        std::vector<const char*> owner;        // H-FName, H-VName, H-Titel, H-PLZ, H-Ort, H-Strasse, H-Tel
        const char* responsible;               // Latin-1
        const char* address;
    } cases[] = {
        {"owner typed into the place field", "Sch\x84" "fer^J\x81" "rgen", {}, "Sch\xE4" "fer^J\xFC" "rgen", ""},
        {"owner keys before the place field", "Sch\x84" "fer^J\x81" "rgen",
         {"M\x81" "ller", "\x8E" "nne", "Dr.", "80331", "M\x81" "nchen", "Stra\xE1" "e 1", "089 1"},
         "Dr. M\xFC" "ller^\xC4" "nne", "80331 M\xFC" "nchen, Stra\xDF" "e 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::Record rec;
        Fill(rec.get(), Shape{});
        std::strcpy(rec->surname, "Rex");
        std::strcpy(rec->firstName, "Sch\x84" "ferhund");
        std::strcpy(rec->nameAddition, "H\x81" "ndin");
        std::strcpy(rec->place, c.place);
        for (std::size_t i = 0; i < c.owner.size(); ++i) std::strcpy(rec->ownerTexts[i], c.owner[i]);
        const std::string file = Path("owner.dcm");
        ASSERT_EQ(dicom::WriteDicomFile(file.c_str(), rec.get(), 16, 0, 0), 0);
        DcmFileFormat ff;
        ASSERT_TRUE(ff.loadFile(file.c_str()).good());
        DcmDataset* ds = ff.getDataset();
        EXPECT_EQ(Get(ds, DCM_SpecificCharacterSet), "ISO_IR 100");
        EXPECT_EQ(Get(ds, DCM_ResponsiblePerson), c.responsible);
        EXPECT_EQ(Get(ds, DCM_ResponsiblePersonRole), "OWNER");
        EXPECT_EQ(Get(ds, DCM_PatientBreedDescription), "Sch\xE4" "ferhund");
        EXPECT_EQ(Get(ds, DCM_PatientSpeciesDescription), "H\xFC" "ndin");
        EXPECT_EQ(Get(ds, DCM_PatientAddress), c.address);
        ExpectConformant(file);
    }
    shell::GermanVersion = false;
}

// A name of one component is that component alone, without an empty one after a separator;
// an empty component inside the name keeps its place.
TEST_F(DicomWriteTest, NamesEndWithTheirLastComponent) {
    const struct {
        bool vet;
        const char *surname, *firstName, *nameAddition, *place, *ownerSurname, *ownerFirstName;
        const char *name, *owner;
    } cases[] = {
        {false, "Doe", "", "", "", "", "", "Doe", nullptr},
        {false, "Doe", "John", "", "", "", "", "Doe^John", nullptr},
        {false, "Doe", "", "jr", "", "", "", "Doe^^jr", nullptr},
        {true, "B\x84rli", "Dackel", "Hund", "Huber", "", "", "B\xE4rli^Dackel^Hund", "Huber"},
        {true, "B\x84rli", "Dackel", "Hund", "", "Huber", "", "B\xE4rli^Dackel^Hund", "Huber"},
        {true, "B\x84rli", "Dackel", "Hund", "", "Huber", "Hans", "B\xE4rli^Dackel^Hund", "Huber^Hans"},
    };
    shell::GermanVersion = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.owner ? std::string(" / ") + c.owner : ""));
        shell::VeterinaryVersion = c.vet ? 1 : 0;
        kvtest::Record rec;
        Fill(rec.get(), Shape{});
        std::strcpy(rec->surname, c.surname);
        std::strcpy(rec->firstName, c.firstName);
        std::strcpy(rec->nameAddition, c.nameAddition);
        rec->title[0] = '\0';
        std::strcpy(rec->place, c.place);
        std::strcpy(rec->ownerTexts[0], c.ownerSurname);
        std::strcpy(rec->ownerTexts[1], c.ownerFirstName);
        const std::string file = Path("name.dcm");
        ASSERT_EQ(dicom::WriteDicomFile(file.c_str(), rec.get(), 8, 0, 0), 0);
        DcmFileFormat ff;
        ASSERT_TRUE(ff.loadFile(file.c_str()).good());
        EXPECT_EQ(Get(ff.getDataset(), DCM_PatientName), c.name);
        if (c.owner) {
            EXPECT_EQ(Get(ff.getDataset(), DCM_ResponsiblePerson), c.owner);
        }
        ExpectConformant(file);
    }
    shell::GermanVersion = false;
    shell::VeterinaryVersion = 0;
}

// An owner typed into the place field that the code page cannot hold whole is written as typed,
// in a set that holds it, where the record's place is still that owner.
TEST_F(DicomWriteTest, TheOwnerAsTyped) {
    shell::VeterinaryVersion = 1;
    shell::GermanVersion = false;  // the record's texts are 1252
    const struct {
        const char* what;
        std::string typed;  // the key, UTF-8
        std::string place;  // the record's, 1252
        const char* characterSet;
        std::string responsible;  // as read
    } cases[] = {
        {"Czech", "Dvo\u0159\u00E1k, Anton\u00EDn", "Dvo?\xE1k, Anton\xEDn", "ISO_IR 192", "Dvo\u0159\u00E1k, Anton\u00EDn"},
        {"Russian", "\u0418\u0432\u0430\u043D\u043E\u0432\u0430", "???????", "ISO_IR 192",
         "\u0418\u0432\u0430\u043D\u043E\u0432\u0430"},
        {"a place changed since", "Dvo\u0159\u00E1k, Anton\u00EDn", "Dvorak, Anton\xEDn", "ISO_IR 100",
         "Dvorak, Anton\u00EDn"},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kvtest::Record rec;
        Fill(rec.get(), Shape{});
        std::strcpy(rec->surname, "Rex");
        std::strcpy(rec->firstName, "Boxer");
        std::strcpy(rec->nameAddition, "Hund");
        std::strcpy(rec->place, c.place.c_str());
        Set(rec.get(), context::kPlaceUtf8Key, c.typed.c_str());
        const std::string file = Path("typed" + std::to_string(index++) + ".dcm");
        ASSERT_EQ(dicom::WriteDicomFile(file.c_str(), rec.get(), 16, 0, 0), 0);
        const auto read = dicomtest::PydicomTexts(file, {"SpecificCharacterSet", "ResponsiblePerson"}, root.Path());
        EXPECT_EQ(read[0], c.characterSet);
        EXPECT_EQ(read[1], c.responsible);
        ExpectConformant(file);
    }
}

// An animal's names typed with letters the code page lacks: the patient's name and the breed (the
// first name) as typed.
TEST_F(DicomWriteTest, TheAnimalsNamesAsTyped) {
    shell::VeterinaryVersion = 1;
    int index = 0;
    for (const kvtest::SentName& n : kvtest::SentNames()) {
        SCOPED_TRACE(n.language);
        kvtest::Record rec;
        Fill(rec.get(), Shape{});
        std::snprintf(rec->surname, sizeof rec->surname, "%s", kvtest::HeldOem(n.surname).c_str());
        std::snprintf(rec->firstName, sizeof rec->firstName, "%s", kvtest::HeldOem(n.firstName).c_str());
        rec->nameAddition[0] = rec->title[0] = '\0';
        Set(rec.get(), context::kNameUtf8Key, kvtest::CarriedName(n).c_str());
        const std::string file = Path("animal" + std::to_string(index++) + ".dcm");
        ASSERT_EQ(dicom::WriteDicomFile(file.c_str(), rec.get(), 16, 0, 0), 0);
        const auto read = dicomtest::PydicomTexts(file, {"PatientName", "PatientBreedDescription"}, root.Path());
        EXPECT_EQ(read[0], kvtest::CarriedName(n));
        EXPECT_EQ(read[1], n.firstName);
        ExpectConformant(file);
    }
    shell::VeterinaryVersion = 0;
}

// A kennel name, an operator and a note typed with letters the code page lacks are written as typed, in
// a set that holds them, where the record's texts are still those; else as the record holds them.
TEST_F(DicomWriteTest, TheKennelTheOperatorAndTheNoteAsTyped) {
    shell::VeterinaryVersion = 1;
    shell::GermanVersion = false;  // the record's texts are 1252
    const struct {
        const char* what;
        std::string typed;  // the keys, UTF-8
        std::string held;   // the record's, 1252
        const char* characterSet;
        std::string read;
    } cases[] = {
        {"Polish", "\u0141ukasiewicz", "?ukasiewicz", "ISO_IR 192", "\u0141ukasiewicz"},
        {"Greek", "\u039D\u03AF\u03BA\u03BF\u03C2", "?????", "ISO_IR 192", "\u039D\u03AF\u03BA\u03BF\u03C2"},
        {"changed since", "\u0141ukasiewicz", "Lukasiewicz", "ISO_IR 100", "Lukasiewicz"},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kvtest::Record rec;
        Fill(rec.get(), Shape{});
        Set(rec.get(), "ZUSNAME", "Hund");
        Set(rec.get(), "Tier.Zwingername", c.held.c_str());
        Set(rec.get(), context::kKennelUtf8Key, c.typed.c_str());
        Set(rec.get(), "BEAR", c.held.c_str());
        Set(rec.get(), context::kOperatorUtf8Key, c.typed.c_str());
        Set(rec.get(), "BEMK", c.held.c_str());
        Set(rec.get(), context::kNoteUtf8Key, c.typed.c_str());
        const std::string file = Path("kennel" + std::to_string(index++) + ".dcm");
        ASSERT_EQ(dicom::WriteDicomFile(file.c_str(), rec.get(), 16, 0, 0), 0);
        const auto read =
            dicomtest::PydicomTexts(file, {"SpecificCharacterSet", "PatientComments", "OperatorsName"}, root.Path());
        EXPECT_EQ(read[0], c.characterSet);
        EXPECT_EQ(read[1], "Animal: Hund; Stable:" + c.read + "; " + c.read);
        EXPECT_EQ(read[2], c.read);
        ExpectConformant(file);
    }
}

// Every text reaches the file in a character set that holds it: Latin-1 where every letter
// fits, with the bytes files always had; else UTF-8, also for the 1252 letters Latin-1 lacks
// (Š, Ž, Œ, Ÿ, €, „, –), which as they are would be control characters. A name is cut to 64
// characters a component group, as the standard counts them, never inside a letter.
TEST_F(DicomWriteTest, TextsInACharacterSetThatHoldsThem) {
    auto times = [](const std::string& piece, int n) {
        std::string text;
        for (int i = 0; i < n; ++i) text += piece;
        return text;
    };
    const struct {
        const char* what;
        std::string surname, firstName, study, comments;  // 1252
        const char* characterSet;
        std::string name;  // UTF-8, as read
    } cases[] = {
        {"Latin-1", "M\xFCller", "J\xF6rg", "Hand \xDC" "berblick", "", "ISO_IR 100", "M\xC3\xBCller^J\xC3\xB6rg"},
        {"S and Z with caron", "\x8Aimek", "\x8E" "aneta", "Thorax", "", "ISO_IR 192", "\xC5\xA0imek^\xC5\xBD" "aneta"},
        {"euro, quotes and dash in a description", "Muster", "Max", "Dosis 5 \x80 \x84Hand\x93 \x96 Kontrolle", "",
         "ISO_IR 192", "Muster^Max"},
        {"ligatures and Y with diaeresis in the comments", "Muster", "Max", "Thorax", "\x8C\x9C\x9F\x9A\x9E", "ISO_IR 192",
         "Muster^Max"},
        // 61 letters, 91 bytes in UTF-8: whole.
        {"long name beyond Latin-1", times("\x8A" "a", 20), times("\x9E" "o", 10), "Thorax", "", "ISO_IR 192",
         times("\xC5\xA0" "a", 20) + "^" + times("\xC5\xBE" "o", 10)},
        {"name beyond 64 letters", times("\x8A" "a", 40), "Max", "Thorax", "", "ISO_IR 192", times("\xC5\xA0" "a", 32)},
        {"Latin-1 name beyond 64 letters", times("\xFC", 70), "Max", "Thorax", "", "ISO_IR 100", times("\xC3\xBC", 64)},
    };
    shell::GermanVersion = false;  // the record's texts are 1252
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kvtest::Record rec;
        Fill(rec.get(), Shape{});
        std::strcpy(rec->surname, c.surname.c_str());
        std::strcpy(rec->firstName, c.firstName.c_str());
        Set(rec.get(), "Study-Desc", c.study.c_str());
        Set(rec.get(), "BEMK", c.comments.c_str());
        const std::string file = Path("text" + std::to_string(index++) + ".dcm");
        ASSERT_EQ(dicom::WriteDicomFile(file.c_str(), rec.get(), 16, 0, 0), 0);
        const auto read = dicomtest::PydicomTexts(
            file, {"SpecificCharacterSet", "PatientName", "StudyDescription", "PatientComments"}, root.Path());
        EXPECT_EQ(read[0], c.characterSet);
        EXPECT_EQ(read[1], c.name);
        EXPECT_EQ(read[2], platform::Cp1252ToUtf8(c.study));
        EXPECT_EQ(read[3], platform::Cp1252ToUtf8(c.comments));
        // Latin-1 files keep their bytes.
        if (std::string(c.characterSet) == "ISO_IR 100") {
            EXPECT_NE(kvtest::ReadFileBytes(file).find(platform::Utf8ToCp1252(c.name)), std::string::npos);
        }
        ExpectConformant(file);
    }
}

// A name the order file could not hold whole reaches the file as the RIS sent it, whole within
// the standard's 64 characters a component group, while the record's names are still that name
// (in the order file's code page); a name changed since is the record's own. The same for the
// order text the descriptions are taken from.
TEST_F(DicomWriteTest, TheNameAsTheRisSentIt) {
    const std::string polish = "\u017B\u00F3\u0142kiewska-Brz\u0119czyszczykiewicz^Ma\u0142gorzata J\u00F3zefina "
                               "\u015Awi\u0119tos\u0142awa";  // 62 letters, 71 bytes
    const struct {
        const char* what;
        bool german;
        std::string key;                   // the record's name as the RIS sent it, UTF-8
        std::string surname, firstName;    // the record's, OEM
        const char* characterSet;
        std::string name;                  // as read
        std::string orderKey = "", order = "Thorax";  // the order text as sent (UTF-8) and the record's (OEM)
        std::string description = "Thorax";      // as read
    } cases[] = {
        {"Czech", false, "Dvo\u0159\u00E1k^Anton\u00EDn \u0158eho\u0159", "Dvo?\xE1k", "Anton\xEDn ?eho?", "ISO_IR 192",
         "Dvo\u0159\u00E1k^Anton\u00EDn \u0158eho\u0159", "Rentgen ruky \u0159", "Rentgen ruky ?", "Rentgen ruky \u0159"},
        {"Polish, beyond 64 bytes", false, polish, platform::Utf8ToCp1252(polish.substr(0, polish.find('^'))),
         platform::Utf8ToCp1252(polish.substr(polish.find('^') + 1)), "ISO_IR 192", polish},
        {"S and Z with caron on an 850 station", true, "\u0160imek^\u017Daneta",
         platform::Cp1252ToCp850("\x8Aimek"), platform::Cp1252ToCp850("\x8E" "aneta"), "ISO_IR 192",
         "\u0160imek^\u017Daneta"},
        {"a name changed since", false, "Dvo\u0159\u00E1k^Anton\u00EDn", "Dvorak", "Anton\xEDn", "ISO_IR 100",
         "Dvorak^Anton\u00EDn", "Ruka \u0159", "Hand", "Hand"},
        {"a Greek order text on an 850 station", true, "", "M\x81ller", "Anna", "ISO_IR 192", "M\u00FCller^Anna",
         "\u0391\u03BA\u03C4\u03B9\u03BD\u03BF\u03B3\u03C1\u03B1\u03C6\u03AF\u03B1", "????????????",
         "\u0391\u03BA\u03C4\u03B9\u03BD\u03BF\u03B3\u03C1\u03B1\u03C6\u03AF\u03B1"},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        shell::GermanVersion = c.german;
        kvtest::Record rec;
        Fill(rec.get(), Shape{});
        std::strcpy(rec->surname, c.surname.c_str());
        std::strcpy(rec->firstName, c.firstName.c_str());
        Set(rec.get(), context::kNameUtf8Key, c.key.c_str());
        Set(rec.get(), context::kOrderUtf8Key, c.orderKey.c_str());
        Set(rec.get(), "AUFN", c.order.c_str());
        const std::string file = Path("ris" + std::to_string(index++) + ".dcm");
        ASSERT_EQ(dicom::WriteDicomFile(file.c_str(), rec.get(), 16, 0, 0), 0);
        const auto read = dicomtest::PydicomTexts(file, {"SpecificCharacterSet", "PatientName", "StudyDescription",
                                                         "SeriesDescription"},
                                                  root.Path());
        EXPECT_EQ(read[0], c.characterSet);
        EXPECT_EQ(read[1], c.name);
        EXPECT_EQ(read[2], c.description);
        EXPECT_EQ(read[3], c.description);
        ExpectConformant(file);
    }
    shell::GermanVersion = false;
}

TEST_F(DicomWriteTest, PixelPreparation) {
    const struct {
        const char* name;
        int maxValue;
        int bits, invert, reset;
        int bitsStored;
        const char* centre;
        const char* width;
    } cases[] = {
        {"reset halves values above 4095", 8190, 12, 0, 1, 12, "2047", "4096"},
        // The record's window 100 to 3900 over the values as written.
        {"16 bits as they stand", 4000, 16, 0, 0, 16, "2000", "3800"},
        {"invert on 16 bits", 4000, 16, 1, 0, 16, "63535", "3800"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::Record rec;
        Fill(rec.get(), Shape{Source::kXray, "CR", 40, 30, 1, true, c.maxValue});
        if (c.reset) rec->rawBuffer[7] = static_cast<std::uint16_t>(c.maxValue);
        const std::int32_t centre = rec->windowCentre;
        const std::string file = Path("p.dcm");
        ASSERT_EQ(dicom::WriteDicomFile(file.c_str(), rec.get(), c.bits, c.invert, c.reset), 0);
        EXPECT_EQ(rec->windowCentre, centre);  // restored
        DcmFileFormat ff;
        ASSERT_TRUE(ff.loadFile(file.c_str()).good());
        DcmDataset* ds = ff.getDataset();
        Uint16 stored = 0;
        ds->findAndGetUint16(DCM_BitsStored, stored);
        EXPECT_EQ(stored, c.bitsStored);
        EXPECT_EQ(Get(ds, DCM_WindowCenter), c.centre);
        EXPECT_EQ(Get(ds, DCM_WindowWidth), c.width);
        const Uint16* px = nullptr;
        unsigned long count = 0;
        ASSERT_TRUE(ds->findAndGetUint16Array(DCM_PixelData, px, &count).good());
        for (int i = 0; i < 40 * 30; ++i) {
            const int v = rec->rawBuffer[i];
            const int expected = c.reset ? static_cast<int>(v * (4095.0 / c.maxValue)) : c.invert ? 65535 - v : v;
            ASSERT_EQ(px[i], expected) << i;
        }
    }
}

// A file's bytes, element by element, with what differs from write to write (the instance UID)
// or from build to build (the version name), and the group lengths that count them, put as a mark.
std::string PinnedBytes(const std::string& f) {
    const auto u16 = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<std::uint8_t>(f[i]) | static_cast<std::uint8_t>(f[i + 1]) << 8);
    };
    const auto u32 = [&](std::size_t i) { return u16(i) | u16(i + 2) << 16; };
    std::string out = f.substr(0, 132);
    std::size_t at = 132;
    while (at + 8 <= f.size()) {
        const std::uint32_t tag = u16(at) << 16 | u16(at + 2);
        if (tag >> 16 == 0xFFFE) {  // item and delimiters: no VR, no value of their own here
            out += f.substr(at, 8);
            at += 8;
            continue;
        }
        const std::string vr = f.substr(at + 4, 2);
        const bool longForm = vr == "OB" || vr == "OW" || vr == "SQ" || vr == "UN";
        const std::size_t head = longForm ? 12 : 8;
        if (at + head > f.size()) break;
        const std::uint32_t length = longForm ? u32(at + 8) : u16(at + 6);
        if (vr == "SQ" && length == 0xFFFFFFFFu) {  // the items follow
            out += f.substr(at, head);
            at += head;
            continue;
        }
        const bool varies = (tag & 0xFFFF) == 0 || tag == 0x00020003 || tag == 0x00080018 || tag == 0x00020013;
        out += varies ? f.substr(at, 6) + "<mark>" : f.substr(at, head + length);
        at += head + length;
    }
    return out + f.substr(std::min(at, f.size()));
}

// The bytes of 16-bit files, pinned by checksum: a faster write must put every byte where it
// was, but for the marks above.
TEST_F(DicomWriteTest, SixteenBitFilesKeepTheirBytes) {
    const auto fnv = [](const std::string& bytes) {
        std::uint64_t h = 1469598103934665603ull;
        for (const char c : bytes) h = (h ^ static_cast<std::uint8_t>(c)) * 1099511628211ull;
        return h;
    };
    // Odd sides: a row and the pixel data end off any word boundary of the writer's buffers.
    const Shape plain{Source::kXray, "CR", 613, 411, 1, true, 60000};
    Shape curve = plain;
    curve.curve = 1;
    Shape series = plain;
    series.pages = 3;
    const struct {
        const char* name;
        Shape shape;
        int invert, noLut;
        std::uint64_t expected;
    } cases[] = {
        {"raw values as they stand", plain, 0, 1, 0xdb8b1c90d4537ef2ull},
        {"raw values turned", plain, 1, 1, 0xfd8dac4767160881ull},
        {"the record's own window", plain, 0, 0, 0xdb8b1c90d4537ef2ull},
        {"a curve mapped into the values", curve, 0, 1, 0x7be103b228580481ull},
        {"a curve as VOI LUT", curve, 0, 0, 0x72c637156b3644b6ull},
        {"frames of raw values", series, 0, 1, 0xde045397073c67b6ull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::Record rec;
        Fill(rec.get(), c.shape);
        Set(rec.get(), "DCM_STUDYUID", "1.2.826.0.1.77.1");
        Set(rec.get(), "DCM_SERIESUID", "1.2.826.0.1.77.1.3");
        shell::Output.noLut = c.noLut;
        const std::string file = Path("pinned.dcm");
        ASSERT_EQ(dicom::WriteDicomFile(file.c_str(), rec.get(), 16, c.invert, 0), 0) << BoxTexts();
        const std::string bytes = kvtest::ReadFileBytes(file);
        ASSERT_GT(bytes.size(), 2u * 613 * 411);
        const std::uint64_t sum = fnv(PinnedBytes(bytes));
        EXPECT_EQ(sum, c.expected) << std::hex << sum;
    }
}

TEST_F(DicomWriteTest, SixteenBitRequestWithoutRawDataWritesEightBits) {
    kvtest::Record rec;
    Fill(rec.get(), Shape{Source::kVideo, "ENDO"});
    const std::string file = Path("e.dcm");
    ASSERT_EQ(dicom::WriteDicomFile(file.c_str(), rec.get(), 16, 0, 0), 0);
    DcmFileFormat ff;
    ASSERT_TRUE(ff.loadFile(file.c_str()).good());
    EXPECT_EQ(Get(ff.getDataset(), DCM_PhotometricInterpretation), "MONOCHROME2");
}

// ---- the grey order of what was shown -------------------------------------------------------

// A source as its loader leaves it, shown as the program shows it: 16-bit values through the
// display table, whose inversion word says which way they run (0 for raw X-rays and a TIFF
// whose 0 is white, 65535 for a TIFF whose 0 is black), or grey pages shown turned under 0.
struct ShownSource {
    Shape shape;
    std::uint16_t inversion = 0;
    bool greyPlane = false;  // an 8-bit DICOM series' frame store
};

// The first page as shown; the display image holds it.
std::vector<std::uint8_t> ShowSource(ImageRecord* r, const ShownSource& s) {
    Fill(r, s.shape);
    r->inversionWord = s.inversion;
    const std::size_t n = static_cast<std::size_t>(r->width) * r->height;
    std::vector<std::uint8_t> shown(n);
    if (s.greyPlane) {
        r->has8BitPlane = 1;
        const std::uint8_t turned = s.inversion ? 0 : 0xFF;
        for (std::size_t i = 0; i < n; ++i) shown[i] = static_cast<std::uint8_t>(r->pixelPlane[i] ^ turned);
    } else {
        EXPECT_TRUE(view::BuildDisplayLut(r));
        std::vector<std::uint8_t> bytes(kDisplayTableEntries + view::kShownBytesPad);
        view::DisplayHighBytes(r->displayTable, bytes.data());
        for (std::size_t i = 0; i < n; ++i) shown[i] = bytes[r->rawBuffer[i]];
    }
    imaging::WritePixelRect(r->displayImage, imaging::Rect{0, 0, r->width - 1, r->height - 1}, shown.data());
    return shown;
}

// The largest difference of two greys pixel for pixel.
int MostApart(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    int most = a.size() == b.size() ? 0 : 256;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) most = std::max(most, std::abs(a[i] - b[i]));
    return most;
}

// Every grey file, whatever its source and depth, says which way its values run: rendered by
// DCMTK with its own window (and its own VOI LUT where it has one), it keeps the grey order the
// program showed, dark stays dark. A 16-bit TIFF whose 0 is black is MONOCHROME2; values turned
// for outside programs say so; multi-frame grey words are MONOCHROME2 and turned where needed.
TEST_F(DicomWriteTest, EverySourceIsRenderedInTheGreyOrderItWasShown) {
    const Shape raw{Source::kXray, "CR", 40, 30, 1, true, 4000};
    const Shape raw12 = raw;
    const Shape rawCurve{Source::kXray, "CR", 40, 30, 1, true, 4000, false, 1};
    const Shape rawSeries{Source::kXray, "CR", 40, 30, 3, true, 4000};
    const Shape rawCurveSeries{Source::kXray, "CR", 40, 30, 3, true, 4000, false, 1};
    const Shape halved{Source::kXray, "CR", 40, 30, 1, true, 8190};
    const Shape slices{Source::kTomo, "CT", 40, 30, 3};
    const ShownSource xray{raw}, xray12{raw12}, xrayCurve{rawCurve}, xraySeries{rawSeries};
    const ShownSource tiff{raw, 0xFFFF}, tiff12{raw12, 0xFFFF}, tiffCurve{rawCurve, 0xFFFF};
    const ShownSource tiffSeries{rawSeries, 0xFFFF}, curveSeries{rawCurveSeries}, osteo{halved};
    const ShownSource mono1Slices{slices, 0, true}, mono2Slices{slices, 0xFFFF, true};
    const struct {
        const char* name;
        ShownSource source;
        int bits, invert, reset, noLut;
        const char* photometric;
    } cases[] = {
        {"raw X-ray, 16 bits", xray, 16, 0, 0, 1, "MONOCHROME1"},
        {"raw X-ray, 12 bits", xray12, 12, 0, 0, 1, "MONOCHROME1"},
        {"raw X-ray, its own window", xray, 16, 0, 0, 0, "MONOCHROME1"},
        {"16-bit TIFF, 0 black, 16 bits", tiff, 16, 0, 0, 1, "MONOCHROME2"},
        {"16-bit TIFF, 0 black, 12 bits", tiff12, 12, 0, 0, 1, "MONOCHROME2"},
        {"16-bit TIFF, 0 black, its own window", tiff, 16, 0, 0, 0, "MONOCHROME2"},
        {"16-bit TIFF, 0 white", xray, 16, 0, 0, 1, "MONOCHROME1"},
        {"16-bit TIFF under a curve mapped into the values", tiffCurve, 16, 0, 0, 1, "MONOCHROME1"},
        {"16-bit TIFF under a curve as VOI LUT", tiffCurve, 16, 0, 0, 0, "MONOCHROME2"},
        {"raw X-ray under a curve as VOI LUT, 12 bits", xrayCurve, 12, 0, 0, 0, "MONOCHROME1"},
        {"raw X-ray under a curve as VOI LUT", xrayCurve, 16, 0, 0, 0, "MONOCHROME1"},
        {"raw X-ray turned for an outside program", xray, 16, 1, 0, 1, "MONOCHROME2"},
        {"raw X-ray turned, its own window", xray, 16, 1, 0, 0, "MONOCHROME2"},
        {"16-bit TIFF turned", tiff, 16, 1, 0, 1, "MONOCHROME1"},
        {"16-bit TIFF turned under a curve mapped into the values", tiffCurve, 16, 1, 0, 1, "MONOCHROME2"},
        {"16-bit TIFF turned under a curve as VOI LUT", tiffCurve, 16, 1, 0, 0, "MONOCHROME1"},
        {"raw X-ray turned under a curve as VOI LUT", xrayCurve, 16, 1, 0, 0, "MONOCHROME2"},
        {"raw X-ray scaled into 12 bits and turned", osteo, 12, 1, 1, 0, "MONOCHROME2"},
        {"16-bit TIFF, shown as 8 bits", tiff, 8, 0, 0, 1, "MONOCHROME2"},
        {"16-bit TIFF, shown as 8 bits and turned", tiff, 8, 1, 0, 1, "MONOCHROME1"},
        {"raw X-ray series", xraySeries, 16, 0, 0, 1, "MONOCHROME2"},
        {"raw X-ray series, 12 bits", xraySeries, 12, 0, 0, 0, "MONOCHROME2"},
        {"series of 16-bit TIFF values, 0 black", tiffSeries, 16, 0, 0, 0, "MONOCHROME2"},
        {"raw X-ray series under a curve as VOI LUT", curveSeries, 16, 0, 0, 0, "MONOCHROME2"},
        {"raw X-ray series under a curve mapped into the values", curveSeries, 16, 0, 0, 1, "MONOCHROME2"},
        {"8-bit MONOCHROME1 slices", mono1Slices, 8, 0, 0, 1, "MONOCHROME2"},
        {"8-bit MONOCHROME2 slices", mono2Slices, 8, 0, 0, 1, "MONOCHROME2"},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::Record rec;
        const std::vector<std::uint8_t> shown = ShowSource(rec.get(), c.source);
        shell::Output.noLut = c.noLut;
        const std::string file = Path("shown" + std::to_string(index++) + ".dcm");
        ASSERT_EQ(dicom::WriteDicomFile(file.c_str(), rec.get(), c.bits, c.invert, c.reset), 0) << BoxTexts();
        DcmFileFormat ff;
        ASSERT_TRUE(ff.loadFile(file.c_str()).good());
        DcmDataset* ds = ff.getDataset();
        EXPECT_EQ(Get(ds, DCM_PhotometricInterpretation), c.photometric);
        const std::vector<std::uint8_t> windowed = dicomtest::RenderedGreys(file, root.Path(), {"+Wi", "1"});
        EXPECT_EQ(dicomtest::GreyOrderBreak(shown, windowed), "") << "through the window";
        // The record's own window, and its curve, show what the program showed.
        if (c.bits == 8 || (!c.noLut && !c.reset && !c.source.shape.curve)) {
            EXPECT_LE(MostApart(shown, windowed), 3) << "through the window";
        }
        DcmItem* voi = nullptr;
        if (ds->findAndGetSequenceItem(DCM_VOILUTSequence, voi, 0).good()) {
            const std::vector<std::uint8_t> curved = dicomtest::RenderedGreys(file, root.Path(), {"+Wl", "1"});
            EXPECT_EQ(dicomtest::GreyOrderBreak(shown, curved), "") << "through the VOI LUT";
            EXPECT_LE(MostApart(shown, curved), 3) << "through the VOI LUT";
        }
        ExpectConformant(file);
    }
}

// A grey DICOM data set loaded as the program loads it and written anew, as a send, a save and
// the viewer CD write one that has no UIDs: every pixel of every frame of the copy has the
// source's modality value, signed or not, through the source's rescale, at the depth asked and
// with either window setting, and the copy's window shows the picture in the order the program
// showed it. Frames go out unsigned (the multi-frame captures admit nothing else), and their
// rescale takes the shift back.
TEST_F(DicomWriteTest, AWrittenCopyKeepsTheSourcesModalityValues) {
    using dicomtest::Kind;
    const struct {
        const char* name;
        Kind kind;
        const char *intercept, *slope, *modality;
        int bits, noLut, representation, frames;
    } cases[] = {
        {"signed CT, intercept -1024", Kind::kSigned16, "-1024", "1", "CT", 16, 1, 1, 1},
        {"signed CT, its own window", Kind::kSigned16, "-1024", "1", "CT", 16, 0, 1, 1},
        {"signed 12-bit CT asked for 12 bits", Kind::kSigned12, "-1024", "1", "CT", 12, 1, 1, 1},
        {"unsigned CT, intercept -1024", Kind::kUnsigned12, "-1024", "1", "CT", 16, 1, 0, 1},
        {"unsigned CT, 12 bits", Kind::kUnsigned12, "-1024", "1", "CT", 12, 1, 0, 1},
        {"signed MR with a slope", Kind::kSigned16, "-10", "0.5", "MR", 16, 1, 1, 1},
        {"unsigned, no rescale", Kind::kUnsigned16, nullptr, nullptr, "OT", 16, 1, 0, 1},
        {"three signed CT frames", Kind::kSigned16, "-1024", "1", "CT", 16, 1, 0, 3},
        {"three signed CT frames, their own window", Kind::kSigned16, "-1024", "1", "CT", 16, 0, 0, 3},
        {"three signed 12-bit CT frames asked for 12 bits", Kind::kSigned12, "-1024", "1", "CT", 12, 1, 0, 3},
        {"two signed MR frames with a slope", Kind::kSigned16, "-10", "0.5", "MR", 16, 1, 0, 2},
        {"two signed frames without a rescale", Kind::kSigned16, nullptr, nullptr, "OT", 16, 1, 0, 2},
        {"two unsigned CT frames, intercept -1024", Kind::kUnsigned12, "-1024", "1", "CT", 16, 1, 0, 2},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = Path("source" + std::to_string(index) + ".dcm");
        dicomtest::ImageSpec shape{c.kind};
        shape.frames = c.frames;
        ASSERT_TRUE(dicomtest::WriteImage(shape, dicomtest::Syntax::kExplicit, source, [&c](DcmDataset* ds) {
            ds->putAndInsertString(DCM_Modality, c.modality);
            if (c.intercept) ds->putAndInsertString(DCM_RescaleIntercept, c.intercept);
            if (c.slope) ds->putAndInsertString(DCM_RescaleSlope, c.slope);
            if (c.intercept) ds->putAndInsertString(DCM_RescaleType, std::string(c.modality) == "CT" ? "HU" : "US");
        }));
        kvtest::Record rec;
        ASSERT_EQ(dicom::LoadDicomImage(source.c_str(), rec.get()), 0) << BoxTexts();
        const std::vector<std::uint8_t> shown = dicomtest::ShownGreyLevels(*rec.get());
        shell::Output.noLut = c.noLut;
        const std::string file = Path("copy" + std::to_string(index++) + ".dcm");
        ASSERT_EQ(dicom::WriteDicomFile(file.c_str(), rec.get(), c.bits, 0, 0), 0) << BoxTexts();
        const std::vector<double> expected = dicomtest::ModalityValues(source), written = dicomtest::ModalityValues(file);
        ASSERT_EQ(written.size(), expected.size());
        std::size_t differing = 0;
        for (std::size_t i = 0; i < expected.size(); ++i) differing += written[i] != expected[i];
        EXPECT_EQ(differing, 0u) << "first value " << written[0] << " instead of " << expected[0];
        DcmFileFormat ff;
        ASSERT_TRUE(ff.loadFile(file.c_str()).good());
        EXPECT_EQ(Get(ff.getDataset(), DCM_PixelRepresentation), std::to_string(c.representation));
        const std::vector<std::uint8_t> windowed = dicomtest::RenderedGreys(file, root.Path(), {"+Wi", "1"});
        EXPECT_EQ(dicomtest::GreyOrderBreak(shown, windowed), "") << "through the window";
        ExpectConformant(file);
    }
}

TEST_F(DicomWriteTest, WriteFailureLeavesNoFile) {
    const struct {
        const char* name;
        std::uint16_t group;
    } cases[] = {{"group 0018", 0x0018}, {"pixel data", 0x7FE0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        static std::uint16_t failing;
        failing = c.group;
        dicom::SetDicomWriteFailureHook([](std::uint16_t g) { return g == failing; });
        kvtest::Record rec;
        Fill(rec.get(), Shape{});
        boxes.Clear();
        const std::string file = Path("fail.dcm");
        EXPECT_EQ(dicom::WriteDicomFile(file.c_str(), rec.get(), 16, 0, 0), dicom::kDicomWriteFailed);
        EXPECT_FALSE(std::filesystem::exists(file));
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text.rfind("12107\nInternal error when writing file!", 0), 0u);
        EXPECT_EQ(boxes.Boxes()[0].caption, "ERROR");
    }
    dicom::SetDicomWriteFailureHook(nullptr);
    kvtest::Record rec;
    EXPECT_EQ(dicom::WriteDicomFile(Path("x/none.dcm").c_str(), rec.get(), 8, 0, 0), dicom::kDicomWriteNoFile);
    EXPECT_EQ(dicom::WriteDicomFile(Path("n.dcm").c_str(), nullptr, 8, 0, 0), dicom::kDicomWriteNoFile);
}

// A disk that fills at any write of the file: the failure is reported, the file already under
// the name stays whole and no temporary is left; once there is room the write passes the checkers.
TEST_F(DicomWriteTest, AFullDiskKeepsTheOldFile) {
    struct SeamReset {
        ~SeamReset() { platform::SetTestWriteFailure(0); }
    } reset;
    kvtest::Record rec;
    Fill(rec.get(), Shape{Source::kXray, "CR", 200, 200});  // more than one buffer of 64 kB
    const std::string file = Path("full.dcm");
    ASSERT_EQ(dicom::WriteDicomFile(file.c_str(), rec.get(), 16, 0, 0), 0);
    const std::string good = kvtest::ReadFileBytes(file);
    for (int failAt : {1, 2}) {
        SCOPED_TRACE(failAt);
        boxes.Clear();
        platform::SetTestWriteFailure(failAt, "full.dcm");
        EXPECT_EQ(dicom::WriteDicomFile(file.c_str(), rec.get(), 16, 0, 0), dicom::kDicomWriteFailed);
        platform::SetTestWriteFailure(0);
        EXPECT_TRUE(kvtest::ReadFileBytes(file) == good);
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text.rfind("12107\n", 0), 0u);
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root.Path()), {}), 2);  // full.dcm, proto
    ASSERT_EQ(dicom::WriteDicomFile(file.c_str(), rec.get(), 8, 0, 0), 0);
    ExpectConformant(file);

    kvtest::SmallDisk disk(16 * 1024);
    if (!disk.Mounted())
        GTEST_SKIP()
            << "the full-disk case needs a tmpfs of its own, which may not be mounted here; the seam cases ran";
    kvtest::WriteFileBytes(disk / "old.dcm", "the good copy");
    EXPECT_EQ(dicom::WriteDicomFile((disk / "old.dcm").c_str(), rec.get(), 16, 0, 0), dicom::kDicomWriteFailed);
    EXPECT_EQ(kvtest::ReadFileBytes(disk / "old.dcm"), "the good copy");
}

// The window rewrite of a file on a full disk fails and keeps the file as it was.
TEST_F(DicomWriteTest, ARewriteOnAFullDiskKeepsTheFile) {
    struct SeamReset {
        ~SeamReset() { platform::SetTestWriteFailure(0); }
    } reset;
    kvtest::Record rec;
    Fill(rec.get(), Shape{});
    const std::string file = Path("member.dcm");
    ASSERT_EQ(dicom::WriteDicomFile(file.c_str(), rec.get(), 16, 0, 0), 0);
    const std::string good = kvtest::ReadFileBytes(file);
    const auto edit = [](DcmFileFormat& f) { return f.getDataset()->putAndInsertString(DCM_WindowCenter, "99").good(); };
    for (int failAt : {1, 2}) {
        SCOPED_TRACE(failAt);
        platform::SetTestWriteFailure(failAt, "member.dcm");
        EXPECT_EQ(dicom::RewriteDicomFile(file.c_str(), edit, false), dicom::DicomRewrite::SaveFailed);
        platform::SetTestWriteFailure(0);
        EXPECT_TRUE(kvtest::ReadFileBytes(file) == good);
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root.Path()), {}), 2);
    EXPECT_EQ(dicom::RewriteDicomFile(file.c_str(), edit, false), dicom::DicomRewrite::Done);
    ExpectConformant(file);
}

TEST_F(DicomWriteTest, RoundTripThroughTheLoader) {
    kvtest::Record rec;
    Fill(rec.get(), Shape{Source::kVideo, "ENDO"});
    Set(rec.get(), "PKZL", "MUSMAX0101");
    const std::string file = Path("round.dcm");
    ASSERT_EQ(dicom::WriteDicomFile(file.c_str(), rec.get(), 8, 0, 0), 0);
    kvtest::Record back;
    ASSERT_EQ(dicom::LoadDicomImage(file.c_str(), back.get()), 0) << BoxTexts();
    EXPECT_EQ(back->width, 40);
    EXPECT_EQ(back->height, 30);
    EXPECT_EQ(back->has8BitPlane, 1);
    ASSERT_NE(back->pixelPlane, nullptr);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_EQ(back->pixelPlane[y * 40 + x], Grey(x, y, 0));
}

TEST_F(DicomWriteTest, StoreDicomWindowRewritesThroughACopy) {
    kvtest::Record rec;
    Fill(rec.get(), Shape{});
    const std::string file = Path("w.dcm");
    ASSERT_EQ(dicom::WriteDicomFile(file.c_str(), rec.get(), 16, 0, 0), 0);
    EXPECT_EQ(dicom::StoreDicomWindow(rec.get(), file.c_str()), 0);  // not from a DICOM file
    rec->has16BitPlane = 1;
    rec->windowCentre = 1234;
    rec->windowWidth = 567;
    EXPECT_EQ(dicom::StoreDicomWindow(rec.get(), file.c_str()), 1);
    DcmFileFormat ff;
    ASSERT_TRUE(ff.loadFile(file.c_str()).good());
    EXPECT_EQ(Get(ff.getDataset(), DCM_WindowCenter), "1234");
    EXPECT_EQ(Get(ff.getDataset(), DCM_WindowWidth), "567");
    EXPECT_FALSE(std::filesystem::exists(file + ".tmp"));
    EXPECT_EQ(dicom::StoreDicomWindow(rec.get(), Path("missing.dcm").c_str()), 0);
    kvtest::WriteFileBytes(Path("bad.dcm"), "not a DICOM file");
    EXPECT_EQ(dicom::StoreDicomWindow(rec.get(), Path("bad.dcm").c_str()), 0);
    EXPECT_EQ(kvtest::ReadFileBytes(Path("bad.dcm")), "not a DICOM file");
}

TEST_F(DicomWriteTest, ControlledOperationRunsTheConverterWithBothPaths) {
    // A converter of our own that notes its arguments.
    const std::string program = Path("ver2ade");
    kvtest::WriteFileBytes(program, "#!/bin/sh\necho \"$1|$2\" > \"$(dirname \"$0\")/args.txt\"\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    shell::ControlledOperation = 1;
    kvtest::Record rec;
    Fill(rec.get(), Shape{});
    std::strcpy(rec->filePath, Path("15413405.11r").c_str());
    const std::string file = Path("ctl.dcm");
    ASSERT_EQ(dicom::WriteDicomFile(file.c_str(), rec.get(), 8, 0, 0), 0);
    EXPECT_EQ(kvtest::ReadFileBytes(Path("args.txt")), Path("15413405.11r") + "|" + file + "\n");
}

}  // namespace
