// A dermatology visit or a video series archived finally after its patient journal, on the
// pattern device: the patient the user typed or corrected in the journal is the patient of every
// photo, as the image list, the title when opened again and the DICOM sent to a PACS (DCMTK's
// storescp, read back) name it; a work-list order's identifiers and the journal's operator and
// note go with every photo too.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include "base/suffix_block.h"
#include "capture/derma_series.h"
#include "capture/live_video.h"
#include "capture/tests/capture_fixture.h"
#include "capture/video_grab.h"
#include "capture/video_journal.h"
#include "context/patient_context.h"
#include "dicom/dicom_file_read.h"
#include "dicom/tests/dicom_conformance.h"
#include "document/kolvan32_doc.h"
#include "document/tests/record_fixture.h"
#include "opening/file_list.h"
#include "opening/series_open.h"
#include "orders/worklist_query.h"
#include "patient/medical_info.h"
#include "platform/codepage.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "shell/command_ids.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "transfer/final_archive.h"
#include "transfer/send_image.h"
#include "transfer/send_target.h"
#include "transfer/server_transfer.h"
#include "transfer/tests/transfer_peers.h"
#include "view/view_titles.h"

namespace {

namespace fs = std::filesystem;

// The journal's fields as a table; a field given UTF-8 gives back its 1252 form, as the dialog's
// edit does, and the typed text as typed.
struct TypedJournal : capture::JournalControls {
    std::map<int, std::string> texts, typed;
    std::string Text(int id) override { return texts[id]; }
    void SetText(int id, const std::string& t) override {
        texts[id] = t;
        typed.erase(id);
    }
    void SetTextUtf8(int id, const std::string& u) override {
        typed[id] = u;
        texts[id] = platform::Utf8ToCp1252(u);
    }
    std::string TextUtf8(int id) override {
        const auto it = typed.find(id);
        return it == typed.end() ? platform::Cp1252ToUtf8(texts[id]) : it->second;
    }
    bool Checked(int) override { return false; }
    void SetChecked(int, bool) override {}
    void Enable(int, bool) override {}
    void Focus(int) override {}
    void SetPracticeList(const std::vector<std::string>&) override {}
};

// What the user types over the journal's patient; empty leaves a field as it came.
struct Typed {
    std::string surname, firstName, day, month, year, id;
};

std::string DicomText(const std::string& file, const DcmTagKey& tag) {
    DcmFileFormat f;
    if (f.loadFile(file.c_str()).bad()) return "<unreadable>";
    return dicom::ReadDicomTextUtf8(f.getDataset(), tag).value_or("<none>");
}

class DermaArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!capturetest::NoRealVideoDevice()) GTEST_SKIP() << "a real video device is present";
        platform::SetProgramFolder(root_.Root().Path());
        transfer::BindServerImageSender();
        transfer::ResetArchivingState();
        for (const char* f : {"picin", "inbuff", "picout", "server/nurobild", "pacs"})
            fs::create_directories(root_ / f);
        shell::ServerLocation.imageFolder = root_ / "server/nurobild";
        shell::OperatingMode = shell::kModeDermatology;
        savedDevices_ = shell::Devices;
        std::strcpy(shell::Devices.footSwitch1, "keine");
        std::strcpy(shell::Devices.footSwitch2, "keine");
        shell::pVData = series_.get();
        shell::pDData = collection_.get();
        capture::LiveVideoShell shell;
        shell.createLiveWindow = [this](int, int, int, int) -> capture::VideoPreviewHost* { return &host_; };
        shell.liveWindow = [this]() -> capture::VideoPreviewHost* { return &host_; };
        shell.frameClientWidth = [] { return 1000; };
        capture::BindLiveVideoShell(shell);
        capture::ResetDermaSeries();
        context::ResetPatientContext();
        shell::ProgramClosing = 0;
        transfer::ArchiveHost host;
        host.activeDocument = [] { return nullptr; };
        host.closeProgram = [this] { ++programCloses_; };
        host.videoJournal = [this](ImageRecord* r) { return Journal(r); };
        transfer::BindArchiveHost(host);
    }
    void TearDown() override {
        transfer::BindArchiveHost({});
        transfer::ResetArchivingState();
        capturetest::EndCaptureThreads();
        shell::pVData = nullptr;
        shell::pDData = nullptr;
        shell::Devices = savedDevices_;
        shell::OperatingMode = shell::kModeNormal;
        shell::ProgramClosing = 0;
        shell::SuspendArrangement = 0;
        shell::ThreadStopFlag = 0;
        capture::ResetDermaSeries();
        context::ResetPatientContext();
    }

    // The journal as the user fills it: the patient typed over, workstation, operator and note
    // given. OK is pressed again where the journal asks (the codes are kept in asked_): a proposed
    // ID is confirmed, a missing type of capture typed.
    int Journal(ImageRecord* r) {
        TypedJournal j;
        const bool noGender = capture::JournalGenderNotApplicable(r);
        capture::FillVideoJournal(j, false, noGender);
        const std::pair<int, const std::string*> fields[] = {
            {capture::kJournalSurname, &typed_.surname}, {capture::kJournalFirstName, &typed_.firstName},
            {capture::kJournalDay, &typed_.day},         {capture::kJournalMonth, &typed_.month},
            {capture::kJournalYear, &typed_.year},       {capture::kJournalPatientId, &typed_.id}};
        for (const auto& [id, text] : fields)
            if (!text->empty()) j.SetTextUtf8(id, *text);
        j.SetText(capture::kJournalWorkstation, "DERM1");
        j.SetTextUtf8(capture::kJournalOperator, kOperator);
        j.SetTextUtf8(capture::kJournalNote, kNote);
        if (j.Text(capture::kJournalType).empty()) j.SetText(capture::kJournalType, "Skin check");
        for (int ok = 0; ok < 4; ++ok) {
            const std::size_t before = boxes_.Boxes().size();
            if (capture::CheckAndSaveVideoJournal(j, r, noGender) == capture::kJournalResultSaved)
                return capture::kJournalResultSaved;
            if (boxes_.Boxes().size() != before + 1) break;
            const std::string code = boxes_.Boxes().back().text.substr(0, 5);
            asked_.push_back(code);
            if (code == "12188") j.SetText(capture::kJournalType, "Skin check");
            else if (code != "12183" || j.Text(capture::kJournalPatientId).empty()) break;
        }
        return capture::kJournalResultAbandoned;
    }
    // Final archiving of what the station took under `name`, which ends the program: the archived
    // file, once the journal asked `asked` and no other box came; the capture threads ended.
    void ArchiveTaken(const std::string& name, const std::vector<std::string>& asked, std::string* archived) {
        ASSERT_EQ(transfer::RunArchivingCommand(shell::kFinalArchivingCommand), transfer::ArchiveEnd::kCloseProgram);
        *archived = root_ / ("server/nurobild/" + name).c_str();
        ASSERT_TRUE(fs::exists(*archived)) << name;
        EXPECT_EQ(asked_, asked);
        for (const std::string& box : OtherBoxes()) ADD_FAILURE() << box;
        boxes_.Clear();
        asked_.clear();
        capturetest::EndCaptureThreads();
    }
    // The boxes that are no question of the journal's.
    std::vector<std::string> OtherBoxes() const {
        std::vector<std::string> other;
        for (const auto& box : boxes_.Boxes()) {
            const std::string code = box.text.substr(0, 5);
            if (code != "12183" && code != "12188") other.push_back(box.caption + ": " + box.text);
        }
        return other;
    }
    void Choose(const char* code, const char* text) {
        std::strcpy(capture::PickedDermaCode, code);
        std::strcpy(capture::PickedDermaText, text);
        capture::ChooseDermaSite(timers_);
        ASSERT_EQ(capture::DermaSiteChosen, 1);
    }
    void Grab(int n) {
        for (int i = 0; i < n; ++i) ASSERT_EQ(capture::GrabSeriesImage(series_->filePath), 0);
    }
    // A visit of two sites: the first finished before the journal, the second still being
    // photographed when the archiving starts.
    void Visit() {
        capture::StartDermaSeries(timers_);
        Choose("BAVZ1020", "Stomach [10/20]");
        Grab(2);
        Choose("RAVZ0512", "Right upper arm, front [05/12]");
        Grab(1);
    }
    // The PACS as the send target of the DICOM store.
    transfer::SendToTarget Pacs() const {
        transfer::SendToTarget t;
        std::snprintf(t.name, sizeof t.name, "%s", "pacs");
        t.transport = transfer::kSendDicomStore;
        std::snprintf(t.host, sizeof t.host, "%s", "127.0.0.1");
        std::snprintf(t.port, sizeof t.port, "%d", pacs_.port);
        std::snprintf(t.calledTitle, sizeof t.calledTitle, "%s", "KVSCP");
        std::snprintf(t.callingTitle, sizeof t.callingTitle, "%s", "KVDERM");
        return t;
    }

    capturetest::CaptureRoot root_;
    kvtest::ScopedEnv drives_{"KOLVANTO_DRIVES", (root_ / "drives").c_str()};
    kvtest::ScopedEnv space_{"KOLVANTO_TEST_FREE_SPACE", "107374182400"};
    kvtest::Record series_, collection_;
    capturetest::RecordingHost host_;
    capturetest::RecordingTimerHost timers_;
    platform::MessageBoxRecorder boxes_;
    shell::DeviceSettings savedDevices_;
    transfer_test::Peer pacs_;
    Typed typed_;
    std::vector<std::string> asked_;
    int programCloses_ = 0;
    static constexpr const char* kOperator = "Dr. \u0160imon Ho";
    static constexpr const char* kNote = "Lentigo, \u0159\u00edzen\u00ed";
};

