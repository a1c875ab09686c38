#include "dicom/save_as_dicom.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "shell/settings_startup.h"
#include "shell/start_word.h"
#include "dicom/dicom_write.h"
#include "dicom/tests/dicom_fixture.h"
#include "dicom/tests/dicom_test_files.h"
#include "imaging/image.h"

namespace {

using dicomtest::DicomTest;

class SaveAsDicomTest : public DicomTest {
protected:
    void SetUp() override {
        DicomTest::SetUp();
        app::ViewerMode = 0;
        std::strcpy(app::Folders.picExPath, "/export/start");
    }
    void TearDown() override {
        app::ViewerMode = 0;
        app::Folders = {};
        dicom::SetDicomWriteFailureHook(nullptr);
        DicomTest::TearDown();
    }
    // An X-ray as the raw loaders leave it.
    static void MakeXray(ImageRecord* r, int largest) {
        r->width = 8;
        r->height = 6;
        r->bitsPerPixel = 8;
        r->xray = 1;
        std::strcpy(r->fileName, "15413405.11r");
        imaging::CreateImage(8, 6, 8, &r->displayImage);
        r->rawBuffer = static_cast<std::uint16_t*>(std::calloc(48, 2));
        r->rawBuffer[5] = static_cast<std::uint16_t>(largest);
        r->largestPixelValue = largest;
    }
    // A dialog that answers with a name, and notes what it was asked.
    dicom::DicomSaveDialog Answer(const std::string& name) {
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
        bool b8, b12, b16, b24;
    };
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
        kvtest::Record rec;
        c.make(rec.get());
        EXPECT_EQ(dicom::SaveAsDicomEnabled(32831, rec.get()), c.b8);
        EXPECT_EQ(dicom::SaveAsDicomEnabled(32834, rec.get()), c.b12);
        EXPECT_EQ(dicom::SaveAsDicomEnabled(32830, rec.get()), c.b16);
        EXPECT_EQ(dicom::SaveAsDicomEnabled(32913, rec.get()), c.b24);
        app::ViewerMode = 1;
        for (unsigned id : {32831u, 32834u, 32830u, 32913u}) EXPECT_FALSE(dicom::SaveAsDicomEnabled(id, rec.get()));
        app::ViewerMode = 0;
    }
}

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
    EXPECT_EQ(dicom::RunSaveAsDicom(32834, rec.get(), Answer(Path("out/scan"))), 1) << BoxTexts();
    EXPECT_EQ(asked.title, "Speichern als 12 Bit DICOM-File");
    EXPECT_EQ(asked.filter, "DICOM Grayscale (*.dcm)");
    EXPECT_EQ(asked.pattern, "*.dcm");
    EXPECT_EQ(asked.folder, "/export/start");
    EXPECT_EQ(asked.name, "15413405.DCM");
    EXPECT_TRUE(std::filesystem::exists(Path("out/scan.dcm")));
    std::string expectedFolder = Path("out");
    for (char& c : expectedFolder)
        if (c == '/') c = '\\';
    EXPECT_EQ(std::string(app::Folders.picExPath), expectedFolder);

    // Cancelling keeps the export folder.
    std::strcpy(app::Folders.picExPath, "/export/start");
    EXPECT_EQ(dicom::RunSaveAsDicom(32834, rec.get(), [](dicom::DicomSaveDialogRequest*) { return false; }), 0);
    EXPECT_STREQ(app::Folders.picExPath, "/export/start");
}

TEST_F(SaveAsDicomTest, FailuresShowTheirCodes) {
    {
        kvtest::Record rec;  // not loaded
        EXPECT_EQ(dicom::RunSaveAsDicom(32831, rec.get(), Answer(Path("x.dcm"))), 0);
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text.rfind("11996\nThe image data is incomplete.", 0), 0u);
    }
    const struct {
        unsigned id;
        int largest;
        const char* code;
    } cases[] = {{32834, 5000, "12010"}, {32834, 3000, "12011"}, {32830, 3000, "12004"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        dicom::SetDicomWriteFailureHook([](std::uint16_t g) { return g == 0x0018; });
        kvtest::Record rec;
        MakeXray(rec.get(), c.largest);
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
    rec->has16BitPlane = 1;
    std::strcpy(rec->filePath, source.c_str());
    std::strcpy(rec->fileName, "source.dcm");
    EXPECT_EQ(dicom::RunSaveAsDicom(32830, rec.get(), Answer(Path("copy.dcm"))), 1) << BoxTexts();
    EXPECT_EQ(asked.name, "source.dcm");
    EXPECT_EQ(kvtest::ReadFileBytes(Path("copy.dcm")), kvtest::ReadFileBytes(source));

    // A failed copy shows the command's code for the file.
    boxes.Clear();
    std::strcpy(rec->filePath, Path("gone.dcm").c_str());
    EXPECT_EQ(dicom::RunSaveAsDicom(32830, rec.get(), Answer(Path("copy2.dcm"))), 0);
    ASSERT_FALSE(boxes.Boxes().empty());
    EXPECT_EQ(boxes.Boxes().back().text, "12003\nError when saving the image!");
}

}  // namespace
