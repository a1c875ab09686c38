// JPEG-LS files as DCMTK's own tools write them, whole and damaged, opened by the loader: DCMTK's
// decoding of the whole file is the oracle. A file it decodes opens with its samples, one it
// refuses is refused as a damaged file, whatever the decoder of our own makes of a frame; a frame
// cut before its end marker, which DCMTK's codec would read past the end of, is refused before
// any decoder reads it.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcpixel.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"
#include "dicom/dicom_load.h"
#include "dicom/tests/dicom_conformance.h"
#include "dicom/tests/dicom_fixture.h"
#include "dicom/tests/dicom_test_files.h"
#include "imaging/image.h"

namespace {

using dicomtest::ImageSpec;
using dicomtest::Kind;
using dicomtest::Syntax;

class JpegLsFramesTest : public dicomtest::DicomTest {
protected:
    // The source written uncompressed, then encoded by DCMTK's dcmcjpls with the options given.
    std::string Encoded(const ImageSpec& shape, const std::vector<std::string>& options, const std::string& name) {
        const std::string source = Path(name + ".src.dcm"), encoded = Path(name);
        EXPECT_TRUE(dicomtest::WriteImage(shape, Syntax::kExplicit, source));
        std::vector<std::string> args = options;
        args.insert(args.end(), {source, encoded});
        const std::string report = dicomtest::CheckerOutput("dcmcjpls", args, root.Path());
        EXPECT_TRUE(std::filesystem::exists(encoded)) << report;
        return encoded;
    }

    // The samples of every frame as the loader leaves them in the raw buffer; empty on failure,
    // with the code and the boxes in rc and shown.
    std::vector<std::uint16_t> Loaded(const std::string& path, int* rc, std::string* shown = nullptr) {
        boxes.Clear();
        kvtest::Record r;
        *rc = dicom::LoadDicomImage(path.c_str(), r.get());
        if (shown) *shown = BoxTexts();
        if (*rc != 0 || !r->rawBuffer) return {};
        return std::vector<std::uint16_t>(r->rawBuffer, r->rawBuffer + static_cast<std::size_t>(r->width) * r->height *
                                                                           static_cast<std::size_t>(r->pageCount));
    }
};

// The fragments of a file's compressed pixel data, as bytes, and the file written back with them.
std::vector<std::string> Fragments(const std::string& path) {
    DcmFileFormat file;
    if (file.loadFile(path.c_str()).bad()) return {};
    DcmPixelSequence* sequence = dicomtest::CompressedFragments(file.getDataset());
    std::vector<std::string> out;
    for (unsigned long i = 0; sequence && i < sequence->card(); ++i) {
        DcmPixelItem* item = nullptr;
        Uint8* data = nullptr;
        if (sequence->getItem(item, i).bad() || item->getUint8Array(data).bad()) return {};
        out.emplace_back(reinterpret_cast<const char*>(data), data ? item->getLength() : 0);
    }
    return out;
}

bool WithFragment(const std::string& path, unsigned long index, const std::string& bytes, const std::string& target) {
    DcmFileFormat file;
    if (file.loadFile(path.c_str()).bad()) return false;
    DcmPixelSequence* sequence = dicomtest::CompressedFragments(file.getDataset());
    DcmPixelItem* item = nullptr;
    if (!sequence || sequence->getItem(item, index).bad()) return false;
    std::string even = bytes;
    if (even.size() % 2) even.push_back('\0');
    if (item->putUint8Array(reinterpret_cast<const Uint8*>(even.data()), static_cast<unsigned long>(even.size())).bad())
        return false;
    return file.saveFile(target.c_str(), file.getDataset()->getOriginalXfer()).good();
}

// The file written with its last fragment replaced by the ones given (each of even length).
bool WithLastFragments(const std::string& path, const std::vector<std::string>& replacing, const std::string& target) {
    DcmFileFormat file;
    if (file.loadFile(path.c_str()).bad()) return false;
    DcmPixelSequence* sequence = dicomtest::CompressedFragments(file.getDataset());
    DcmPixelItem* last = nullptr;
    if (!sequence || sequence->card() < 2 || sequence->remove(last, sequence->card() - 1).bad()) return false;
    delete last;
    for (const std::string& bytes : replacing) {
        auto* item = new DcmPixelItem(DCM_PixelItemTag);
        if (item->putUint8Array(reinterpret_cast<const Uint8*>(bytes.data()), static_cast<unsigned long>(bytes.size()))
                .bad() ||
            sequence->insert(item).bad()) {
            delete item;
            return false;
        }
    }
    return file.saveFile(target.c_str(), file.getDataset()->getOriginalXfer()).good();
}

// DCMTK's decoding of the whole file, written uncompressed to target; false where it refuses the
// file.
bool DcmtkDecodedCopy(const std::string& path, const std::string& target) {
    dicomtest::RegisterCodecs();
    DcmFileFormat file;
    if (file.loadFile(path.c_str()).bad()) return false;
    DcmDataset* ds = file.getDataset();
    if (ds->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).bad() || !ds->canWriteXfer(EXS_LittleEndianExplicit))
        return false;
    return file.saveFile(target.c_str(), EXS_LittleEndianExplicit).good();
}

