#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "base/settings_file.h"
#include "base/suffix_block.h"
#include "context/exposure_context.h"
#include "context/patient_context.h"
#include "context/pending_gradation.h"
#include "context/tomo_series_patient.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcvrobow.h"
#include "dicom/dicom_file_read.h"
#include "dicom/dicom_internal.h"
#include "dicom/dicom_load.h"
#include "dicom/dicom_write.h"
#include "dicom/tests/dicom_conformance.h"
#include "dicom/tests/dicom_fixture.h"
#include "dicom/tests/dicom_test_files.h"
#include "document/display_services.h"
#include "platform/codepage.h"
#include "platform/file_names.h"
#include "platform/testsupport/test_support.h"
#include "processing/murip_params.h"
#include "shell/language.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace {

using dicomtest::ImageSpec;
using dicomtest::Kind;
using dicomtest::Syntax;
using kvtest::Record;

std::string lastTitle;

class DicomTakeoverTest : public dicomtest::DicomTest {
protected:
    // The main window's title is caught in lastTitle (UTF-8), which starts empty.
    static void CatchTitles() {
        document::DisplaySink sink;
        sink.setMainWindowTitle = [](const char* t) { lastTitle = platform::Cp1252ToUtf8(t); };
        sink.setMainWindowTitleUtf8 = [](const std::string& t) { lastTitle = t; };
        document::BindDisplaySink(sink);
        lastTitle.clear();
    }
    std::string Key(Record& rec, const char* key) {
        char value[4096] = {};
        kv::SuffixGet(rec->suffixList, key, value, sizeof value);
        return value;
    }
    bool Has(Record& rec, const char* key) { return kv::SuffixFindKey(rec->suffixList, key) >= 0; }
    void Load(Record& rec, const std::function<void(DcmDataset*)>& extra) {
        const std::string path = Path("takeover.dcm");
        ASSERT_TRUE(dicomtest::WriteImage(ImageSpec{Kind::kUnsigned12}, Syntax::kExplicit, path, extra));
        ASSERT_EQ(dicom::LoadDicomImage(path.c_str(), rec.get()), 0) << BoxTexts();
    }
};

// The patient and exposure attributes of a typical file.
void Patient(DcmDataset* ds) {
    ds->putAndInsertString(DCM_PatientName, "Doe^John^M");
    ds->putAndInsertString(DCM_PatientID, "4711");
    ds->putAndInsertString(DCM_PatientBirthDate, "1970.03.21");
    ds->putAndInsertString(DCM_PatientSex, "W");
    ds->putAndInsertString(DCM_ContentDate, "20110624");
    ds->putAndInsertString(DCM_ContentTime, "134502");
    ds->putAndInsertString(DCM_Modality, "CR");
    ds->putAndInsertString(DCM_Manufacturer, "kodak");
    ds->putAndInsertString(DCM_BodyPartExamined, "CHEST");
    ds->putAndInsertString(DCM_SeriesDescription, "PA");
    ds->putAndInsertString(DCM_CassetteSize, "35CMX43CM");
    ds->putAndInsertString(DCM_ExposureInuAs, "2500");
    ds->putAndInsertString(DCM_KVP, "70");
    ds->putAndInsertString(DCM_Sensitivity, "200.5");
    ds->putAndInsertString(DCM_PixelSpacing, "0.139\\0.139");
    ds->putAndInsertString(DCM_ImageAndFluoroscopyAreaDoseProduct, "1.5");
    ds->putAndInsertString(DCM_BodyPartThickness, "20");
    ds->putAndInsertString(DCM_AccessionNumber, "ACC1");
}

TEST_F(DicomTakeoverTest, ViewerModeTakesThePatientAndKeepsTheFileSource) {
    shell::OperatingMode = shell::kModeViewer;
    Record rec;
    Load(rec, Patient);
    EXPECT_STREQ(rec->surname, "Doe");
    EXPECT_STREQ(rec->firstName, "John");
    EXPECT_EQ(Key(rec, "T-GJhr"), "1970");
    EXPECT_EQ(Key(rec, "T-GMon"), "03");
    EXPECT_EQ(Key(rec, "T-GTag"), "21");
    EXPECT_EQ(Key(rec, "T-BTime"), "1542870211");
    EXPECT_EQ(Key(rec, "T-Quelle"), "DICOM:");
    EXPECT_EQ(Key(rec, "T-Geraet"), "CR");
    EXPECT_EQ(rec->xray, 1);  // a CR modality is an X-ray image in every mode
    EXPECT_EQ(Key(rec, "PKZL"), "4711");
    EXPECT_EQ(Key(rec, "SEX"), "W");
    EXPECT_STREQ(rec->sex, "female");
    EXPECT_EQ(Key(rec, "AUFN"), "CHEST, PA");
    EXPECT_EQ(Key(rec, "Study-Desc"), "CHEST, PA");
    EXPECT_EQ(Key(rec, "FRMX"), "35");
    EXPECT_EQ(Key(rec, "FRMY"), "43");
    EXPECT_STREQ(context::ExposureContext.cassetteFormat, "35X43");
    EXPECT_EQ(Key(rec, "MAS1"), "2");
    EXPECT_EQ(Key(rec, "KV_1"), "70");
    EXPECT_EQ(Key(rec, "SWERT"), "200.500");
    EXPECT_EQ(Key(rec, "EUNIT"), "S");
    EXPECT_EQ(Key(rec, "MANU"), "kodak");
    EXPECT_EQ(Key(rec, "DAP1"), "1.5");
    EXPECT_EQ(Key(rec, "PCM1"), "20");
    EXPECT_EQ(Key(rec, "GRAV"), "4");
    EXPECT_DOUBLE_EQ(rec->pixelSize, 139.0);
    // The current patient follows the opened file.
    EXPECT_STREQ(context::PatientContext.surname, "Doe");
    EXPECT_STREQ(context::PatientContext.shortCode, "4711");
    EXPECT_STREQ(context::PatientContext.birthYear, "1970");
    // Outside the acquisition modes the exposure values are not taken.
    EXPECT_EQ(context::ExposureContext.mas[0], 0);
    EXPECT_FALSE(Has(rec, "PRAE"));
}

