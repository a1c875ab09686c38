// The viewer CD's content: marks, copies, the DICOM tree and its DICOMDIR, the comment line.
#include "transfer/viewer_cd.h"

#include <cstdlib>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcdicdir.h>
#include <dcmtk/dcmdata/dcdirrec.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcuid.h>

#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "context/patient_context.h"
#include "context/tests/patient_fixture.h"
#include "dicom/dicom_load.h"
#include "dicom/dicom_write.h"
#include "dicom/series_slices.h"
#include "dicom/tomo_series_order.h"
#include "dicom/tomo_series_taking.h"
#include "dicom/tests/dicom_conformance.h"
#include "dicom/tests/dicom_test_files.h"
#include "document/collection_file.h"
#include "imaging/image.h"
#include "patient/report_viewer.h"
#include "platform/file_names.h"
#include "platform/find_program.h"
#include "platform/process.h"
#include "shell/language.h"
#include "transfer/tests/no_uid_data_set.h"
#include "transfer/tests/viewer_cd_fixture.h"
#include "view/display_lut.h"
#include "xray/tests/raw_file_fixture.h"

namespace {

using cdtest::Names;
using cdtest::ReadBytes;
namespace fs = std::filesystem;

// The transfer syntax a DICOM file's meta header names; "" when it cannot be read.
std::string SyntaxOf(const std::string& path) {
    DcmFileFormat file;
    OFString uid;
    if (file.loadFile(path.c_str()).good()) file.getMetaInfo()->findAndGetOFString(DCM_TransferSyntaxUID, uid);
    return uid.c_str();
}

// The SOP instance UID of a DICOM file; "" when it cannot be read.
std::string InstanceOf(const std::string& path) {
    DcmFileFormat file;
    OFString uid;
    if (file.loadFile(path.c_str()).good()) file.getDataset()->findAndGetOFString(DCM_SOPInstanceUID, uid);
    return uid.c_str();
}

// The patient and study a DICOMDIR needs of every file it names.
void PatientStudy(DcmDataset* ds) {
    char uid[100];
    ds->putAndInsertString(DCM_PatientName, "Muster^Max");
    ds->putAndInsertString(DCM_PatientID, "4711");
    ds->putAndInsertString(DCM_Modality, "OT");
    ds->putAndInsertString(DCM_StudyInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_STUDY_UID_ROOT));
    ds->putAndInsertString(DCM_SeriesInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_SERIES_UID_ROOT));
}

// The rest a secondary capture image needs to pass the outside checker as it came.
void CompleteSecondaryCapture(DcmDataset* ds) {
    for (const auto& [tag, value] : {std::pair{DCM_PatientBirthDate, ""}, {DCM_PatientSex, "O"}, {DCM_StudyDate, "20261218"},
                                     {DCM_StudyTime, "120000"}, {DCM_ReferringPhysicianName, ""}, {DCM_StudyID, "1"},
                                     {DCM_AccessionNumber, ""}, {DCM_SeriesNumber, "1"}, {DCM_Laterality, ""},
                                     {DCM_ConversionType, "WSD"}, {DCM_InstanceNumber, "1"}, {DCM_PatientOrientation, ""}})
        ds->putAndInsertString(tag, value);
}

// The bits stored of a DICOM file; 0 when it cannot be read.
int BitsStored(const std::string& path) {
    DcmFileFormat file;
    Uint16 bits = 0;
    if (file.loadFile(path.c_str()).good()) file.getDataset()->findAndGetUint16(DCM_BitsStored, bits);
    return bits;
}

// A patient record of a DICOMDIR as DCMTK reads it: the ID, the name's bytes, the set the record
// declares and the image records below it.
struct DicomdirPatient {
    std::string id, name, set;
    int images = 0;
};

int ImagesBelow(DcmDirectoryRecord* record) {
    int images = 0;
    for (unsigned long i = 0; i < record->cardSub(); ++i) {
        DcmDirectoryRecord* sub = record->getSub(i);
        images += (sub->getRecordType() == ERT_Image ? 1 : 0) + ImagesBelow(sub);
    }
    return images;
}

std::vector<DicomdirPatient> DicomdirPatients(const std::string& path) {
    DcmDicomDir dicomdir(path.c_str());
    std::vector<DicomdirPatient> patients;
    DcmDirectoryRecord& root = dicomdir.getRootRecord();
    for (unsigned long i = 0; i < root.cardSub(); ++i) {
        DcmDirectoryRecord* patient = root.getSub(i);
        if (patient->getRecordType() != ERT_Patient) continue;
        OFString id, name, set;
        patient->findAndGetOFStringArray(DCM_PatientID, id);
        patient->findAndGetOFStringArray(DCM_PatientName, name);
        patient->findAndGetOFStringArray(DCM_SpecificCharacterSet, set);
        patients.push_back({id.c_str(), name.c_str(), set.c_str(), ImagesBelow(patient)});
    }
    return patients;
}

// The text as gdcmdump shows it: every byte beyond ASCII a dot.
std::string Dotted(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) & 0x80) c = '.';
    return text;
}

