#pragma once
// A program folder with "proto" and "inbuff", recorded message boxes and progress, and the
// process-wide values the raw files read put back afterwards.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/suffix_block.h"
#include "context/exposure_context.h"
#include "context/patient_context.h"
#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "document/suffix_keys.h"
#include "document/tests/record_fixture.h"
#include "imaging/image.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/testsupport/test_support.h"
#include "processing/organ_program.h"
#include "shell/progress_status.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "xray/raw_readers.h"
#include "xray/rraw_file.h"

namespace rawtest {

// What a loaded raw image must show after its one pass: the histogram and value range of its
// raw values counted one by one, and every shown byte the high byte of the value's table entry.
inline void ExpectCountedAndShown(const ImageRecord* r) {
    const std::size_t n = std::size_t(r->width) * r->height;
    std::vector<std::uint32_t> counts(65536);
    int smallest = 65535, largest = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const int v = r->rawBuffer[i];
        ++counts[v];
        smallest = std::min(smallest, v);
        largest = std::max(largest, v);
    }
    EXPECT_EQ(std::vector<std::uint32_t>(r->histogram, r->histogram + 65536), counts);
    EXPECT_EQ(r->smallestPixelValue, smallest);
    EXPECT_EQ(r->largestPixelValue, largest);
    imaging::ImageBits bits;
    ASSERT_EQ(imaging::GetImageBits(r->displayImage, &bits), imaging::kOk);
    int wrong = 0;
    for (int y = 0; y < r->height; ++y)
        for (int x = 0; x < r->width; ++x)
            wrong += bits.Row(y)[x] != (r->displayTable[r->rawBuffer[std::size_t(y) * r->width + x]] >> 8);
    EXPECT_EQ(wrong, 0);
}

// A 16-bit (or other) grey TIFF written with libtiff: pixel (x, y) = 100 + y x width + x, the
// first pixel of the last row the largest value.
struct TiffLayout {
    unsigned width = 4, height = 3, bits = 16, samples = 1, compression = COMPRESSION_NONE, photometric = 1;
    int unit = -1;          // -1: tag left out
    float xResolution = 0;  // 0: tag left out
    unsigned largest = 11;
};

inline void WriteTiff(const std::string& path, const TiffLayout& s) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, s.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, s.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, s.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, s.samples);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, s.compression);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, s.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1);
    if (s.unit >= 0) TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, s.unit);
    if (s.xResolution > 0) {
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, s.xResolution);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, s.xResolution);
    }
    const std::size_t rowBytes = s.width * s.samples * s.bits / 8;
    std::vector<unsigned char> row(rowBytes);
    for (unsigned y = 0; y < s.height; ++y) {
        for (unsigned x = 0; x < s.width * s.samples; ++x) {
            const unsigned v = y == s.height - 1 && x == 0 ? s.largest : 100 + y * s.width + x;
            if (s.bits == 16) std::memcpy(&row[x * 2], &v, 2);
            else row[x] = static_cast<unsigned char>(v);
        }
        ASSERT_GE(TIFFWriteScanline(tif, row.data(), y, 0), 0);
    }
    TIFFClose(tif);
}

// ---- byte layouts of the detector and reader raw files -----------------------------------------

inline void PutLe32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}
inline void PutLeFloat(std::string& bytes, std::size_t at, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    PutLe32(bytes, at, bits);
}

// The value of file pixel (x, y) of the detector fixtures: 100 + y x full width + x (cut to 16 bits).
inline std::uint16_t DetectorFilePixel(int fullWidth, int x, int y) {
    return static_cast<std::uint16_t>(100 + y * fullWidth + x);
}

// fullWidth x fullHeight little-endian 16-bit pixels, DetectorFilePixel unless value says otherwise.
inline std::string DetectorPixelBytes(int fullWidth, int fullHeight, std::uint16_t (*value)(int, int, int) = nullptr) {
    std::string bytes;
    bytes.reserve(std::size_t(fullWidth) * fullHeight * 2);
    for (int y = 0; y < fullHeight; ++y)
        for (int x = 0; x < fullWidth; ++x) {
            const std::uint16_t v = value ? value(fullWidth, x, y) : DetectorFilePixel(fullWidth, x, y);
            bytes += static_cast<char>(v & 0xFF);
            bytes += static_cast<char>(v >> 8);
        }
    return bytes;
}