struct ValueCase {
    const char* name;
    std::function<void(DcmDataset*)> attributes;
    const char* key;
    const char* value;  // nullptr: the key is absent
};

TEST_F(DicomTakeoverTest, SingleAttributeRules) {
    const ValueCase cases[] = {
        {"family name only", [](DcmDataset* ds) { ds->putAndInsertString(DCM_PatientName, "Doe"); }, "T-VName", nullptr},
        {"sex T is female", [](DcmDataset* ds) { ds->putAndInsertString(DCM_PatientSex, "T"); }, "SEX", "W"},
        {"sex S is male", [](DcmDataset* ds) { ds->putAndInsertString(DCM_PatientSex, "S"); }, "SEX", "M"},
        {"sex O", [](DcmDataset* ds) { ds->putAndInsertString(DCM_PatientSex, "O"); }, "SEX", "O"},
        {"sex X is unknown", [](DcmDataset* ds) { ds->putAndInsertString(DCM_PatientSex, "X"); }, "SEX", nullptr},
        {"no cassette size", [](DcmDataset*) {}, "FRMX", nullptr},
        {"whole sensitivity", [](DcmDataset* ds) { ds->putAndInsertString(DCM_Sensitivity, "200"); }, "SWERT", "200"},
        {"relative exposure", [](DcmDataset* ds) {
             ds->putAndInsertString(DCM_RelativeXRayExposure, "1520");
             ds->putAndInsertString(DCM_Sensitivity, "200");
         }, "SWERT", "1520"},
        {"relative exposure writes no unit", [](DcmDataset* ds) {
             ds->putAndInsertString(DCM_RelativeXRayExposure, "1520");
         }, "EUNIT", nullptr},
        {"lgM value", [](DcmDataset* ds) {
             DcmOtherByteOtherWord* e = new DcmOtherByteOtherWord(DcmTag(0x0019, 0x1015, EVR_OB));
             const Uint8 bytes[4] = {'4', '5', '6', 0};
             e->putUint8Array(bytes, 4);
             ds->insert(e, true);
             ds->putAndInsertString(DCM_Sensitivity, "200");
         }, "SWERT", "456"},
        {"exposure in mAs", [](DcmDataset* ds) { ds->putAndInsertString(DCM_Exposure, "12"); }, "MAS1", "12"},
        {"exposure in µAs no integer holds", [](DcmDataset* ds) { ds->putAndInsertString(DCM_ExposureInuAs, "1e300"); },
         "MAS1", ""},
        {"exposure in µAs not a number", [](DcmDataset* ds) {
             ds->putAndInsertString(DCM_ExposureInuAs, "NaN");
             ds->putAndInsertString(DCM_Exposure, "12");
         }, "MAS1", "12"},
        {"date out of range", [](DcmDataset* ds) {
             ds->putAndInsertString(DCM_ContentDate, "20111324");
             ds->putAndInsertString(DCM_ContentTime, "134502");
         }, "T-BTime", nullptr},
        {"pregnancy", [](DcmDataset* ds) { ds->putAndInsertUint16(DCM_PregnancyStatus, 2); }, "GRAV", "2"},
        {"private history", [](DcmDataset* ds) {
             ds->putAndInsertString(DcmTag(0x0019, 0x4001, EVR_LO), "3");
             ds->putAndInsertString(DcmTag(0x0019, 0x4002, EVR_LT), "#MED00.10");
         }, "FILTER0", "#MED00.10"},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.name);
        Record rec;
        Load(rec, c.attributes);
        if (c.value) EXPECT_EQ(Key(rec, c.key), c.value);
        else EXPECT_FALSE(Has(rec, c.key)) << Key(rec, c.key);
    }
}

