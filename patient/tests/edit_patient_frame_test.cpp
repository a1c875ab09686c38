// "Edit patient data" on an archived DICOM image in the main frame (offscreen), in English and
// German: the corrected patient typed into the dialog reaches the titles, Medical info, the file
// sent to a PACS (DCMTK's storescp) and the archived file.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>

#include "app/tests/main_frame_harness.h"
#include "base/settings_file.h"
#include "context/archive_requests.h"
#include "context/patient_context.h"
#include "document/kolvan32_doc.h"
#include "orders/ui/xray_journal_dialogs.h"
#include "orders/xray_journal.h"
#include "patient/medical_info.h"
#include "patient/patient_entry.h"
#include "patient/ui/patient_entry_dialogs.h"
#include "platform/ipc_endpoint.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "platform/testsupport/test_support.h"
#include "platform/whole_file.h"
#include "platform/window_lookup.h"
#include "platform/window_messages.h"
#include "shell/command_ids.h"
#include "shell/language.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "transfer/final_archive.h"
#include "transfer/tests/transfer_peers.h"
#include "workflows/tests/workflow_support.h"

namespace {

namespace fs = std::filesystem;

struct Correction {
    const char* surname;  // UTF-8, as typed
    const char* firstName;
    const char* id;
};

struct EditCase {
    const char* language;
    Correction to;
};

// The archive's CR image of the patient as the PACS holds it: the name in UTF-8 (ISO_IR 192).
bool WriteArchivedImage(const std::string& path) {
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    char uid[100];
    const auto text = [ds](const DcmTagKey& tag, const char* value) { return ds->putAndInsertString(tag, value).good(); };
    bool ok = text(DCM_SpecificCharacterSet, "ISO_IR 192") && text(DCM_SOPClassUID, UID_ComputedRadiographyImageStorage) &&
              text(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT)) &&
              text(DCM_StudyInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_STUDY_UID_ROOT)) &&
              text(DCM_SeriesInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_SERIES_UID_ROOT)) &&
              text(DCM_PatientName, "Dvo\xC5\x99\xC3\xA1k^\xC5\xA0imon") && text(DCM_PatientID, "DVS4711") &&
              text(DCM_PatientBirthDate, "19680212") && text(DCM_PatientSex, "M") && text(DCM_Modality, "CR") &&
              text(DCM_StudyDate, "20261214") && text(DCM_StudyTime, "101500") && text(DCM_ContentDate, "20261214") &&
              text(DCM_ContentTime, "101500") && text(DCM_StudyID, "1") && text(DCM_AccessionNumber, "") &&
              text(DCM_ReferringPhysicianName, "") && text(DCM_SeriesNumber, "1") && text(DCM_InstanceNumber, "1") &&
              text(DCM_PatientOrientation, "") && text(DCM_BodyPartExamined, "CHEST") &&
              text(DCM_InstitutionName, "Radiologie Nord") && text(DCM_PatientComments, "Kontrolle") &&
              text(DCM_PhotometricInterpretation, "MONOCHROME2");
    const Uint16 rows = 64, columns = 48;
    for (const auto& [tag, value] : {std::pair{DCM_SamplesPerPixel, Uint16{1}}, std::pair{DCM_Rows, rows},
                                     std::pair{DCM_Columns, columns}, std::pair{DCM_BitsAllocated, Uint16{8}},
                                     std::pair{DCM_BitsStored, Uint16{8}}, std::pair{DCM_HighBit, Uint16{7}},
                                     std::pair{DCM_PixelRepresentation, Uint16{0}}})
        ok = ok && ds->putAndInsertUint16(tag, value).good();
    std::vector<Uint8> pixels(static_cast<std::size_t>(rows) * columns);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<Uint8>(i * 3);
    ok = ok && ds->putAndInsertUint8Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size())).good();
    return ok && file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good();
}

