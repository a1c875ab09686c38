#include "document/file_type.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/suffix_block.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "document/dicom_file_load.h"
#include "document/tests/grey_dicom_image.h"
#include "document/tests/own_file_fixtures.h"
#include "imaging/image_file.h"
#include "platform/testsupport/test_support.h"

namespace {

using fixtures::Padded;

using namespace document;
using fixtures::Gzip;

std::string DicomFile(const kvtest::TempFolder& dir, bool withMetaHeader) {
    const std::string path = dir / (withMetaHeader ? "part10.dcm" : "acrnema.img");
    DcmFileFormat file;
    DcmDataset* data = file.getDataset();
    data->putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
    data->putAndInsertString(DCM_SOPInstanceUID, "1.2.826.0.1.3680043.2.1143.1");
    data->putAndInsertString(DCM_PatientName, "Test^Patient");
    data->putAndInsertString(DCM_StudyDescription, "Detection fixture of more than sixty-four bytes");
    const OFCondition written = withMetaHeader ? file.saveFile(path.c_str(), EXS_LittleEndianExplicit)
                                               : data->saveFile(path.c_str(), EXS_LittleEndianImplicit);
    EXPECT_TRUE(written.good()) << written.text();
    return kvtest::ReadFileBytes(path);
}

std::string JpegFile(const kvtest::TempFolder& dir) {
    const std::string path = dir / "plain.jpg";
    imaging::ImageHandle image = 0;
    EXPECT_EQ(imaging::CreateImage(16, 16, 24, &image), 0);
    EXPECT_EQ(imaging::SaveImage(image, path, imaging::kSaveJpeg), 0);
    imaging::DeleteImage(image);
    return kvtest::ReadFileBytes(path);
}

std::string WithSuffixBlock(const kvtest::TempFolder& dir, const std::string& bytes) {
    const std::string path = dir / "suffixed.tmp";
    kvtest::WriteFileBytes(path, bytes);
    kv::SuffixList list{};
    kv::SuffixSet(&list, "T-PICTYP", "KOLVANTO PICTURE 1.00");
    EXPECT_EQ(kv::WriteSuffixBlock(path.c_str(), &list), 1);
    kv::SuffixFree(&list);
    return kvtest::ReadFileBytes(path);
}

// A block trailer counting the given number of key-line bytes.
std::string Trailer(int count) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%06d", count);
    return std::string("V001BILD_ENDE") + digits + "\n";
}

std::string Collection(const char* magic) {
    return std::string(magic) + "\n#*count*#1\n#*name*#a.bin\n#*size*#60\n" + fixtures::Noise(60) +
           "#*lastfile*#\n#*count*#1\n";
}