// The image's date is the acquisition date, else the content date, else the study date: a file
// with a study date alone is shown with it, not with none.
TEST_F(DicomTakeoverTest, TheImageDateIsTheBestDateTheFileHas) {
    const struct Case {
        const char *acquisition, *content, *study, *date;
    } cases[] = {
        {"20240101", "20230202", "20220303", "20240101"},
        {"", "20230202", "20220303", "20230202"},
        {"", "", "20220303", "20220303"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date);
        Record rec;
        Load(rec, [&c](DcmDataset* ds) {
            for (const auto& [tag, value] : {std::pair{DCM_AcquisitionDate, c.acquisition},
                                             std::pair{DCM_ContentDate, c.content}, std::pair{DCM_StudyDate, c.study}}) {
                ds->findAndDeleteElement(tag);
                if (*value) ds->putAndInsertString(tag, value);
            }
        });
        EXPECT_STREQ(rec->dicomDate, c.date);
    }
}

// The pixel size is a 16-bit count of µm: a spacing it cannot hold is no calibration, not a
// wrapped one (70 mm once became 4464 µm).
TEST_F(DicomTakeoverTest, SpacingsThePixelSizeCannotHoldAreNoCalibration) {
    const struct {
        const char* spacing;
        double pixelSize;
    } cases[] = {{"-0.1\\-0.1", 0.0}, {"70\\70", 0.0}, {"65.535", 65535.0}, {"1e300", 0.0}, {"NaN", 0.0}, {"0.2", 200.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spacing);
        Record rec;
        kv::SuffixSet(rec->suffixList, "T-Abs", "");
        Load(rec, [&](DcmDataset* ds) { ds->putAndInsertString(DCM_PixelSpacing, c.spacing); });
        EXPECT_DOUBLE_EQ(rec->pixelSize, c.pixelSize);
    }
    for (const char* abs : {"99999999999", "70000", "-5"}) {
        Record rec;
        kv::SuffixSet(rec->suffixList, "T-Abs", abs);
        Load(rec, [](DcmDataset*) {});
        EXPECT_DOUBLE_EQ(rec->pixelSize, 0.0) << abs;
    }
    Record withAbs;
    kv::SuffixSet(withAbs->suffixList, "T-Abs", "150");
    Load(withAbs, [](DcmDataset*) {});
    EXPECT_DOUBLE_EQ(withAbs->pixelSize, 150.0);
}

// kV and mAs the exposure record cannot hold stay unset instead of wrapping.
TEST_F(DicomTakeoverTest, ExposureValuesTheRecordCannotHoldStayUnset) {
    const struct {
        const char* kvp;
        const char* microAs;
        const char* mAs;
        int kv, mas;
    } cases[] = {
        {"70", "2500", nullptr, 70, 25},   {"300", "1e300", nullptr, 0, 0}, {"NaN", "-2500", nullptr, 0, 0},
        {"-5", nullptr, "1e9", 0, 0},      {"80.9", nullptr, "12.5", 80, 125},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kvp);
        shell::OperatingMode = shell::kModeXray;
        context::ClearExposureContext();
        Record rec;
        Load(rec, [&](DcmDataset* ds) {
            ds->putAndInsertString(DCM_Modality, "CR");
            ds->putAndInsertString(DCM_KVP, c.kvp);
            if (c.microAs) ds->putAndInsertString(DCM_ExposureInuAs, c.microAs);
            if (c.mAs) ds->putAndInsertString(DCM_Exposure, c.mAs);
        });
        EXPECT_EQ(context::ExposureContext.kv[0], c.kv);
        EXPECT_EQ(context::ExposureContext.mas[0], c.mas);
    }
}

// A returned CR image in an acquisition mode takes the running exposure's name, time stamp and
// values; the order list is consulted in sub-mode 2 with "multi_auf".
TEST_F(DicomTakeoverTest, CrImageInSubMode2BindsToTheRunningExposure) {
    shell::OperatingMode = shell::kModeXray;
    shell::OperatingSubMode = shell::kSubModeRegistrationTool;
    shell::RemoteNodes.multiOrder = 1;
    std::strcpy(shell::DoseAreaUnitDefault, "cGycm2");
    std::strcpy(context::ExposureContext.imageName, "12345678.11r");
    std::strcpy(context::ExposureContext.timeStamp, "1234567811");
    std::strcpy(context::ExposureContext.checkText, "CHECK ME");
    context::ExposureContext.organFilter = 50;
    context::ExposureContext.pregnancy = 1;
    // The organ program of the exposure carries the multiscale values the filter text takes.
    processing::CurrentMuripParams() = processing::MuripParams{};
    Record rec;
    Load(rec, Patient);
    EXPECT_EQ(Key(rec, "T-Quelle"), "ROENTGEN");
    EXPECT_EQ(Key(rec, "T-Geraet"), "CR");
    EXPECT_EQ(rec->rawXray, 1);
    EXPECT_STREQ(rec->acquiredName, "12345678.11r");
    EXPECT_EQ(Key(rec, "T-BTime"), "1234567811");
    EXPECT_EQ(context::PendingGradation.curveType, 1);
    EXPECT_EQ(context::PendingGradation.pending, 0);
    EXPECT_EQ(context::ExposureContext.kv[0], 70);
    EXPECT_EQ(context::ExposureContext.mas[0], 25);
    EXPECT_STREQ(context::ExposureContext.dap[0], "1.5");
    EXPECT_STREQ(shell::DoseAreaUnitText, "dGycm\xB2");
    EXPECT_EQ(Key(rec, "GRAV"), "1");
    EXPECT_EQ(Key(rec, "PRAE"), "50");
    EXPECT_EQ(Key(rec, "FILTER0").rfind("#MUR11#5#3#0#1.000", 0), 0u);
    EXPECT_EQ(Key(rec, "CHECK"), "CHECK ME");
    EXPECT_STREQ(context::ExposureContext.manufacturer, "kodak");
    EXPECT_STREQ(context::ExposureContext.exposureIndex, "200.500");
    // Without an order list the take-back says so in the protocol.
    EXPECT_NE(kvtest::ReadFileBytes(Path("proto/kolvanto.pro")).find("TakeAuflistOrder"), std::string::npos);
}