// Name and ID of a DICOM file, the name read in its declared set, and the elements beside them
// that are not the patient's, which stay as the archive held them.
std::string PatientOf(const std::string& path) {
    DcmFileFormat f;
    if (!f.loadFile(path.c_str()).good()) return "<unreadable " + path + ">";
    if (!f.getDataset()->convertToUTF8().good()) return "<not readable in its declared set>";
    OFString name, id, institution, comments, birth, sex;
    f.getDataset()->findAndGetOFStringArray(DCM_PatientName, name);
    f.getDataset()->findAndGetOFString(DCM_PatientID, id);
    f.getDataset()->findAndGetOFString(DCM_InstitutionName, institution);
    f.getDataset()->findAndGetOFString(DCM_PatientComments, comments);
    f.getDataset()->findAndGetOFString(DCM_PatientBirthDate, birth);
    f.getDataset()->findAndGetOFString(DCM_PatientSex, sex);
    EXPECT_EQ(std::string(institution.c_str()) + "|" + comments.c_str() + "|" + birth.c_str() + "|" + sex.c_str(),
              "Radiologie Nord|Kontrolle|19680212|M")
        << path;
    return std::string(name.c_str()) + " [" + id.c_str() + "]";
}

void TypeLetters(patient::ui::CManPatient* dialog, int id, const std::string& utf8) {
    platform::ui::CWnd* field = dialog->GetDlgItem(id);
    auto* edit = field ? qobject_cast<QLineEdit*>(field->GetWidget()) : nullptr;
    if (!edit) return;
    edit->clear();
    for (const QChar letter : QString::fromStdString(utf8)) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(letter));
        QApplication::sendEvent(edit, &press);
    }
}

class EditPatientFrame : public ::testing::TestWithParam<EditCase> {
protected:
    void SetUp() override {
        for (const char* f : {"picin", "inbuff", "proto", "exchange", "diag", "ini", "pacs", "drives/srv/share/nuro/nurobild"})
            fs::create_directories(root / f);
        if (fs::exists(kvtest::InstallFolder() + "/lang"))
            fs::copy(kvtest::InstallFolder() + "/lang", root / "lang", fs::copy_options::recursive);
        kvtest::WriteFileBytes(root / "ini/aqs.ini", std::string("[Allgemein]\nsprachversion=") + GetParam().language + "\n");
        ASSERT_TRUE(transfer_test::StartStoreServer(pacs, root / "pacs"));
        kvtest::WriteFileBytes(root / "kolvanto.ini", "[SendTo]\nName0=PACS\nFTP0=2\nIPName0=127.0.0.1\nPORT0=" +
                                                          std::to_string(pacs.port) + "\nAESCU0=KVSCP\nAESCP0=KOLVANTO\n");
        platform::ipc::BindWindowLookup();
        kvtest::StartMainFrameState(root.Path());
        platform::SetProgramFolder(root.Path());
        platform::SetCurrentFolder(root.Path());
        shell::SettingsRun run;
        run.today = shell::TodayNumber();
        shell::ReadProgramParameters();
        run.kolvanto = kv::IniOpen("kolvanto.ini");
        ASSERT_GE(run.kolvanto, 0);
        shell::ReadServerLocation(&run);
        shell::ReadStartupSettings(&run);
        shell::CloseStartupSettingsFiles(&run);
        shell::SetUpLanguage();
        context::ResetPatientContext();
        transfer::ResetArchivingState();
        std::snprintf(shell::Folders.unixPath, sizeof shell::Folders.unixPath, "%s", (root / "exchange").c_str());
        std::snprintf(shell::Folders.unchangedDiagnosisFolder, sizeof shell::Folders.unchangedDiagnosisFolder, "%s",
                      (root / "diag").c_str());
        shell::ServerLocation.folder = "\\\\srv\\share\\nuro";
        shell::ServerLocation.imageFolder = "\\\\srv\\share\\nuro\\nurobild";
        // The viewing station: a patient's images fetched from the archive for the practice system.
        shell::OperatingMode = shell::kModeImageEditing;
        shell::OperatingSubMode = shell::kSubModeNone;
        kvtest::AddImageTemplate(application);
        frame = kvtest::OpenMainFrame(application);
        ASSERT_NE(frame, nullptr);
    }
    void TearDown() override {
        if (frame) kvtest::CloseMainFrame(application, frame);
        kvtest::EndMainFrameState();
        shell::OpenDocumentTable.Clear();
        shell::ResetLanguage();
        context::ResetPatientContext();
        context::ClearArchiveRequestList();
        platform::UnbindWindowLookup();
    }