TEST(DetectImageFileType, TellsEveryKindApart) {
    kvtest::TempFolder dir;
    const std::string stoe = fixtures::StoeFile(8, 8, 3, std::string(3, '\0'));
    const std::string rraw = fixtures::StoeFile(8, 8, -1, "", "RRAW");
    const std::string pgm = fixtures::PgmFile("P5", 16, 8, 255, fixtures::Noise(128));
    const std::string plainPgm = fixtures::PgmFile("P2", 16, 8, 255, std::string(128, '\x40'));
    const std::string tiffLittle = fixtures::TiffFile(false, 1, 16, 1, 1);
    const std::string tiffBig = fixtures::TiffFile(true, 1, 16, 1, 1);
    const std::string spool = std::string("PRF") + std::string(23, '\0') + fixtures::Noise(80);
    const std::string jpeg = JpegFile(dir);
    const std::string part10 = DicomFile(dir, true);
    // A DICOM file whose preamble begins like a little-endian TIFF.
    const std::string tiffPreamble = std::string("II*\0", 4) + part10.substr(4);

    struct Case {
        const char* name;
        std::string bytes;
        ImageFileType expected;
    } cases[] = {
        {"STOE", stoe, kFileTypeStoe},
        {"RRAW", rraw, kFileTypeRraw},
        {"DICOM with meta header", DicomFile(dir, true), kFileTypeDicom},
        {"ACR-NEMA without meta header", DicomFile(dir, false), kFileTypeDicom},
        {"JPEG with a suffix block", WithSuffixBlock(dir, jpeg), kFileTypeWithSuffix},
        {"plain JPEG", jpeg, kFileTypeNone},
        {"gzip STOE", Gzip(stoe), kFileTypeGzipStoe},
        {"gzip RRAW", Gzip(rraw), kFileTypeGzipRraw},
        {"16-bit grey TIFF little endian", tiffLittle, kFileTypeTiff16},
        {"16-bit grey TIFF big endian", tiffBig, kFileTypeTiff16},
        {"16-bit TIFF without photometric tag", fixtures::TiffFile(false, 1, 16, 1, -1), kFileTypeTiff16},
        {"16-bit white-is-zero TIFF", fixtures::TiffFile(true, 1, 16, 1, 0), kFileTypeTiff16},
        {"16-bit grey TIFF with LZW", fixtures::TiffFile(false, 5, 16, 1, 1), kFileTypeTiff},
        {"16-bit RGB TIFF", fixtures::TiffFile(false, 1, 16, 3, 2), kFileTypeTiff},
        {"8-bit grey TIFF", fixtures::TiffFile(true, 1, 8, 1, 1), kFileTypeTiff},
        {"PGM P5", pgm, kFileTypePgm},
        {"PGM P2", plainPgm, kFileTypePgm},
        {"gzip PGM", Gzip(pgm), kFileTypeGzipPgm},
        {"gzip TIFF little endian", Gzip(tiffLittle), kFileTypeGzipTiff},
        {"gzip TIFF big endian", Gzip(tiffBig), kFileTypeNone},
        {"print capture PRW", "PRW" + spool.substr(3), kFileTypePrintCapture},
        {"print capture PRF", spool, kFileTypePrintCapture},
        {"print capture PRC", "PRC" + spool.substr(3), kFileTypePrintCapture},
        {"gzip print capture", Gzip(spool), kFileTypeGzipPrintCapture},
        {"derma collection", Collection("ZQDERM"), kFileTypeDermaCollection},
        {"gzip derma collection", Gzip(Collection("ZQDERM")), kFileTypeGzipDermaCollection},
        {"DICOM collection", Collection("ZQDCMS"), kFileTypeDicomCollection},
        {"gzip DICOM collection", Gzip(Collection("ZQDCMS")), kFileTypeGzipDicomCollection},
        {"valid PGM of 63 bytes", fixtures::PgmFile("P5", 7, 7, 255, std::string(49, '\x10')).substr(0, 63),
         kFileTypeNone},
        {"STOE magic in a 63-byte file", std::string("\0\0STOE", 6) + std::string(57, '\0'), kFileTypeNone},
        {"empty file", "", kFileTypeNone},
        {"gzip inflating to fewer than 64 bytes", Gzip(std::string("\0\0STOE", 6) + fixtures::Noise(56)),
         kFileTypeNone},
        {"gzip of unknown content", Gzip(std::string(200, 'q')), kFileTypeNone},
        {"gzip magic on damaged data", Padded("\x1f\x8b" + std::string(80, '\xee')), kFileTypeNone},
        {"text without suffix block", std::string(100, 'z'), kFileTypeNone},
        {"gzip DICOM", Gzip(part10), kFileTypeDicom},
        {"gzip DICOM with a TIFF head in its preamble", Gzip(tiffPreamble), kFileTypeDicom},
        {"gzip of unknown content with a suffix block", WithSuffixBlock(dir, Gzip(std::string(200, 'q'))),
         kFileTypeNone},
        {"STOE with a suffix block", WithSuffixBlock(dir, stoe), kFileTypeStoe},
        {"PGM with a suffix block", WithSuffixBlock(dir, pgm), kFileTypePgm},
        {"16-bit TIFF with a suffix block", WithSuffixBlock(dir, tiffLittle), kFileTypeTiff16},
        {"DICOM with a suffix block", WithSuffixBlock(dir, part10), kFileTypeDicom},
        {"TIFF byte order without a TIFF behind it, with a suffix block",
         WithSuffixBlock(dir, "II" + std::string(98, 'z')), kFileTypeWithSuffix},
        {"an empty suffix block", std::string(100, 'z') + Trailer(0), kFileTypeWithSuffix},
        {"a suffix block of a key line", std::string(100, 'z') + "T-A=1\n" + Trailer(6), kFileTypeWithSuffix},
        {"a suffix block with a line without '='", std::string(100, 'z') + "abc" + Trailer(3), kFileTypeNone},
        {"a trailer counting more than the file holds", std::string(60, 'z') + Trailer(100), kFileTypeNone},
    };
    int index = 0;
    for (const Case& c : cases) {
        const std::string path = dir / ("case" + std::to_string(index++));
        kvtest::WriteFileBytes(path, c.bytes);
        EXPECT_EQ(DetectImageFileType(path.c_str()), c.expected) << c.name;
    }
    EXPECT_EQ(DetectImageFileType((dir / "missing.raw").c_str()), kFileTypeNone);
    EXPECT_EQ(DetectImageFileType(nullptr), kFileTypeNone);
}

