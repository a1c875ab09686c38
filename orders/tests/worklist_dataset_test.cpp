// Worklist data-set files and the RIS list file from the RIS list template, and the
// examination list.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcvrpn.h>

#include <cstring>
#include <string>

#include "base/settings_file.h"
#include "base/text_utils.h"
#include "document/dicom_uid.h"
#include "orders/tests/orders_fixture.h"
#include "orders/worklist_dataset.h"
#include "platform/codepage.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/whole_file.h"
#include "shell/language.h"
#include "transfer/tests/transfer_peers.h"

namespace {

using orderstest::OrdersTest;

class WorklistDatasetTest : public OrdersTest {
protected:
    void SetUp() override {
        OrdersTest::SetUp();
        platform::CreateFolders(root / "wlist");
        std::strcpy(shell::WorklistSettings.ownTitle, "KVWL");
        savedRemote = shell::RemoteNodes;
        std::strcpy(shell::RemoteNodes.risName, "rislist.out");
        platform::CreateFolders(root / "ris");
        std::strcpy(shell::RemoteNodes.risPath, (root / "ris").c_str());
        values.firstName = "Eva";
        values.surname = "Muller";
        values.patientCode = "P1";
        values.birthYear = "1948";
        values.birthMonth = "03";
        values.birthDay = "05";
        values.sex = "w";
        values.examText = "Thorax pa";
        values.practice = "PRX";
        values.accession = "20261214010203";
        values.study = "20261214010203";
        values.examNumber = -1;
    }
    void TearDown() override {
        shell::RemoteNodes = savedRemote;
        OrdersTest::TearDown();
    }
    void Template(const std::string& text) { kvtest::WriteFileBytes(root / "rislist.txt", text); }
    std::string DatasetFile(const std::string& accession) const { return root / ("wlist/KVWL/" + accession + ".wl"); }
    // The data set written for the values, or nullptr when there is no file.
    DcmDataset* Load(const std::string& accession) {
        if (file.loadFile(DatasetFile(accession).c_str()).bad()) return nullptr;
        return file.getDataset();
    }
    static std::string Text(DcmItem* item, const DcmTagKey& key) {
        OFString v;
        return item && item->findAndGetOFStringArray(key, v).good() ? v.c_str() : "<none>";
    }

    // The template of a modality's worklist entry, and the folder the worklist service serves.
    void ModalityTemplate() {
        Template("str 0008,0005,ISO_IR 100\nacc 0008,0050\npnm 0010,0010\npkz 0010,0020\ndob 0010,0030\n"
                 "sex 0010,0040\nstd 0020,000D\ncmd 0032,1060\nstd 0040,1001\nstr 0040,0100[0].0008,0060,CR\n"
                 "str 0040,0100[0].0040,0001,KVREADER\ndat 0040,0100[0].0040,0002\ntme 0040,0100[0].0040,0003\n"
                 "cmd 0040,0100[0].0040,0007\nacc 0040,0100[0].0040,0009\n");
        platform::CreateFolders(root / "wlist/KVWL");
        kvtest::WriteFileBytes(root / "wlist/KVWL/lockfile", "");
        values.date = "20261214";
        values.time = "080000";
    }
    // The current patient as the station holds it: the code page's names (OEM), the name and the
    // order text as typed or sent beside them.
    void CurrentPatient(const std::string& surname, const std::string& firstName, const std::string& order) {
        context::PatientContextRecord& p = context::PatientContext;
        const auto held = [](const std::string& utf8) { return kv::AnsiToOemText(platform::Utf8ToCp1252(utf8)); };
        kv::CopyText(p.surname, held(surname));
        kv::CopyText(p.firstName, held(firstName));
        kv::CopyText(p.order, held(order));
        context::KeepTypedNames(surname, firstName, "test");
        kv::CopyText(p.orderUtf8, order);
        values.surname = p.surname;
        values.firstName = p.firstName;
        values.examText = p.order;
    }
    // The modality's query for the patient's name and the step's description, answered by DCMTK's
    // worklist service started as the station starts it (-csk: the answers in the file's set).
    // The answer's file is loaded into `answer`; false when there is not exactly one.
    bool QueryTheService(const std::string& folderName, DcmFileFormat* answer) {
        transfer_test::Peer service;
        if (!service.Start({"wlmscpfs", "-s", "-csk", "-dfp", root / "wlist", std::to_string(service.port)}))
            return false;
        const std::string answers = root / folderName;
        platform::CreateFolders(answers);
        platform::ProcessOptions o;
        o.argv = {"findscu", "-W", "-aec", "KVWL", "-k", "0010,0010", "-k", "0040,0100[0].0040,0007", "-X", "-od",
                  answers, "127.0.0.1", std::to_string(service.port)};
        if (platform::RunProcess(o, 30000) != 0) return false;
        const auto files = platform::ListFolder(answers, "rsp*.dcm");
        return files.size() == 1 && answer->loadFile((answers + "/" + files[0].name).c_str()).good();
    }