TEST_F(DicomTakeoverTest, CrImageInSubMode7TakesThePracticeOfThePatientKey) {
    shell::OperatingMode = shell::kModeXray;
    shell::OperatingSubMode = shell::kSubModeAutoArchive;
    kv::IniWriteString("4711-Doe", "prax", "PRX9", Path("praxkenn.ini").c_str());
    // The patient's entry of the worklist folder's index goes with the key.
    platform::CreateFolders(Path("wl"));
    kvtest::WriteFileBytes(Path("wl/A1.wl"), "x");
    kvtest::WriteFileBytes(Path("wlstkenn.ini"), "[path]\nlock=" + Path("wl") + "\n[A1]\npat=4711-Doe\nfile=" +
                                                     Path("wl/A1.wl") + "\n");
    Record rec;
    Load(rec, Patient);
    EXPECT_STREQ(context::PatientContext.practiceId, "PRX9");
    EXPECT_FALSE(platform::FileExists(Path("wl/A1.wl")));

    // With "OnlyPID" the patient ID alone is the key.
    kv::IniWriteString("WLIST", "OnlyPID", "1", Path("list2dcm.ini").c_str());
    kv::IniWriteString("4711", "prax", "PRX1", Path("praxkenn.ini").c_str());
    Record second;
    Load(second, Patient);
    EXPECT_STREQ(context::PatientContext.practiceId, "PRX1");
}

TEST_F(DicomTakeoverTest, TomographyImageBecomesThePatientOfTheSeries) {
    shell::OperatingMode = shell::kModeTomography;
    Record series;
    shell::pVData = series.get();
    CatchTitles();
    std::strcpy(context::PatientContext.title, "Dr.");
    std::strcpy(context::PatientContext.practiceId, "P1");
    shell::SeriesImageCount = 3;
    Record rec;
    Load(rec, [](DcmDataset* ds) {
        Patient(ds);
        ds->putAndInsertString(DCM_Modality, "CT");
    });
    EXPECT_STREQ(context::TomoSeriesPatient.shortCode, "4711");
    EXPECT_STREQ(context::TomoSeriesPatient.surname, "Doe");
    EXPECT_STREQ(context::SavedPatientContext.surname, "Doe");
    EXPECT_STREQ(context::SavedPatientContext.practiceId, "P1");
    EXPECT_STREQ(series->surname, "Doe");
    EXPECT_EQ(series->xray, 0);
    EXPECT_EQ(Key(series, "T-Quelle"), "STILLVIDEO");
    EXPECT_EQ(Key(series, "T-Geraet"), "CT");
    EXPECT_EQ(Key(series, "ZUORD"), "automatisch");
    EXPECT_EQ(Key(series, "PRAXISKENNUNG"), "P1");
    EXPECT_EQ(Key(series, "AUFN"), "CHEST, PA");
    EXPECT_EQ(lastTitle, "Dr. Doe, John, 21.03.1970  -  CHEST, PA :3");

    // A second image of the running series keeps the series patient.
    lastTitle.clear();
    Record next;
    Load(next, [](DcmDataset* ds) { ds->putAndInsertString(DCM_PatientName, "Other^Ann"); });
    EXPECT_EQ(lastTitle, "");
    EXPECT_STREQ(context::TomoSeriesPatient.surname, "Doe");
}

