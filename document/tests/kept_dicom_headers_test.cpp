#include "document/kept_dicom_headers.h"

#include <gtest/gtest.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcvrlo.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "document/tests/own_file_fixtures.h"
#include "platform/testsupport/test_support.h"

namespace {

struct Forget {
    ~Forget() { document::ForgetDicomHeaders(); }
};

std::shared_ptr<DcmFileFormat> Header(const char* name) {
    auto file = std::make_shared<DcmFileFormat>();
    file->getDataset()->putAndInsertString(DCM_PatientName, name);
    return file;
}

// A kept header is given out only while its file has the identity taken before the read, and
// only when that identity had settled.
TEST(KeptDicomHeaders, FollowTheirFiles) {
    Forget forget;
    kvtest::TempFolder folder;
    const std::string path = folder / "page.dcm";
    kvtest::WriteFileBytes(path, "first");
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    const platform::FileIdentity old = *platform::IdentifyFile(path);
    auto header = Header("Alpha^A");
    document::KeepDicomHeader(path, old, header);
    EXPECT_EQ(document::KeptDicomHeader(path), header);
    EXPECT_EQ(document::KeptDicomHeader(folder / "other.dcm"), nullptr);
    // The record's spelling of the same path (backslashes) finds it too.
    std::string recordPath = path;
    std::replace(recordPath.begin(), recordPath.end(), '/', '\\');
    EXPECT_EQ(document::KeptDicomHeader(recordPath), header);

    // Written in place: another identity, the kept header is gone for good.
    kvtest::WriteFileBytes(path, "again");
    EXPECT_EQ(document::KeptDicomHeader(path), nullptr);
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    EXPECT_EQ(document::KeptDicomHeader(path), nullptr);

    // A file written just now is not kept: a second write in the same clock tick could leave its
    // identity as it is.
    kvtest::WriteFileBytes(path, "fresh");
    document::KeepDicomHeader(path, *platform::IdentifyFile(path), Header("Bravo^B"));
    EXPECT_EQ(document::KeptDicomHeader(path), nullptr);

    // Kept again once settled; a later keep for the same file replaces it; removed, it is gone.
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    document::KeepDicomHeader(path, *platform::IdentifyFile(path), Header("Charlie^C"));
    auto replacement = Header("Delta^D");
    document::KeepDicomHeader(path, *platform::IdentifyFile(path), replacement);
    EXPECT_EQ(document::KeptDicomHeader(path), replacement);
    std::filesystem::remove(path);
    EXPECT_EQ(document::KeptDicomHeader(path), nullptr);
}

// A header read now: through the program's loader (a gzip-packed file too), without its pixel
// data, kept once its file's identity has settled; nothing for a file that is no DICOM.
TEST(KeptDicomHeaders, ReadNowAndKeptWithoutPixels) {
    Forget forget;
    kvtest::TempFolder folder;
    DcmFileFormat file;
    file.getDataset()->putAndInsertString(DCM_PatientName, "Echo^E");
    const Uint16 pixels[4] = {1, 2, 3, 4};
    file.getDataset()->putAndInsertUint16Array(DCM_PixelData, pixels, 4);
    const std::string plainPath = folder / "plain.dcm";
    ASSERT_TRUE(file.saveFile(plainPath.c_str(), EXS_LittleEndianExplicit).good());
    const std::string packedPath = folder / "packed.dcm";
    const std::string plain = kvtest::ReadFileBytes(plainPath);
    kvtest::WriteFileBytes(packedPath, fixtures::Gzip(plain));
    const std::string notDicom = folder / "note.txt";
    kvtest::WriteFileBytes(notDicom, "not a DICOM file");
    for (const std::string& path : {plainPath, packedPath, notDicom})
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));

    for (const std::string& path : {plainPath, packedPath}) {
        const std::shared_ptr<DcmFileFormat> header = document::ReadAndKeepDicomHeader(path);
        ASSERT_NE(header, nullptr) << path;
        const char* name = nullptr;
        ASSERT_TRUE(header->getDataset()->findAndGetString(DCM_PatientName, name).good()) << path;
        EXPECT_STREQ(name, "Echo^E");
        EXPECT_FALSE(header->getDataset()->tagExists(DCM_PixelData)) << path;
        EXPECT_EQ(document::KeptDicomHeader(path), header) << path;
    }
    EXPECT_EQ(document::ReadAndKeepDicomHeader(notDicom), nullptr);
    EXPECT_EQ(document::KeptDicomHeader(notDicom), nullptr);
}

