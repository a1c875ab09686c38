// "DICOM-Load image series" (Ctrl+D) in the running program on a folder that holds the single
// images of several patients side by side, as an import folder, a memory stick or a disc
// without a folder per series does: the series is the chosen image's patient and series only,
// and the user is told how many files were left out.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "app/tests/frame_images_fixture.h"
#include "app/ui/kolvan32_app.h"
#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "document/kolvan32_doc.h"
#include "patient/ui/info_dialogs.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/ui/file_dialog.h"
#include "platform/window_messages.h"
#include "shell/command_ids.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace {

// One image of the folder: whose, of which series, and the value every pixel of it holds.
struct FolderImage {
    const char* file;
    const char* name;
    const char* id;
    const char* series;  // the series instance UID's last component
    int instance;
    int marker;
    bool localiser = false;
};

constexpr const char* kStudyRoot = "1.2.826.0.1.3680043.9.7433.1";

bool WriteFolderImage(const std::string& path, const FolderImage& f) {
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    char uid[100];
    ds->putAndInsertString(DCM_SOPClassUID, UID_CTImageStorage);
    ds->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT));
    ds->putAndInsertString(DCM_Modality, "CT");
    ds->putAndInsertString(DCM_PatientName, f.name);
    ds->putAndInsertString(DCM_PatientID, f.id);
    ds->putAndInsertString(DCM_PatientBirthDate, "19700102");
    ds->putAndInsertString(DCM_PatientSex, "F");
    // Every patient's study has its own UID; the series UID extends it.
    const std::string study = std::string(kStudyRoot) + "." + f.id;
    ds->putAndInsertString(DCM_StudyInstanceUID, study.c_str());
    ds->putAndInsertString(DCM_SeriesInstanceUID, (study + "." + f.series).c_str());
    ds->putAndInsertString(DCM_ImageType, f.localiser ? "ORIGINAL\\PRIMARY\\LOCALIZER" : "ORIGINAL\\PRIMARY\\AXIAL");
    ds->putAndInsertString(DCM_SeriesNumber, f.series);
    ds->putAndInsertString(DCM_InstanceNumber, std::to_string(f.instance).c_str());
    ds->putAndInsertString(DCM_ImagePositionPatient, ("0\\0\\" + std::to_string(f.instance)).c_str());
    ds->putAndInsertString(DCM_ImageOrientationPatient, "1\\0\\0\\0\\1\\0");
    ds->putAndInsertString(DCM_PixelSpacing, "0.5\\0.5");
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    ds->putAndInsertUint16(DCM_Rows, 16);
    ds->putAndInsertUint16(DCM_Columns, 16);
    ds->putAndInsertUint16(DCM_BitsAllocated, 16);
    ds->putAndInsertUint16(DCM_BitsStored, 12);
    ds->putAndInsertUint16(DCM_HighBit, 11);
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    const std::vector<Uint16> pixels(16 * 16, static_cast<Uint16>(f.marker));
    ds->putAndInsertUint16Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size()));
    return file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good();
}

// The medical information dialog as the view's command opens it, keeping the patient ID and
// gender it shows.
class MedicalInfoShown : public patient::ui::CMedInfo {
public:
    std::string patientId, gender;

protected:
    bool OnInitDialog() override {
        CMedInfo::OnInitDialog();
        patientId = GetDlgItem(1126)->GetWindowTextUtf8();
        gender = GetDlgItem(1231)->GetWindowTextUtf8();
        EndDialog(platform::IDOK);
        return true;
    }
};

class SeriesFolderCommandTest : public kvtest::BasicFrameImagesTest<app::ui::CKolvan32App> {
protected:
    // The folder of images; the chosen one opened through the command's file dialog. The
    // series document, null when none opened.
    CKolvan32Doc* LoadSeries(const std::vector<FolderImage>& images, const std::string& chosen) {
        std::filesystem::create_directories(root_ / "stick");
        for (const FolderImage& f : images) EXPECT_TRUE(WriteFolderImage(root_ / ("stick/" + std::string(f.file)), f));
        boxes_.AnswerDialog("FILEOPEN", platform::IDOK);
        platform::ui::QueueFileDialogSelection({root_ / ("stick/" + chosen)});
        frame_->SendMessage(platform::WM_COMMAND, shell::kLoadDicomSeriesCommand, 0);
        kvtest::RunEventsFor(1);
        return shell::OpenDocumentTable.count > 0 ? shell::OpenDocumentTable.docs[0] : nullptr;
    }
    // The boxes shown, not the dialogs answered.
    std::vector<platform::RecordedBox> Shown() const {
        std::vector<platform::RecordedBox> shown;
        for (const platform::RecordedBox& b : boxes_.Boxes())
            if (!b.dialog) shown.push_back(b);
        return shown;
    }
    static int Marker(const ImageRecord& r, int page) {
        return r.rawBuffer[static_cast<std::size_t>(page) * static_cast<std::size_t>(r.width * r.height)];
    }
};