// Frames of 1 KB fragments, several to a frame, as dcmcjpls writes them with and without an
// offset table: each opens with the samples of its source, frame for frame.
TEST_F(JpegLsFramesTest, FramesOverSeveralFragmentsOpenSampleForSample) {
    const struct {
        const char* name;
        ImageSpec shape;
        std::vector<std::string> options;
    } cases[] = {
        {"three 16-bit frames, offset table", {Kind::kUnsigned16, 150, 100, 3}, {"+fs", "1"}},
        {"three 16-bit frames, no offset table", {Kind::kUnsigned16, 150, 100, 3}, {"+fs", "1", "-ot"}},
        {"three signed 12-bit frames", {Kind::kSigned12, 97, 61, 3}, {"+fs", "1"}},
        {"one frame", {Kind::kUnsigned12, 301, 203, 1}, {"+fs", "1"}},
        {"three frames, one fragment each", {Kind::kUnsigned16, 150, 100, 3}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Encoded(c.shape, c.options, "frames.dcm");
        const std::vector<std::string> fragments = Fragments(path);
        if (!c.options.empty()) {
            ASSERT_GT(fragments.size(), static_cast<std::size_t>(c.shape.frames) * 2 + 1);
        }
        int sourceRc = 0, rc = 0;
        const std::vector<std::uint16_t> source = Loaded(path + ".src.dcm", &sourceRc);
        ASSERT_EQ(sourceRc, 0);
        std::string shown;
        kvtest::WriteFileBytes(Path("proto/kolvanto.pro"), "");
        const std::vector<std::uint16_t> samples = Loaded(path, &rc, &shown);
        ASSERT_EQ(rc, 0) << shown;
        EXPECT_EQ(samples, source);
        // Decoded by the decoder of our own, frame by frame, not left to the codec.
        const std::string protocol = kvtest::ReadFileBytes(Path("proto/kolvanto.pro"));
        EXPECT_EQ(protocol.find("left to DCMTK's codec"), std::string::npos) << protocol;
        EXPECT_TRUE(DcmtkDecodedCopy(path, Path("decoded.dcm")));
    }
}

// A frame whose end marker is split over its last two fragments ("...FF" | "D9 00"), as the
// standard allows, is whole: it opens with the samples of its source, as DCMTK decodes it.
TEST_F(JpegLsFramesTest, AnEndMarkerSplitOverTwoFragmentsEndsTheFrame) {
    int split = 0;
    for (const int width : {33, 34, 35, 36, 37, 38, 39, 40}) {
        const ImageSpec shape{Kind::kUnsigned12, width, 21, 1};
        const std::string whole = Encoded(shape, {}, "whole.dcm");
        const std::vector<std::string> fragments = Fragments(whole);
        ASSERT_EQ(fragments.size(), 2u);
        const std::string& stream = fragments.back();
        ASSERT_EQ(stream.substr(stream.size() - 2), "\xFF\xD9");
        // DCMTK makes a stream of odd length even with a fill byte before its end marker; without
        // it, the stream's "...FF" is the first fragment and "D9" with the pad the second.
        if (stream.substr(stream.size() - 3) != "\xFF\xFF\xD9") continue;
        SCOPED_TRACE(width);
        ++split;
        const std::string path = Path("split.dcm");
        ASSERT_TRUE(WithLastFragments(whole, {stream.substr(0, stream.size() - 2), std::string("\xD9\0", 2)}, path));
        ASSERT_EQ(Fragments(path).size(), 3u);
        ASSERT_TRUE(DcmtkDecodedCopy(path, Path("decoded.dcm"))) << "DCMTK decodes the split frame";
        int sourceRc = 0, rc = 0, decodedRc = 0;
        const std::vector<std::uint16_t> source = Loaded(whole + ".src.dcm", &sourceRc);
        ASSERT_EQ(sourceRc, 0);
        std::string shown;
        const std::vector<std::uint16_t> samples = Loaded(path, &rc, &shown);
        ASSERT_EQ(rc, 0) << shown;
        EXPECT_EQ(samples, source);
        EXPECT_EQ(Loaded(Path("decoded.dcm"), &decodedRc), source);
    }
    EXPECT_GT(split, 0) << "no stream of odd length to split";
}

// Streams of a file of dcmcjpls, damaged in code. One cut before its end marker is refused as a
// damaged file before any decoder reads it: DCMTK's codec reads such a stream past the end of its
// buffer, and takes it or not by what lies there. One damaged inside opens where DCMTK's decoding
// of the whole file takes it, with DCMTK's samples, and is refused as damaged where that refuses
// it, never with the code and text of memory running out; where the decoder of our own refuses
// a frame, the protocol names its rule.
TEST_F(JpegLsFramesTest, DamagedStreamsAreJudgedAsDcmtkJudgesTheWholeFile) {
    for (const ImageSpec& shape : {ImageSpec{Kind::kSigned16, 33, 17, 1}, ImageSpec{Kind::kUnsigned12, 64, 40, 2},
                                   ImageSpec{Kind::kUnsigned16, 150, 100, 3}}) {
        SCOPED_TRACE(dicomtest::KindName(shape.kind));
        const std::string whole = Encoded(shape, {}, "whole.dcm");
        const std::vector<std::string> fragments = Fragments(whole);
        ASSERT_EQ(fragments.size(), static_cast<std::size_t>(shape.frames) + 1);
        std::string stream = fragments.back();
        while (!stream.empty() && stream.back() == '\0') stream.pop_back();  // the pad
        ASSERT_GE(stream.size(), 100u);
        ASSERT_EQ(stream.substr(stream.size() - 2), "\xFF\xD9");
        auto scrambled = [&](std::size_t from, std::size_t n) {
            std::string s = stream;
            for (std::size_t i = from; i < from + n && i + 2 < s.size(); ++i) s[i] = static_cast<char>((i * 37) & 0x7F);
            return s;
        };
        const struct {
            const char* name;
            std::string bytes;
            bool cut;
        } damages[] = {
            {"end marker's last byte cut", stream.substr(0, stream.size() - 1), true},
            {"end marker cut", stream.substr(0, stream.size() - 2), true},
            {"end marker and four bytes cut", stream.substr(0, stream.size() - 6), true},
            {"a third of the stream cut", stream.substr(0, stream.size() * 2 / 3), true},
            {"cut to its header", stream.substr(0, 40), true},
            {"bytes in its middle changed", scrambled(stream.size() / 2, 8), false},
            {"a third of it changed", scrambled(stream.size() / 3, stream.size() / 3), false},
            {"its last coded byte changed", scrambled(stream.size() - 3, 1), false},
        };
        for (const auto& damage : damages) {
            SCOPED_TRACE(damage.name);
            const std::string path = Path("damaged.dcm");
            ASSERT_TRUE(WithFragment(whole, fragments.size() - 1, damage.bytes, path));
            kvtest::WriteFileBytes(Path("proto/kolvanto.pro"), "");
            int rc = 0, decodedRc = 0;
            std::string shown;
            const std::vector<std::uint16_t> samples = Loaded(path, &rc, &shown);
            const std::string protocol = kvtest::ReadFileBytes(Path("proto/kolvanto.pro"));
            if (damage.cut) {
                EXPECT_EQ(rc, dicom::kDicomDamaged);
                EXPECT_EQ(shown, "File load error!|");
                EXPECT_NE(protocol.find("DICOM: JPEG-LS frame " + std::to_string(shape.frames) +
                                        " ends without its end marker: refused as damaged"),
                          std::string::npos)
                    << protocol;
                continue;
            }
            if (!DcmtkDecodedCopy(path, Path("decoded.dcm"))) {
                EXPECT_EQ(rc, dicom::kDicomDamaged) << "DCMTK refuses the file";
                EXPECT_FALSE(shown.empty());
                EXPECT_EQ(shown.find("Out of memory"), std::string::npos) << shown;
                continue;
            }
            ASSERT_EQ(rc, 0) << shown;
            const std::vector<std::uint16_t> dcmtk = Loaded(Path("decoded.dcm"), &decodedRc);
            ASSERT_EQ(decodedRc, 0);
            EXPECT_EQ(samples, dcmtk);
            const std::size_t left = protocol.find("left to DCMTK's codec: ");
            if (left != std::string::npos) {
                EXPECT_GT(protocol.find('\n', left), left + 24) << "the rule is named: " << protocol;
            }
        }
    }
}

}  // namespace
