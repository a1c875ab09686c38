// Which received images a running series takes: its first image's patient, and its study and
// series where the serial settings of the first image's modality name an attribute.
#include "dicom/tomo_series_taking.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "base/settings_file.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dicom/tests/dicom_fixture.h"
#include "dicom/tests/dicom_test_files.h"
#include "platform/testsupport/test_support.h"
#include "shell/shell_state.h"

namespace {

using Attributes = std::vector<std::pair<DcmTagKey, std::string>>;

class TomoSeriesTakingTest : public dicomtest::DicomTest {
protected:
    void SetUp() override {
        DicomTest::SetUp();
        shell::SetRootFolder(root.Path());
        dicom::ResetSeriesTaking();
    }
    void TearDown() override {
        dicom::ResetSeriesTaking();
        shell::SetRootFolder("");
        DicomTest::TearDown();
    }
    // An image of the first one's patient, study and series, with the attributes changed.
    std::string Image(const std::string& name, const std::string& modality, const Attributes& changed = {}) {
        Attributes values = {{DCM_Modality, modality},
                             {DCM_PatientName, "Schr\xF6" "der^Anna"},
                             {DCM_SpecificCharacterSet, "ISO_IR 100"},
                             {DCM_PatientID, "CTA1"},
                             {DCM_PatientBirthDate, "19610301"},
                             {DCM_StudyInstanceUID, "1.2.3"},
                             {DCM_StudyDate, "20261217"},
                             {DCM_SeriesInstanceUID, "1.2.3.1"},
                             {DCM_SeriesNumber, "1"}};
        for (const auto& c : changed) values.push_back(c);
        const std::string path = Path(name);
        EXPECT_TRUE(dicomtest::WriteImage({}, dicomtest::Syntax::kExplicit, path, [&](DcmDataset* ds) {
            for (const auto& [tag, value] : values) ds->putAndInsertString(tag, value.c_str());
        }));
        return path;
    }
};

TEST_F(TomoSeriesTakingTest, TheFirstImageFixesThePatientAndTheSerialSettingsTheSeries) {
    struct Case {
        const char* name;
        const char* modality;
        Attributes changed;
        bool taken;
        const char* settings = nullptr;  // "section,key,value" written first
    };
    const Case cases[] = {
        {"the same patient and series", "CT", {}, true},
        {"another patient", "CT", {{DCM_PatientName, "Hor\xE1kov\xE1^Eva"}, {DCM_PatientID, "D002"}}, false},
        {"another patient ID", "CT", {{DCM_PatientID, "CTA2"}}, false},
        // The name as read, not its bytes: the patient's files from two stations of two sets, or
        // padded with empty components, are his.
        {"the same patient in UTF-8", "CT",
         {{DCM_SpecificCharacterSet, "ISO_IR 192"}, {DCM_PatientName, "Schr\u00F6der^Anna"}}, true},
        {"the same patient padded", "CT", {{DCM_PatientName, "Schr\xF6" "der^Anna^^="}}, true},
        {"another name of the ID in UTF-8", "CT",
         {{DCM_SpecificCharacterSet, "ISO_IR 192"}, {DCM_PatientName, "Schr\u00F6der^Anne"}}, false},
        {"another study", "CT", {{DCM_StudyInstanceUID, "1.2.4"}}, false},
        {"another series number of a CT", "CT", {{DCM_SeriesNumber, "2"}}, false},
        // A CT's series UID is no attribute of its settings, an MR's is.
        {"another series UID of a CT", "CT", {{DCM_SeriesInstanceUID, "1.2.3.2"}}, true},
        {"another series UID of an MR", "MR", {{DCM_SeriesInstanceUID, "1.2.3.2"}}, false},
        {"another series UID of an RF", "RF", {{DCM_SeriesInstanceUID, "1.2.3.2"}}, false},
        {"another series number, not compared", "CT", {{DCM_SeriesNumber, "2"}}, true, "CT,SerNmb,0"},
        {"another study of an OT, CT settings changed", "OT", {{DCM_StudyInstanceUID, "1.2.4"}}, false, "CT,StdUID,0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dicom::ResetSeriesTaking();
        std::remove(shell::KolvantoIniPath().c_str());
        if (c.settings) {
            const std::string s = c.settings;
            const std::size_t a = s.find(','), b = s.rfind(',');
            kv::IniWriteString(s.substr(0, a).c_str(), s.substr(a + 1, b - a - 1).c_str(), s.substr(b + 1).c_str(),
                               shell::KolvantoIniPath().c_str());
        }
        EXPECT_TRUE(dicom::SeriesTakesImage(Image("first.dcm", c.modality)));
        const std::string next = Image("next.dcm", c.modality, c.changed);
        EXPECT_EQ(dicom::SeriesTakesImage(next), c.taken);
        EXPECT_EQ(dicom::ImageOfAnotherSeries(next), !c.taken);
        EXPECT_EQ(dicom::ImagesNotTakenText().empty(), c.taken);
    }
}

// Stop-Tomo's box (UTF-8): how many of whose, as sent, once; what is not DICOM is not judged.
TEST_F(TomoSeriesTakingTest, TheImagesNotTakenAreToldByPatientOnce) {
    kvtest::WriteFileBytes(Path("notes.txt"), "no image");
    EXPECT_TRUE(dicom::SeriesTakesImage(Path("notes.txt")));
    EXPECT_TRUE(dicom::SeriesTakesImage(Image("a1.dcm", "CT")));
    for (const char* name : {"b1.dcm", "b2.dcm", "b3.dcm"})
        Image(name, "CT", {{DCM_PatientName, "Hor\xE1kov\xE1^Eva"}, {DCM_PatientID, "D002"}});
    Image("c1.dcm", "CT", {{DCM_PatientName, "Nagy^Ilona"}, {DCM_PatientID, ""}});
    dicom::JudgeSeriesImages(root.Path());
    EXPECT_FALSE(dicom::ImageOfAnotherSeries(Path("a1.dcm")));
    EXPECT_TRUE(dicom::ImageOfAnotherSeries(Path("b2.dcm")));
    EXPECT_FALSE(dicom::ImageOfAnotherSeries(Path("notes.txt")));
    EXPECT_EQ(dicom::ImagesNotTakenText(),
              "Images of another patient or series were received and not taken into this series:\n"
              "3 image(s) of Horáková, Eva [D002]\n"
              "1 image(s) of Nagy, Ilona\n"
              "They stay in the series inbox; the next series start keeps them aside.");
    EXPECT_EQ(dicom::ImagesNotTakenText(), "");
    // Judged once: the same answer again, without a second count.
    EXPECT_FALSE(dicom::SeriesTakesImage(Path("b1.dcm")));
    EXPECT_EQ(dicom::ImagesNotTakenText(), "");
}

// The protocol names the patient of an image not taken as sent (UTF-8, as the protocol's other
// texts), never with the letters the code page lacks turned into "?".
TEST_F(TomoSeriesTakingTest, TheProtocolNamesThePatientNotTakenAsSent) {
    kvtest::WriteFileBytes(Path("proto/kolvanto.pro"), "");
    EXPECT_TRUE(dicom::SeriesTakesImage(Image("a1.dcm", "CT")));
    const std::string other = Image("b1.dcm", "CT",
                                    {{DCM_SpecificCharacterSet, "ISO_IR 192"},
                                     {DCM_PatientName, "Dvo\u0159\u00E1k^Anton\u00EDn"},
                                     {DCM_PatientID, "D003"}});
    EXPECT_FALSE(dicom::SeriesTakesImage(other));
    const std::string protocol = kvtest::ReadFileBytes(Path("proto/kolvanto.pro"));
    EXPECT_NE(protocol.find("is of another patient or series (Dvo\u0159\u00E1k, Anton\u00EDn [D003])"),
              std::string::npos)
        << protocol;
}

// An image that names no patient (a series started without an order) fixes no patient: the
// first image that names one does, and one of another patient is still not taken.
TEST_F(TomoSeriesTakingTest, AnImageWithoutAPatientFixesNoPatient) {
    const Attributes nobody = {{DCM_PatientName, ""}, {DCM_PatientID, ""}, {DCM_PatientBirthDate, ""}};
    Attributes nobodyElsewhere = nobody;
    nobodyElsewhere.push_back({DCM_StudyInstanceUID, "1.2.4"});
    const struct {
        const char* name;
        Attributes changed;
        bool taken;
    } images[] = {
        {"nobody1.dcm", nobody, true},
        {"named.dcm", {}, true},
        {"other.dcm", {{DCM_PatientName, "Hor\xE1kov\xE1^Eva"}, {DCM_PatientID, "D002"}}, false},
        {"nobody2.dcm", nobody, true},
        {"nobody-other-study.dcm", nobodyElsewhere, false},
    };
    for (const auto& image : images) {
        SCOPED_TRACE(image.name);
        EXPECT_EQ(dicom::SeriesTakesImage(Image(image.name, "CT", image.changed)), image.taken);
    }
}

}  // namespace