// Without an order the visit runs for the placeholder patient (Testname, Testpatient,
// TESTES1111, 11.11.1911); with an order its name may be corrected. Either way the journal's
// patient reaches every site photo, a name 1252 cannot hold kept as typed.
TEST_F(DermaArchiveTest, EveryPhotoOfTheCollectionCarriesTheJournalsPatient) {
    const struct Case {
        const char* name;
        bool order;
        Typed typed;
        std::string surname, firstName, birth, id;
        std::vector<std::string> asked;  // what the journal asked before it was saved
    } cases[] = {
        {"no order, the patient typed", false,
         {"M\u00fcller-\u0141ukasiewicz", "Jan \u0141ukasz", "3", "7", "1958", "MULJAN5807"},
         "M\u00fcller-\u0141ukasiewicz", "Jan \u0141ukasz", "19580703", "MULJAN5807", {"12188"}},
        // The test patient's ID left as shown: the ID made of the typed names is proposed instead;
        // the test patient's "Testbild" is no type of capture of a typed patient either.
        {"no order, the patient typed, the ID left", false, {"Kowalska", "\u0141ucja", "1", "2", "1980", ""},
         "Kowalska", "\u0141ucja", "19800201", "KOWLUC8002", {"12183", "12188"}},
        {"an order, its first name and birth day corrected", true, {"", "Zdenka", "12", "", "", ""},
         "Nowak", "Zdenka", "19610412", "NOWLU1", {}},
    };
    ASSERT_TRUE(transfer_test::StartStoreServer(pacs_, root_ / "pacs"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.order) capturetest::WriteOrderSentInUtf8(root_ / "auftrag.ini");
        typed_ = c.typed;
        Visit();
        std::string archived;
        ASSERT_NO_FATAL_FAILURE(ArchiveTaken(capture::DermaMaster, c.asked, &archived));
        EXPECT_EQ(programCloses_, 1);

        // Opened again at a viewing station: the collection unpacked for its image list.
        shell::OperatingMode = shell::kModeNormal;
        {
            CKolvan32Doc collection;
            collection.m_bAutoDelete = false;
            collection.OnOpenDocument(archived.c_str());
        }
        const opening::ImageListRequest list = opening::ImageListRequestFor(shell::kModeNormal, opening::DermaSeriesFlag != 0);
        const std::string birth = c.birth.substr(6, 2) + "." + c.birth.substr(4, 2) + "." + c.birth.substr(0, 4);
        const std::vector<std::string> members = opening::ReadyFileNames(list.folder);
        ASSERT_EQ(members.size(), 2u) << list.folder;
        for (const std::string& name : members) {
            SCOPED_TRACE(name);
            const std::string path = list.folder + "/" + name;
            // The image list's row.
            opening::FileListContext rows;
            rows.folder = list.folder;
            rows.operatingMode = shell::kModeNormal;
            opening::FileListRow row;
            bool lock = false;
            ASSERT_TRUE(opening::BuildFileListRow(rows, name, &row, &lock));
            EXPECT_EQ(row.shownUtf8[3], c.surname);
            EXPECT_EQ(row.shownUtf8[4], c.firstName);
            EXPECT_EQ(row.columns[0], c.id);
            EXPECT_EQ(row.columns[5], birth);

            // Opened again: its title and its patient.
            CKolvan32Doc doc;
            doc.m_bAutoDelete = false;
            ASSERT_TRUE(doc.OnOpenDocument(path.c_str()));
            const std::string title = view::TitleLine(&doc.record, "");
            EXPECT_EQ(title.rfind(c.surname + ", " + c.firstName + " [", 0), 0u) << title;
            EXPECT_STREQ(doc.record.patientShortCode, c.id.c_str());

            // Sent to the PACS as DICOM: storescp's one file, read back.
            ASSERT_EQ(transfer::SendImage(&doc.record, Pacs(), root_ / "send.dcm"), 1);
            const std::vector<platform::FileEntry> received = platform::ListFolder(root_ / "pacs", "*");
            ASSERT_EQ(received.size(), 1u);
            const std::string sent = root_ / ("pacs/" + received[0].name).c_str();
            EXPECT_EQ(DicomText(sent, DCM_PatientName), c.surname + "^" + c.firstName);
            EXPECT_EQ(DicomText(sent, DCM_PatientID), c.id);
            EXPECT_EQ(DicomText(sent, DCM_PatientBirthDate), c.birth);
            EXPECT_NE(DicomText(sent, DCM_StudyDescription), "Testbild");
            EXPECT_EQ(DicomText(sent, DCM_OperatorsName), kOperator);
            dicomtest::ExpectConformantDicom(sent, root_ / "proto");
            fs::remove(sent);
        }
        for (const auto& box : boxes_.Boxes()) ADD_FAILURE() << box.caption << ": " << box.text;
        boxes_.Clear();
        programCloses_ = 0;
        shell::ProgramClosing = 0;
        shell::SuspendArrangement = 0;
        shell::ThreadStopFlag = 0;
        shell::OperatingMode = shell::kModeDermatology;
        opening::DermaSeriesFlag = 0;
        capture::ResetDermaSeries();
        context::ResetPatientContext();
        fs::remove(archived);
        for (const char* folder : {"picin", "tomoin", "video"}) {
            fs::remove_all(root_ / folder);
            fs::create_directories(root_ / folder);
        }
    }
}