// The ZEVO reader's 728-byte header: length, full width and height, both spacings (mm), bits.
// The bytes that are not read are not zero, so that no field reads them by chance.
inline std::string ZevoHeaderBytes(std::int32_t fullWidth, std::int32_t fullHeight, float spacing1, float spacing2,
                                   int bits, std::uint32_t length = 728) {
    std::string h(728, '\x55');
    PutLe32(h, 0, length);
    PutLe32(h, 8, static_cast<std::uint32_t>(fullWidth));
    PutLe32(h, 12, static_cast<std::uint32_t>(fullHeight));
    PutLeFloat(h, 16, spacing1);
    PutLeFloat(h, 20, spacing2);
    h[32] = static_cast<char>(bits);
    return h;
}

// The Trixell detector's 128-byte header (full width, full height, gap) and the gap behind it.
inline std::string TrixellHeaderBytes(std::int32_t fullWidth, std::int32_t fullHeight, std::int32_t gap) {
    std::string h(128, '\x33');
    PutLe32(h, 4, static_cast<std::uint32_t>(fullWidth));
    PutLe32(h, 8, static_cast<std::uint32_t>(fullHeight));
    PutLe32(h, 32, static_cast<std::uint32_t>(gap));
    return h + std::string(gap > 0 ? std::size_t(gap) : 0, '\x77');
}

