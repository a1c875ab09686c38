// A dermatology visit archived finally after its patient journal, on the pattern device: the
// patient the user typed or corrected in the journal is the patient of every site photo of the
// archived collection, as its image list, its title when opened again and the DICOM sent to a
// PACS (DCMTK's storescp, read back) name it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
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
#include "document/kolvan32_doc.h"
#include "document/tests/record_fixture.h"
#include "opening/file_list.h"
#include "opening/series_open.h"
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

    // The journal as the user fills it: the patient typed over, workstation and operator given.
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
        j.SetText(capture::kJournalOperator, "Dr. Ho");
        if (j.Text(capture::kJournalType).empty()) j.SetText(capture::kJournalType, "Skin check");
        return capture::CheckAndSaveVideoJournal(j, r, noGender) == capture::kJournalResultSaved
                   ? capture::kJournalResultSaved
                   : capture::kJournalResultAbandoned;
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
    int programCloses_ = 0;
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
    } cases[] = {
        {"no order, the patient typed", false,
         {"M\u00fcller-\u0141ukasiewicz", "Jan \u0141ukasz", "3", "7", "1958", "MULJAN5807"},
         "M\u00fcller-\u0141ukasiewicz", "Jan \u0141ukasz", "19580703", "MULJAN5807"},
        {"an order, its first name and birth day corrected", true, {"", "Zdenka", "12", "", "", ""},
         "Nowak", "Zdenka", "19610412", "NOWLU1"},
    };
    ASSERT_TRUE(transfer_test::StartStoreServer(pacs_, root_ / "pacs"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.order) capturetest::WriteOrderSentInUtf8(root_ / "auftrag.ini");
        typed_ = c.typed;
        Visit();
        const std::string master = capture::DermaMaster;
        ASSERT_EQ(transfer::RunArchivingCommand(shell::kFinalArchivingCommand), transfer::ArchiveEnd::kCloseProgram);
        const std::string archived = root_ / ("server/nurobild/" + master).c_str();
        ASSERT_TRUE(fs::exists(archived));
        EXPECT_EQ(programCloses_, 1);
        for (const auto& box : boxes_.Boxes()) ADD_FAILURE() << box.caption << ": " << box.text;
        boxes_.Clear();
        capturetest::EndCaptureThreads();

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

}  // namespace