// The series' title names the patient as the image sent the name, letters the code page lacks too,
// in both language versions.
TEST_F(DicomTakeoverTest, TheSeriesTitleNamesThePatientAsSent) {
    const bool german = shell::GermanVersion;
    shell::OperatingMode = shell::kModeTomography;
    const struct {
        const char* name;   // (0010,0010), UTF-8
        const char* shown;  // as the title names the patient
    } cases[] = {{"Dvo\u0159\u00E1k^\u0160imon", "Dvo\u0159\u00E1k, \u0160imon"},
                 {"\u0418\u0432\u0430\u043D\u043E\u0432^\u041F\u0451\u0442\u0440",
                  "\u0418\u0432\u0430\u043D\u043E\u0432, \u041F\u0451\u0442\u0440"}};
    for (const bool inGerman : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.shown) + (inGerman ? " German" : " English"));
            shell::GermanVersion = inGerman;
            context::ResetPatientContext();
            context::ClearTomoSeriesPatient();
            Record series;
            shell::pVData = series.get();
            CatchTitles();
            shell::SeriesImageCount = 1;
            Record rec;
            Load(rec, [&c](DcmDataset* ds) {
                Patient(ds);
                ds->putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 192");
                ds->putAndInsertString(DCM_PatientName, c.name);
                ds->putAndInsertString(DCM_Modality, "CT");
            });
            EXPECT_EQ(lastTitle, std::string(c.shown) + ", 21.03.1970  -  CHEST, PA :1");
            shell::pVData = nullptr;
        }
    shell::GermanVersion = german;
}

// A series started without an order has the placeholders of an exam without patient data: an
// image without a patient leaves them, the first that names its patient takes their place (the
// placeholder's exam text with them), and the series keeps that patient.
TEST_F(DicomTakeoverTest, APlaceholderPatientGivesWayToTheFirstImageThatNamesItsPatient) {
    shell::OperatingMode = shell::kModeTomography;
    shell::OperatingSubMode = 0;
    Record series;
    shell::pVData = series.get();
    CatchTitles();
    context::PatientContextRecord& p = context::PatientContext;
    std::strcpy(p.shortCode, "TESTES1111");
    std::strcpy(p.surname, "Testname");
    std::strcpy(p.firstName, "Testpatient");
    std::strcpy(p.order, "Testbild");
    context::SavePatientContext();
    std::strcpy(context::TomoSeriesPatient.shortCode, "TESTES1111");
    std::strcpy(context::TomoSeriesPatient.surname, "Testname");
    context::TomoSeriesPatient.placeholder = true;
    Record nameless;
    Load(nameless, [](DcmDataset* ds) { ds->putAndInsertString(DCM_Modality, "CT"); });
    EXPECT_STREQ(context::TomoSeriesPatient.surname, "Testname");
    EXPECT_TRUE(context::TomoSeriesPatient.placeholder);
    for (const char* body : {"CHEST", ""}) {
        SCOPED_TRACE(body);
        std::strcpy(p.order, "Testbild");
        std::strcpy(context::SavedPatientContext.order, "Testbild");
        std::strcpy(context::TomoSeriesPatient.surname, "Testname");
        context::TomoSeriesPatient.placeholder = true;
        Record named;
        Load(named, [body](DcmDataset* ds) {
            Patient(ds);
            ds->putAndInsertString(DCM_BodyPartExamined, body);
            ds->putAndInsertString(DCM_SeriesDescription, "");
        });
        EXPECT_STREQ(context::TomoSeriesPatient.shortCode, "4711");
        EXPECT_STREQ(context::TomoSeriesPatient.surname, "Doe");
        EXPECT_FALSE(context::TomoSeriesPatient.placeholder);
        EXPECT_STREQ(series->surname, "Doe");
        EXPECT_EQ(Key(series, "PKZL"), "4711");
        EXPECT_EQ(Key(series, "AUFN"), body);
    }
    Record other;
    Load(other, [](DcmDataset* ds) { ds->putAndInsertString(DCM_PatientName, "Other^Ann"); });
    EXPECT_STREQ(context::TomoSeriesPatient.surname, "Doe");
}