// A small CR-like DICOM file of 2 x 2 12-bit pixels (patient "Alt^Otto", 55 kV).
inline void WriteDicom(const std::string& path) {
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    ds->putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
    ds->putAndInsertString(DCM_SOPInstanceUID, "1.2.3.4.5");
    ds->putAndInsertString(DCM_PatientName, "Alt^Otto");
    ds->putAndInsertString(DCM_KVP, "55");
    ds->putAndInsertUint16(DCM_Rows, 2);
    ds->putAndInsertUint16(DCM_Columns, 2);
    ds->putAndInsertUint16(DCM_BitsAllocated, 16);
    ds->putAndInsertUint16(DCM_BitsStored, 12);
    ds->putAndInsertUint16(DCM_HighBit, 11);
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    const Uint16 pixels[4] = {1, 2, 3, 4};
    ds->putAndInsertUint16Array(DCM_PixelData, pixels, 4);
    ASSERT_TRUE(file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
}

// A raw kind on disk in the folder and its record as the document loads it, with the patient
// data the station gives it: an exposure as the station stores it (RRAW through the program's own
// writer, "15413405.11r") or a 16-bit TIFF ("scan.tif"), width x height values up to largest.
// The file's path.
inline std::string LoadRawKind(const std::string& folder, bool tiff, unsigned largest, ImageRecord* r, int width = 24,
                               int height = 16) {
    std::filesystem::create_directories(folder);
    if (!tiff) {
        const std::string path = folder + "/15413405.11r";
        kvtest::Record w;
        w->width = width;
        w->height = height;
        w->rawBuffer = static_cast<std::uint16_t*>(std::malloc(std::size_t(width) * height * 2));
        for (int i = 0; i < width * height; ++i) w->rawBuffer[i] = static_cast<std::uint16_t>(i == 0 ? largest : 100 + i % 3000);
        EXPECT_EQ(xray::WriteRrawFile(path.c_str(), w.get(), 0), 0);
        for (const auto& [key, value] : {std::pair{"T-FName", "Muster"}, {"T-VName", "Max"}, {"T-GTag", "01"},
                                          {"T-GMon", "02"}, {"T-GJhr", "1970"}, {"T-BTime", "1541340511"},
                                          {"T-Quelle", "ROENTGEN"}, {"T-Geraet", "CR"}})
            kv::SuffixSet(w->suffixList, key, value);
        EXPECT_TRUE(kv::WriteSuffixBlock(path.c_str(), w->suffixList));
        if (kv::ReadSuffixBlock(path.c_str(), r->suffixList, nullptr)) document::ReadImageSuffixKeys(r);
        EXPECT_EQ(xray::LoadRrawImage(path.c_str(), r), 0);
        std::snprintf(r->filePath, sizeof r->filePath, "%s", path.c_str());
        std::snprintf(r->fileName, sizeof r->fileName, "15413405.11r");
        return path;
    }
    const std::string path = folder + "/scan.tif";
    TiffLayout layout;
    layout.width = static_cast<unsigned>(width);
    layout.height = static_cast<unsigned>(height);
    layout.largest = largest;
    WriteTiff(path, layout);
    EXPECT_EQ(xray::LoadTiff16Image(path.c_str(), r), 0);
    std::snprintf(r->filePath, sizeof r->filePath, "%s", path.c_str());
    std::snprintf(r->fileName, sizeof r->fileName, "scan.tif");
    std::strcpy(r->surname, "Muster");
    std::strcpy(r->firstName, "Max");
    r->keysRead = 1;  // its patient data came with its suffix block
    return path;
}

class RawFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedCurrent_ = platform::CurrentFolder();
        savedProgram_ = platform::ProgramFolder();
        std::filesystem::create_directories(root_ + "/proto");
        std::filesystem::create_directories(root_ + "/inbuff");
        shell::SetRootFolder(root_);
        platform::SetProgramFolder(root_);
        platform::SetCurrentFolder(root_);
        shell::ResetStartState();
        savedShutter_ = shell::SmartShutterActive;
        savedVeterinary_ = shell::VeterinaryVersion;
        shell::SmartShutterActive = 0;
        shell::VeterinaryVersion = 0;
        processing::ResetOrganProgram();
        context::ClearExposureContext();
        context::ResetPatientContext();
        shell::ProgressStatusSink sink;
        sink.statusBarExists = [] { return true; };
        sink.setStatusText = [this](const char* text) {
            const std::string t = text;
            int bars = 0;
            for (char c : t) bars += c == '|';
            progress_.push_back(t.rfind('[', 0) == 0 ? bars : 100);
            return 1;
        };
        shell::BindProgressStatusSink(sink);
    }
    void TearDown() override {
        shell::BindProgressStatusSink(shell::ProgressStatusSink{});
        shell::SmartShutterActive = savedShutter_;
        shell::VeterinaryVersion = savedVeterinary_;
        shell::ResetStartState();
        processing::ResetOrganProgram();
        context::ClearExposureContext();
        context::ResetPatientContext();
        shell::SetRootFolder("");
        platform::SetProgramFolder(savedProgram_);
        platform::SetCurrentFolder(savedCurrent_);
    }

    // A record holding width x height raw values value(i).
    template <typename Fn>
    static void FillRaw(ImageRecord* r, int width, int height, Fn value) {
        r->width = width;
        r->height = height;
        r->rawBuffer = static_cast<std::uint16_t*>(std::malloc(std::size_t(width) * height * 2 + 2));
        for (int i = 0; i < width * height; ++i) r->rawBuffer[i] = static_cast<std::uint16_t>(value(i));
    }
    static std::string Key(const ImageRecord* r, const char* key) {
        char v[512] = {};
        return kv::SuffixGet(r->suffixList, key, v, sizeof v) ? std::string(v) : std::string("<none>");
    }
    // What the document does before it calls a loader: the suffix block and its keys.
    static void ReadKeys(const std::string& path, ImageRecord* r) {
        if (kv::ReadSuffixBlock(path.c_str(), r->suffixList, nullptr)) document::ReadImageSuffixKeys(r);
    }
    std::string Codes() const {
        std::string codes;
        for (const auto& b : boxes_.Boxes()) {
            if (!codes.empty()) codes += ' ';
            codes += b.text.substr(0, b.text.find('\n'));
        }
        return codes;
    }
    std::string Protocol() const {
        const std::string p = root_ + "/proto/kolvanto.pro";
        return std::filesystem::exists(p) ? kvtest::ReadFileBytes(p) : std::string();
    }
    // Names in the folder that are left-overs of an unfinished write.
    static int PartFiles(const std::string& folder) {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            n += e.path().filename().string().find(".part") != std::string::npos;
        return n;
    }

    kvtest::TempFolder tmp_;
    std::string root_ = tmp_ / "root";
    std::string savedCurrent_, savedProgram_;
    int savedShutter_ = 0, savedVeterinary_ = 0;
    platform::MessageBoxRecorder boxes_;
    std::vector<int> progress_;
};

}  // namespace rawtest
