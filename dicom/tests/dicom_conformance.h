#pragma once
// A written DICOM object judged by the outside checkers: DCMTK's dcmdump (no error or warning
// line) and dicom3tools' dciodvfy (no error line), and its first frame as DCMTK's dcm2pnm shows
// it beside what the program showed. Tests of every folder that writes DICOM use it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "document/image_record.h"
#include "imaging/image.h"
#include "platform/find_program.h"
#include "platform/process.h"
#include "platform/testsupport/test_support.h"

namespace dicomtest {

// Standard output and error of the checker run on the file, through a log in logFolder.
inline std::string CheckerOutput(const std::string& program, const std::vector<std::string>& args,
                                 const std::string& logFolder) {
    const std::string log = logFolder + "/checker.log";
    platform::ProcessOptions o;
    o.argv = {program};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.logFile = log;
    EXPECT_NE(platform::RunProcess(o, 60000), -1) << program;
    const std::string text = kvtest::ReadFileBytes(log);
    std::filesystem::remove(log);
    return text;
}

// The lines of text that begin with one of the prefixes.
inline std::string CheckerLines(const std::string& text, std::initializer_list<const char*> prefixes) {
    std::string found;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        for (const char* p : prefixes)
            if (line.rfind(p, 0) == 0) {
                found += line + "\n";
                break;
            }
        start = end + 1;
    }
    return found;
}

// dciodvfy's error lines, less its length errors of a UTF-8 text that keeps the standard's
// count: the standard bounds a text's length (a person name's per component group) in
// characters, the checker counts bytes, and a letter beyond ASCII is two or three bytes in UTF-8.
inline std::string VerifierErrors(const std::string& report) {
    const std::string errors = CheckerLines(report, {"Error"});
    const std::string summary = "Error - Dicom dataset contains invalid data values for Value Representations";
    std::string kept;
    bool otherValueError = false;
    std::size_t start = 0;
    while (start < errors.size()) {
        const std::size_t end = errors.find('\n', start);
        const std::string line = errors.substr(start, end - start);
        start = end + 1;
        if (line == summary) continue;
        const std::size_t open = line.find(" = <"), close = line.rfind("> - Length invalid for this VR = ");
        const std::size_t bound = line.rfind("expected <= ");
        bool byteCount = false;
        if (open != std::string::npos && close != std::string::npos && bound != std::string::npos && close > open) {
            const std::string value = line.substr(open + 4, close - open - 4);
            const std::size_t most = static_cast<std::size_t>(std::atoi(line.c_str() + bound + 12));
            std::size_t longest = 0, characters = 0;
            for (const char c : value + "=") {
                if (c == '=') {
                    longest = std::max(longest, characters);
                    characters = 0;
                } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
                    ++characters;
                }
            }
            byteCount = longest <= most && value.size() > most;
        }
        if (byteCount) continue;
        if (line.find("Value invalid for this VR") != std::string::npos) otherValueError = true;
        kept += line + "\n";
    }
    if (otherValueError) kept += summary + "\n";
    return kept;
}

inline void ExpectConformantDicom(const std::string& file, const std::string& logFolder) {
    const std::string dump = CheckerOutput("dcmdump", {"-E", file}, logFolder);
    EXPECT_EQ(CheckerLines(dump, {"E:", "W:"}), "") << file << "\n" << dump.substr(0, 2000);
    const std::string verifier = platform::FindProgram("", "dciodvfy");
    ASSERT_FALSE(verifier.empty()) << "dciodvfy (Debian package dicom3tools) is not installed";
    const std::string report = CheckerOutput(verifier, {file}, logFolder);
    EXPECT_EQ(VerifierErrors(report), "") << file << "\n" << report;
}