    std::string BoxTexts() const { return wftest::BoxTexts(boxes); }

    // The patient's archived image fetched for the practice system and opened: its document.
    CKolvan32Doc* OpenArchivedImage() {
        if (!WriteArchivedImage(root / "diag/img1.dcm")) return nullptr;
        kvtest::WriteFileBytes(root / "exchange/patdat.ini", "[PATDAT]\r\nNACHNAME=Dvorak\r\nVORNAME=Simon\r\n"
                                                             "GEBURTSDATUM=12.02.1968\r\nKURZ=DVS4711\r\n"
                                                             "DISKID=unbefund\r\n12345img1.dcm\r\n");
        frame->SendMessage(platform::WM_COMMAND, shell::kPatientIntakeCommand, 0);
        kvtest::RunEventsFor(20);
        if (shell::OpenDocumentTable.count != 1) return nullptr;
        CKolvan32Doc* doc = shell::OpenDocumentTable.docs[0];
        EXPECT_TRUE(doc->record.archiveFetch);
        EXPECT_NE(frame->GetWindowTextUtf8().find("Dvo\xC5\x99\xC3\xA1k"), std::string::npos) << frame->GetWindowTextUtf8();
        return doc;
    }

    // "Edit patient data": the correction typed into "Patient and image data", then the X-ray
    // journal, which shows it, completed and confirmed. False when a dialog did not take it.
    bool EditPatient(const Correction& to) {
        boxes.Clear();
        auto journalDone = std::make_shared<bool>(false);
        kvtest::PollUntilDone([journalDone] {
            auto* journal = wftest::ShownDialog<orders::ui::CRntJourn>();
            if (!journal) return false;
            const std::pair<int, const char*> values[] = {
                {orders::kFormatWidthField, "35"}, {orders::kFormatHeightField, "43"}, {orders::kWorkstationField, "WS1"},
                {orders::kUserField, "Op"},        {orders::KvField(1), "70"},         {orders::MasField(1), "12,5"}};
            for (const auto& [field, text] : values) journal->SetDlgItemText(field, text);
            journal->SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(orders::kJournalOk, platform::BN_CLICKED), 0);
            *journalDone = !journal->GetWidget()->isVisible();
            if (!*journalDone)
                journal->SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(orders::kJournalCancel, platform::BN_CLICKED), 0);
            return true;
        }, 5);
        bool typed = false;
        kvtest::WhenModal([&](QWidget* w) {
            auto* entry = wftest::ShownDialog<patient::ui::CManPatient>();
            if (!entry) {
                if (auto* dialog = qobject_cast<QDialog*>(w)) dialog->reject();
                return;
            }
            TypeLetters(entry, patient::kEntrySurname, to.surname);
            TypeLetters(entry, patient::kEntryFirstName, to.firstName);
            TypeLetters(entry, patient::kEntryPatientId, to.id);
            entry->SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(platform::IDOK, platform::BN_CLICKED), 0);
            typed = !w->isVisible();
            if (!typed) entry->SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(platform::IDCANCEL, platform::BN_CLICKED), 0);
        });
        frame->SendMessage(platform::WM_COMMAND, shell::kEditPatientCommand, 0);
        kvtest::RunEventsFor(20);
        return typed && *journalDone;
    }

    kvtest::TempFolder root;
    kvtest::ScopedEnv drives{"KOLVANTO_DRIVES", (root / "drives").c_str()};
    kvtest::ScopedEnv windir{"KOLVANTO_WINDIR", (root / "windows").c_str()};
    kvtest::ScopedEnv space{"KOLVANTO_TEST_FREE_SPACE", "107374182400"};
    platform::MessageBoxRecorder boxes;
    transfer_test::Peer pacs;
    platform::ui::CWinApp application{"KOLVANTO"};
    app::ui::CMainFrame* frame = nullptr;
};

