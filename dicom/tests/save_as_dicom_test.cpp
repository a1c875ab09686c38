/*
 * Checks saving an image record as a DICOM file: which save commands are enabled, what name is
 * proposed, what is written and which message a failure shows. A test fills or loads a record,
 * hands RunSaveAsDicom a function standing in for the file dialog, then looks at the return value
 * (1 saved, 0 cancelled or failed), the message boxes and the file on disk. Records made as raw
 * X-rays are encoded anew, while records from a DICOM file lead back to that file through
 * filePath. The viewer mode, the export folder and the write-failure hook are global, so the
 * fixture puts them back around each test.
 */
#include "dicom/save_as_dicom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"

#include "dicom/dicom_load.h"
#include "dicom/dicom_write.h"
#include "dicom/tests/dicom_conformance.h"
#include "dicom/tests/dicom_fixture.h"
#include "dicom/tests/dicom_test_files.h"
#include "imaging/image.h"
#include "platform/whole_file.h"
#include "processing/geometry.h"
#include "shell/settings_startup.h"
#include "shell/start_word.h"

namespace {

using dicomtest::DicomTest;

class SaveAsDicomTest : public DicomTest {
protected:
    // The base fixture is set up first. The export folder then gets a known start value, which the
    // tests compare with the folder the dialog is offered and with the one left after a save.
    void SetUp() override {
        DicomTest::SetUp();
        shell::ViewerMode = 0;
        std::strcpy(shell::Folders.picExPath, "/export/start");
    }
    // Undoes the globals in the reverse order of SetUp, the base last. Without clearing the hook,
    // a test that makes writes fail would pass that failure on to the tests after it in the same
    // process.
    void TearDown() override {
        shell::ViewerMode = 0;
        shell::Folders = {};
        dicom::SetDicomWriteFailureHook(nullptr);
        DicomTest::TearDown();
    }
    // An X-ray as the raw loaders leave it.
    static void MakeXray(ImageRecord* r, int largest) {
        // Expects a fresh record: the display image and raw buffer are assigned without releasing
        // earlier ones.
        r->width = 8;
        r->height = 6;
        r->bitsPerPixel = 8;
        r->xray = 1;
        std::strcpy(r->fileName, "15413405.11r");
        imaging::CreateImage(8, 6, 8, &r->displayImage);
        // 48 words are 8 x 6 pixels. They start at zero, so the one pixel set below is the maximum
        // and agrees with largestPixelValue for any non-negative value that fits 16 bits.
        r->rawBuffer = static_cast<std::uint16_t*>(std::calloc(48, 2));
        r->rawBuffer[5] = static_cast<std::uint16_t>(largest);
        r->largestPixelValue = largest;
    }
    // A dialog that answers with a name, and notes what it was asked.
    dicom::DicomSaveDialog Answer(const std::string& name) {
        // The request is copied before its name is replaced, so asked.name keeps the proposed name
        // while the command goes on with the answer. The function holds a pointer to the fixture
        // and must not outlive the test.
        return [this, name](dicom::DicomSaveDialogRequest* request) {
            asked = *request;
            request->name = name;
            return true;
        };
    }
    dicom::DicomSaveDialogRequest asked;
};

TEST_F(SaveAsDicomTest, UpdateHandlersEnableByImage) {
    struct Case {
        const char* name;
        void (*make)(ImageRecord*);
        // Expected states for the commands 32831, 32834, 32830 and 32913, in that order.
        bool b8, b12, b16, b24;
    };
    // 12 and 16 bits are offered where the record has 16-bit grey data, either a raw X-ray or a
    // 16-bit DICOM plane. A colour still may also be saved as 8-bit grey, but a colour DICOM image
    // may not.
    const Case cases[] = {
        {"nothing loaded", [](ImageRecord*) {}, false, false, false, false},
        {"loaded X-ray", [](ImageRecord* r) { MakeXray(r, 100); }, true, true, true, false},
        {"loaded colour still",
         [](ImageRecord* r) {
             imaging::CreateImage(4, 4, 24, &r->displayImage);
             r->bitsPerPixel = 24;
         },
         true, false, false, true},
        {"grey DICOM of 8 bits", [](ImageRecord* r) { r->has8BitPlane = 1; }, true, false, false, false},
        {"grey DICOM of 16 bits", [](ImageRecord* r) { r->has16BitPlane = 1; }, true, true, true, false},
        {"colour DICOM", [](ImageRecord* r) { r->has24BitPlane = 1; }, false, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new record for each case, so plane flags set by one case cannot enable a command in
        // the next.
        kvtest::Record rec;
        c.make(rec.get());
        EXPECT_EQ(dicom::SaveAsDicomEnabled(32831, rec.get()), c.b8);
        EXPECT_EQ(dicom::SaveAsDicomEnabled(32834, rec.get()), c.b12);
        EXPECT_EQ(dicom::SaveAsDicomEnabled(32830, rec.get()), c.b16);
        EXPECT_EQ(dicom::SaveAsDicomEnabled(32913, rec.get()), c.b24);
        // Viewer mode must switch off the four commands even for a record that had just enabled
        // them. It goes back to 0 below, or the next case would find them disabled.
        shell::ViewerMode = 1;
        for (unsigned id : {32831u, 32834u, 32830u, 32913u}) EXPECT_FALSE(dicom::SaveAsDicomEnabled(id, rec.get()));
        shell::ViewerMode = 0;
    }
}

// The proposed name drops the last four characters and adds ".DCM", whatever those four are:
// "15413405.11r" loses ".11r", while "picture.jpeg" loses "jpeg" and keeps its dot, hence the
// double dot. The typed name follows other rules: trailing dots go before ".dcm" is added, and an
// extension already there stays.
TEST_F(SaveAsDicomTest, NameRules) {
    kvtest::Record rec;
    MakeXray(rec.get(), 100);
    std::string name;
    ASSERT_TRUE(dicom::ProposedDicomFileName(*dicom::FindSaveAsDicomCommand(32830), rec.get(), &name));
    EXPECT_EQ(name, "15413405.DCM");
    std::strcpy(rec->fileName, "picture.jpeg");
    ASSERT_TRUE(dicom::ProposedDicomFileName(*dicom::FindSaveAsDicomCommand(32830), rec.get(), &name));
    EXPECT_EQ(name, "picture..DCM");
    const struct {
        const char* typed;
        const char* saved;
    } cases[] = {{"scan", "scan.dcm"}, {"scan.", "scan.dcm"}, {"scan..", "scan.dcm"}, {"scan.dicom", "scan.dicom"}};
    for (const auto& c : cases) EXPECT_EQ(dicom::WithDicomExtension(c.typed), c.saved) << c.typed;
}

TEST_F(SaveAsDicomTest, WritesAnImageAndMovesTheExportFolder) {
    kvtest::Record rec;
    MakeXray(rec.get(), 5000);
    std::filesystem::create_directories(Path("out"));
    // The answer has no extension, so the file checked below is out/scan.dcm and not out/scan.
    EXPECT_EQ(dicom::RunSaveAsDicom(32834, rec.get(), Answer(Path("out/scan"))), 1) << BoxTexts();
    EXPECT_EQ(asked.title, "Save as 12 bit DICOM file");
    EXPECT_EQ(asked.filter, "DICOM Grayscale (*.dcm)");
    EXPECT_EQ(asked.pattern, "*.dcm");
    // The dialog opens in the export folder as it was before the save; the folder moves once the
    // file has been saved.
    EXPECT_EQ(asked.folder, "/export/start");
    EXPECT_EQ(asked.name, "15413405.DCM");
    EXPECT_TRUE(std::filesystem::exists(Path("out/scan.dcm")));
    // The stored folder is that of the chosen file, with backslashes and without a separator at
    // the end, so the expected path is converted before comparing.
    std::string expectedFolder = Path("out");
    for (char& c : expectedFolder)
        if (c == '/') c = '\\';
    EXPECT_EQ(std::string(shell::Folders.picExPath), expectedFolder);

    // Cancelling keeps the export folder.
    std::strcpy(shell::Folders.picExPath, "/export/start");
    EXPECT_EQ(dicom::RunSaveAsDicom(32834, rec.get(), [](dicom::DicomSaveDialogRequest*) { return false; }), 0);
    EXPECT_STREQ(shell::Folders.picExPath, "/export/start");
}

TEST_F(SaveAsDicomTest, FailuresShowTheirCodes) {
    {
        kvtest::Record rec;  // not loaded
        EXPECT_EQ(dicom::RunSaveAsDicom(32831, rec.get(), Answer(Path("x.dcm"))), 0);
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        // rfind with position 0 tests for a prefix, so text after the first sentence of the
        // message is left open.
        EXPECT_EQ(boxes.Boxes()[0].text.rfind("11996\nThe image data is incomplete.", 0), 0u);
    }
    // The 12-bit command has two codes, told apart here by the largest pixel value: 5000 lies
    // above 4095, the top of 12 bits, and 3000 within it. The 16-bit command reports its own code
    // for the same 3000.
    const struct {
        unsigned id;
        int largest;
        const char* code;
    } cases[] = {{32834, 5000, "12010"}, {32834, 3000, "12011"}, {32830, 3000, "12004"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // Returning true for 0x0018 makes the write fail at that point, after the dialog has been
        // answered. The hook stays set until TearDown.
        dicom::SetDicomWriteFailureHook([](std::uint16_t g) { return g == 0x0018; });
        kvtest::Record rec;
        MakeXray(rec.get(), c.largest);
        // Boxes pile up over the cases; without clearing, the count of two and the index 1 below
        // would not belong to this run.
        boxes.Clear();
        EXPECT_EQ(dicom::RunSaveAsDicom(c.id, rec.get(), Answer(Path("f.dcm"))), 0);
        ASSERT_EQ(boxes.Boxes().size(), 2u);  // the writer's, then the command's
        EXPECT_EQ(boxes.Boxes()[1].text, std::string(c.code) + "\nError when saving the image!");
        EXPECT_FALSE(std::filesystem::exists(Path("f.dcm")));
    }
}

TEST_F(SaveAsDicomTest, DicomSourceIsCopiedByteForByte) {
    const std::string source = Path("source.dcm");
    ASSERT_TRUE(dicomtest::WriteImage(dicomtest::ImageSpec{}, dicomtest::Syntax::kImplicit, source));
    kvtest::Record rec;
    // No pixels are loaded: the plane flag enables the command and filePath leads to the data, so
    // the result can only come from the source file.
    rec->has16BitPlane = 1;
    std::strcpy(rec->filePath, source.c_str());
    std::strcpy(rec->fileName, "source.dcm");
    EXPECT_EQ(dicom::RunSaveAsDicom(32830, rec.get(), Answer(Path("copy.dcm"))), 1) << BoxTexts();
    // A DICOM source keeps its own name, lower-case extension included, unlike the X-ray's, which
    // gets ".DCM".
    EXPECT_EQ(asked.name, "source.dcm");
    EXPECT_EQ(kvtest::ReadFileBytes(Path("copy.dcm")), kvtest::ReadFileBytes(source));

    // A failed copy shows the command's code for the file.
    boxes.Clear();
    std::strcpy(rec->filePath, Path("gone.dcm").c_str());
    EXPECT_EQ(dicom::RunSaveAsDicom(32830, rec.get(), Answer(Path("copy2.dcm"))), 0);
    ASSERT_FALSE(boxes.Boxes().empty());
    EXPECT_EQ(boxes.Boxes().back().text, "12003\nError when saving the image!");
}

// A DICOM image turned and mirrored on the screen is saved as the user set it: the written file
// loads to the same pixels as the turned raw buffer.
TEST_F(SaveAsDicomTest, TurnedDicomSourceIsSavedAsShown) {
    dicomtest::RegisterCodecs();
    // "L\F" says that rows run towards L and columns towards F. After a quarter turn clockwise the
    // old columns, read from bottom to top, are the rows, and the old rows are the columns: "H\L".
    // The mirror swaps top and bottom and so reverses the second value: "H\R" with the turn, "L\H"
    // without it.
    const struct {
        dicomtest::Kind kind;
        dicomtest::Syntax syntax;
        bool turn, mirror;
        const char* orientation;  // after the turn, from "L\\F"
    } cases[] = {
        {dicomtest::Kind::kUnsigned16, dicomtest::Syntax::kExplicit, true, true, "H\\R"},
        {dicomtest::Kind::kSigned16, dicomtest::Syntax::kImplicit, true, false, "H\\L"},
        {dicomtest::Kind::kUnsigned12, dicomtest::Syntax::kDeflated, false, true, "L\\H"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(dicomtest::KindName(c.kind));
        const std::string source = Path("turn" + std::to_string(n) + ".dcm");
        const std::string saved = Path("saved" + std::to_string(n++) + ".dcm");
        // Unequal sides and unequal spacings let a missing or doubled swap of the axes show up.
        ASSERT_TRUE(dicomtest::WriteImage(dicomtest::ImageSpec{c.kind, 40, 30, 1}, c.syntax, source, [](DcmDataset* ds) {
            ds->putAndInsertOFStringArray(DCM_PixelSpacing, "0.15\\0.2");
            ds->putAndInsertOFStringArray(DCM_PatientOrientation, "L\\F");
        }));
        kvtest::Record rec;
        ASSERT_EQ(dicom::LoadDicomImage(source.c_str(), rec.get()), 0) << BoxTexts();
        ASSERT_NE(rec->rawBuffer, nullptr);
        std::snprintf(rec->filePath, sizeof rec->filePath, "%s", source.c_str());
        if (c.turn) {
            ASSERT_EQ(processing::RotateImageRight(rec.get(), 1), 1);
        }
        if (c.mirror) {
            ASSERT_EQ(processing::FlipImageVertical(rec.get(), 1), 1);
        }
        EXPECT_EQ(dicom::RunSaveAsDicom(32830, rec.get(), Answer(saved)), 1) << BoxTexts();

        kvtest::Record back;
        ASSERT_EQ(dicom::LoadDicomImage(saved.c_str(), back.get()), 0) << BoxTexts();
        // These must stop the test on a difference, since the comparison below reads as many
        // pixels from the reloaded buffer as the first record has.
        ASSERT_EQ(back->width, rec->width);
        ASSERT_EQ(back->height, rec->height);
        const std::size_t count = static_cast<std::size_t>(rec->width) * rec->height;
        EXPECT_TRUE(std::equal(rec->rawBuffer, rec->rawBuffer + count, back->rawBuffer));
        DcmFileFormat file;
        ASSERT_TRUE(file.loadFile(saved.c_str()).good());
        OFString spacing, uid, sourceUid;
        file.getDataset()->findAndGetOFStringArray(DCM_PixelSpacing, spacing);
        // Pixel spacing gives the row distance first, then the column distance. A quarter turn
        // exchanges the two; a mirror leaves them alone.
        EXPECT_EQ(spacing, c.turn ? "0.2\\0.15" : "0.15\\0.2");
        OFString orientation;
        file.getDataset()->findAndGetOFStringArray(DCM_PatientOrientation, orientation);
        EXPECT_EQ(orientation, c.orientation);
        DcmFileFormat original;
        ASSERT_TRUE(original.loadFile(source.c_str()).good());
        file.getDataset()->findAndGetOFString(DCM_SOPInstanceUID, uid);
        original.getDataset()->findAndGetOFString(DCM_SOPInstanceUID, sourceUid);
        // An image with changed pixels is a new DICOM object, so it may not share the source's
        // instance UID.
        EXPECT_NE(uid, sourceUid);
    }
}

// A CT saved as DICOM keeps the modality value of every pixel: an ordinary one is copied, one
// without UIDs is written anew, signed or not, with its rescale, at 16 bits and at 12.
TEST_F(SaveAsDicomTest, ASavedCtKeepsItsModalityValues) {
    const struct {
        const char* name;
        dicomtest::Kind kind;
        bool uids;
        unsigned command;
    } cases[] = {
        {"ordinary signed CT", dicomtest::Kind::kSigned16, true, 32830},
        {"ordinary unsigned CT", dicomtest::Kind::kUnsigned12, true, 32830},
        {"signed CT without UIDs", dicomtest::Kind::kSigned16, false, 32830},
        {"signed CT without UIDs, 12 bits asked", dicomtest::Kind::kSigned16, false, 32834},
        {"unsigned CT without UIDs, 12 bits", dicomtest::Kind::kUnsigned12, false, 32834},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = Path("ct" + std::to_string(n) + ".dcm");
        const std::string saved = Path("saved-ct" + std::to_string(n++) + ".dcm");
        ASSERT_TRUE(dicomtest::WriteImage({c.kind}, c.uids ? dicomtest::Syntax::kExplicit : dicomtest::Syntax::kAcrNema,
                                          source, [&c](DcmDataset* ds) {
                                              ds->putAndInsertString(DCM_Modality, "CT");
                                              ds->putAndInsertString(DCM_PatientName, "Muster^Max");
                                              // The modality value is stored value times slope
                                              // plus intercept: a stored 1024 stands for 0 HU. A
                                              // save that changes the stored numbers must
                                              // therefore adjust the rescale to match.
                                              ds->putAndInsertString(DCM_RescaleIntercept, "-1024");
                                              ds->putAndInsertString(DCM_RescaleSlope, "1");
                                              ds->putAndInsertString(DCM_RescaleType, "HU");
                                              if (c.uids) return;
                                              // remove takes the element out of the dataset and
                                              // hands it to the caller, who has to delete it. The
                                              // early return above keeps both UIDs for the
                                              // ordinary cases.
                                              delete ds->remove(DCM_SOPClassUID);
                                              delete ds->remove(DCM_SOPInstanceUID);
                                          }));
        kvtest::Record rec;
        ASSERT_EQ(dicom::LoadDicomImage(source.c_str(), rec.get()), 0) << BoxTexts();
        std::snprintf(rec->filePath, sizeof rec->filePath, "%s", source.c_str());
        EXPECT_EQ(dicom::RunSaveAsDicom(c.command, rec.get(), Answer(saved)), 1) << BoxTexts();
        const std::vector<double> expected = dicomtest::ModalityValues(source);
        // Two empty lists would compare equal, so a source that yields no values must end the test
        // here.
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(dicomtest::ModalityValues(saved) == expected);
        // Conformance is checked for the files written anew; a copied one is just what its source
        // was.
        if (!c.uids) dicomtest::ExpectConformantDicom(saved, root.Path());
    }
}

// The turned copy is written whole or not at all: a write failing on the way is the command's
// copy failure, and no file is left under the chosen name.
TEST_F(SaveAsDicomTest, ATurnedCopyThatCannotBeWrittenFailsAndLeavesNoFile) {
    // A failing ASSERT leaves the test at once, so the reset sits in a destructor. The fixture's
    // TearDown does not cover this setting.
    struct SeamReset {
        ~SeamReset() { platform::SetTestWriteFailure(0); }
    } reset;
    const std::string source = Path("turn.dcm");
    ASSERT_TRUE(dicomtest::WriteImage(dicomtest::ImageSpec{dicomtest::Kind::kUnsigned16, 40, 30, 1},
                                      dicomtest::Syntax::kExplicit, source));
    kvtest::Record rec;
    ASSERT_EQ(dicom::LoadDicomImage(source.c_str(), rec.get()), 0) << BoxTexts();
    std::snprintf(rec->filePath, sizeof rec->filePath, "%s", source.c_str());
    // The turn takes the save off the plain byte copy and onto the path that writes a changed
    // image.
    ASSERT_EQ(processing::RotateImageRight(rec.get(), 1), 1);
    boxes.Clear();
    // Armed only after the source has been written, loaded and turned, so the failure falls on the
    // save.
    platform::SetTestWriteFailure(1, "turned");
    EXPECT_EQ(dicom::RunSaveAsDicom(32830, rec.get(), Answer(Path("turned.dcm"))), 0);
    ASSERT_FALSE(boxes.Boxes().empty());
    // The same code as for a plain copy whose source is gone: the command reports both in one way.
    EXPECT_EQ(boxes.Boxes().back().text, "12003\nError when saving the image!");
    EXPECT_FALSE(std::filesystem::exists(Path("turned.dcm")));
}

}  // namespace