// Four patients' single images, and of the chosen patient a second image of the chosen series
// and an image of another series: the series holds the chosen patient's two images of that
// series, in instance order; the four others are named in a box.
TEST_F(SeriesFolderCommandTest, AFolderOfSeveralPatientsLoadsOnlyTheChosenPatientsSeries) {
    const std::vector<FolderImage> images = {
        {"a.dcm", "ANDERS^ANNA", "P1", "1", 1, 100},   {"b2.dcm", "BERG^BRUNO", "P2", "1", 2, 220},
        {"c.dcm", "CRAMER^CARL", "P3", "1", 1, 300},   {"b1.dcm", "BERG^BRUNO", "P2", "1", 1, 210},
        {"d.dcm", "DORN^DORA", "P4", "1", 1, 400},     {"b9.dcm", "BERG^BRUNO", "P2", "2", 1, 290},
    };
    CKolvan32Doc* series = LoadSeries(images, "b2.dcm");
    ASSERT_NE(series, nullptr) << boxes_.Boxes().size();
    EXPECT_EQ(shell::OpenDocumentTable.count, 1);
    const ImageRecord& r = series->record;
    ASSERT_EQ(r.pageCount, 2);
    EXPECT_EQ(Marker(r, 0), 210);
    EXPECT_EQ(Marker(r, 1), 220);
    EXPECT_EQ(r.imageNames[0], root_ / "stick/b1.dcm");
    EXPECT_EQ(r.imageNames[1], root_ / "stick/b2.dcm");
    EXPECT_STREQ(r.surname, "BERG");
    MedicalInfoShown info;
    info.path = platform::NormalizeSeparators(r.filePath);
    info.shownRecord = &r;
    info.DoModal();
    EXPECT_EQ(info.patientId, "P2") << r.filePath;
    EXPECT_EQ(info.gender, "female") << r.filePath;
    const std::vector<platform::RecordedBox> shown = Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].text.find("\n4 further image(s) of the folder belong to another patient or another series"),
              std::string::npos)
        << shown[0].text;
}

// A chosen localiser brings the slices of its study along, not the other patients' images; a
// folder of one series alone loads whole without a box.
TEST_F(SeriesFolderCommandTest, AChosenLocaliserTakesItsStudysSlicesAndASeriesFolderIsTakenWhole) {
    const std::vector<FolderImage> images = {
        {"l.dcm", "BERG^BRUNO", "P2", "9", 1, 900, true}, {"s1.dcm", "BERG^BRUNO", "P2", "3", 1, 310},
        {"s2.dcm", "BERG^BRUNO", "P2", "3", 2, 320},      {"x.dcm", "CRAMER^CARL", "P3", "3", 1, 330},
    };
    CKolvan32Doc* series = LoadSeries(images, "l.dcm");
    ASSERT_NE(series, nullptr);
    ASSERT_EQ(series->record.pageCount, 2);
    EXPECT_EQ(Marker(series->record, 0), 310);
    EXPECT_EQ(Marker(series->record, 1), 320);
    EXPECT_EQ(series->record.localiserPath, root_ / "stick/l.dcm");
    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_NE(Shown()[0].text.find("\n1 further image(s)"), std::string::npos) << Shown()[0].text;
}

TEST_F(SeriesFolderCommandTest, AFolderOfOneSeriesLoadsWholeWithoutABox) {
    const std::vector<FolderImage> images = {{"s3.dcm", "BERG^BRUNO", "P2", "3", 3, 330},
                                             {"s1.dcm", "BERG^BRUNO", "P2", "3", 1, 310},
                                             {"s2.dcm", "BERG^BRUNO", "P2", "3", 2, 320}};
    CKolvan32Doc* series = LoadSeries(images, "s2.dcm");
    ASSERT_NE(series, nullptr);
    ASSERT_EQ(series->record.pageCount, 3);
    for (int p = 0; p < 3; ++p) EXPECT_EQ(Marker(series->record, p), 310 + 10 * p) << p;
    EXPECT_TRUE(Shown().empty());
}

}  // namespace