// The patient records of a DICOMDIR as pydicom reads them, "ID|name" each in UTF-8.
std::vector<std::string> PydicomPatients(const std::string& dicomdir, const std::string& logFolder) {
    const std::string out = logFolder + "/pydicom-patients.txt";
    fs::remove(out);
    const std::string report =
        dicomtest::CheckerOutput("/usr/bin/python3",
                                 {"-c",
                                  "import sys, pydicom\n"
                                  "ds = pydicom.dcmread(sys.argv[1])\n"
                                  "with open(sys.argv[2], 'w', encoding='utf-8') as f:\n"
                                  "    for r in ds.DirectoryRecordSequence:\n"
                                  "        if r.DirectoryRecordType == 'PATIENT':\n"
                                  "            f.write(str(r.PatientID) + '|' + str(r.PatientName) + '\\x00')\n",
                                  dicomdir, out},
                                 logFolder);
    const std::string text = ReadBytes(out);
    std::vector<std::string> patients;
    for (std::size_t start = 0, end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
        patients.push_back(text.substr(start, end - start));
    EXPECT_TRUE(fs::exists(out)) << report;
    return patients;
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

class ViewerCdTest : public cdtest::WorkRootTest {
protected:
    void SetUp() override {
        WorkRootTest::SetUp();
        std::snprintf(shell::Site.practiceName, sizeof shell::Site.practiceName, "%s", "Praxis Dr. Test");
        unsetenv("ZQ_VIEW_SFX");
        setenv("ZQ_VIEW_PROG", "true", 1);
    }
    void TearDown() override {
        transfer::WaitForDicomdirWriter();
        unsetenv("ZQ_VIEW_PROG");
        unsetenv("ZQ_VIEW_SFX");
        WorkRootTest::TearDown();
    }
    void Patient(CKolvan32Doc* doc, const char* surname, const char* first) {
        ImageRecord& r = doc->record;
        std::snprintf(r.surname, sizeof r.surname, "%s", surname);
        std::snprintf(r.firstName, sizeof r.firstName, "%s", first);
        std::snprintf(r.birthDay, sizeof r.birthDay, "%s", "03");
        std::snprintf(r.birthMonth, sizeof r.birthMonth, "%s", "02");
        std::snprintf(r.birthYear, sizeof r.birthYear, "%s", "1970");
    }
    // An X-ray exposure with patient data whose largest raw value is given.
    CKolvan32Doc* OpenXray(const std::string& name, int largest) {
        CKolvan32Doc* doc = Open(Path("pics/" + name));
        Patient(doc, "Muster", "Max");
        ImageRecord& r = doc->record;
        r.keysRead = 1;
        r.xray = 1;
        r.width = r.height = 8;
        r.bitsPerPixel = 8;
        imaging::CreateImage(8, 8, 8, &r.displayImage);
        r.rawBuffer = static_cast<std::uint16_t*>(std::calloc(64, 2));
        r.rawBuffer[5] = static_cast<std::uint16_t>(largest);
        r.largestPixelValue = largest;
        r.windowMinimum = 0;
        r.windowMaximum = largest;
        std::snprintf(r.imageTimeStamp, sizeof r.imageTimeStamp, "%s", "1541340511");
        EXPECT_TRUE(view::BuildDisplayLut(&r));
        return doc;
    }
    std::string Dump(const std::string& file) {
        platform::ProcessOptions o;
        o.argv = {"dcmdump", file};
        o.logFile = Path("dump.txt");
        fs::remove(o.logFile);
        EXPECT_EQ(platform::RunProcess(o, 60000), 0);
        return ReadBytes(o.logFile);
    }
    // The files the DICOMDIR references, each checked to be there under exactly that name.
    std::vector<std::string> ReferencedFiles() {
        const std::string dump = Dump(Path("viewcd/DICOMDIR"));
        std::vector<std::string> files;
        for (std::size_t at = dump.find("(0004,1500)"); at != std::string::npos; at = dump.find("(0004,1500)", at + 1)) {
            const std::size_t open = dump.find('[', at), close = dump.find(']', at);
            std::string id = dump.substr(open + 1, close - open - 1);
            std::replace(id.begin(), id.end(), '\\', '/');
            EXPECT_TRUE(fs::is_regular_file(Path("viewcd/" + id))) << id;
            files.push_back(id);
        }
        std::sort(files.begin(), files.end());
        return files;
    }
    // The CD emptied and every image closed.
    void CloseAll() {
        transfer::OnDeleteCdFolder();
        for (CKolvan32Doc* d : docs) delete d;
        docs.clear();
        shell::OpenDocumentTable.Clear();
    }
    // The DICOMDIR holds one patient record, of the ID and the name (in UTF-8) with the images
    // below it, as DCMTK reads it and as GDCM's gdcmdump shows it.
    void ExpectOnePatient(const std::string& id, const std::string& name, int images,
                          const std::string& set = "ISO_IR 192") {
        const std::vector<DicomdirPatient> patients = DicomdirPatients(Path("viewcd/DICOMDIR"));
        ASSERT_EQ(patients.size(), 1u) << Dump(Path("viewcd/DICOMDIR"));
        EXPECT_EQ(patients[0].id, id);
        EXPECT_EQ(patients[0].name, name);
        EXPECT_EQ(patients[0].set, set);
        EXPECT_EQ(PydicomPatients(Path("viewcd/DICOMDIR"), root.Path()), std::vector<std::string>{id + "|" + name});
        EXPECT_EQ(patients[0].images, images);
        const std::string gdcmdump = platform::FindProgram("", "gdcmdump");
        ASSERT_FALSE(gdcmdump.empty()) << "gdcmdump (Debian package libgdcm-tools) is not installed";
        platform::ProcessOptions o;
        o.argv = {gdcmdump, Path("viewcd/DICOMDIR")};
        o.logFile = Path("gdcmdump.txt");
        fs::remove(o.logFile);
        EXPECT_EQ(platform::RunProcess(o, 60000), 0);
        const std::string gdcm = ReadBytes(o.logFile);
        EXPECT_EQ(Occurrences(gdcm, "(0004,1430) CS [PATIENT"), 1u) << gdcm;
        EXPECT_EQ(Occurrences(gdcm, "(0004,1430) CS [IMAGE"), static_cast<std::size_t>(images)) << gdcm;
        EXPECT_EQ(Occurrences(gdcm, "(0010,0020) LO [" + id + "]"), 1u) << gdcm;
        EXPECT_EQ(Occurrences(gdcm, "(0010,0010) PN [" + Dotted(name)), 1u) << gdcm;
    }
    void AddAll(std::int64_t capacity = 630 * transfer::kMegabyte) {
        transfer::AddShownImagesToViewerCd([capacity] { return transfer::ViewerCdSpace{capacity, 0, 0}; });
    }
};

TEST_F(ViewerCdTest, PatientsGiveTheCommentLine) {
    Patient(Open(Path("pics/a.bmp")), "Muster", "Max");
    Patient(Open(Path("pics/b.bmp")), "MUSTER", "max");
    AddAll();
    EXPECT_STREQ(transfer::ViewerCdComment, "Muster, Max, *03.02.1970; Praxis Dr. Test");
    transfer::OnDeleteCdFolder();
    Patient(Open(Path("pics/c.bmp")), "Other", "Eva");
    AddAll();
    EXPECT_STREQ(transfer::ViewerCdComment, "multi Patient-CD; Praxis Dr. Test");
}

// Names the code page lost every letter of are one patient only where they were sent the same.
TEST_F(ViewerCdTest, NamesAsSentTellThePatientsApart) {
    const std::string held = kvtest::HeldOem("\u0418\u0432\u0430\u043d\u043e\u0432");
    ASSERT_EQ(held, kvtest::HeldOem("\u041f\u0435\u0442\u0440\u043e\u0432"));
    const auto sent = [&](CKolvan32Doc* doc, const char* surname) {
        Patient(doc, held.c_str(), "Max");
        kv::SuffixSet(doc->record.suffixList, context::kNameUtf8Key, (std::string(surname) + "^Max").c_str());
    };
    sent(Open(Path("pics/a.bmp")), "\u0418\u0432\u0430\u043d\u043e\u0432");
    sent(Open(Path("pics/b.bmp")), "\u0418\u0432\u0430\u043d\u043e\u0432");
    AddAll();
    EXPECT_STREQ(transfer::ViewerCdComment, "??????, Max, *03.02.1970; Praxis Dr. Test");
    transfer::OnDeleteCdFolder();
    sent(Open(Path("pics/c.bmp")), "\u041f\u0435\u0442\u0440\u043e\u0432");
    AddAll();
    EXPECT_STREQ(transfer::ViewerCdComment, "multi Patient-CD; Praxis Dr. Test");
}

TEST_F(ViewerCdTest, MarkedImagesAreSkippedUntilTheFolderIsDeleted) {
    CKolvan32Doc* doc = Open(Path("pics/a.bmp"));
    AddAll();
    EXPECT_STREQ(doc->record.selectionMark, "CD-P ");
    EXPECT_EQ(doc->GetTitle(), "CD-P title");
    fs::remove(Path("viewcd/patpic/a.bmp"));
    AddAll();
    EXPECT_FALSE(fs::exists(Path("viewcd/patpic/a.bmp")));
    transfer::OnDeleteCdFolder();
    EXPECT_STREQ(doc->record.selectionMark, "");
    EXPECT_EQ(doc->GetTitle(), "title");
    AddAll();
    EXPECT_TRUE(fs::exists(Path("viewcd/patpic/a.bmp")));
}

TEST_F(ViewerCdTest, RawDepthDecidesTwelveOrSixteenBitsAndASecondRunNumbersOn) {
    OpenXray("a.r", 4095);
    OpenXray("b.r", 4096);
    AddAll();
    EXPECT_EQ(BitsStored(Path("viewcd/DICOM/IMG00000")), 12);
    EXPECT_EQ(BitsStored(Path("viewcd/DICOM/IMG00001")), 16);
    OpenXray("c.r", 100);
    AddAll();
    EXPECT_EQ(Names(Path("viewcd/DICOM")), (std::vector<std::string>{"IMG00000", "IMG00001", "IMG00002"}));
    EXPECT_EQ(Names(Path("viewcd/patpic")), (std::vector<std::string>{"a.r", "b.r", "c.r"}));
}

TEST_F(ViewerCdTest, DicomdirOfTheTreeReadsBackThroughDcmdumpAndNamesTheFilesAsTheyAre) {
    // A tree an older run left in small letters: the disc must carry the names the DICOMDIR gives.
    fs::create_directories(Path("viewcd/dicom"));
    OpenXray("a.r", 4095);
    AddAll();
    transfer::WaitForDicomdirWriter();
    const std::vector<std::string> top = Names(Path("viewcd"));
    EXPECT_NE(std::find(top.begin(), top.end(), "DICOM"), top.end());
    EXPECT_NE(std::find(top.begin(), top.end(), "DICOMDIR"), top.end());
    EXPECT_EQ(std::find(top.begin(), top.end(), "dicom"), top.end());
    const std::string dump = Dump(Path("viewcd/DICOMDIR"));
    EXPECT_NE(dump.find("KOLVANTO_MEDIA"), std::string::npos);
    EXPECT_EQ(ReferencedFiles(), std::vector<std::string>{"DICOM/IMG00000"});
    transfer::OnDeleteCdFolder();
    EXPECT_FALSE(fs::exists(Path("viewcd/DICOMDIR")));
}

// Images read from DICOM files of any syntax go onto the disc in Explicit VR Little Endian, the
// one syntax a DICOMDIR may name: DICOM's default (implicit), big endian, deflated and JPEG
// sources, single images, a multi-frame and the members of a series; the DICOMDIR names each.
TEST_F(ViewerCdTest, DicomImagesOfEverySyntaxGoOnTheDiscExplicitAndTheDicomdirNamesEach) {
    using dicomtest::Kind;
    using dicomtest::Syntax;
    dicomtest::RegisterCodecs();
    const struct {
        const char* name;
        dicomtest::ImageSpec shape;
        Syntax syntax;
    } sources[] = {
        {"implicit.dcm", {Kind::kUnsigned12}, Syntax::kImplicit},
        {"frames.dcm", {Kind::kMono8, 40, 30, 3}, Syntax::kBigEndian},
        {"colour.dcm", {Kind::kRgb}, Syntax::kJpegBaseline},
        {"deflated.dcm", {Kind::kSigned16}, Syntax::kDeflated},
    };
    fs::create_directories(Path("pics"));
    for (const auto& source : sources) {
        const std::string path = Path(std::string("pics/") + source.name);
        ASSERT_TRUE(dicomtest::WriteImage(source.shape, source.syntax, path, PatientStudy)) << source.name;
        ImageRecord& r = Open(path, "")->record;
        (dicomtest::IsColourKind(source.shape.kind) ? r.has24BitPlane
         : dicomtest::IsGrey16(source.shape.kind)   ? r.has16BitPlane
                                                   : r.has8BitPlane) = 1;
    }
    ImageRecord& series = Open("")->record;
    series.dicomSeries = series.has16BitPlane = 1;
    series.pageCount = 2;
    for (int i = 0; i < 2; ++i) {
        const std::string member = Path("ser/m" + std::to_string(i) + ".dcm");
        fs::create_directories(Path("ser"));
        ASSERT_TRUE(dicomtest::WriteImage({Kind::kUnsigned12}, Syntax::kImplicit, member, PatientStudy));
        std::snprintf(series.imageNames[i], sizeof series.imageNames[i], "%s", member.c_str());
    }
    AddAll();
    EXPECT_EQ(Codes(), std::vector<std::string>{});
    ASSERT_TRUE(transfer::WaitForDicomdirWriter());
    std::vector<std::string> expected;
    for (int i = 0; i < 6; ++i) expected.push_back("DICOM/IMG0000" + std::to_string(i));
    EXPECT_EQ(ReferencedFiles(), expected);
    for (const std::string& file : expected) EXPECT_EQ(SyntaxOf(Path("viewcd/" + file)), UID_LittleEndianExplicitTransferSyntax) << file;
    EXPECT_EQ(BitsStored(Path("viewcd/DICOM/IMG00000")), 12);
    // The copies on the disc are the images: the multi-frame keeps its frames.
    DcmFileFormat frames;
    Sint32 count = 0;
    ASSERT_TRUE(frames.loadFile(Path("viewcd/DICOM/IMG00001").c_str()).good());
    frames.getDataset()->findAndGetSint32(DCM_NumberOfFrames, count);
    EXPECT_EQ(count, 3);
}

// A data set without meta header and without SOP class and instance UIDs, as opened, goes onto
// the disc written with the UIDs the writer gives any image, and the DICOMDIR names it beside a
// DICOM image copied as it is.
TEST_F(ViewerCdTest, ADataSetWithoutUidsIsWrittenAndTheDicomdirNamesIt) {
    fs::create_directories(Path("pics"));
    const std::string bare = Path("pics/nouid.img"), whole = Path("pics/whole.dcm");
    ASSERT_TRUE(transfer_test::WriteDataSetWithoutUids(bare, "Ohne^Uid"));
    ASSERT_TRUE(
        dicomtest::WriteImage({dicomtest::Kind::kUnsigned12}, dicomtest::Syntax::kExplicit, whole, PatientStudy));
    for (const std::string& path : {whole, bare})
        ASSERT_EQ(dicom::LoadDicomImage(path.c_str(), &Open(path, "")->record), 0);
    AddAll();
    EXPECT_EQ(Codes(), std::vector<std::string>{});
    ASSERT_TRUE(transfer::WaitForDicomdirWriter());
    EXPECT_EQ(ReferencedFiles(), (std::vector<std::string>{"DICOM/IMG00000", "DICOM/IMG00001"}));
    const std::string written = Path("viewcd/DICOM/IMG00001");
    EXPECT_FALSE(InstanceOf(written).empty());
    DcmFileFormat file;
    OFString name;
    ASSERT_TRUE(file.loadFile(written.c_str()).good());
    file.getDataset()->findAndGetOFString(DCM_PatientName, name);
    EXPECT_EQ(name, "Ohne^Uid");
    dicomtest::ExpectConformantDicom(written, root.Path());
}

// Data sets without UIDs of more than 8 bits keep their depth on the disc as a send and a save
// keep it: a signed CT with its rescale gives the source's modality values, and a set of three
// frames goes on the disc with all three.
TEST_F(ViewerCdTest, DataSetsWithoutUidsKeepTheirDepthValuesAndFrames) {
    fs::create_directories(Path("pics"));
    const std::string ct = Path("pics/ct.img"), frames = Path("pics/frames.img");
    ASSERT_TRUE(transfer_test::WriteDataSetWithoutUids(ct, "Ohne^Uid", {dicomtest::Kind::kSigned16}, [](DcmDataset* ds) {
        ds->putAndInsertString(DCM_Modality, "CT");
        ds->putAndInsertString(DCM_RescaleIntercept, "-1024");
        ds->putAndInsertString(DCM_RescaleSlope, "1");
        ds->putAndInsertString(DCM_RescaleType, "HU");
    }));
    dicomtest::ImageSpec three{dicomtest::Kind::kUnsigned12};
    three.frames = 3;
    ASSERT_TRUE(transfer_test::WriteDataSetWithoutUids(frames, "Ohne^Uid", three));
    for (const std::string& path : {ct, frames}) {
        CKolvan32Doc* doc = Open(path, "");
        ASSERT_EQ(dicom::LoadDicomImage(path.c_str(), &doc->record), 0) << path;
    }
    AddAll();
    EXPECT_EQ(Codes(), std::vector<std::string>{});
    ASSERT_TRUE(transfer::WaitForDicomdirWriter());
    EXPECT_EQ(ReferencedFiles(), (std::vector<std::string>{"DICOM/IMG00000", "DICOM/IMG00001"}));
    const struct {
        const char* name;
        std::string source;
        int bitsStored;
        const char* frameCount;
    } written[] = {{"IMG00000", ct, 16, ""}, {"IMG00001", frames, 12, "3"}};
    for (const auto& w : written) {
        SCOPED_TRACE(w.name);
        const std::string file = Path(std::string("viewcd/DICOM/") + w.name);
        EXPECT_EQ(BitsStored(file), w.bitsStored);
        DcmFileFormat ff;
        OFString count;
        ASSERT_TRUE(ff.loadFile(file.c_str()).good());
        ff.getDataset()->findAndGetOFString(DCM_NumberOfFrames, count);
        EXPECT_EQ(count, w.frameCount);
        const std::vector<double> expected = dicomtest::ModalityValues(w.source);
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(dicomtest::ModalityValues(file) == expected);
        dicomtest::ExpectConformantDicom(file, root.Path());
    }
}

// A series member without SOP class and instance UIDs cannot go on the disc as the copy it is
// taken as: the box names the member and why, and the series' other member goes on the disc.
TEST_F(ViewerCdTest, ASeriesMemberWithoutUidsIsNamedWithTheReason) {
    fs::create_directories(Path("ser"));
    const std::string whole = Path("ser/m0.dcm"), bare = Path("ser/m1.img");
    ASSERT_TRUE(dicomtest::WriteImage({dicomtest::Kind::kUnsigned12}, dicomtest::Syntax::kImplicit, whole, PatientStudy));
    ASSERT_TRUE(transfer_test::WriteDataSetWithoutUids(bare, "Ohne^Uid"));
    ImageRecord& series = Open("")->record;
    series.dicomSeries = series.has16BitPlane = 1;
    series.pageCount = 2;
    std::snprintf(series.imageNames[0], sizeof series.imageNames[0], "%s", whole.c_str());
    std::snprintf(series.imageNames[1], sizeof series.imageNames[1], "%s", bare.c_str());
    AddAll();
    EXPECT_EQ(Codes(), std::vector<std::string>{"11916"});
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find(bare), std::string::npos) << boxes.Boxes()[0].text;
    EXPECT_NE(boxes.Boxes()[0].text.find("instance UID"), std::string::npos) << boxes.Boxes()[0].text;
    ASSERT_TRUE(transfer::WaitForDicomdirWriter());
    EXPECT_EQ(ReferencedFiles(), std::vector<std::string>{"DICOM/IMG00000"});
}

// The DICOMDIR writer leaves out a file it refuses (here one without patient and study) and
// still ends well: the tree is not ready for a disc.
TEST_F(ViewerCdTest, AFileTheDicomdirLeavesOutLeavesTheTreeNotReady) {
    fs::create_directories(Path("pics"));
    for (const bool whole : {true, false}) {
        const std::string path = Path(whole ? "pics/whole.dcm" : "pics/bare.dcm");
        ASSERT_TRUE(dicomtest::WriteImage({dicomtest::Kind::kMono8}, dicomtest::Syntax::kExplicit, path,
                                          whole ? PatientStudy : std::function<void(DcmDataset*)>()));
        Open(path, "")->record.has8BitPlane = 1;
    }
    AddAll();
    EXPECT_FALSE(transfer::WaitForDicomdirWriter());
    EXPECT_EQ(ReferencedFiles(), std::vector<std::string>{"DICOM/IMG00000"});
}

// A DICOMDIR writer that fails leaves the tree not ready for a disc, as does a tree without a
// DICOMDIR; an empty tree needs none.
TEST_F(ViewerCdTest, AFailedDicomdirWriterLeavesTheTreeNotReady) {
    EXPECT_TRUE(transfer::WaitForDicomdirWriter());
    cdtest::WriteBytes(Path("dcmgpdir"), "#!/bin/sh\necho refused >&2\nexit 1\n");
    fs::permissions(Path("dcmgpdir"), fs::perms::owner_all);
    OpenXray("a.r", 100);
    AddAll();
    EXPECT_TRUE(transfer::ViewerCdHasDicomFiles());
    EXPECT_FALSE(transfer::WaitForDicomdirWriter());
    cdtest::WriteBytes(Path("viewcd/DICOMDIR"), "left by nobody");
    EXPECT_FALSE(transfer::WaitForDicomdirWriter());  // the failure is remembered
    transfer::OnDeleteCdFolder();
    EXPECT_TRUE(transfer::WaitForDicomdirWriter());
}

TEST_F(ViewerCdTest, ADicomdirWriterStillRunningIsWaitedForWithABound) {
    // A writer that never ends, found in the program folder first. Its pid file appears whole
    // (renamed into place): a file seen before the shell wrote into it would name no process.
    cdtest::WriteBytes(Path("dcmgpdir"), "#!/bin/sh\necho $$ > " + Path("writer.tmp") + "\nmv " + Path("writer.tmp") + " " +
                                             Path("writer.pid") + "\nexec sleep 300\n");
    fs::permissions(Path("dcmgpdir"), fs::perms::owner_all);
    OpenXray("a.r", 100);
    AddAll();
    ASSERT_TRUE(kvtest::WaitForFile(Path("writer.pid"), 10000));
    const std::string pid = ReadBytes(Path("writer.pid")).substr(0, ReadBytes(Path("writer.pid")).find('\n'));
    ASSERT_FALSE(pid.empty());
    transfer::WaitForDicomdirWriter(200);
    EXPECT_FALSE(fs::exists("/proc/" + pid + "/cmdline") && !ReadBytes("/proc/" + pid + "/cmdline").empty());
}

TEST_F(ViewerCdTest, CapacityRefusesAnImageWhenTwoAndAHalfTimesItsLengthExceedsIt) {
    Open(Path("pics/fits.bmp"), std::string(400, 'x'));
    Open(Path("pics/over.bmp"), std::string(401, 'x'));
    AddAll(1000);
    const std::vector<std::string> patpic = Names(Path("viewcd/patpic"));
    ASSERT_FALSE(patpic.empty());
    EXPECT_EQ(patpic.front(), "fits.bmp");
    EXPECT_EQ(Codes(), std::vector<std::string>{"12123"});
    EXPECT_STREQ(docs[1]->record.selectionMark, "");
}

// Adding the shown images lists the CD's tree for the run, not again for each image (500 images
// took six times the processor time of 125): as many folders are listed for 16 images as for 4.
TEST_F(ViewerCdTest, TheTreeIsListedForTheRunNotForEachImage) {
    const auto listingsAdding = [&](int images) {
        CloseAll();
        for (int i = 0; i < images; ++i) OpenXray(std::string("x").append(std::to_string(i)).append(".r"), 100);
        const std::uint64_t before = platform::FolderListingCount();
        AddAll();
        const std::uint64_t listed = platform::FolderListingCount() - before;
        EXPECT_EQ(Names(Path("viewcd/patpic")).size(), static_cast<std::size_t>(images));
        EXPECT_EQ(Names(Path("viewcd/DICOM")).size(), static_cast<std::size_t>(images));
        return listed;
    };
    listingsAdding(1);  // the tree's folders made, as for the runs after it
    const std::uint64_t few = listingsAdding(4);
    EXPECT_EQ(listingsAdding(16), few);
}

TEST_F(ViewerCdTest, TooLittleFreeSpaceStopsBeforeAnything) {
    Open(Path("pics/a.bmp"));
    platform::SetTestFreeSpace(2 * 1000 - 1);
    AddAll(1000);
    EXPECT_EQ(Codes(), std::vector<std::string>{"11219"});
    EXPECT_FALSE(fs::exists(Path("viewcd/patpic")));
}

TEST_F(ViewerCdTest, SingleImageGetsItsCommentFileAndTheMark) {
    setenv("ZQ_VIEW_SFX", "rtf", 1);
    CKolvan32Doc* doc = Open(Path("pics/a.dcm"));
    boxes.Answer({platform::IDYES});
    transfer::AddImageToViewerCd(doc);
    EXPECT_TRUE(fs::exists(Path("viewcd/patpic/a.dcm")));
    EXPECT_TRUE(fs::exists(Path("viewcd/patdoc/a.dcm.rtf")));
    EXPECT_STREQ(doc->record.selectionMark, "CD-V ");
    boxes.Clear();
    transfer::AddImageToViewerCd(doc);  // marked: nothing asked
    EXPECT_TRUE(boxes.Boxes().empty());
}

// "Yes" opens the comment file in the editor "ZQ_VIEW_PROG" names; unset, in the desktop's text
// editor (no "notepad" in the program folder). An editor that cannot be started is told in a box
// naming the setting, and the empty comment file it would have filled stays off the CD.
TEST_F(ViewerCdTest, TheCommentOpensInTheEditorOrABoxNamesTheSetting) {
    const std::string editor = Path("editor.sh");
    cdtest::WriteBytes(editor, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n");
    fs::permissions(editor, fs::perms::owner_all);
    CKolvan32Doc* doc = Open(Path("pics/a.dcm"));
    {
        kvtest::ScopedEnv env("ZQ_VIEW_PROG", editor.c_str());
        boxes.Answer({platform::IDYES});
        transfer::AddImageToViewerCd(doc);
        ASSERT_TRUE(kvtest::PollUntil([&] { return ReadBytes(editor + ".args").find('\n') != std::string::npos; }));
        EXPECT_EQ(ReadBytes(editor + ".args"), Path("viewcd/patdoc/a.dcm.txt") + "\n");
        EXPECT_EQ(boxes.Boxes().size(), 1u);
    }
    for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
        kvtest::ScopedEnv env("ZQ_VIEW_PROG", unset);
        EXPECT_EQ(patient::TextViewerArguments("c.txt").front(), platform::FindProgram("", "xdg-open"));
    }
    const std::string missing = Path("no-such-editor");
    kvtest::ScopedEnv env("ZQ_VIEW_PROG", missing.c_str());
    CKolvan32Doc* second = Open(Path("pics/b.bmp"));
    boxes.Clear();
    boxes.Answer({platform::IDYES});
    transfer::AddImageToViewerCd(second);
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_NE(boxes.Boxes()[1].text.find("\"ZQ_VIEW_PROG\""), std::string::npos) << boxes.Boxes()[1].text;
    EXPECT_NE(boxes.Boxes()[1].text.find(missing), std::string::npos) << boxes.Boxes()[1].text;
    EXPECT_FALSE(fs::exists(Path("viewcd/patdoc/b.bmp.txt")));
    EXPECT_TRUE(fs::exists(Path("viewcd/patpic/b.bmp")));
}

// A DICOM image that cannot be written onto the disc (its syntax has no decoder here) is told
// with the file, not only "Error when copying file!".
TEST_F(ViewerCdTest, ADicomImageThatCannotBeCopiedIsNamed) {
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    PatientStudy(ds);
    char uid[100];
    ds->putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
    ds->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT));
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    for (const DcmTagKey& tag : {DCM_Rows, DCM_Columns}) ds->putAndInsertUint16(tag, 8);
    for (const DcmTagKey& tag : {DCM_BitsAllocated, DCM_BitsStored}) ds->putAndInsertUint16(tag, 8);
    ds->putAndInsertUint16(DCM_HighBit, 7);
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    auto* fragments = new DcmPixelSequence(DCM_PixelSequenceTag);
    fragments->insert(new DcmPixelItem(DCM_PixelItemTag));
    auto* fragment = new DcmPixelItem(DCM_PixelItemTag);
    const Uint8 bytes[8] = {0xFF, 0x4F, 0xFF, 0x51, 0, 0, 0, 0};
    fragment->putUint8Array(bytes, sizeof bytes);
    fragments->insert(fragment);
    auto* pixels = new DcmPixelData(DCM_PixelData);
    pixels->putOriginalRepresentation(EXS_JPEG2000, nullptr, fragments);
    ds->insert(pixels);
    fs::create_directories(Path("pics"));
    const std::string path = Path("pics/j2k.dcm");
    ASSERT_TRUE(file.saveFile(path.c_str(), EXS_JPEG2000).good());
    CKolvan32Doc* doc = Open(path, "");
    doc->record.has8BitPlane = 1;
    AddAll();
    ASSERT_EQ(Codes(), std::vector<std::string>{"11915"});
    EXPECT_NE(boxes.Boxes()[0].text.find("Error when copying file!\n" + path), std::string::npos)
        << boxes.Boxes()[0].text;
    EXPECT_STREQ(doc->record.selectionMark, "XXX ");
}