// The values of the file's elements (keywords) as pydicom reads them, decoded by the character
// set the file declares, each in UTF-8 (a name in its '^' and '=' form); "<absent>" for an element
// the file lacks. Debian's python3-pydicom.
inline std::vector<std::string> PydicomTexts(const std::string& file, const std::vector<std::string>& keywords,
                                             const std::string& logFolder) {
    const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3"
                                                                           : platform::FindProgram("", "python3");
    const std::string out = logFolder + "/pydicom.txt";
    std::filesystem::remove(out);
    std::vector<std::string> args = {
        "-c",
        "import sys, pydicom\n"
        "ds = pydicom.dcmread(sys.argv[1])\n"
        "with open(sys.argv[2], 'w', encoding='utf-8') as f:\n"
        "    for k in sys.argv[3:]:\n"
        "        f.write((str(ds[k].value) if k in ds else '<absent>') + '\\x00')\n",
        file, out};
    args.insert(args.end(), keywords.begin(), keywords.end());
    const std::string report = CheckerOutput(python, args, logFolder);
    const std::string text = kvtest::ReadFileBytes(out);
    std::vector<std::string> values;
    for (std::size_t start = 0, end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
        values.push_back(text.substr(start, end - start));
    EXPECT_EQ(values.size(), keywords.size()) << "pydicom (Debian package python3-pydicom) did not read " << file
                                              << "\n" << report;
    values.resize(keywords.size());
    return values;
}

// The modality values of every pixel of every frame of a grey file of native pixel data, as a
// reader takes them: the stored values (signed under Pixel Representation 1) through the rescale
// slope and intercept. Empty when the file cannot be read.
inline std::vector<double> ModalityValues(const std::string& file) {
    DcmFileFormat ff;
    if (ff.loadFile(file.c_str()).bad()) return {};
    DcmDataset* ds = ff.getDataset();
    Uint16 allocated = 0, stored = 0, representation = 0;
    ds->findAndGetUint16(DCM_BitsAllocated, allocated);
    ds->findAndGetUint16(DCM_BitsStored, stored);
    ds->findAndGetUint16(DCM_PixelRepresentation, representation);
    Float64 slope = 1, intercept = 0;
    if (ds->findAndGetFloat64(DCM_RescaleSlope, slope).bad()) slope = 1;
    if (ds->findAndGetFloat64(DCM_RescaleIntercept, intercept).bad()) intercept = 0;
    std::vector<double> values;
    if (allocated == 16) {
        const Uint16* words = nullptr;
        unsigned long count = 0;
        if (ds->findAndGetUint16Array(DCM_PixelData, words, &count).bad() || !words) return {};
        const long mask = (1L << stored) - 1, sign = 1L << (stored - 1);
        for (unsigned long i = 0; i < count; ++i) {
            long v = words[i] & mask;
            if (representation == 1 && (v & sign)) v -= 1L << stored;
            values.push_back(static_cast<double>(v) * slope + intercept);
        }
    } else {
        const Uint8* bytes = nullptr;
        unsigned long count = 0;
        if (ds->findAndGetUint8Array(DCM_PixelData, bytes, &count).bad() || !bytes) return {};
        for (unsigned long i = 0; i < count; ++i) values.push_back(bytes[i] * slope + intercept);
    }
    return values;
}

// The first frame of a grey file as DCMTK's dcm2pnm shows it, 8 bits a pixel, with the
// options that choose the VOI transformation ({"+Wi", "1"}: the file's first window;
// {"+Wl", "1"}: its first VOI LUT). Empty when dcm2pnm did not give a grey picture.
inline std::vector<std::uint8_t> RenderedGreys(const std::string& file, const std::string& logFolder,
                                               std::initializer_list<const char*> voi, int* width = nullptr,
                                               int* height = nullptr) {
    const std::string picture = logFolder + "/rendered.pgm";
    std::filesystem::remove(picture);
    std::vector<std::string> args(voi.begin(), voi.end());
    args.insert(args.end(), {"+op", file, picture});
    const std::string report = CheckerOutput("dcm2pnm", args, logFolder);
    std::string bytes;
    if (std::FILE* f = std::fopen(picture.c_str(), "rb")) {
        char buf[65536];
        std::size_t k;
        while ((k = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, k);
        std::fclose(f);
    }
    std::filesystem::remove(picture);
    // "P5", width, height, largest value, each after white space or a comment line.
    std::size_t at = 0;
    auto field = [&]() -> std::string {
        for (;;) {
            while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
            if (at < bytes.size() && bytes[at] == '#') {
                while (at < bytes.size() && bytes[at] != '\n') ++at;
                continue;
            }
            break;
        }
        const std::size_t begin = at;
        while (at < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
        return bytes.substr(begin, at - begin);
    };
    if (field() != "P5") {
        ADD_FAILURE() << "dcm2pnm gave no grey picture of " << file << "\n" << report;
        return {};
    }
    const int w = std::atoi(field().c_str()), h = std::atoi(field().c_str()), top = std::atoi(field().c_str());
    ++at;  // the one white-space character before the samples
    const std::size_t n = static_cast<std::size_t>(std::max(w, 0)) * static_cast<std::size_t>(std::max(h, 0));
    if (top != 255 || n == 0 || bytes.size() < at + n) {
        ADD_FAILURE() << "dcm2pnm's picture of " << file << " is short or not 8 bits\n" << report;
        return {};
    }
    if (width) *width = w;
    if (height) *height = h;
    return std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                     bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
}

// What the program shows of a record: its 8-bit display image, as grey levels through its
// palette. Empty when the display image is not 8 bits.
inline std::vector<std::uint8_t> ShownGreyLevels(const ImageRecord& r) {
    imaging::ImageBits bits;
    if (imaging::GetImageBits(r.displayImage, &bits) != imaging::kOk || bits.bitsPerPixel != 8) return {};
    std::uint8_t grey[256];
    for (int i = 0; i < 256; ++i) {
        imaging::PaletteEntry e;
        imaging::GetPaletteEntry(r.displayImage, i, &e);
        grey[i] = e.red;
    }
    std::vector<std::uint8_t> shown;
    shown.reserve(static_cast<std::size_t>(bits.width) * static_cast<std::size_t>(bits.height));
    for (int y = 0; y < bits.height; ++y)
        for (int x = 0; x < bits.width; ++x) shown.push_back(grey[bits.Row(y)[x]]);
    return shown;
}

// Whether a rendering keeps the grey order of what was shown, pixel for pixel: no pixel shown
// darker than another is rendered brighter, and the darkest shown pixels are rendered darker
// than the brightest (a negative fails both). Empty when it does; else what breaks it.
inline std::string GreyOrderBreak(const std::vector<std::uint8_t>& shown, const std::vector<std::uint8_t>& rendered) {
    if (shown.size() != rendered.size() || shown.empty())
        return "sizes differ: shown " + std::to_string(shown.size()) + ", rendered " + std::to_string(rendered.size());
    int lowest[256], highest[256];
    std::fill(std::begin(lowest), std::end(lowest), 256);
    std::fill(std::begin(highest), std::end(highest), -1);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        lowest[shown[i]] = std::min<int>(lowest[shown[i]], rendered[i]);
        highest[shown[i]] = std::max<int>(highest[shown[i]], rendered[i]);
    }
    int darkest = -1, brightest = -1, below = -1, belowLevel = -1;
    for (int level = 0; level < 256; ++level) {
        if (highest[level] < 0) continue;
        if (darkest < 0) darkest = level;
        brightest = level;
        if (lowest[level] < below)
            return "shown " + std::to_string(belowLevel) + " is rendered up to " + std::to_string(below) + ", shown " +
                   std::to_string(level) + " down to " + std::to_string(lowest[level]);
        if (highest[level] > below) {
            below = highest[level];
            belowLevel = level;
        }
    }
    if (darkest == brightest) return "the shown image has one grey only";
    if (highest[darkest] >= lowest[brightest])
        return "shown " + std::to_string(darkest) + " and " + std::to_string(brightest) + " are both rendered " +
               std::to_string(lowest[brightest]);
    return "";
}

}  // namespace dicomtest