// An 8 x 8 16-bit grey image as DCMTK writes it: with preamble and meta header (explicit
// little endian), or the data set alone in the syntax given.
// With `sequenceFirst` the data set begins with a sequence of one item.
std::string DicomImageFile(const kvtest::TempFolder& dir, bool withMetaHeader, E_TransferSyntax syntax,
                           bool withGroup0008 = true, bool sequenceFirst = false) {
    const std::string path = dir / "image.dcm";
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    if (withGroup0008) {
        ds->putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
        ds->putAndInsertString(DCM_SOPInstanceUID, "1.2.826.0.1.3680043.2.1143.2");
    }
    if (sequenceFirst) {
        DcmItem* study = nullptr;
        EXPECT_TRUE(ds->findOrCreateSequenceItem(DCM_ReferencedStudySequence, study).good());
        if (study) {
            study->putAndInsertString(DCM_ReferencedSOPClassUID, UID_RETIRED_StudyComponentManagementSOPClass);
            study->putAndInsertString(DCM_ReferencedSOPInstanceUID, "1.2.826.0.1.3680043.2.1143.3");
        }
    }
    ds->putAndInsertString(DCM_PatientName, "Kind^Kira");
    fixtures::PutGreyImage8x8(ds, 16);
    const OFCondition written =
        withMetaHeader ? file.saveFile(path.c_str(), syntax) : ds->saveFile(path.c_str(), syntax);
    EXPECT_TRUE(written.good()) << written.text();
    return kvtest::ReadFileBytes(path);
}

// Every shape DCMTK reads as an image is DICOM, whatever its first group and whether a preamble
// stands before its meta header. A DICOM file whose preamble holds a whole TIFF header (a dual
// file) is a TIFF, plain and gzip-compressed alike.
TEST(DetectImageFileType, WhatDcmtkReadsIsDicomAndADualFileATiff) {
    kvtest::TempFolder dir;
    const std::string part10 = DicomImageFile(dir, true, EXS_LittleEndianExplicit);
    const std::string dual = fixtures::DualDicomTiff(part10, 8, 8);
    ASSERT_FALSE(dual.empty());
    struct Case {
        const char* name;
        std::string bytes;
        ImageFileType expected;
    } cases[] = {
        {"file with preamble and meta header", part10, kFileTypeDicom},
        {"meta header without its preamble", part10.substr(132), kFileTypeDicom},
        {"data set without group 0008, implicit", DicomImageFile(dir, false, EXS_LittleEndianImplicit, false),
         kFileTypeDicom},
        {"data set without group 0008, explicit", DicomImageFile(dir, false, EXS_LittleEndianExplicit, false),
         kFileTypeDicom},
        {"data set without group 0008, big endian", DicomImageFile(dir, false, EXS_BigEndianExplicit, false),
         kFileTypeDicom},
        {"data set opening with a sequence, implicit",
         DicomImageFile(dir, false, EXS_LittleEndianImplicit, false, true), kFileTypeDicom},
        {"data set opening with a sequence, explicit",
         DicomImageFile(dir, false, EXS_LittleEndianExplicit, false, true), kFileTypeDicom},
        {"dual file", dual, kFileTypeTiff16},
        {"gzip dual file", Gzip(dual), kFileTypeGzipTiff},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / ("shape" + std::to_string(index++));
        kvtest::WriteFileBytes(path, c.bytes);
        EXPECT_EQ(DetectImageFileType(path.c_str()), c.expected);
        if (c.expected == kFileTypeDicom) {
            DcmFileFormat check;
            EXPECT_TRUE(check.loadFile(path.c_str()).good()) << "DCMTK reads it";
        }
    }
}

