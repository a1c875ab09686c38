// Opening a DICOM file as one image and its folder as one series document.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "base/text_utils.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dicom/tests/dicom_fixture.h"
#include "dicom/tests/dicom_test_files.h"
#include "document/kolvan32_doc.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace {

using dicomtest::Kind;
using dicomtest::Syntax;
using DicomSeriesOpenTest = dicomtest::DicomTest;

// "DICOM-Load image series": the files of the chosen file's folder open as one document, which
// shows and names the patient of its first file as a single file of it would.
TEST_F(DicomSeriesOpenTest, ASeriesOpenedAsOneDocumentKeepsThePatientsNames) {
    for (const char* name : {"Doe^John", "M\xFCller^J\xFCrgen"}) {
        SCOPED_TRACE(name);
        const std::string folder = Path("series");
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        for (int i = 1; i <= 3; ++i) {
            const std::string file = folder + "/f" + std::to_string(i) + ".dcm";
            ASSERT_TRUE(dicomtest::WriteImage({Kind::kMono8, 8, 8}, Syntax::kExplicit, file, [&](DcmDataset* ds) {
                ds->putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 100");
                ds->putAndInsertString(DCM_PatientName, name);
                ds->putAndInsertString(DCM_PatientBirthDate, "19700102");
                ds->putAndInsertString(DCM_SeriesNumber, "1");
                ds->putAndInsertString(DCM_InstanceNumber, std::to_string(i).c_str());
            }));
        }
        // The record keeps its texts in the code page of the language version.
        std::string surname = kv::AnsiToOemText(name), given;
        given = surname.substr(surname.find('^') + 1);
        surname.resize(surname.find('^'));
        for (const int mode : {0, 3}) {
            SCOPED_TRACE(mode == 3 ? "the series" : "one file");
            shell::OpenMode = mode;
            auto doc = std::make_unique<CKolvan32Doc>();
            ASSERT_TRUE(doc->OnOpenDocument((folder + "/f1.dcm").c_str())) << BoxTexts();
            EXPECT_EQ(doc->record.pageCount, mode == 3 ? 3 : 1);
            EXPECT_STREQ(doc->record.surname, surname.c_str());
            EXPECT_STREQ(doc->record.firstName, given.c_str());
            EXPECT_STREQ(doc->record.birthDay, "02");
            EXPECT_STREQ(doc->record.birthYear, "1970");
            doc.reset();
            shell::OpenDocumentTable.Clear();
        }
    }
    shell::OpenMode = shell::kOpenModeByFileKind;
}

}  // namespace