// A video station started without an order: the stills of the test patient go out as the test
// patient's; retyped in the journal with the ID left as shown, they go out under the typed patient
// with the ID made of the typed names and the type of capture typed, never "TESTES1111" or
// "Testbild" (a PACS files by ID).
TEST_F(DermaArchiveTest, AVideoSeriesWithoutAnOrderGoesOutUnderThePatientOfTheJournal) {
    const struct Case {
        const char* name;
        Typed typed;
        std::string patientName, id, studyDescription;
        std::vector<std::string> asked;
    } cases[] = {
        {"the test patient confirmed", {}, "Testname^Testpatient", "TESTES1111", "Testbild", {}},
        {"retyped, the ID left", {"Kowalska", "\u0141ucja", "1", "2", "1980", ""}, "Kowalska^\u0141ucja",
         "KOWLUC8002", "Skin check", {"12183", "12188"}},
        {"retyped, the ID left", {"M\u00fcller-\u0141ukasiewicz", "Jan \u0141ukasz", "3", "7", "1958", ""},
         "M\u00fcller-\u0141ukasiewicz^Jan \u0141ukasz", "M\u00dcLJAN5807", "Skin check", {"12183", "12188"}},
    };
    ASSERT_TRUE(transfer_test::StartStoreServer(pacs_, root_ / "pacs"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + std::string(" ") + c.patientName);
        shell::OperatingMode = shell::kModeVideo;
        typed_ = c.typed;
        capture::StartVideoMode(timers_);
        Grab(2);
        std::string archived;
        ASSERT_NO_FATAL_FAILURE(ArchiveTaken(series_->fileName, c.asked, &archived));

        // Opened at a viewing station and sent to the PACS: storescp's file read back.
        shell::OperatingMode = shell::kModeNormal;
        CKolvan32Doc doc;
        doc.m_bAutoDelete = false;
        ASSERT_TRUE(doc.OnOpenDocument(archived.c_str()));
        ASSERT_EQ(transfer::SendImage(&doc.record, Pacs(), root_ / "send.dcm"), 1);
        const std::vector<platform::FileEntry> received = platform::ListFolder(root_ / "pacs", "*");
        ASSERT_EQ(received.size(), 1u);
        const std::string sent = root_ / ("pacs/" + received[0].name).c_str();
        EXPECT_EQ(DicomText(sent, DCM_PatientName), c.patientName);
        EXPECT_EQ(DicomText(sent, DCM_PatientID), c.id);
        EXPECT_EQ(DicomText(sent, DCM_StudyDescription), c.studyDescription);
        EXPECT_EQ(DicomText(sent, DCM_SeriesDescription), c.studyDescription);
        dicomtest::ExpectConformantDicom(sent, root_ / "proto");
        fs::remove(sent);
        fs::remove(archived);
        for (const auto& box : boxes_.Boxes()) ADD_FAILURE() << box.caption << ": " << box.text;
        boxes_.Clear();
        programCloses_ = 0;
        shell::ProgramClosing = 0;
        shell::SuspendArrangement = 0;
        shell::ThreadStopFlag = 0;
        context::ResetPatientContext();
    }
}