// An installed corpus of DICOM files (the test files of Debian's pydicom, where it is there):
// every file DCMTK reads as an image is DICOM to the detection (the gzipped one too: its content
// is judged), and so is its data set written alone by DCMTK in either little-endian syntax (its
// sequences of open length) where it begins with a standard group; its texts, dumps and JSON
// files are none.
TEST(DetectImageFileType, AnInstalledCorpusIsJudgedAsDcmtkReadsIt) {
    const std::filesystem::path folder = "/usr/lib/python3/dist-packages/pydicom/data/test_files";
    if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "no corpus installed";
    kvtest::TempFolder dir;
    int images = 0, alone = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        const std::string path = entry.path().string();
        const std::string ending = entry.path().extension().string();
        SCOPED_TRACE(path);
        const ImageFileType kind = DetectImageFileType(path.c_str());
        if (ending == ".gz") {
            EXPECT_EQ(kind, kFileTypeDicom);
        } else if (ending == ".txt" || ending == ".json" || ending == ".dump") {
            EXPECT_NE(kind, kFileTypeDicom);
        } else {
            DcmFileFormat file;
            if (!file.loadFile(path.c_str()).good() || !file.getDataset()->tagExists(DCM_PixelData)) continue;
            EXPECT_EQ(kind, kFileTypeDicom);
            ++images;
            // A data set of a private or illegal (odd) first group is no stream a sender writes.
            DcmElement* first = file.getDataset()->getElement(0);
            if (!first || first->getGTag() % 2 != 0) continue;
            for (const E_TransferSyntax syntax : {EXS_LittleEndianImplicit, EXS_LittleEndianExplicit}) {
                const std::string copy = dir / ("alone" + std::to_string(alone));
                // Compressed pixels have no form in these syntaxes.
                if (!file.getDataset()->saveFile(copy.c_str(), syntax).good()) continue;
                DcmFileFormat back;
                if (!back.loadFile(copy.c_str()).good()) continue;
                EXPECT_EQ(DetectImageFileType(copy.c_str()), kFileTypeDicom) << "alone, " << DcmXfer(syntax).getXferName();
                ++alone;
            }
        }
    }
    EXPECT_GT(images, 0);
    EXPECT_GT(alone, 0);
}

// Files of other kinds the system holds (pictures, icons, sounds, fonts, documentation, programs'
// data) are DICOM to the detection only where DCMTK reads a data set from them.
TEST(DetectImageFileType, TheSystemsFilesOfOtherKindsAreNoDataSet) {
    int judged = 0;
    for (const char* top : {"/usr/share/pixmaps", "/usr/share/icons", "/usr/share/sounds", "/usr/share/fonts",
                            "/usr/share/doc", "/usr/share/mime", "/usr/lib/x86_64-linux-gnu/qt6/plugins"}) {
        std::error_code error;
        int inFolder = 0;
        for (std::filesystem::recursive_directory_iterator it(top, error), end; !error && it != end && inFolder < 2000;
             it.increment(error)) {
            std::error_code kind;
            if (!it->is_regular_file(kind) || it->is_symlink(kind)) continue;
            ++inFolder;
            const std::string path = it->path().string();
            if (DetectImageFileType(path.c_str()) != kFileTypeDicom) continue;
            DcmFileFormat file;
            EXPECT_TRUE(LoadDicomFileFormat(&file, path) && file.getDataset()->card() > 0) << path;
        }
        judged += inFolder;
    }
    if (judged == 0) GTEST_SKIP() << "no files of other kinds found";
}

std::string Word32(std::uint32_t v) {
    std::string out;
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return out;
}

// The head of a 24-bit BMP with the V5 header image tools write (bit fields with an alpha mask,
// sRGB, "pictures" intent), and its file size.
std::pair<std::string, std::uint32_t> BmpV5Head(std::uint32_t width, std::uint32_t height) {
    const std::uint32_t stride = (width * 3 + 3) & ~3u, pixels = stride * height, offset = 14 + 124;
    std::string h = "BM" + Word32(offset + pixels) + Word32(0) + Word32(offset);
    h += Word32(124) + Word32(width) + Word32(height) + std::string("\1\0\x18\0", 4) + Word32(0) + Word32(pixels) +
         Word32(2835) + Word32(2835) + Word32(0) + Word32(0);
    h += Word32(0x00FF0000) + Word32(0x0000FF00) + Word32(0x000000FF) + Word32(0xFF000000) + "BGRs" +
         std::string(36, '\0') + Word32(0) + Word32(0) + Word32(0) + Word32(4) + Word32(0) + Word32(0) + Word32(0);
    return {h + std::string(4096, '\x80'), offset + pixels};
}