TEST_F(ViewerCdTest, SingleImageRefusals) {
    cdtest::SparseFile(Path("viewcd/patpic/old.bin"), 300ull * 1048576);
    cdtest::SparseFile(Path("pics/big.bin"), 400ull * 1048576);
    CKolvan32Doc* big = Open(Path("pics/big.bin"), "");
    transfer::AddImageToViewerCd(big);
    CKolvan32Doc* none = Open("");
    transfer::AddImageToViewerCd(none);
    platform::SetTestFreeSpace(800ull * 1048576 - 1);
    CKolvan32Doc* third = Open(Path("pics/c.dcm"));
    transfer::AddImageToViewerCd(third);
    EXPECT_EQ(Codes(), (std::vector<std::string>{"12342", "12340", "12339"}));
    EXPECT_STREQ(big->record.selectionMark, "");
    EXPECT_STREQ(none->record.selectionMark, "XXX ");
    EXPECT_FALSE(fs::exists(Path("viewcd/patpic/big.bin")));
}

TEST_F(ViewerCdTest, CapacityOfTheSpaceSetting) {
    EXPECT_EQ(transfer::ViewerCdCapacity(700), 713031680);
    EXPECT_EQ(transfer::ViewerCdCapacity(650), 660602880);
}

}  // namespace