TEST_P(EditPatientFrame, TheCorrectedPatientReachesScreensArchiveAndPacs) {
    const Correction& to = GetParam().to;
    CKolvan32Doc* doc = OpenArchivedImage();
    ASSERT_NE(doc, nullptr);
    const std::string shown = doc->record.filePath;
    ASSERT_TRUE(EditPatient(to)) << BoxTexts();
    EXPECT_TRUE(wftest::PlainBoxes(boxes).size() == 1) << BoxTexts();  // the warning before the dialog only
    const std::string name = std::string(to.surname) + ", " + to.firstName;
    const std::string patient = std::string(to.surname) + "^" + to.firstName + " [" + to.id + "]";

    // The record and the screens.
    const context::NamesUtf8 names = context::RecordNamesUtf8(&doc->record);
    EXPECT_EQ(names.surname + "^" + names.firstName, std::string(to.surname) + "^" + to.firstName);
    EXPECT_NE(frame->GetWindowTextUtf8().find(name), std::string::npos) << frame->GetWindowTextUtf8();
    const std::vector<controls::MenuItemData> windows = frame->PopupItems(shell::kWindowMenuTitleCommand);
    ASSERT_FALSE(windows.empty());
    EXPECT_NE(windows.back().text.find(name), std::string::npos) << windows.back().text;
    patient::MedicalInfo info;
    ASSERT_EQ(patient::ReadMedicalInfo(shown.c_str(), false, &info), patient::kMedicalInfoOk) << shown;
    EXPECT_EQ(info.fields[1123] + "^" + info.fields[1124] + " [" + info.fields[1126] + "]", patient) << shown;

    // Sent to the PACS over the first send target.
    boxes.Clear();
    boxes.AnswerDialog("218", 1543);
    frame->SendMessage(platform::WM_COMMAND, shell::kSendImageCommand, 0);
    std::vector<std::string> received;
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        received.clear();
        for (const auto& e : fs::directory_iterator(root / "pacs")) received.push_back(e.path().string());
        return !received.empty();
    })) << BoxTexts();
    EXPECT_EQ(PatientOf(received.front()), patient);

    // Archived finally.
    boxes.Clear();
    frame->SendMessage(platform::WM_COMMAND, shell::kFinalArchivingCommand, 0);
    const std::string archived = root / "drives/srv/share/nuro/nurobild/img1.dcm";
    ASSERT_TRUE(kvtest::WaitUntil([&] { return fs::exists(archived); })) << BoxTexts();
    EXPECT_EQ(PatientOf(archived), patient);
}

// A file that cannot take the corrected patient keeps the one it holds, and the user is told.
TEST_P(EditPatientFrame, AFileThatCannotTakeThePatientIsTold) {
    CKolvan32Doc* doc = OpenArchivedImage();
    ASSERT_NE(doc, nullptr);
    const std::string shown = platform::NativePath(platform::NormalizeSeparators(doc->record.filePath));
    const std::string before = kvtest::ReadFileBytes(shown);
    platform::SetTestWriteFailure(1, "img1.dcm");
    const bool typed = EditPatient(GetParam().to);
    platform::SetTestWriteFailure(0);
    ASSERT_TRUE(typed) << BoxTexts();
    const std::vector<std::string> told = wftest::PlainBoxes(boxes);
    ASSERT_EQ(told.size(), 2u) << BoxTexts();
    EXPECT_NE(told[1].find(doc->record.fileName), std::string::npos) << told[1];
    EXPECT_EQ(told[1].find("%s"), std::string::npos) << told[1];
    EXPECT_TRUE(kvtest::ReadFileBytes(shown) == before);
}

// Řezníček, Jiří over Dvořák, Šimon; and a correction in ASCII.
INSTANTIATE_TEST_SUITE_P(Corrections, EditPatientFrame,
                         ::testing::Values(EditCase{"EN", {"\xC5\x98" "ezn\xC3\xAD\xC4\x8D" "ek", "Ji\xC5\x99\xC3\xAD", "RJ1968"}},
                                           EditCase{"DE", {"\xC5\x98" "ezn\xC3\xAD\xC4\x8D" "ek", "Ji\xC5\x99\xC3\xAD", "RJ1968"}},
                                           EditCase{"EN", {"Novak", "Jan", "NJ1968"}},
                                           EditCase{"DE", {"Novak", "Jan", "NJ1968"}}));

}  // namespace