// The head of an 8-bit grey BMP of width x height as the program's Save writes it (written for
// one row, its sizes set for all of them), and its file size.
std::pair<std::string, std::uint32_t> SavedGreyBmpHead(const kvtest::TempFolder& dir, int width, int height) {
    const std::string path = dir / "row.bmp";
    imaging::ImageHandle image = 0;
    EXPECT_EQ(imaging::CreateImage(width, 1, 8, &image), 0);
    imaging::SetGreyPalette(image);
    EXPECT_EQ(imaging::SaveImage(image, path, imaging::kSaveBmp), 0);
    imaging::DeleteImage(image);
    std::string head = kvtest::ReadFileBytes(path);
    const std::uint32_t stride = (static_cast<std::uint32_t>(width) + 3) & ~3u;
    const std::uint32_t offset = static_cast<std::uint32_t>(head.size()) - stride;
    const std::uint32_t size = offset + stride * static_cast<std::uint32_t>(height);
    head.replace(2, 4, Word32(size));
    head.replace(22, 4, Word32(static_cast<std::uint32_t>(height)));
    if (head.substr(34, 4) != Word32(0)) head.replace(34, 4, Word32(stride * static_cast<std::uint32_t>(height)));
    return {head, size};
}

// The head written and the file made as long as size, the rest a hole: the detection reads the
// head and the size only.
void WriteHead(const std::string& path, const std::string& head, std::uint64_t size) {
    kvtest::WriteFileBytes(path, head.substr(0, std::min<std::uint64_t>(head.size(), size)));
    std::filesystem::resize_file(path, size);
}

// What the imaging library reads, and sound, video and text, keeps its kind: a BMP's "BM" and
// size, a RIFF's four letters and size, text whose bytes spell a value representation are no
// data set, however their first bytes chain as elements. What DCMTK reads as an image stays DICOM
// (above).
TEST(DetectImageFileType, ImagesSoundAndTextAreNoDataSet) {
    kvtest::TempFolder dir;
    struct Case {
        std::string name;
        std::string head;
        std::uint64_t size;
    };
    std::vector<Case> cases;
    const auto [v5, v5Size] = BmpV5Head(1280, 1024);
    cases.push_back({"24-bit BMP of 1280 x 1024 with a V5 header", v5, v5Size});
    for (int width = 4990; width <= 5030; ++width) {
        const auto [grey, greySize] = SavedGreyBmpHead(dir, width, 5000);
        cases.push_back({"8-bit grey BMP of " + std::to_string(width) + " x 5000", grey, greySize});
    }
    const std::string pcm(20000, '\x11');
    const std::string wav = "RIFF" + Word32(36 + static_cast<std::uint32_t>(pcm.size())) + "WAVEfmt " + Word32(16) +
                            std::string("\1\0\1\0", 4) + Word32(22050) + Word32(44100) + std::string("\2\0\x10\0", 4) +
                            "data" + Word32(static_cast<std::uint32_t>(pcm.size())) + pcm;
    cases.push_back({"WAV", wav, wav.size()});
    std::string text = "ROWSUS; COLSUS; BITSUS\nThe sizes of the test pictures, one a line.\n";
    while (text.size() < 20000) text += "Rows and columns as the scanner wrote them, in pixels.\n";
    cases.push_back({"text whose bytes 4 and 5 spell US", text, text.size()});
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / ("other" + std::to_string(index++));
        WriteHead(path, c.head, c.size);
        EXPECT_EQ(DetectImageFileType(path.c_str()), kFileTypeNone);
    }
}

// A gzip-compressed DICOM file whose preamble begins as a TIFF whose first directory lies beyond
// the data's end is DICOM, as its plain form is: no TIFF reader could read it.
TEST(DetectImageFileType, AGzipDicomWithATiffPreambleBeyondItsDataIsDicom) {
    kvtest::TempFolder dir;
    std::string part10 = DicomImageFile(dir, true, EXS_LittleEndianExplicit);
    part10.replace(0, 8, std::string("II*\0", 4) + Word32(static_cast<std::uint32_t>(part10.size()) * 4));
    const std::string plain = dir / "zipped.dcm", packed = dir / "zipped.dcm.gz";
    kvtest::WriteFileBytes(plain, part10);
    kvtest::WriteFileBytes(packed, Gzip(part10));
    EXPECT_EQ(DetectImageFileType(plain.c_str()), kFileTypeDicom);
    EXPECT_EQ(DetectImageFileType(packed.c_str()), kFileTypeDicom);
    DcmFileFormat file;
    EXPECT_TRUE(LoadDicomFileFormat(&file, packed));
}

TEST(DetectImageFileType, FindsFilesByTheProgramsPathRules) {
    kvtest::TempFolder dir;
    kvtest::WriteFileBytes(dir / "Image.PGM", fixtures::PgmFile("P5", 16, 8, 255, std::string(128, '\x01')));
    // Another case and Windows separators name the same file.
    std::string path = dir.Path() + "\\image.pgm";
    EXPECT_EQ(DetectImageFileType(path.c_str()), kFileTypePgm);
}

}  // namespace