// An order the work list gives the dermatology station (DCMTK's wlmscpfs asked by the station's
// query tool): its accession number and referring physician (as the RIS sent it), and the
// operator and note of the journal, reach every photo of the collection, its Medical info and the
// DICOM sent to the PACS; the collection keeps the physician as sent beside its code-page text.
TEST_F(DermaArchiveTest, AWorklistOrdersTextsReachEveryPhotoAndWhatIsSent) {
    const char* const physician = "\u010cern\u00fd^Pavel";
    fs::create_directories(root_ / "wlist/KVWL");
    kvtest::WriteFileBytes(root_ / "wlist/KVWL/lockfile", "");
    {
        DcmFileFormat format;
        DcmDataset* d = format.getDataset();
        d->putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 192");
        d->putAndInsertString(DCM_AccessionNumber, "ACC4711");
        d->putAndInsertString(DCM_ReferringPhysicianName, physician);
        d->putAndInsertString(DCM_PatientName, "Dvo\u0159\u00e1k^\u0160imon");
        d->putAndInsertString(DCM_PatientID, "CZ1001");
        d->putAndInsertString(DCM_PatientBirthDate, "19480305");
        d->putAndInsertString(DCM_PatientSex, "M");
        d->putAndInsertString(DCM_StudyInstanceUID, "1.2.826.0.1.3680043.2.1143.4711");
        d->putAndInsertString(DCM_RequestedProcedureDescription, "Skin check");
        d->putAndInsertString(DCM_RequestedProcedureID, "RP4711");
        DcmItem* step = nullptr;
        ASSERT_TRUE(d->findOrCreateSequenceItem(DCM_ScheduledProcedureStepSequence, step, 0).good());
        step->putAndInsertString(DCM_Modality, "XC");
        step->putAndInsertString(DCM_ScheduledStationAETitle, "KVDERM");
        step->putAndInsertString(DCM_ScheduledProcedureStepStartDate, "20261218");
        step->putAndInsertString(DCM_ScheduledProcedureStepStartTime, "080000");
        step->putAndInsertString(DCM_ScheduledProcedureStepDescription, "Skin check");
        step->putAndInsertString(DCM_ScheduledProcedureStepID, "S4711");
        ASSERT_TRUE(format.saveFile((root_ / "wlist/KVWL/order.wl").c_str(), EXS_LittleEndianExplicit).good());
    }
    transfer_test::Peer ris;
    ASSERT_TRUE(ris.Start({"wlmscpfs", "-dfp", root_ / "wlist", std::to_string(ris.port)}));
    std::error_code error;
    fs::create_hard_link(kvtest::InstallFolder() + "/rurovuru", root_ / "rurovuru", error);
    if (error) fs::copy_file(kvtest::InstallFolder() + "/rurovuru", root_ / "rurovuru", error);
    const shell::FolderSettings savedFolders = shell::Folders;
    const shell::WorklistSettingsData savedWorklist = shell::WorklistSettings;
    const int savedOperation = shell::WorklistOperation;
    std::snprintf(shell::Folders.aufnPath, sizeof shell::Folders.aufnPath, "%s", (root_ / "wlout").c_str());
    shell::WorklistOperation = 1;
    shell::WorklistSettings = {};
    std::strcpy(shell::WorklistSettings.queryTitle, "KVDERM");
    std::strcpy(shell::WorklistSettings.calledTitle, "KVWL");
    std::strcpy(shell::WorklistSettings.queryHost, "127.0.0.1");
    shell::WorklistSettings.queryPort = static_cast<std::uint16_t>(ris.port);
    struct Restore {
        std::function<void()> undo;
        ~Restore() { undo(); }
    } restore{[&] {
        shell::Folders = savedFolders;
        shell::WorklistSettings = savedWorklist;
        shell::WorklistOperation = savedOperation;
    }};

    // The station's start: the work list asked, the order taken, two sites photographed.
    ASSERT_EQ(orders::RunWorklistQuery(), 1);
    ASSERT_TRUE(fs::exists(root_ / "wlout/auftrag.ini"));
    ASSERT_TRUE(transfer_test::StartStoreServer(pacs_, root_ / "pacs"));
    Visit();
    EXPECT_STREQ(context::PatientContext.accessionNumber, "ACC4711");
    std::string archived;
    ASSERT_NO_FATAL_FAILURE(ArchiveTaken(capture::DermaMaster, {}, &archived));
    {
        kv::SuffixList keys{};
        ASSERT_TRUE(kv::ReadSuffixBlock(archived.c_str(), &keys, nullptr));
        char sent[256] = {}, accession[64] = {};
        kv::SuffixGet(&keys, context::kSentOrderTextKeys[context::kSentPhysician], sent, sizeof sent);
        kv::SuffixGet(&keys, "Accession-No", accession, sizeof accession);
        kv::SuffixFree(&keys);
        EXPECT_STREQ(sent, physician);
        EXPECT_STREQ(accession, "ACC4711");
    }

    // Opened again at a viewing station: every photo's Medical info and the DICOM sent.
    context::ResetPatientContext();
    shell::OperatingMode = shell::kModeNormal;
    {
        CKolvan32Doc collection;
        collection.m_bAutoDelete = false;
        collection.OnOpenDocument(archived.c_str());
    }
    const opening::ImageListRequest list = opening::ImageListRequestFor(shell::kModeNormal, opening::DermaSeriesFlag != 0);
    const std::vector<std::string> members = opening::ReadyFileNames(list.folder);
    ASSERT_EQ(members.size(), 2u) << list.folder;
    for (const std::string& name : members) {
        SCOPED_TRACE(name);
        const std::string path = list.folder + "/" + name;
        patient::MedicalInfo info;
        ASSERT_EQ(patient::ReadMedicalInfo(path.c_str(), false, &info), patient::kMedicalInfoOk);
        EXPECT_EQ(info.fields[1161], kOperator);
        EXPECT_EQ(info.fields[1130], kNote);
        EXPECT_EQ(info.fields[1126], "CZ1001");

        CKolvan32Doc doc;
        doc.m_bAutoDelete = false;
        ASSERT_TRUE(doc.OnOpenDocument(path.c_str()));
        ASSERT_EQ(transfer::SendImage(&doc.record, Pacs(), root_ / "send.dcm"), 1);
        const std::vector<platform::FileEntry> received = platform::ListFolder(root_ / "pacs", "*");
        ASSERT_EQ(received.size(), 1u);
        const std::string sent = root_ / ("pacs/" + received[0].name).c_str();
        EXPECT_EQ(DicomText(sent, DCM_PatientID), "CZ1001");
        EXPECT_EQ(DicomText(sent, DCM_PatientName), "Dvo\u0159\u00e1k^\u0160imon");
        EXPECT_EQ(DicomText(sent, DCM_AccessionNumber), "ACC4711");
        EXPECT_EQ(DicomText(sent, DCM_ReferringPhysicianName), physician);
        EXPECT_EQ(DicomText(sent, DCM_OperatorsName), kOperator);
        EXPECT_NE(DicomText(sent, DCM_PatientComments).find(kNote), std::string::npos) << DicomText(sent, DCM_PatientComments);
        dicomtest::ExpectConformantDicom(sent, root_ / "proto");
        fs::remove(sent);
    }
    for (const auto& box : boxes_.Boxes()) ADD_FAILURE() << box.caption << ": " << box.text;
}

}  // namespace