// The series' own patient keys, written again when an image becomes its patient (a fluoroscopy,
// a placeholder's series), keep the capture time the series start gave it: without it the series
// has no date to tell it from the patient's other series.
TEST_F(DicomTakeoverTest, TheSeriesPatientKeepsTheSeriesCaptureTime) {
    shell::OperatingMode = shell::kModeTomography;
    const struct {
        const char* name;
        int subMode;
        bool placeholder;
    } cases[] = {{"fluoroscopy", shell::kSubModeFluoroscopy, false}, {"without an order", 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shell::OperatingSubMode = c.subMode;
        context::ResetPatientContext();
        context::ClearTomoSeriesPatient();
        context::ExposureContext.timeStamp[0] = '\0';
        context::PatientContextRecord& p = context::PatientContext;
        std::strcpy(p.shortCode, "TESTES1111");
        std::strcpy(p.surname, "Testname");
        context::SavePatientContext();
        std::strcpy(context::TomoSeriesPatient.shortCode, "TESTES1111");
        std::strcpy(context::TomoSeriesPatient.surname, "Testname");
        context::TomoSeriesPatient.placeholder = c.placeholder;
        Record series;
        shell::pVData = series.get();
        kv::SuffixSet(series->suffixList, "T-BTime", "3052860026");
        Record rec;
        Load(rec, Patient);
        EXPECT_STREQ(series->surname, "Doe");
        EXPECT_EQ(Key(series, "T-BTime"), "3052860026");
        shell::pVData = nullptr;
    }
    shell::OperatingSubMode = 0;
}

// Images of a series without a body part keep the order text from image to image: each series
// description joins it once, however many images bring it.
TEST_F(DicomTakeoverTest, EachSeriesDescriptionJoinsTheOrderTextOnce) {
    shell::OperatingMode = shell::kModeTomography;
    Record series;
    shell::pVData = series.get();
    CatchTitles();
    std::strcpy(context::PatientContext.order, "CT Kopf");
    const struct {
        const char* description;
        const char* order;
    } images[] = {{"Serie A", "CT Kopf, Serie A"}, {"Serie A", "CT Kopf, Serie A"}, {"Serie A", "CT Kopf, Serie A"},
                  {"Serie B", "CT Kopf, Serie A, Serie B"}, {"Serie A", "CT Kopf, Serie A, Serie B"},
                  {"", "CT Kopf, Serie A, Serie B"}};
    int count = 0;
    for (const auto& image : images) {
        SCOPED_TRACE(std::to_string(count) + " " + image.description);
        shell::SeriesImageCount = ++count;
        context::ClearTomoSeriesPatient();  // each image retitles the window
        lastTitle.clear();
        Record rec;
        Load(rec, [&](DcmDataset* ds) {
            ds->putAndInsertString(DCM_PatientName, "Doe^John");
            ds->putAndInsertString(DCM_PatientBirthDate, "19700321");
            ds->putAndInsertString(DCM_Modality, "CT");
            if (image.description[0]) ds->putAndInsertString(DCM_SeriesDescription, image.description);
        });
        EXPECT_STREQ(context::PatientContext.order, image.order);
        EXPECT_EQ(lastTitle, std::string("Doe, John, 21.03.1970  -  ") + image.order + " :" + std::to_string(count));
    }
}

// An animal's own file opened again brings its owner back: the owner's names, the owner line
// the title and the print show, the current patient's; written again, the file names the owner
// as before. Outside the veterinary version the owner is no patient field.
TEST_F(DicomTakeoverTest, TheAnimalsOwnerComesBackWithItsFile) {
    const struct {
        bool vet;
        const char* owner;  // (0010,2297)
        const char *surname, *firstName, *place;
        const char* charset = nullptr;  // (0008,0005); the owner is UTF-8 where it is "ISO_IR 192"
    } cases[] = {{true, "Huber^Hans", "Huber", "Hans", "Huber Hans"},
                 {true, "Dr. Huber^Hans", "Dr. Huber", "Hans", "Dr. Huber Hans"},
                 {true, "Huber", "Huber", "", "Huber"},
                 {true, nullptr, "", "", ""},
                 {false, "Huber^Hans", "", "", ""},
                 // Letters the code page lacks: the record holds what it can, the file written
                 // again the owner as its file held it.
                 {true, "Dvo\xC5\x99\xC3\xA1k^Anton\xC3\xADn", "Dvo?\xE1k", "Anton\xEDn", "Dvo?\xE1k Anton\xEDn",
                  "ISO_IR 192"},
                 {true, "\xC5\x81ukasiewicz", "?ukasiewicz", "", "?ukasiewicz", "ISO_IR 192"}};
    shell::GermanVersion = false;  // the record's texts are 1252
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.vet ? "vet " : "human ") + (c.owner ? c.owner : "<none>"));
        shell::VeterinaryVersion = c.vet ? 1 : 0;
        context::ResetPatientContext();
        Record rec;
        Load(rec, [&](DcmDataset* ds) {
            ds->putAndInsertString(DCM_PatientName, "Baerli^Dackel");
            ds->putAndInsertString(DCM_PatientSpeciesDescription, "Hund");
            if (c.charset) ds->putAndInsertString(DCM_SpecificCharacterSet, c.charset);
            if (c.owner) ds->putAndInsertString(DCM_ResponsiblePerson, c.owner);
        });
        EXPECT_STREQ(rec->surname, "Baerli");
        EXPECT_STREQ(rec->place, c.place);
        EXPECT_STREQ(rec->ownerTexts[0], c.surname);
        EXPECT_STREQ(rec->ownerTexts[1], c.firstName);
        EXPECT_EQ(Has(rec, "ORT") ? Key(rec, "ORT") : std::string(), c.place);
        EXPECT_EQ(Has(rec, "H-FName") ? Key(rec, "H-FName") : std::string(), c.surname);
        EXPECT_STREQ(context::PatientContext.place, c.place);
        EXPECT_STREQ(context::PatientContext.owner[0], c.surname);
        EXPECT_STREQ(context::PatientContext.owner[1], c.firstName);
        if (!c.vet || !c.owner) continue;
        const std::string again = Path("again.dcm");
        ASSERT_EQ(dicom::WriteDicomFile(again.c_str(), rec.get(), 16, 0, 0), 0);
        DcmFileFormat written;
        ASSERT_TRUE(written.loadFile(again.c_str()).good());
        OFString owner;
        written.getDataset()->findAndGetOFStringArray(DCM_ResponsiblePerson, owner);
        EXPECT_EQ(std::string(owner.c_str()), c.owner);
    }
    shell::VeterinaryVersion = 0;
}

