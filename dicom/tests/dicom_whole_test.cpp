#include "dicom/dicom_whole.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcelem.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dicom/tests/dicom_fixture.h"
#include "dicom/tests/dicom_test_files.h"
#include "platform/process.h"
#include "platform/testsupport/test_support.h"

namespace {

namespace fs = std::filesystem;
using dicomtest::Kind;
using dicomtest::Syntax;

class DicomWholeTest : public dicomtest::DicomTest {};

struct WholeCase {
    Kind kind;
    Syntax syntax;
    int frames;
};

// A file is whole as written and stops being whole wherever it is cut, also between elements
// (no parse error there: only the missing pixels or the missing class tell).
TEST_F(DicomWholeTest, EveryCutOfAFileIsSeen) {
    const WholeCase cases[] = {{Kind::kUnsigned12, Syntax::kExplicit, 1},   {Kind::kUnsigned12, Syntax::kImplicit, 3},
                               {Kind::kRgb, Syntax::kBigEndian, 1},         {Kind::kMono8, Syntax::kJpegLossless, 2},
                               {Kind::kUnsigned16, Syntax::kRle, 1},        {Kind::kMono8, Syntax::kAcrNema, 1},
                               {Kind::kUnsigned12, Syntax::kDeflated, 1}};
    for (const WholeCase& c : cases) {
        SCOPED_TRACE(std::string(dicomtest::KindName(c.kind)) + " " + dicomtest::SyntaxName(c.syntax));
        const std::string whole = Path("whole.dcm"), cut = Path("cut.dcm");
        ASSERT_TRUE(dicomtest::WriteImage({c.kind, 16, 12, c.frames}, c.syntax, whole));
        EXPECT_TRUE(dicom::IsDicomFileWhole(whole));
        const std::string bytes = kvtest::ReadFileBytes(whole);
        for (std::size_t length = 0; length < bytes.size(); ++length) {
            kvtest::WriteFileBytes(cut, bytes.substr(0, length));
            if (dicom::IsDicomFileWhole(cut)) ADD_FAILURE() << "taken as whole when cut at " << length << " of " << bytes.size();
        }
    }
}

// Pixel data whose header calls for more than the element holds, and an image whose pixel
// element was never written.
TEST_F(DicomWholeTest, PixelsShorterThanTheHeaderSays) {
    const std::string path = Path("short.dcm");
    ASSERT_TRUE(dicomtest::WriteImage({Kind::kUnsigned12, 16, 12, 1}, Syntax::kExplicit, path,
                                      [](DcmDataset* ds) { ds->putAndInsertString(DCM_NumberOfFrames, "2"); }));
    EXPECT_FALSE(dicom::IsDicomFileWhole(path));
    ASSERT_TRUE(dicomtest::WriteImage({Kind::kUnsigned12, 16, 12, 1}, Syntax::kExplicit, path,
                                      [](DcmDataset* ds) { delete ds->remove(DCM_PixelData); }));
    EXPECT_FALSE(dicom::IsDicomFileWhole(path));
    kvtest::WriteFileBytes(path, "no DICOM at all");
    EXPECT_FALSE(dicom::IsDicomFileWhole(path));
    EXPECT_FALSE(dicom::IsDicomFileWhole(Path("missing.dcm")));
}

// A received file that is not whole waits while its writer holds it open, however long the
// writer pauses; one whose writer cannot be seen (another user's, or one written from where the
// program cannot look) waits out the settling time and is cut after it. A whole one is taken.
// Cut files are set aside with a protocol line and a box.
TEST_F(DicomWholeTest, ACutReceivedFileIsSetAside) {
    fs::create_directories(Path("tomoin"));
    const std::string whole = Path("tomoin/a.dcm"), cut = Path("tomoin/b.dcm");
    ASSERT_TRUE(dicomtest::WriteImage({Kind::kUnsigned12, 16, 12, 1}, Syntax::kExplicit, whole));
    const std::string bytes = kvtest::ReadFileBytes(whole);
    EXPECT_EQ(dicom::JudgeReceivedFile(whole), dicom::ReceivedFile::Whole);
    EXPECT_EQ(dicom::JudgeReceivedFile(whole, 0), dicom::ReceivedFile::Whole);
    enum class Holder { None, Writer, Reader };
    struct Case {
        const char* what;
        Holder holder;
        bool anotherUsers;
        std::chrono::seconds age;
        dicom::ReceivedFile state;
    };
    using dicom::ReceivedFile;
    const Case cases[] = {
        // Its writer may be one the program cannot see (another machine writing a share under
        // the same user, a sandbox): it waits out the settling time like another user's file.
        {"just written, no writer seen", Holder::None, false, std::chrono::seconds(0), ReceivedFile::Unfinished},
        {"left a minute ago, no writer seen", Holder::None, false, std::chrono::seconds(60), ReceivedFile::Cut},
        {"its writer paused a minute ago", Holder::Writer, false, std::chrono::seconds(60), ReceivedFile::Unfinished},
        {"written just now", Holder::Writer, false, std::chrono::seconds(0), ReceivedFile::Unfinished},
        {"only read by a viewer, left a minute ago", Holder::Reader, false, std::chrono::seconds(60),
         ReceivedFile::Cut},
        {"another user's, changed just now", Holder::None, true, std::chrono::seconds(0), ReceivedFile::Unfinished},
        {"another user's, its time ahead of the clock", Holder::None, true, std::chrono::seconds(-2),
         ReceivedFile::Unfinished},
        {"another user's, left a minute ago", Holder::None, true, std::chrono::seconds(60), ReceivedFile::Cut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kvtest::WriteFileBytes(cut, bytes.substr(0, bytes.size() - 10));
        // Only the administrator can give a file to another user.
        if (c.anotherUsers && ::geteuid() != 0) {
            std::printf("passed over where not run by the administrator: %s\n", c.what);
            continue;
        }
        if (c.anotherUsers) {
            ASSERT_EQ(::chown(cut.c_str(), 65534, 65534), 0);
        }
        fs::last_write_time(cut, fs::file_time_type::clock::now() - c.age);
        std::fstream holder;
        if (c.holder != Holder::None)
            holder.open(cut, std::ios::binary | (c.holder == Holder::Writer ? std::ios::out | std::ios::app : std::ios::in));
        EXPECT_EQ(dicom::JudgeReceivedFile(cut), c.state);
        // Without a settling time a file is judged by its content alone.
        EXPECT_EQ(dicom::JudgeReceivedFile(cut, 0), ReceivedFile::Cut);
        holder.close();
        fs::remove(cut);
    }
    {
        SCOPED_TRACE("its writer finishes it and lets go between the read and the look");
        std::ofstream writer(cut, std::ios::binary | std::ios::trunc);
        writer << bytes.substr(0, bytes.size() - 10) << std::flush;
        platform::SetTestWriterLookObserver([&](std::string_view) {
            if (!writer.is_open()) return;
            writer << bytes.substr(bytes.size() - 10);
            writer.close();
        });
        EXPECT_EQ(dicom::JudgeReceivedFile(cut), ReceivedFile::Whole);
        platform::SetTestWriterLookObserver({});
        EXPECT_FALSE(writer.is_open());
    }
    kvtest::WriteFileBytes(cut, bytes.substr(0, bytes.size() - 10));
    fs::create_directories(Path(dicom::kCutFilesFolder));
    kvtest::WriteFileBytes(Path(std::string(dicom::kCutFilesFolder) + "/b.dcm"), "an earlier one");

    EXPECT_EQ(dicom::SetCutFilesAside({cut}), 1);
    EXPECT_FALSE(fs::exists(cut));
    const std::string kept = Path(std::string(dicom::kCutFilesFolder) + "/b.dcm.1");
    EXPECT_EQ(kvtest::ReadFileBytes(kept), bytes.substr(0, bytes.size() - 10));
    EXPECT_NE(kvtest::ReadFileBytes(Path("proto/kolvanto.pro")).find("tomoin/b.dcm is incomplete"), std::string::npos);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find(dicom::kCutFilesFolder), std::string::npos);
}

// Whole objects that hold no image (a dose report, a presentation state) are no cut files: they
// are told apart at once, kept in a folder of their own with a box that says what they are and
// asks for nothing to be sent again. An image without its pixels stays cut.
TEST_F(DicomWholeTest, AWholeObjectWithoutImageIsKeptAsWhatItIs) {
    fs::create_directories(Path("tomoin"));
    struct Case {
        const char* name;
        const char* sopClass;
        bool withRows;
        dicom::ReceivedFile state;
    };
    const Case cases[] = {
        {"dose.dcm", UID_XRayRadiationDoseSRStorage, false, dicom::ReceivedFile::NoImage},
        {"state.dcm", UID_GrayscaleSoftcopyPresentationStateStorage, false, dicom::ReceivedFile::NoImage},
        {"image.dcm", UID_ComputedRadiographyImageStorage, false, dicom::ReceivedFile::Cut},
        {"rows.dcm", UID_XRayRadiationDoseSRStorage, true, dicom::ReceivedFile::Cut},
    };
    std::vector<std::string> noImage;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Path(std::string("tomoin/") + c.name);
        ASSERT_TRUE(dicomtest::WriteImage({Kind::kUnsigned12, 16, 12, 1}, Syntax::kExplicit, path, [&c](DcmDataset* ds) {
            delete ds->remove(DCM_PixelData);
            if (!c.withRows)
                for (const DcmTagKey& tag : {DCM_Rows, DCM_Columns, DCM_BitsAllocated, DCM_BitsStored, DCM_HighBit,
                                             DCM_PixelRepresentation, DCM_SamplesPerPixel, DCM_PhotometricInterpretation})
                    delete ds->remove(tag);
            ds->putAndInsertString(DCM_SOPClassUID, c.sopClass);
        }));
        EXPECT_EQ(dicom::JudgeReceivedFile(path, 0), c.state);
        EXPECT_EQ(dicom::IsDicomFileWhole(path), c.state == dicom::ReceivedFile::NoImage);
        if (c.state == dicom::ReceivedFile::NoImage) noImage.push_back(path);
    }
    EXPECT_EQ(dicom::SetNoImageFilesAside(noImage), 2);
    for (const std::string& path : noImage) EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fs::exists(Path(std::string(dicom::kNoImageFilesFolder) + "/dose.dcm")));
    EXPECT_TRUE(fs::exists(Path(std::string(dicom::kNoImageFilesFolder) + "/state.dcm")));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    const std::string& text = boxes.Boxes()[0].text;
    EXPECT_NE(text.find("2 received DICOM object(s) hold no image (XRayRadiationDoseSRStorage, "
                        "GrayscaleSoftcopyPresentationStateStorage)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("nothing has to be sent again"), std::string::npos) << text;
    EXPECT_NE(text.find(dicom::kNoImageFilesFolder), std::string::npos) << text;
    EXPECT_EQ(text.find("incomplete"), std::string::npos) << text;
    const std::string protocol = kvtest::ReadFileBytes(Path("proto/kolvanto.pro"));
    EXPECT_NE(protocol.find("tomoin/dose.dcm is a whole XRayRadiationDoseSRStorage without an image"), std::string::npos)
        << protocol;
}

}  // namespace