// The copy leaves the pixel data out and the file it was made of whole, with its transfer
// syntax and every other element.
TEST(KeptDicomHeaders, HeaderWithoutPixelsLeavesTheFileWhole) {
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    ds->putAndInsertString(DCM_PatientName, "Doe^Jane");
    ds->putAndInsertString(DCM_WindowCenter, "40");
    ds->putAndInsertUint16(DCM_Rows, 2);
    const Uint16 pixels[4] = {1, 2, 3, 4};
    ds->putAndInsertUint16Array(DCM_PixelData, pixels, 4);
    file.getMetaInfo()->putAndInsertString(DCM_MediaStorageSOPClassUID, "1.2.3");

    const std::unique_ptr<DcmFileFormat> copy = document::HeaderWithoutPixels(file);
    DcmDataset* kept = copy->getDataset();
    EXPECT_FALSE(kept->tagExists(DCM_PixelData));
    EXPECT_EQ(kept->card(), ds->card() - 1);
    const char* text = nullptr;
    ASSERT_TRUE(kept->findAndGetString(DCM_PatientName, text).good());
    EXPECT_STREQ(text, "Doe^Jane");
    ASSERT_TRUE(copy->getMetaInfo()->findAndGetString(DCM_MediaStorageSOPClassUID, text).good());
    EXPECT_STREQ(text, "1.2.3");
    EXPECT_EQ(kept->getOriginalXfer(), ds->getOriginalXfer());

    const Uint16* left = nullptr;
    unsigned long count = 0;
    ASSERT_TRUE(ds->findAndGetUint16Array(DCM_PixelData, left, &count).good());
    ASSERT_EQ(count, 4u);
    EXPECT_EQ(std::vector<Uint16>(left, left + 4), std::vector<Uint16>(pixels, pixels + 4));
}

// One walk finds what a search for each tag finds: the top level only, absent tags none, private
// ones and sequences too.
TEST(KeptDicomHeaders, HeaderElementsAsSearchesFindThem) {
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    ds->putAndInsertString(DCM_PatientName, "Doe^J");
    ds->putAndInsertString(DCM_Modality, "CR");
    ds->putAndInsertString(DCM_StudyDescription, "");
    ds->putAndInsertString(DCM_PixelSpacing, "0.1\\0.2");
    auto* privateText = new DcmLongString(DcmTag(DcmTagKey(0x0019, 0x1015), EVR_LO));
    privateText->putString("32");
    ds->insert(privateText, true);
    DcmItem* item = nullptr;
    ASSERT_TRUE(ds->findOrCreateSequenceItem(DCM_ReferencedImageSequence, item, 0).good());
    item->putAndInsertString(DCM_KVP, "80");
    const DcmTagKey tags[] = {DCM_Modality,   DCM_StudyDescription, DCM_PatientName,   DCM_PatientID,
                              DCM_KVP,        DcmTagKey(0x0019, 0x1015), DCM_ReferencedImageSequence,
                              DCM_PixelSpacing, DCM_WindowCenter};
    std::vector<DcmTagKey> ascending(std::begin(tags), std::end(tags));
    std::sort(ascending.begin(), ascending.end());
    for (DcmItem* header : {static_cast<DcmItem*>(ds), static_cast<DcmItem*>(nullptr)}) {
        const document::HeaderElements found(header, ascending);
        for (const DcmTagKey& tag : tags) {
            DcmElement* searched = nullptr;
            if (header && header->findAndGetElement(tag, searched).bad()) searched = nullptr;
            EXPECT_EQ(found.At(tag), searched) << tag.toString().c_str();
            OFString walked = "left over", text;
            const bool searchedText = header && header->findAndGetOFString(tag, text).good();
            EXPECT_EQ(found.FirstText(tag, &walked), searchedText) << tag.toString().c_str();
            EXPECT_EQ(walked, searchedText ? text : OFString()) << tag.toString().c_str();
        }
    }
}

}  // namespace