    orders::RisHandOver values;
    shell::RemoteNodeSettings savedRemote;
    DcmFileFormat file;
    platform::MessageBoxRecorder boxes;
};

TEST_F(WorklistDatasetTest, TemplateLinesGiveTheirElements) {
    struct Case {
        const char* name;
        std::string templateText;
        const char* sex;
        DcmTagKey key;
        const char* expected;
    };
    const Case cases[] = {
        {"patient name", "pnm 0010,0010\n", "w", DCM_PatientName, "Muller^Eva"},
        {"constant text", "str 0008,0005,ISO_IR 100\n", "w", DCM_SpecificCharacterSet, "ISO_IR 100"},
        {"number as US", "nmb 0028,0010,12\n", "w", DCM_Rows, "12"},
        {"no exam number", "exm 0028,0011\n", "w", DCM_Columns, "65535"},
        {"sex w", "sex 0010,0040\n", "w", DCM_PatientSex, "F"},
        {"sex S", "sex 0010,0040\n", "S", DCM_PatientSex, "M"},
        {"sex empty", "sex 0010,0040\n", "", DCM_PatientSex, "O"},
        {"birth date", "dob 0010,0030\n", "w", DCM_PatientBirthDate, "19480305"},
        {"later line replaces", "pkz 0010,0020\nstr 0010,0020,X9\n", "w", DCM_PatientID, "X9"},
        {"code in capitals", "PKZ;0010;0020\n", "w", DCM_PatientID, "P1"},
        // An unterminated last line keeps its last character; CR of a CRLF file is no value.
        {"unterminated last line", "pkz 0010,0020", "w", DCM_PatientID, "P1"},
        {"CRLF template", "# sites edit this\r\npnm 0010,0010\r\nstr 0008,0005,ISO_IR 100\r\n", "w",
         DCM_SpecificCharacterSet, "ISO_IR 100"},
        {"CRLF template name", "pnm 0010,0010\r\n", "w", DCM_PatientName, "Muller^Eva"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Template(c.templateText);
        values.sex = c.sex;
        EXPECT_EQ(orders::WriteWorklistDataset(values), 1);
        EXPECT_EQ(Text(Load(values.accession), c.key), c.expected);
    }
    // A name of one component is that component, without a separator after it.
    Template("pnm 0010,0010\n");
    values.firstName = "";
    EXPECT_EQ(orders::WriteWorklistDataset(values), 1);
    EXPECT_EQ(Text(Load(values.accession), DCM_PatientName), "Muller");
    EXPECT_TRUE(boxes.Boxes().empty());
}

// The order's study number is the requested procedure's ID as it stands; the study UID the
// modality copies into its images is a UID made of it (a bare time stamp is no UID), the same
// wherever the data set names the study, another for the next order. A UID stays as given.
TEST_F(WorklistDatasetTest, StudyNumberBecomesAUidWhereTheTagTakesOne) {
    Template("std 0020,000D\nstd 0040,1001\nstd 0008,1110[0].0008,1155\n");
    std::strcpy(shell::RemoteNodes.dicomRoot, "1.2.392.200036");
    ASSERT_EQ(orders::WriteWorklistDataset(values), 1);
    DcmDataset* d = Load(values.accession);
    ASSERT_NE(d, nullptr);
    const std::string study = Text(d, DCM_StudyInstanceUID);
    EXPECT_EQ(study.rfind("1.2.392.200036.20261214010203.", 0), 0u) << study;
    EXPECT_TRUE(document::IsValidUid(study.c_str())) << study;
    EXPECT_EQ(Text(d, DCM_RequestedProcedureID), "20261214010203");
    DcmItem* ref = nullptr;
    ASSERT_TRUE(d->findAndGetSequenceItem(DCM_ReferencedStudySequence, ref, 0).good());
    EXPECT_EQ(Text(ref, DCM_ReferencedSOPInstanceUID), study);

    values.accession = values.study = "20261214010204";
    ASSERT_EQ(orders::WriteWorklistDataset(values), 1);
    const std::string next = Text(Load(values.accession), DCM_StudyInstanceUID);
    EXPECT_EQ(next.rfind("1.2.392.200036.20261214010204.", 0), 0u) << next;

    values.study = "1.2.3.4711";
    ASSERT_EQ(orders::WriteWorklistDataset(values), 1);
    EXPECT_EQ(Text(Load(values.accession), DCM_StudyInstanceUID), "1.2.3.4711");
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(WorklistDatasetTest, OnlyCommentsGiveAnEmptyDataSet) {
    Template("# nothing\n#pnm 0010,0010\n");
    EXPECT_EQ(orders::WriteWorklistDataset(values), 1);
    DcmDataset* d = Load(values.accession);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->card(), 0u);
    EXPECT_FALSE(platform::FileExists(DatasetFile(values.accession) + ".tmp"));
}

TEST_F(WorklistDatasetTest, AccessionMarksTheResultAndNamesTheFile) {
    Template("acc 0008,0050\n");
    EXPECT_EQ(orders::WriteWorklistDataset(values), 2);
    EXPECT_EQ(Text(Load(values.accession), DCM_AccessionNumber), values.accession);
    values.accession = "";
    EXPECT_EQ(orders::WriteWorklistDataset(values), 2);
    EXPECT_TRUE(platform::FileExists(DatasetFile("")));
}

TEST_F(WorklistDatasetTest, NumberForATextTagIsReportedAndLeftOut) {
    Template("nmb 0040,0009,12\npkz 0010,0020\nxyz 0010,0010\nmod dcm\npnm zz10,0010\n");
    EXPECT_EQ(orders::WriteWorklistDataset(values), 1);
    DcmDataset* d = Load(values.accession);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(Text(d, DCM_ScheduledProcedureStepID), "<none>");
    EXPECT_EQ(Text(d, DCM_PatientID), "P1");
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[0].text, "nmb 0040,0009,12");
    EXPECT_EQ(boxes.Boxes()[0].caption, "ERROR");
    EXPECT_EQ(boxes.Boxes()[1].text, "pnm zz10,0010");
}

// The scheduled step's modality sits in a sequence item, which a flat tag cannot reach.
TEST_F(WorklistDatasetTest, PathLinesReachIntoSequenceItems) {
    Template("str 0040,0100[0].0008,0060,CR\nstr 0040,0100[0].0040,0001;KVREADER\ncmd 0040,0100[0].0040,0007\n"
             "pnm 0010,0010\n");
    EXPECT_EQ(orders::WriteWorklistDataset(values), 1);
    DcmDataset* d = Load(values.accession);
    ASSERT_NE(d, nullptr);
    DcmItem* step = nullptr;
    ASSERT_TRUE(d->findAndGetSequenceItem(DCM_ScheduledProcedureStepSequence, step, 0).good());
    EXPECT_EQ(Text(step, DCM_Modality), "CR");
    EXPECT_EQ(Text(step, DCM_ScheduledStationAETitle), "KVREADER");
    EXPECT_EQ(Text(step, DCM_ScheduledProcedureStepDescription), "Thorax pa");
    EXPECT_EQ(Text(d, DCM_PatientName), "Muller^Eva");
    EXPECT_EQ(Text(d, DCM_Modality), "<none>");
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(WorklistDatasetTest, ValuesAreCutToTheirValueRepresentation) {
    Template("cmd 0008,1030\npkz 0040,0100[0].0040,0001\n");
    const std::string longText(100, 'x');
    values.examText = longText.c_str();
    values.patientCode = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    EXPECT_EQ(orders::WriteWorklistDataset(values), 1);
    DcmDataset* d = Load(values.accession);
    EXPECT_EQ(Text(d, DCM_StudyDescription), std::string(64, 'x'));
    DcmItem* step = nullptr;
    ASSERT_TRUE(d->findAndGetSequenceItem(DCM_ScheduledProcedureStepSequence, step, 0).good());
    EXPECT_EQ(Text(step, DCM_ScheduledStationAETitle), "ABCDEFGHIJKLMNOP");
}

TEST_F(WorklistDatasetTest, NamesLeavingTheWorklistFolderAreRefused) {
    Template("pnm 0010,0010\n");
    struct Case {
        const char* title;
        const char* accession;
    };
    for (const Case& c : {Case{"KVWL", "../escaped"}, Case{"KVWL", "a/b"}, Case{"../outside", "1"}}) {
        SCOPED_TRACE(std::string(c.title) + " " + c.accession);
        std::strcpy(shell::WorklistSettings.ownTitle, c.title);
        values.accession = c.accession;
        boxes.Clear();
        EXPECT_EQ(orders::WriteWorklistDataset(values), -1);
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_NE(boxes.Boxes()[0].text.find("11308"), std::string::npos);
    }
    EXPECT_FALSE(platform::FileExists(root / "wlist/escaped.wl"));
    EXPECT_FALSE(platform::FolderExists(root / "outside"));
}

TEST_F(WorklistDatasetTest, AnExistingFileIsReplacedWhole) {
    Template("pnm 0010,0010\n");
    kvtest::WriteFileBytes(DatasetFile(values.accession), std::string(5000, 'z'));
    EXPECT_EQ(orders::WriteWorklistDataset(values), 1);
    EXPECT_EQ(Text(Load(values.accession), DCM_PatientName), "Muller^Eva");
    EXPECT_EQ(platform::ListFolder(root / "wlist/KVWL").size(), 1u);
}

// A disk that fills while the data set or the RIS list is written: the failure is reported,
// the file the service or the RIS reads stays as it was and no temporary is left.
TEST_F(WorklistDatasetTest, AFullDiskIsAFailureAndKeepsTheOldFile) {
    struct SeamReset {
        ~SeamReset() { platform::SetTestWriteFailure(0); }
    } reset;
    Template("pnm 0010,0010\npkz 0010,0020\n");
    ASSERT_EQ(orders::WriteWorklistDataset(values), 1);
    ASSERT_EQ(orders::WriteRisListFile(values), 1);
    const std::string dataset = DatasetFile(values.accession), ris = root / "rislist.out";
    const std::string oldDataset = kvtest::ReadFileBytes(dataset), oldRis = kvtest::ReadFileBytes(ris);
    values.surname = "Other";
    const struct {
        const char* name;
        int (*write)(const orders::RisHandOver&);
        std::string path, before, code;
    } cases[] = {{"data set", &orders::WriteWorklistDataset, dataset, oldDataset, "11308"},
                 {"RIS list", &orders::WriteRisListFile, ris, oldRis, "12336"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.Clear();
        platform::SetTestWriteFailure(1);
        EXPECT_EQ(c.write(values), -1);
        platform::SetTestWriteFailure(0);
        EXPECT_EQ(kvtest::ReadFileBytes(c.path), c.before);
        EXPECT_EQ(platform::ListFolder(platform::FolderPart(c.path), "~kv*").size(), 0u);
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_NE(boxes.Boxes()[0].text.find(c.code), std::string::npos);
    }
}

TEST_F(WorklistDatasetTest, MissingTemplateIsReported) {
    EXPECT_EQ(orders::WriteWorklistDataset(values), -1);
    EXPECT_EQ(orders::WriteRisListFile(values), -1);
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_NE(boxes.Boxes()[0].text.find("12270"), std::string::npos);
    EXPECT_NE(boxes.Boxes()[1].text.find("12268"), std::string::npos);
}

TEST_F(WorklistDatasetTest, RisListForms) {
    struct Case {
        const char* name;
        std::string templateText;
        int result;
        const char* expected;
    };
    const Case cases[] = {
        {"value form with an empty line", "fnm 0010,0010\n\nvnm 0010,0010\n", 1, "Muller;;Eva\n"},
        {"tag form", "mod dcm\nfnm 0010,0010\n\nvnm 0010,0010\n", 1, "0010,0010,Muller\n0010,0010,Eva\n"},
        {"accession and comments", "# c\nacc 0008,0050\n# c\nsex x\n", 2, "20261214010203;F\n"},
        {"CRLF, unterminated last line", "mod dcm\r\npkz 0010,0020\r\nprx 0008,0080", 1,
         "0010,0020,P1\n0008,0080,PRX\n"},
        {"no value written", "pnm 0010,0010\n", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Template(c.templateText);
        EXPECT_EQ(orders::WriteRisListFile(values), c.result);
        EXPECT_EQ(kvtest::ReadFileBytes(root / "rislist.out"), c.expected);
        EXPECT_EQ(kvtest::ReadFileBytes(root / "ris/rislist.out"), c.expected);
    }
}

TEST_F(WorklistDatasetTest, RisNameMustBeAPlainName) {
    Template("fnm 0010,0010\n");
    std::strcpy(shell::RemoteNodes.risName, "../escaped.txt");
    EXPECT_EQ(orders::WriteRisListFile(values), -1);
    EXPECT_FALSE(platform::PathExists(root / "../escaped.txt"));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("12269"), std::string::npos);
}

TEST_F(WorklistDatasetTest, ExamListEntries) {
    kvtest::WriteFileBytes(root / "examlist.txt", "# number;organ;view\r\n7;Thorax;pa and lateral;2 views\r\n8,Hand,dp");
    struct Case {
        int number;
        const char* first;
        const char* second;
        const char* box;
    };
    for (const Case& c : {Case{7, "Thorax", "pa and lateral;2 views", nullptr}, Case{8, "Hand", "dp", nullptr},
                          Case{9, "", "", "12265"}, Case{0, "", "", "11036"}, Case{-1, "", "", nullptr}}) {
        SCOPED_TRACE(c.number);
        boxes.Clear();
        char first[256] = "old", second[256] = "old";
        EXPECT_EQ(orders::LookupExamList(c.number, first, second), 1);
        EXPECT_STREQ(first, c.first);
        EXPECT_STREQ(second, c.second);
        ASSERT_EQ(boxes.Boxes().size(), c.box ? 1u : 0u);
        if (c.box) {
            EXPECT_NE(boxes.Boxes()[0].text.find(c.box), std::string::npos);
        }
    }
    platform::DeleteFile(root / "examlist.txt");
    char first[256], second[256];
    EXPECT_EQ(orders::LookupExamList(7, first, second), 0);
    // The writers take the entry's texts.
    kvtest::WriteFileBytes(root / "examlist.txt", "7;Thorax;pa\n");
    Template("org 0008,1030\nsub 0040,0100[0].0040,0007\n");
    values.examNumber = 7;
    EXPECT_EQ(orders::WriteWorklistDataset(values), 1);
    DcmDataset* d = Load(values.accession);
    EXPECT_EQ(Text(d, DCM_StudyDescription), "Thorax");
}

// A fresh installation: each organ program it brings names an examination of the list it brings,
// so a series start finds the body part and the view without a box.
TEST_F(WorklistDatasetTest, TheInstalledOrganProgramsFindTheirExaminations) {
    kvtest::CopyInstallation(root.Path());
    const std::string organs = root / "rntorgan.ini";
    int programs = 0;
    for (int o = 0;; ++o) {
        const std::string section = "ORGAN0-" + std::to_string(o);
        char name[64] = {};
        kv::IniReadString(section.c_str(), "AUFNAHME", "", name, sizeof name, organs.c_str());
        if (!name[0]) break;
        SCOPED_TRACE(name);
        ++programs;
        boxes.Clear();
        char first[256] = {}, second[256] = {};
        EXPECT_EQ(orders::LookupExamList(kv::IniReadInt(section.c_str(), "ExKon", 0, organs.c_str()), first, second), 1);
        EXPECT_TRUE(first[0] && second[0]) << first << ";" << second;
        EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Boxes().front().text;
    }
    EXPECT_GE(programs, 1);
}

// The worklist the station writes for its own modality names the patient and the order as the RIS
// sent them or as typed, not as the code page holds them: in the set the template declares where
// that holds them, else in UTF-8. Read back from the file and from the worklist service's answer.
TEST_F(WorklistDatasetTest, TheModalitysWorklistNamesThePatientAsSent) {
    const struct {
        const char* what;
        bool german;       // the station's code page 850
        std::string name;  // UTF-8
        std::string order;
        const char* set;
    } cases[] = {
        {"Czech on an English station", false, "Dvo\u0159\u00E1k^\u0160imon", "Rentgen hrudn\u00EDku \u2013 kontrola \u0159",
         "ISO_IR 192"},
        {"Czech on a German station", true, "Dvo\u0159\u00E1k^\u0160imon", "Thorax pa", "ISO_IR 192"},
        // Held whole by 1252, but no Latin-1 letters.
        {"S and Z with caron on an English station", false, "\u0160imek^\u017Daneta", "Hand \u2013 dp", "ISO_IR 192"},
        {"umlauts on a German station", true, "M\u00FCller^J\u00F6rg", "Sch\u00E4del", "ISO_IR 100"},
        {"umlauts on an English station", false, "M\u00FCller^J\u00F6rg", "Thorax pa", "ISO_IR 100"},
    };
    ModalityTemplate();
    const bool savedGerman = shell::GermanVersion;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        shell::GermanVersion = c.german;
        // The patient of the taken order: the code page's names, the name as sent beside them.
        CurrentPatient(c.name.substr(0, c.name.find('^')), c.name.substr(c.name.find('^') + 1), c.order);
        ASSERT_EQ(orders::WriteWorklistDataset(values), 2);
        DcmDataset* d = Load(values.accession);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(Text(d, DCM_SpecificCharacterSet), c.set);
        ASSERT_TRUE(d->convertToUTF8().good());
        EXPECT_EQ(Text(d, DCM_PatientName), c.name);
        EXPECT_EQ(Text(d, DCM_RequestedProcedureDescription), c.order);
        DcmFileFormat answer;
        ASSERT_TRUE(QueryTheService("answers" + std::to_string(&c - cases), &answer));
        DcmDataset* a = answer.getDataset();
        EXPECT_EQ(Text(a, DCM_SpecificCharacterSet), c.set);
        ASSERT_TRUE(a->convertToUTF8().good());
        EXPECT_EQ(Text(a, DCM_PatientName), c.name);
        DcmItem* step = nullptr;
        ASSERT_TRUE(a->findAndGetSequenceItem(DCM_ScheduledProcedureStepSequence, step, 0).good());
        EXPECT_EQ(Text(step, DCM_ScheduledProcedureStepDescription), c.order);
    }
    shell::GermanVersion = savedGerman;
    EXPECT_TRUE(boxes.Boxes().empty());
}

// A name's own backslash, "=", "^", tab or line feed, typed or sent, leaves the worklist's patient
// name one value and one name, with its letters: a backslash would make a second name, "=" a
// second form of the name, "^" a given name of the surname's second part. Each stands as the
// nearest character that splits nothing: "/" for the backslash, the hyphen that "=" stands for in
// a German double name, a blank for "^" and for a tab or line feed.
TEST_F(WorklistDatasetTest, ANamesOwnDelimitersKeepTheWorklistNameOneName) {
    const struct {
        const char* what;
        std::string surname, firstName;  // UTF-8
        std::string written;             // family^given
    } cases[] = {
        {"backslash", "M\u00FCller\\Schmidt", "Hans", "M\u00FCller/Schmidt^Hans"},
        {"backslash in UTF-8", "\u0141ukasiewicz\\Nowak", "Zofia", "\u0141ukasiewicz/Nowak^Zofia"},
        {"equals sign", "M\u00FCller=Schmidt", "Hans", "M\u00FCller-Schmidt^Hans"},
        {"caret", "M\u00FCller^Schmidt", "Hans", "M\u00FCller Schmidt^Hans"},
        {"caret in the first name", "Meier", "Anna^Lena", "Meier^Anna Lena"},
        {"tab", "Meier", "Anna\tLena", "Meier^Anna Lena"},
        {"line feed", "Meier", "Anna\nLena", "Meier^Anna Lena"},
        {"all of them", "a\\b=c^d", "e\tf\ng\\h", "a/b-c d^e f g/h"},
    };
    ModalityTemplate();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CurrentPatient(c.surname, c.firstName, "Thorax pa");
        ASSERT_EQ(orders::WriteWorklistDataset(values), 2);
        DcmDataset* d = Load(values.accession);
        ASSERT_NE(d, nullptr);
        ASSERT_TRUE(d->convertToUTF8().good());
        DcmElement* name = nullptr;
        ASSERT_TRUE(d->findAndGetElement(DCM_PatientName, name).good());
        EXPECT_EQ(name->getVM(), 1u);
        EXPECT_EQ(Text(d, DCM_PatientName), c.written);
        DcmFileFormat answer;
        ASSERT_TRUE(QueryTheService("names" + std::to_string(&c - cases), &answer));
        DcmDataset* a = answer.getDataset();
        ASSERT_TRUE(a->convertToUTF8().good());
        OFString family, given, middle, prefix, suffix;
        ASSERT_TRUE(a->findAndGetElement(DCM_PatientName, name).good());
        EXPECT_EQ(name->getVM(), 1u);
        ASSERT_TRUE(static_cast<DcmPersonName*>(name)->getNameComponents(family, given, middle, prefix, suffix).good());
        EXPECT_EQ(std::string(family.c_str()) + "^" + given.c_str(), c.written);
        EXPECT_EQ(middle, "");
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

}  // namespace