namespace {

TEST_F(ViewerCdTest, CollectionSeriesIsUnpackedIntoItsOwnFolderAndMemberSeriesNumberOn) {
    // Two DICOM members, packed into a collection and also open as a series of files.
    CKolvan32Doc* source = OpenXray("src.r", 2000);
    fs::create_directories(Path("ser"));
    for (const char* m : {"m1.dcm", "m2.dcm"})
        ASSERT_EQ(dicom::WriteDicomFile(Path(std::string("ser/") + m).c_str(), &source->record, 12, 0, 0), 0);
    source->record.selectionMark[0] = 'x';  // not on the CD itself
    const std::string collection = Path("pics/series.zqs");
    ASSERT_EQ(document::WriteCollectionHeader(collection.c_str(), document::kDicomCollectionMagic, 2), 1);
    for (const char* m : {"m1.dcm", "m2.dcm"})
        ASSERT_EQ(document::AppendToCollectionFile(Path(std::string("ser/") + m).c_str(), collection.c_str()), 1);
    ASSERT_EQ(document::WriteCollectionEnd(collection.c_str(), 2), 1);
    CKolvan32Doc* packed = Open(collection, "");
    packed->record.seriesDocument = packed->record.seriesHandOver = packed->record.has16BitPlane = 1;
    std::snprintf(packed->record.seriesPath, sizeof packed->record.seriesPath, "%s", collection.c_str());
    CKolvan32Doc* files = Open("");
    files->record.dicomSeries = files->record.has16BitPlane = 1;
    files->record.pageCount = 2;
    for (int i = 0; i < 2; ++i)
        std::snprintf(files->record.imageNames[i], sizeof files->record.imageNames[i], "%s",
                      Path("ser/m" + std::to_string(i + 1) + ".dcm").c_str());
    AddAll();
    EXPECT_EQ(Codes(), std::vector<std::string>{});
    EXPECT_EQ(Names(Path("viewcd/DICOM")), (std::vector<std::string>{"DIR00000", "IMG00000", "IMG00001"}));
    // The members get names the DICOMDIR can reference.
    EXPECT_EQ(Names(Path("viewcd/DICOM/DIR00000")), (std::vector<std::string>{"IMG00000", "IMG00001"}));
    transfer::WaitForDicomdirWriter();
    // The member files copied a second time are the same instances: the DICOMDIR lists them once.
    EXPECT_EQ(ReferencedFiles(), (std::vector<std::string>{"DICOM/DIR00000/IMG00000", "DICOM/DIR00000/IMG00001"}));
    EXPECT_EQ(BitsStored(Path("viewcd/DICOM/IMG00001")), 12);
    EXPECT_EQ(Names(Path("viewcd/patpic")), (std::vector<std::string>{"m1.dcm", "m2.dcm", "series.zqs"}));
    EXPECT_STREQ(packed->record.selectionMark, "CD-P ");
    EXPECT_STREQ(files->record.selectionMark, "CD-P ");
}

TEST_F(ViewerCdTest, TomographySeriesBringsItsReceivedFilesAndAFullCdEndsTheCommand) {
    shell::OperatingMode = shell::kModeTomography;
    shell::RemoteNodes.ctPrintStack = 1;
    cdtest::WriteBytes(Path("video/ct1.zqs"), "series");
    // The scanner's files, in DICOM's default syntax.
    fs::create_directories(Path("tomoin/ct1.zqs"));
    for (const char* received : {"r1.dcm", "r2.dcm"})
        ASSERT_TRUE(dicomtest::WriteImage({dicomtest::Kind::kSigned16}, dicomtest::Syntax::kImplicit,
                                          Path(std::string("tomoin/ct1.zqs/") + received), PatientStudy));
    CKolvan32Doc* series = Open("");
    std::snprintf(series->record.fileName, sizeof series->record.fileName, "%s", "ct1.zqs");
    CKolvan32Doc* big = Open("");
    std::snprintf(big->record.fileName, sizeof big->record.fileName, "%s", "ct2.zqs");
    cdtest::WriteBytes(Path("video/ct2.zqs"), std::string(2000, 'c'));
    Open(Path("pics/after.bmp"));
    AddAll(1000);
    EXPECT_EQ(Names(Path("viewcd/patpic")), std::vector<std::string>{"ct1.zqs"});
    for (const char* copy : {"viewcd/DICOM/IMG00000", "viewcd/DICOM/IMG00001"})
        EXPECT_EQ(SyntaxOf(Path(copy)), UID_LittleEndianExplicitTransferSyntax) << copy;
    EXPECT_EQ(InstanceOf(Path("viewcd/DICOM/IMG00000")) + InstanceOf(Path("viewcd/DICOM/IMG00001")),
              InstanceOf(Path("tomoin/ct1.zqs/r1.dcm")) + InstanceOf(Path("tomoin/ct1.zqs/r2.dcm")));
    EXPECT_STREQ(series->record.selectionMark, "CD-P ");
    EXPECT_EQ(Codes(), std::vector<std::string>{"11223"});
    EXPECT_STREQ(big->record.selectionMark, "");
}

TEST_F(ViewerCdTest, CommandsAreEnabledByTheirConditions) {
    shell::ViewCd.speed = 4;
    std::snprintf(shell::ViewCd.device, sizeof shell::ViewCd.device, "%s", "/dev/sr0");
    EXPECT_FALSE(transfer::CreateViewerCdEnabled());  // nothing on the CD
    EXPECT_FALSE(transfer::AddAllToViewerCdEnabled(true));  // no CD folders
    cdtest::WriteBytes(Path("viewcd/patpic/a.dcm"), "a");
    fs::create_directories(Path("viewcd/dicom"));
    EXPECT_TRUE(transfer::CreateViewerCdEnabled());
    EXPECT_TRUE(transfer::CdSettingsEnabled());
    EXPECT_TRUE(transfer::AddAllToViewerCdEnabled(true));
    EXPECT_FALSE(transfer::AddAllToViewerCdEnabled(false));  // no image, no video or document folder
    EXPECT_FALSE(transfer::RemotePatientCdEnabled());
    std::snprintf(shell::Folders.remoteCd, sizeof shell::Folders.remoteCd, "%s", Path("remote").c_str());
    fs::create_directories(Path("remote"));
    EXPECT_TRUE(transfer::RemotePatientCdEnabled());
    shell::ViewCd.useNero = 1;  // without drive letter and path
    EXPECT_FALSE(transfer::CreateViewerCdEnabled());
    EXPECT_FALSE(transfer::LocalBurnPossible());
    EXPECT_FALSE(transfer::AddAllToViewerCdEnabled(true));
    fs::create_directories(Path("remote/patcd/info"));
    EXPECT_TRUE(transfer::AddAllToViewerCdEnabled(true));
    shell::ViewerMode = 1;
    EXPECT_FALSE(transfer::AddAllToViewerCdEnabled(true));
    EXPECT_FALSE(transfer::RemotePatientCdEnabled());
    EXPECT_FALSE(transfer::CdSettingsEnabled());
}

// A fresh installation with its burner set offers the viewer CD: the folders the commands look
// for come with it, before any image was added.
TEST_F(ViewerCdTest, AFreshInstallationOffersTheViewerCdCommands) {
    const std::string installed = Path("installed");
    kvtest::CopyInstallation(installed);
    shell::SetRootFolder(installed);
    platform::SetProgramFolder(installed);
    shell::ViewCd.speed = 4;
    std::snprintf(shell::ViewCd.device, sizeof shell::ViewCd.device, "%s", "/dev/sr0");
    EXPECT_TRUE(transfer::CdSettingsEnabled());
    EXPECT_TRUE(transfer::AddAllToViewerCdEnabled(true));
    EXPECT_FALSE(transfer::CreateViewerCdEnabled());  // nothing on the CD yet
}

TEST_F(ViewerCdTest, NumbersEndAtFiveDigitsAndTheStepFailsWithItsCode) {
    unsigned next = 99999;
    cdtest::WriteBytes(Path("viewcd/dicom/IMG99999"), "");
    EXPECT_EQ(transfer::NextFreeDicomName("IMG", &next), "");
    next = 5;
    cdtest::WriteBytes(Path("viewcd/DICOM/IMG00005"), "");
    EXPECT_EQ(transfer::NextFreeDicomName("IMG", &next), "IMG00006");
    EXPECT_EQ(next, 7u);
}

// A patient whose name Latin-1 cannot hold (Š and Ž of 1252) goes on the disc in UTF-8, in the
// image's file and in the DICOMDIR's patient record, both saying so.
TEST_F(ViewerCdTest, ANameBeyondLatin1GoesOnTheDiscInUtf8) {
    const bool savedGerman = shell::GermanVersion;
    shell::GermanVersion = false;  // the record's texts are 1252
    CKolvan32Doc* doc = OpenXray("a.r", 4095);
    Patient(doc, "\x8Aimek", "\x8E" "aneta");
    AddAll();
    transfer::WaitForDicomdirWriter();
    const std::string image = Path("viewcd/DICOM/IMG00000");
    EXPECT_EQ(dicomtest::PydicomTexts(image, {"SpecificCharacterSet", "PatientName"}, root.Path()),
              (std::vector<std::string>{"ISO_IR 192", "\u0160imek^\u017Daneta"}));
    dicomtest::ExpectConformantDicom(image, root.Path());
    const std::string dump = Dump(Path("viewcd/DICOMDIR"));
    EXPECT_NE(dump.find("(0008,0005) CS [ISO_IR 192]"), std::string::npos) << dump;
    EXPECT_NE(dump.find("(0010,0010) PN [\u0160imek^\u017Daneta]"), std::string::npos) << dump;
    shell::GermanVersion = savedGerman;
}

// A data set without UIDs whose name is in a national set goes on the disc written anew with the
// name it has, not its bytes read as 1252: beside the patient's other image, sent in UTF-8, the
// DICOMDIR holds one patient.
TEST_F(ViewerCdTest, ANameInANationalSetStaysOnePatientOnTheDisc) {
    fs::create_directories(Path("pics"));
    const std::string bare = Path("pics/latin2.img"), whole = Path("pics/utf8.dcm");
    ASSERT_TRUE(transfer_test::WriteDataSetWithoutUids(bare, "x"));
    {
        DcmFileFormat file;
        ASSERT_TRUE(file.loadFile(bare.c_str()).good());
        DcmDataset* ds = file.getDataset();
        ds->putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 101");
        ds->putAndInsertString(DCM_PatientName, "Dvo\xF8\xE1k^\xA9imon");
        ds->putAndInsertString(DCM_PatientID, "4711");
        ASSERT_TRUE(ds->saveFile(bare.c_str(), EXS_LittleEndianImplicit).good());
    }
    ASSERT_TRUE(dicomtest::WriteImage({dicomtest::Kind::kUnsigned12}, dicomtest::Syntax::kExplicit, whole,
                                      [](DcmDataset* ds) {
                                          PatientStudy(ds);
                                          ds->putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 192");
                                          ds->putAndInsertString(DCM_PatientName, "Dvo\u0159\u00E1k^\u0160imon");
                                      }));
    for (const std::string& path : {whole, bare})
        ASSERT_EQ(dicom::LoadDicomImage(path.c_str(), &Open(path, "")->record), 0);
    AddAll();
    EXPECT_EQ(Codes(), std::vector<std::string>{});
    ASSERT_TRUE(transfer::WaitForDicomdirWriter());
    const std::string written = Path("viewcd/DICOM/IMG00001");
    EXPECT_EQ(dicomtest::PydicomTexts(written, {"PatientName"}, root.Path()),
              std::vector<std::string>{"Dvo\u0159\u00E1k^\u0160imon"});
    dicomtest::ExpectConformantDicom(written, root.Path());
    const std::string dump = Dump(Path("viewcd/DICOMDIR"));
    std::size_t patients = 0;
    for (std::size_t at = dump.find("CS [PATIENT"); at != std::string::npos; at = dump.find("CS [PATIENT", at + 1)) ++patients;
    EXPECT_EQ(patients, 1u) << dump;
}

// Two images of one patient from stations that declare different sets (a modality's Latin-1 or
// Greek beside UTF-8) are one patient on the disc, under the patient's own ID with the name as
// sent and both images below it, as DCMTK and GDCM read the DICOMDIR back, on an English and a
// German station; the images themselves stay as they came.
TEST_F(ViewerCdTest, OnePatientOfTwoCharacterSetsIsOnePatientRecordUnderItsOwnId) {
    const struct {
        const char *set, *name, *id, *utf8;
    } cases[] = {
        {"ISO_IR 100", "M\xFCller-Wei\xDF^J\xF6rg", "MWJ100", "Müller-Weiß^Jörg"},
        {"ISO_IR 126", "\xD0\xE1\xF0\xE1\xE4\xFC\xF0\xEF\xF5\xEB\xEF\xF2^\xC3\xE9\xFE\xF1\xE3\xEF\xF2", "PAP200",
         "Παπαδόπουλος^Γιώργος"},
    };
    fs::create_directories(Path("pics"));
    const std::string national = Path("pics/national.dcm"), utf8 = Path("pics/utf8.dcm");
    const auto run = [&](const auto& c) {
        const struct {
            std::string path;
            const char *set, *name;
        } images[] = {{national, c.set, c.name}, {utf8, "ISO_IR 192", c.utf8}};
        for (const auto& image : images)
            ASSERT_TRUE(dicomtest::WriteImage({dicomtest::Kind::kUnsigned12}, dicomtest::Syntax::kExplicit, image.path,
                                              [&](DcmDataset* ds) {
                                                  PatientStudy(ds);
                                                  ds->putAndInsertString(DCM_SpecificCharacterSet, image.set);
                                                  ds->putAndInsertString(DCM_PatientName, image.name);
                                                  ds->putAndInsertString(DCM_PatientID, c.id);
                                              }));
        const std::string nationalBytes = ReadBytes(national), utf8Bytes = ReadBytes(utf8);
        for (const std::string& path : {national, utf8})
            ASSERT_EQ(dicom::LoadDicomImage(path.c_str(), &Open(path, "")->record), 0);
        AddAll();
        EXPECT_EQ(Codes(), std::vector<std::string>{});
        ASSERT_TRUE(transfer::WaitForDicomdirWriter());
        ExpectOnePatient(c.id, c.utf8, 2);
        for (const char* image : {"IMG00000", "IMG00001"})
            EXPECT_EQ(dicomtest::PydicomTexts(Path(std::string("viewcd/DICOM/") + image), {"PatientName"}, root.Path()),
                      std::vector<std::string>{c.utf8});
        EXPECT_EQ(ReadBytes(national), nationalBytes);
        EXPECT_EQ(ReadBytes(utf8), utf8Bytes);
    };
    const bool savedGerman = shell::GermanVersion;
    for (const auto& c : cases)
        for (const bool german : {false, true}) {
            SCOPED_TRACE(std::string(c.set) + (german ? ", German station" : ", English station"));
            shell::GermanVersion = german;
            run(c);
            CloseAll();
        }
    shell::GermanVersion = savedGerman;
}

// The station's own exposure, written anew, beside a modality's Latin-1 image of the same patient
// is one patient on the disc as well: every file of the disc carries its texts in the one set.
TEST_F(ViewerCdTest, TheStationsOwnExposureBesideAModalitysImageIsOnePatient) {
    fs::create_directories(Path("pics"));
    const std::string sent = Path("pics/sent.dcm");
    const auto run = [&] {
        ASSERT_TRUE(dicomtest::WriteImage({dicomtest::Kind::kUnsigned12}, dicomtest::Syntax::kExplicit, sent,
                                          [](DcmDataset* ds) {
                                              PatientStudy(ds);
                                              ds->putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 100");
                                              ds->putAndInsertString(DCM_PatientName, "M\xFCller-Wei\xDF^J\xF6rg");
                                              ds->putAndInsertString(DCM_PatientID, "MWJ100");
                                          }));
        ASSERT_EQ(dicom::LoadDicomImage(sent.c_str(), &Open(sent, "")->record), 0);
        CKolvan32Doc* own = OpenXray("own.r", 4095);
        // The record's texts in the station's code page.
        Patient(own, kv::AnsiToOemText("M\xFCller-Wei\xDF").c_str(), kv::AnsiToOemText("J\xF6rg").c_str());
        kv::SuffixSet(own->record.suffixList, "PKZL", "MWJ100");
        AddAll();
        EXPECT_EQ(Codes(), std::vector<std::string>{});
        ASSERT_TRUE(transfer::WaitForDicomdirWriter());
        ExpectOnePatient("MWJ100", "Müller-Weiß^Jörg", 2);
        dicomtest::ExpectConformantDicom(Path("viewcd/DICOM/IMG00001"), root.Path());
    };
    const bool savedGerman = shell::GermanVersion;
    for (const bool german : {false, true}) {
        SCOPED_TRACE(german ? "German station" : "English station");
        shell::GermanVersion = german;
        run();
        CloseAll();
    }
    shell::GermanVersion = savedGerman;
}

// A raw exposure and a 16-bit TIFF, as their readers leave them, are no DICOM files: the CD's
// tree gets DICOM files written for them, which the outside checkers accept and the DICOMDIR
// names; the raw copies keep their suffix block.
TEST_F(ViewerCdTest, RawExposureAndSixteenBitTiffGetDicomFilesTheDicomdirNames) {
    for (const bool tiff : {false, true}) {
        CKolvan32Doc* doc = Open("");
        rawtest::LoadRawKind(Path("pics"), tiff, 60000, &doc->record);
    }
    AddAll();
    EXPECT_EQ(Codes(), std::vector<std::string>{});
    EXPECT_EQ(Names(Path("viewcd/DICOM")), (std::vector<std::string>{"IMG00000", "IMG00001"}));
    for (const char* name : {"IMG00000", "IMG00001"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(BitsStored(Path(std::string("viewcd/DICOM/") + name)), 16);
        dicomtest::ExpectConformantDicom(Path(std::string("viewcd/DICOM/") + name), root.Path());
    }
    EXPECT_EQ(kvtest::FileSuffixKey(Path("viewcd/patpic/15413405.11r"), "T-FName"), "Muster");
    transfer::WaitForDicomdirWriter();
    EXPECT_EQ(ReferencedFiles(), (std::vector<std::string>{"DICOM/IMG00000", "DICOM/IMG00001"}));
}

// One patient whose stations pad his name differently (trailing empty components or component
// groups) is one patient on the disc under his own ID, as DCMTK and pydicom read the DICOMDIR
// back, in either order of his images; the copies hold his name without the padding and stay
// conformant, the images themselves stay as they came.
TEST_F(ViewerCdTest, ANamePaddedWithEmptyComponentsIsOnePatientUnderItsOwnId) {
    const struct {
        const char *id, *paddedSet, *padded, *plainSet, *plain, *name, *recordSet;
    } cases[] = {
        {"MWJ100", "ISO_IR 100", "M\xFCller-Wei\xDF^J\xF6rg^^", "ISO_IR 192", "Müller-Weiß^Jörg", "Müller-Weiß^Jörg",
         "ISO_IR 192"},
        {"WXD300", "ISO_IR 192", "Wang^XiaoDong=王^小东=", "ISO_IR 192", "Wang^XiaoDong=王^小东", "Wang^XiaoDong=王^小东",
         "ISO_IR 192"},
        {"SJ0400", "", "SMITH^JOHN^^", "", "SMITH^JOHN", "SMITH^JOHN", ""},
    };
    fs::create_directories(Path("pics"));
    const std::string padded = Path("pics/padded.dcm"), plain = Path("pics/plain.dcm");
    const auto run = [&](const auto& c, bool paddedFirst) {
        const struct {
            std::string path;
            const char *set, *name;
        } images[] = {{padded, c.paddedSet, c.padded}, {plain, c.plainSet, c.plain}};
        for (const auto& image : images)
            ASSERT_TRUE(dicomtest::WriteImage({dicomtest::Kind::kUnsigned12}, dicomtest::Syntax::kExplicit, image.path,
                                              [&](DcmDataset* ds) {
                                                  PatientStudy(ds);
                                                  CompleteSecondaryCapture(ds);
                                                  if (image.set[0])
                                                      ds->putAndInsertString(DCM_SpecificCharacterSet, image.set);
                                                  ds->putAndInsertString(DCM_PatientName, image.name);
                                                  ds->putAndInsertString(DCM_PatientID, c.id);
                                              }));
        const std::string paddedBytes = ReadBytes(padded);
        for (const std::string& path : paddedFirst ? std::vector{padded, plain} : std::vector{plain, padded})
            ASSERT_EQ(dicom::LoadDicomImage(path.c_str(), &Open(path, "")->record), 0);
        AddAll();
        EXPECT_EQ(Codes(), std::vector<std::string>{});
        ASSERT_TRUE(transfer::WaitForDicomdirWriter());
        ExpectOnePatient(c.id, c.name, 2, c.recordSet);
        EXPECT_EQ(Dump(Path("viewcd/DICOMDIR")).find("DCMTKPAT"), std::string::npos);
        for (const char* image : {"IMG00000", "IMG00001"}) {
            const std::string copy = Path(std::string("viewcd/DICOM/") + image);
            EXPECT_EQ(dicomtest::PydicomTexts(copy, {"PatientName", "PatientID"}, root.Path()),
                      (std::vector<std::string>{c.name, c.id}));
            dicomtest::ExpectConformantDicom(copy, root.Path());
        }
        EXPECT_EQ(ReadBytes(padded), paddedBytes);
    };
    for (const auto& c : cases)
        for (const bool paddedFirst : {true, false}) {
            SCOPED_TRACE(std::string(c.id) + (paddedFirst ? ", padded first" : ", plain first"));
            run(c, paddedFirst);
            CloseAll();
            boxes.Clear();
        }
}

// One ID under two different names names no one patient: the user is told, with the ID and both
// names, when the images are added; no DICOMDIR with an invented ID is written, and the tree is
// not ready for a disc.
TEST_F(ViewerCdTest, OneIdUnderTwoNamesIsToldAndNoIdIsInvented) {
    fs::create_directories(Path("pics"));
    const struct {
        const char *file, *name;
    } images[] = {{"john.dcm", "SMITH^JOHN"}, {"jane.dcm", "SMITH^JANE^^"}};
    for (const auto& image : images) {
        const std::string path = Path(std::string("pics/") + image.file);
        ASSERT_TRUE(dicomtest::WriteImage({dicomtest::Kind::kUnsigned12}, dicomtest::Syntax::kExplicit, path,
                                          [&](DcmDataset* ds) {
                                              PatientStudy(ds);
                                              ds->putAndInsertString(DCM_PatientName, image.name);
                                              ds->putAndInsertString(DCM_PatientID, "SJ400");
                                          }));
        ASSERT_EQ(dicom::LoadDicomImage(path.c_str(), &Open(path, "")->record), 0);
    }
    AddAll();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    const std::string text = boxes.Boxes()[0].text;
    EXPECT_NE(text.find("SJ400"), std::string::npos) << text;
    EXPECT_NE(text.find("SMITH^JOHN"), std::string::npos) << text;
    EXPECT_NE(text.find("SMITH^JANE"), std::string::npos) << text;
    EXPECT_FALSE(transfer::WaitForDicomdirWriter());
    if (fs::exists(Path("viewcd/DICOMDIR"))) {
        EXPECT_EQ(Dump(Path("viewcd/DICOMDIR")).find("DCMTKPAT"), std::string::npos);
    }
}

// Whose two images are, decided alike at every place that asks: the order against an image, a
// running series taking an image, the files of a folder as single images, the CD's comment and its
// DICOMDIR. A modality writing capitals, a name padded before its component group's '=', or a birth
// date left empty is the same patient; one ID under two truly different names is told, and two IDs
// are two patients. The DICOMDIR is read back by DCMTK (dcmdump and its reader) and pydicom.
TEST_F(ViewerCdTest, EveryPlaceDecidesTheSamePatientByOneRule) {
    struct Image {
        const char *set, *name, *id, *birth, *utf8;
    };
    const struct {
        const char* what;
        Image first, second;
        bool same;
        const char *dicomdirName, *recordSet;  // the one patient record of the same patient
    } cases[] = {
        {"one device writes capitals, the other ß",
         {"ISO_IR 100", "M\xDCLLER-WEISS^J\xD6RG", "MWJ100", "19700203", "MÜLLER-WEISS^JÖRG"},
         {"ISO_IR 192", "Müller-Weiß^Jörg", "MWJ100", "19700203", "Müller-Weiß^Jörg"},
         true, "MÜLLER-WEISS^JÖRG", "ISO_IR 192"},
        {"capitals beside small letters", {"", "SMITH^JOHN", "SJ0400", "19700203", "SMITH^JOHN"},
         {"", "Smith^John", "SJ0400", "19700203", "Smith^John"}, true, "SMITH^JOHN", ""},
        {"a group padded before its '='",
         {"ISO_IR 192", "Yamada^Tarou^^=山田^太郎", "YT0500", "19700203", "Yamada^Tarou^^=山田^太郎"},
         {"ISO_IR 192", "Yamada^Tarou=山田^太郎", "YT0500", "19700203", "Yamada^Tarou=山田^太郎"}, true,
         "Yamada^Tarou=山田^太郎", "ISO_IR 192"},
        {"a birth date left empty", {"", "SMITH^JOHN", "SJ0400", "19700203", "SMITH^JOHN"},
         {"", "SMITH^JOHN", "SJ0400", "", "SMITH^JOHN"}, true, "SMITH^JOHN", ""},
        {"one ID under two names", {"", "SMITH^JOHN", "SJ0400", "19700203", "SMITH^JOHN"},
         {"", "SMITH^JANE", "SJ0400", "19700203", "SMITH^JANE"}, false, nullptr, nullptr},
        {"two IDs under one name", {"", "SMITH^JOHN", "SJ0400", "19700203", "SMITH^JOHN"},
         {"", "SMITH^JOHN", "SJ0401", "19700203", "SMITH^JOHN"}, false, nullptr, nullptr},
    };
    int folder = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string pics = Path("pics/" + std::to_string(folder++));
        fs::create_directories(pics);
        const std::string first = pics + "/first.dcm", second = pics + "/second.dcm";
        char uid[100];
        const std::string study = dcmGenerateUniqueIdentifier(uid, SITE_STUDY_UID_ROOT);
        const std::string series = dcmGenerateUniqueIdentifier(uid, SITE_SERIES_UID_ROOT);
        for (const auto& [path, image] : {std::pair{first, c.first}, {second, c.second}})
            ASSERT_TRUE(dicomtest::WriteImage({dicomtest::Kind::kUnsigned12}, dicomtest::Syntax::kExplicit, path,
                                              [&](DcmDataset* ds) {
                                                  PatientStudy(ds);
                                                  CompleteSecondaryCapture(ds);
                                                  // One study and series: only the patient differs.
                                                  ds->putAndInsertString(DCM_StudyInstanceUID, study.c_str());
                                                  ds->putAndInsertString(DCM_SeriesInstanceUID, series.c_str());
                                                  if (image.set[0])
                                                      ds->putAndInsertString(DCM_SpecificCharacterSet, image.set);
                                                  ds->putAndInsertString(DCM_PatientName, image.name);
                                                  ds->putAndInsertString(DCM_PatientID, image.id);
                                                  ds->putAndInsertString(DCM_PatientBirthDate, image.birth);
                                              }));
        // The order names the first image's patient by its family and given name.
        const std::string firstGroup = std::string(c.first.utf8).substr(0, std::string(c.first.utf8).find('='));
        const std::size_t caret = firstGroup.find('^');
        const std::string given = firstGroup.substr(caret + 1);
        dicom::SetSeriesOrderPatient({c.first.id, firstGroup.substr(0, caret), given.substr(0, given.find('^'))});
        EXPECT_EQ(dicom::OtherThanOrderPatient(c.second.id, c.second.utf8), !c.same) << "order";
        dicom::SetSeriesOrderPatient({});
        dicom::ResetSeriesTaking();
        EXPECT_TRUE(dicom::SeriesTakesImage(first));
        EXPECT_EQ(dicom::SeriesTakesImage(second), c.same) << "series";
        dicom::ResetSeriesTaking();
        EXPECT_EQ(dicom::SingleImageSeriesFiles(first).size(), c.same ? 2u : 1u) << "as single images";
        for (const std::string& path : {first, second})
            ASSERT_EQ(dicom::LoadDicomImage(path.c_str(), &Open(path, "")->record), 0);
        AddAll();
        EXPECT_EQ(std::string(transfer::ViewerCdComment).rfind("multi Patient-CD", 0) == 0, !c.same) << "CD comment";
        // One ID under two names is told, and no DICOMDIR is written.
        const bool refused = std::string(c.first.id) == c.second.id && !c.same;
        EXPECT_EQ(boxes.Boxes().size(), refused ? 1u : 0u) << "CD refusal";
        const bool written = transfer::WaitForDicomdirWriter();
        EXPECT_NE(written, refused) << "DICOMDIR";
        if (refused && !boxes.Boxes().empty()) {
            EXPECT_NE(boxes.Boxes()[0].text.find(c.first.id), std::string::npos) << boxes.Boxes()[0].text;
        } else if (!refused && written) {
            const std::string dump = Dump(Path("viewcd/DICOMDIR"));
            EXPECT_EQ(Occurrences(dump, "CS [PATIENT"), c.same ? 1u : 2u) << dump;
            EXPECT_EQ(dump.find("DCMTKPAT"), std::string::npos) << dump;
            if (c.same) {
                ExpectOnePatient(c.first.id, c.dicomdirName, 2, c.recordSet);
                // The copies carry the one form of his name; the images keep theirs.
                for (const char* image : {"IMG00000", "IMG00001"}) {
                    const std::string copy = Path(std::string("viewcd/DICOM/") + image);
                    EXPECT_EQ(dicomtest::PydicomTexts(copy, {"PatientName", "PatientID"}, root.Path()),
                              (std::vector<std::string>{c.dicomdirName, c.first.id}));
                    dicomtest::ExpectConformantDicom(copy, root.Path());
                }
                EXPECT_EQ(dicomtest::PydicomTexts(second, {"PatientName"}, root.Path()),
                          std::vector<std::string>{c.second.utf8});
            } else {
                std::vector<std::string> patients = PydicomPatients(Path("viewcd/DICOMDIR"), root.Path());
                std::sort(patients.begin(), patients.end());
                EXPECT_EQ(patients, (std::vector<std::string>{std::string(c.first.id) + "|" + c.first.utf8,
                                                              std::string(c.second.id) + "|" + c.second.utf8}));
            }
        }
        CloseAll();
        boxes.Clear();
    }
}

}  // namespace
