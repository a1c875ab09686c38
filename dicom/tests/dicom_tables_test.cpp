/*
 * Checks how lookup tables, palettes and window values of a DICOM file reach an image record.
 * AddLut and Ramp build the tables, and the fixture's Load writes a file with them and opens it
 * into a record. The first tests look at the record after this full load. The later ones call
 * LoadDicomLuts on a record that is already loaded, which exchanges the tables and, under a CT
 * preset, the window. They tell apart a file without tables, which clears the table flag, and a
 * file or record the call does not apply to, which leaves the record as it was.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcsequen.h"
#include "dicom/dicom_load.h"
#include "dicom/series_load.h"
#include "dicom/tests/dicom_fixture.h"
#include "dicom/tests/dicom_test_files.h"
#include "document/tests/own_file_fixtures.h"
#include "imaging/image.h"
#include "platform/testsupport/test_support.h"

namespace {

using dicomtest::ImageSpec;
using dicomtest::Kind;
using dicomtest::Syntax;
using kvtest::Record;

// A LUT sequence item with descriptor (n, first, bits) and the data.
void AddLut(DcmDataset* ds, const DcmTagKey& sequence, Uint16 n, Uint16 first, Uint16 bits,
            const std::vector<Uint16>& data) {
    // The sequence item belongs to the dataset, so nothing is freed here. A failed ASSERT returns
    // from this helper only; the caller goes on and writes the file without the table.
    DcmItem* item = nullptr;
    ASSERT_TRUE(ds->findOrCreateSequenceItem(sequence, item, 0).good());
    // The count is passed apart from the data so that a test can make the two disagree. It has 16
    // bits and cannot express 65536, which is written as 0.
    const Uint16 descriptor[3] = {n, first, bits};
    item->putAndInsertUint16Array(DCM_LUTDescriptor, descriptor, 3);
    item->putAndInsertUint16Array(DCM_LUTData, data.data(), static_cast<unsigned long>(data.size()));
}

// With factor 1 each entry equals its index, so an expected table value can be read off the index.
// The largest length used, 65536, ends at 65535 and still fits the 16-bit entries.
std::vector<Uint16> Ramp(int n, int factor = 1) {
    std::vector<Uint16> v(n);
    for (int i = 0; i < n; ++i) v[i] = static_cast<Uint16>(i * factor);
    return v;
}

class DicomTablesTest : public dicomtest::DicomTest {
protected:
    // Loads a 12-bit image with the extra attributes.
    void Load(Record& rec, const std::function<void(DcmDataset*)>& extra, Kind kind = Kind::kUnsigned12) {
        // Each call overwrites the same file, so a test can load several variants one after
        // another but cannot go back to an earlier one.
        const std::string path = Path("lut.dcm");
        ASSERT_TRUE(dicomtest::WriteImage(ImageSpec{kind}, Syntax::kExplicit, path, extra));
        ASSERT_EQ(dicom::LoadDicomImage(path.c_str(), rec.get()), 0) << BoxTexts();
    }
};

TEST_F(DicomTablesTest, ModalityLutIsInvertedAndItsLastValueRepeated) {
    Record rec;
    // The data runs from 0 to 4095 and is stored as largest value minus entry, so entry 1 becomes
    // 4094 and entry 4095 becomes 0. That last 0 then fills the table up to index 65535.
    Load(rec, [](DcmDataset* ds) { AddLut(ds, DCM_ModalityLUTSequence, 4096, 0, 16, Ramp(4096)); });
    ASSERT_NE(rec->voiTable, nullptr);
    EXPECT_EQ(rec->voiTableFlag, 1);
    EXPECT_EQ(rec->curveType, 2);
    EXPECT_EQ(rec->savedCurveType, 2);
    for (int i : {0, 1, 2000, 4095}) EXPECT_EQ(rec->voiTable[i], 4095 - i) << i;
    for (int i : {4096, 30000, 65535}) EXPECT_EQ(rec->voiTable[i], 0) << i;
    // With a VOI table the window is the full range.
    EXPECT_EQ(rec->windowMinimum, 0);
    EXPECT_EQ(rec->windowMaximum, 4095);
}

// A MONOCHROME2 image with a VOI LUT shows its table the right way round: the display grows
// with the pixel value.
TEST_F(DicomTablesTest, VoiLutOfMonochrome2ImageIsNotANegative) {
    Record rec;
    Load(rec, [](DcmDataset* ds) { AddLut(ds, DCM_VOILUTSequence, 4096, 0, 16, Ramp(4096)); });
    ASSERT_NE(rec->displayTable, nullptr);
    // Compares the high bytes only, so the two entries must differ by more than their low eight
    // bits.
    EXPECT_LT(rec->displayTable[100] >> 8, rec->displayTable[4000] >> 8);
}

TEST_F(DicomTablesTest, EightBitVoiLutFillsBelowFirstAndAboveTheEnd) {
    Record rec;
    Load(rec, [](DcmDataset* ds) {
        std::vector<Uint16> data(256);
        // Rises from 10 to 209 at i = 199 and starts again at 10, ending with 65 at i = 255. The
        // largest entry is therefore not the last one, which shows that the inversion uses the
        // true maximum.
        for (int i = 0; i < 256; ++i) data[i] = static_cast<Uint16>(10 + i % 200);
        AddLut(ds, DCM_VOILUTSequence, 256, 100, 8, data);
    });
    ASSERT_NE(rec->voiTable, nullptr);
    const int hi = 209;  // the largest entry
    // Indexes below 100, the first value of the descriptor, take the first entry: 209 - 10 = 199.
    EXPECT_EQ(rec->voiTable[0], hi - 10);
    EXPECT_EQ(rec->voiTable[99], hi - 10);
    EXPECT_EQ(rec->voiTable[100], hi - 10);
    // Index 355 is 100 + 255, the last entry: 209 - 65 = 144. From 356 on this value repeats.
    EXPECT_EQ(rec->voiTable[355], hi - (10 + 255 % 200));
    EXPECT_EQ(rec->voiTable[356], rec->voiTable[355]);
    EXPECT_EQ(rec->voiTable[65535], rec->voiTable[355]);
}

// n and first go into the descriptor, while dataCount is the number of entries really stored.
struct InvalidCase {
    const char* name;
    Uint16 n, first;
    int dataCount;
    bool valid;
};

TEST_F(DicomTablesTest, DescriptorRules) {
    // First plus count must stay below 65536, so 61440 + 4096 is already refused. The one
    // exception is count 0 with first 0, whose 65536 entries fill the table exactly; with first 5
    // they would run past its end.
    const InvalidCase cases[] = {
        {"one entry", 1, 0, 1, false},
        {"first + n = 65536", 4096, 61440, 4096, false},
        {"data shorter than n", 4096, 0, 1000, false},
        {"count 0 means 65536 entries", 0, 0, 65536, true},
        {"count 0 with first above 0", 0, 5, 65536, false},
    };
    for (const InvalidCase& c : cases) {
        SCOPED_TRACE(c.name);
        Record rec;
        // Starts at a value that neither outcome leaves in place, so both the 2 of an accepted
        // table and the 0 of a refused one must be written by the load.
        rec->curveType = 1;
        Load(rec, [&](DcmDataset* ds) { AddLut(ds, DCM_ModalityLUTSequence, c.n, c.first, 16, Ramp(c.dataCount)); });
        EXPECT_EQ(rec->voiTableFlag, c.valid ? 1 : 0);
        EXPECT_EQ(rec->curveType, c.valid ? 2 : 0);
        if (c.valid) {
            // The largest entry is 65535 and stands last, so its inverted value is 0.
            EXPECT_EQ(rec->voiTable[65535], 0);
        }
    }
}

TEST_F(DicomTablesTest, SixteenBitPaletteGivesTheHighBytes) {
    Record rec;
    Load(rec, {}, Kind::kPalette16);
    // The shown image of a palette image is 24 bits; its pixels are the table's high bytes.
    imaging::PixelValue p;
    ASSERT_EQ(imaging::ReadPixel(rec->displayImage, 3, 0, &p), 0);
    const int v = dicomtest::SourceSample(ImageSpec{Kind::kPalette16}, 3, 0, 0, 0);
    // Each channel follows its own formula, so swapped channels would be noticed: v = 100 would
    // give red 100, green 155 and blue 300 - 256 = 44.
    EXPECT_EQ(p.red, v);
    EXPECT_EQ(p.green, 255 - v);
    EXPECT_EQ(p.blue, (v * 3) % 256);
}

TEST_F(DicomTablesTest, LoadDicomLutsRereadsTheTablesOfAGreyPage) {
    const std::string plain = Path("plain.dcm");
    const std::string withLut = Path("with-lut.dcm");
    ASSERT_TRUE(dicomtest::WriteImage(ImageSpec{Kind::kUnsigned12}, Syntax::kExplicit, plain));
    ASSERT_TRUE(dicomtest::WriteImage(ImageSpec{Kind::kUnsigned12}, Syntax::kExplicit, withLut, [](DcmDataset* ds) {
        AddLut(ds, DCM_VOILUTSequence, 4096, 0, 16, Ramp(4096));
    }));
    Record rec;
    ASSERT_EQ(dicom::LoadDicomImage(plain.c_str(), rec.get()), 0);
    EXPECT_EQ(rec->voiTableFlag, 0);
    EXPECT_EQ(dicom::LoadDicomLuts(withLut.c_str(), rec.get()), 0);
    EXPECT_EQ(rec->voiTableFlag, 1);
    EXPECT_EQ(rec->curveType, 2);
    // The inverted ramp again: 4095 - 10 = 4085.
    EXPECT_EQ(rec->voiTable[10], 4085);
    // A page without tables clears the flag and keeps the curve type.
    EXPECT_EQ(dicom::LoadDicomLuts(plain.c_str(), rec.get()), 0);
    EXPECT_EQ(rec->voiTableFlag, 0);
    EXPECT_EQ(rec->curveType, 2);

    // A path that cannot be opened is an error, whereas an empty path only means that there is
    // nothing to read.
    EXPECT_EQ(dicom::LoadDicomLuts(Path("missing.dcm").c_str(), rec.get()), dicom::kDicomLoadError);
    EXPECT_EQ(dicom::LoadDicomLuts("", rec.get()), dicom::kDicomNotApplicable);
}

// The view asks for the tables of every grey image it shows; a 16-bit TIFF, a raw exposure or
// a station's headerless raw image has none, and is neither read by DCMTK nor reported as
// unloadable.
TEST_F(DicomTablesTest, LoadDicomLutsLeavesImagesThatAreNotDicomAlone) {
    Record rec;
    // Gives the record a table first, so that the flag checks below can show it survives each of
    // the foreign files.
    Load(rec, [](DcmDataset* ds) { AddLut(ds, DCM_VOILUTSequence, 4096, 0, 16, Ramp(4096)); });
    std::string stationRaw;
    for (int i = 0; i < 64 * 48; ++i) {
        // A smooth gradient of 64 by 48 pixels, from 500 up to 500 + 1260 + 470 = 2230, stored
        // below as 16-bit values with the low byte first.
        const int v = 500 + 20 * (i % 64) + 10 * (i / 64);
        stationRaw += static_cast<char>(v & 0xFF);
        stationRaw += static_cast<char>(v >> 8);
    }
    const struct {
        const char* name;
        std::string bytes;
    } files[] = {
        {"grey16.tif", fixtures::TiffFile(false, 1, 16, 1, 1) + fixtures::Noise(4096)},
        {"exposure.raw", fixtures::StoeFile(64, 32, -1, "", "RRAW") + fixtures::Noise(4096, 7)},
        {"zevo.raw", stationRaw},
    };
    for (const auto& f : files) {
        kvtest::WriteFileBytes(Path(f.name), f.bytes);
        EXPECT_EQ(dicom::LoadDicomLuts(Path(f.name).c_str(), rec.get()), dicom::kDicomNotApplicable) << f.name;
        EXPECT_EQ(rec->voiTableFlag, 1) << f.name;
    }
    EXPECT_TRUE(boxes.Boxes().empty()) << BoxTexts();
}

TEST_F(DicomTablesTest, LoadDicomLutsLeavesAColourRecordAlone) {
    Record rec;
    Load(rec, {}, Kind::kRgb);
    const std::string withLut = Path("with-lut.dcm");
    ASSERT_TRUE(dicomtest::WriteImage(ImageSpec{Kind::kUnsigned12}, Syntax::kExplicit, withLut, [](DcmDataset* ds) {
        AddLut(ds, DCM_VOILUTSequence, 4096, 0, 16, Ramp(4096));
    }));
    // The file itself has a usable table; it is the colour record that makes the call not
    // applicable.
    EXPECT_EQ(dicom::LoadDicomLuts(withLut.c_str(), rec.get()), dicom::kDicomNotApplicable);
    EXPECT_EQ(rec->voiTableFlag, 0);
    EXPECT_EQ(rec->voiTable, nullptr);
}

}  // namespace

// Stands outside the unnamed namespace but can still use its fixture and helpers, since their
// names are visible throughout this source file.
TEST_F(DicomTablesTest, LoadDicomLutsTakesTheFilesWindowOnlyUnderACtPreset) {
    const std::string windowed = Path("windowed.dcm");
    ASSERT_TRUE(dicomtest::WriteImage(ImageSpec{Kind::kUnsigned12}, Syntax::kExplicit, windowed, [](DcmDataset* ds) {
        ds->putAndInsertString(DCM_WindowCenter, "40.7");
        ds->putAndInsertString(DCM_WindowWidth, "400");
    }));
    const std::string centreOnly = Path("centre-only.dcm");
    ASSERT_TRUE(dicomtest::WriteImage(ImageSpec{Kind::kUnsigned12}, Syntax::kExplicit, centreOnly, [](DcmDataset* ds) {
        ds->putAndInsertString(DCM_WindowCenter, "90");
    }));
    Record rec;
    ASSERT_EQ(dicom::LoadDicomImage(windowed.c_str(), rec.get()), 0);
    // Differs from the file's 40 and 400, so it is clear whether the call has replaced the window.
    rec->windowCentre = 1000;
    rec->windowWidth = 2000;
    EXPECT_EQ(dicom::LoadDicomLuts(windowed.c_str(), rec.get()), 0);
    EXPECT_EQ(rec->windowCentre, 1000) << "no preset shown: the record keeps its window";

    rec->ctPreset = 1;
    rec->windowCentre = 1000;
    rec->windowWidth = 2000;
    // This file has a centre of 90 but no width, and the window is taken only when both are
    // present.
    EXPECT_EQ(dicom::LoadDicomLuts(centreOnly.c_str(), rec.get()), 0);
    EXPECT_EQ(rec->windowCentre, 1000) << "one window value is not enough";
    EXPECT_EQ(dicom::LoadDicomLuts(windowed.c_str(), rec.get()), 0);
    // The centre text "40.7" loses its fraction and becomes 40.
    EXPECT_EQ(rec->windowCentre, 40);  // the width is the display table's again afterwards
}

// The series' opening keeps each page's header for the page steps; a page file changed after
// the opening is read again at its next step, whether written in place with the same length,
// replaced by one with a table, or removed.
TEST_F(DicomTablesTest, LoadDicomLutsReadsAPageFileChangedAfterTheOpeningAgain) {
    // The centres used here all have three digits, which keeps the files equal in length; the
    // overwrite in place below depends on that.
    const auto windowed = [this](const std::string& name, const char* centre) {
        const std::string path = Path(name);
        EXPECT_TRUE(dicomtest::WriteImage(ImageSpec{Kind::kUnsigned12}, Syntax::kExplicit, path, [centre](DcmDataset* ds) {
            ds->putAndInsertString(DCM_WindowCenter, centre);
            ds->putAndInsertString(DCM_WindowWidth, "400");
        }));
        return path;
    };
    const std::vector<std::string> pages = {windowed("page1.dcm", "100"), windowed("page2.dcm", "200")};
    const std::string other = windowed("other.dcm", "300");
    // Written a while ago, so that their headers may be kept.
    for (const std::string& page : pages)
        std::filesystem::last_write_time(page, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    Record rec;
    rec->pageCount = 2;
    for (int k = 0; k < 2; ++k)
        ASSERT_EQ(dicom::LoadDicomFrame(pages[k].c_str(), rec.get(), 2, k, 0, 0), dicom::kDicomOk) << BoxTexts();
    rec->ctPreset = 1;
    // The second round returns to pages already stepped through, and the window must still follow
    // the page and not the previous call.
    for (int step = 0; step < 2; ++step)
        for (const auto& [page, centre] : {std::pair{pages[0], 100}, {pages[1], 200}}) {
            EXPECT_EQ(dicom::LoadDicomLuts(page.c_str(), rec.get()), 0);
            EXPECT_EQ(rec->windowCentre, centre) << page;
        }

    const std::string otherBytes = kvtest::ReadFileBytes(other);
    // Makes sure that the file length cannot give the coming change away.
    ASSERT_EQ(otherBytes.size(), kvtest::ReadFileBytes(pages[1]).size());
    {
        // Opening for both input and output keeps the existing file and writes over its bytes
        // without truncating it. The inner block closes the stream, so the new bytes are in the
        // file before the next step reads it.
        std::fstream inPlace(pages[1], std::ios::binary | std::ios::in | std::ios::out);
        inPlace.write(otherBytes.data(), static_cast<std::streamsize>(otherBytes.size()));
    }
    EXPECT_EQ(dicom::LoadDicomLuts(pages[1].c_str(), rec.get()), 0);
    EXPECT_EQ(rec->windowCentre, 300);
    EXPECT_EQ(rec->voiTableFlag, 0);

    // Now the other page is replaced by a file with a table and no window, so this time the change
    // shows in the table flag and the table values.
    ASSERT_TRUE(dicomtest::WriteImage(ImageSpec{Kind::kUnsigned12}, Syntax::kExplicit, pages[0], [](DcmDataset* ds) {
        AddLut(ds, DCM_VOILUTSequence, 4096, 0, 16, Ramp(4096));
    }));
    EXPECT_EQ(dicom::LoadDicomLuts(pages[0].c_str(), rec.get()), 0);
    EXPECT_EQ(rec->voiTableFlag, 1);
    EXPECT_EQ(rec->voiTable[10], 4085);

    ASSERT_EQ(std::remove(pages[0].c_str()), 0);
    // The header kept from the opening must not stand in for a file that is gone.
    EXPECT_EQ(dicom::LoadDicomLuts(pages[0].c_str(), rec.get()), dicom::kDicomLoadError);
}