TEST(DicomValueFormats, SensitivityAndLgmDecoding) {
    char out[256];
    dicom::ReformatSensitivity("200", out, sizeof out);
    EXPECT_STREQ(out, "200");
    dicom::ReformatSensitivity("200.5", out, sizeof out);
    EXPECT_STREQ(out, "200.500");
    dicom::ReformatSensitivity("", out, sizeof out);
    EXPECT_STREQ(out, "");
    dicom::DecodeLgmValue("34\\35\\36", out, sizeof out);
    EXPECT_STREQ(out, "456");
    dicom::DecodeLgmValue("31\\20\\32", out, sizeof out);  // a blank ends the text
    EXPECT_STREQ(out, "1");
}

// A file's texts are read in the character set it declares, with or without meta header: the
// record holds the name in 1252 where 1252 holds it, and beside it the name as the file has it
// where it does not; written anew, the file carries the true name with its ideographic and phonetic
// groups while the record's names are still the file's. A value that is no text of its
// declared set is read as 1252, and the protocol says so.
TEST_F(DicomTakeoverTest, TextsAreReadInTheirDeclaredCharacterSet) {
    const struct {
        const char* what;
        const char* characterSet;
        std::string bytes;        // (0010,0010) as the file holds it
        std::string name;         // UTF-8, the first group's surname^first name
        std::string surname, firstName;  // the record's, 1252
        bool beside;
        bool asStation;           // not valid in its set
        std::string written;      // the set a file written anew declares
        std::string anew = {};    // its name where not `name`: the file's later groups kept
    } cases[] = {
        {"Czech in UTF-8", "ISO_IR 192", "Dvo\u0159\u00E1k^\u0160imon", "Dvo\u0159\u00E1k^\u0160imon", "Dvo?\xE1k",
         "\x8Aimon", true, false, "ISO_IR 192"},
        {"German in Latin-1", "ISO_IR 100", "M\xFCller^J\xF6rg", "M\u00FCller^J\u00F6rg", "M\xFCller", "J\xF6rg", false,
         false, "ISO_IR 100"},
        {"Czech in Latin-2", "ISO_IR 101", "Dvo\xF8\xE1k^\xA9imon", "Dvo\u0159\u00E1k^\u0160imon", "Dvo?\xE1k", "\x8Aimon",
         true, false, "ISO_IR 192"},
        {"Polish in Latin-2", "ISO_IR 101", "\xA3ukasiewicz^Ma\xB3gorzata", "\u0141ukasiewicz^Ma\u0142gorzata",
         "?ukasiewicz", "Ma?gorzata", true, false, "ISO_IR 192"},
        {"Turkish in Latin-5", "ISO_IR 148", "\xD6zt\xFCrk^\xDE\xFCkr\xFC", "\u00D6zt\u00FCrk^\u015E\u00FCkr\u00FC",
         "\xD6zt\xFCrk", "?\xFCkr\xFC", true, false, "ISO_IR 192"},
        {"Russian in Cyrillic", "ISO_IR 144", "\xB8\xD2\xD0\xDD\xDE\xD2^\xBF\xF1\xE2\xE0",
         "\u0418\u0432\u0430\u043D\u043E\u0432^\u041F\u0451\u0442\u0440", "??????", "????", true, false, "ISO_IR 192"},
        {"Greek in ISO 8859-7", "ISO_IR 126", "\xD0\xE1\xF0\xDC\xE4\xEF\xF0\xEF\xF5\xEB\xEF\xF2^\xC3\xE9\xFE\xF1\xE3\xEF\xF2",
         "\u03A0\u03B1\u03C0\u03AC\u03B4\u03BF\u03C0\u03BF\u03C5\u03BB\u03BF\u03C2^\u0393\u03B9\u03CE\u03C1\u03B3\u03BF\u03C2",
         "????????????", "???????", true, false, "ISO_IR 192"},
        {"Greek through ISO 2022 escapes", "ISO 2022 IR 6\\ISO 2022 IR 126",
         "\x1B\x2D\x46\xD0\xE1\xF0\xDC\xE4\xEF\xF0\xEF\xF5\xEB\xEF\xF2^\x1B\x2D\x46\xC3\xE9\xFE\xF1\xE3\xEF\xF2",
         "\u03A0\u03B1\u03C0\u03AC\u03B4\u03BF\u03C0\u03BF\u03C5\u03BB\u03BF\u03C2^\u0393\u03B9\u03CE\u03C1\u03B3\u03BF\u03C2",
         "????????????", "???????", true, false, "ISO_IR 192"},
        // The DICOM library here has no converter for JIS X 0208: read all the same.
        {"Japanese through ISO 2022 IR 13 and IR 87", "ISO 2022 IR 13\\ISO 2022 IR 87",
         "\xD4\xCF\xC0\xDE^\xC0\xDB\xB3=\x1B$B;3ED\x1B(J^\x1B$BB@O:\x1B(J", "\uFF94\uFF8F\uFF80\uFF9E^\uFF80\uFF9B\uFF73",
         "????", "???", true, false, "ISO_IR 192",
         "\uFF94\uFF8F\uFF80\uFF9E^\uFF80\uFF9B\uFF73=\u5C71\u7530^\u592A\u90CE"},
        {"Chinese in GB18030 with its ideographic group", "GB18030", "Wang^XiaoDong=\xCD\xF5^\xD0\xA1\xB6\xAB",
         "Wang^XiaoDong", "Wang", "XiaoDong", false, false, "ISO_IR 192", "Wang^XiaoDong=\u738B^\u5C0F\u4E1C"},
        {"Latin-1 under the UTF-8 label", "ISO_IR 192", "M\xFCller^J\xF6rg", "M\u00FCller^J\u00F6rg", "M\xFCller",
         "J\xF6rg", false, true, "ISO_IR 100"},
        {"an overlong sequence under the UTF-8 label", "ISO_IR 192", "Dvo\xC0\xAFk^Jan", "Dvo\u00C0\u00AFk^Jan",
         "Dvo\xC0\xAFk", "Jan", false, true, "ISO_IR 100"},
    };
    shell::OperatingMode = shell::kModeViewer;
    const bool german = shell::GermanVersion;
    shell::GermanVersion = false;  // the record's texts are 1252
    int index = 0;
    for (const auto& c : cases)
        for (const Syntax syntax : {Syntax::kExplicit, Syntax::kAcrNema}) {
            SCOPED_TRACE(std::string(c.what) + (syntax == Syntax::kAcrNema ? ", without meta header" : ""));
            kvtest::WriteFileBytes(Path("proto/kolvanto.pro"), "");
            const std::string path = Path("names" + std::to_string(index) + ".dcm");
            ASSERT_TRUE(dicomtest::WriteImage(ImageSpec{Kind::kUnsigned12}, syntax, path, [&c](DcmDataset* ds) {
                ds->putAndInsertString(DCM_SpecificCharacterSet, c.characterSet);
                ds->putAndInsertString(DCM_PatientName, c.bytes.c_str());
                ds->putAndInsertString(DCM_PatientID, "4711");
            }));
            Record rec;
            ASSERT_EQ(dicom::LoadDicomImage(path.c_str(), rec.get()), 0) << BoxTexts();
            EXPECT_EQ(std::string(rec->surname), c.surname);
            EXPECT_EQ(std::string(rec->firstName), c.firstName);
            EXPECT_EQ(Key(rec, context::kNameUtf8Key), c.beside ? c.name : "");
            EXPECT_EQ(std::string(context::PatientContext.nameUtf8), c.beside ? c.name : "");
            const context::NamesUtf8 names = context::RecordNamesUtf8(rec.get());
            EXPECT_EQ(names.surname + "^" + names.firstName, c.name);
            const std::string protocol = kvtest::ReadFileBytes(Path("proto/kolvanto.pro"));
            EXPECT_EQ(protocol.find("(0010,0010) is not valid in the declared character set") != std::string::npos,
                      c.asStation)
                << protocol;
            // Written anew from the record: the name as the file had it.
            const std::string written = Path("anew" + std::to_string(index++) + ".dcm");
            ASSERT_EQ(dicom::WriteDicomFile(written.c_str(), rec.get(), 16, 0, 0), 0);
            const auto read = dicomtest::PydicomTexts(written, {"SpecificCharacterSet", "PatientName"}, root.Path());
            EXPECT_EQ(read[0], c.written);
            EXPECT_EQ(read[1], c.anew.empty() ? c.name : c.anew);
            dicomtest::ExpectConformantDicom(written, root.Path());
        }
    shell::GermanVersion = german;
}

// A valid value holding a code the station cannot convert: the rest reads as it is, the code as
// '?', and the protocol says it could not be converted, not that the value is invalid.
TEST_F(DicomTakeoverTest, ACodeThatCannotBeConvertedHereIsToldSo) {
    kvtest::WriteFileBytes(Path("proto/kolvanto.pro"), "");
    DcmDataset ds;
    ds.putAndInsertString(DCM_SpecificCharacterSet, "ISO 2022 IR 13\\ISO 2022 IR 87");
    ds.putAndInsertString(DCM_PatientName, "Yamada^\x1B$B/!;3\x1B(J");
    EXPECT_EQ(dicom::ReadDicomTextUtf8(&ds, DCM_PatientName), "Yamada^?\u5C71");
    const std::string protocol = kvtest::ReadFileBytes(Path("proto/kolvanto.pro"));
    EXPECT_NE(protocol.find("DICOM: the value of (0010,0010) holds characters of the declared character set \"ISO 2022 "
                            "IR 13\\ISO 2022 IR 87\" that cannot be converted here; each reads as '?'"),
              std::string::npos)
        << protocol;
    EXPECT_EQ(protocol.find("not valid"), std::string::npos) << protocol;
}

}  // namespace
