// "Edit patient data" on an archived DICOM image in the main frame (offscreen), in English and
// German: the corrected patient typed into the dialog, and what its journal takes, reach the
// titles, Medical info, the file sent to a PACS (DCMTK's storescp) and the archived file; for a
// single image, a multi-frame loop and a Japanese ISO 2022 file; and a file that cannot take the
// patient leaves the station with no one's.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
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
#include "base/suffix_block.h"
#include "capture/ui/journal_dialogs.h"
#include "capture/video_journal.h"
#include "context/archive_requests.h"
#include "context/patient_context.h"
#include "dicom/tests/dicom_conformance.h"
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
    // What the file holds of it, where a name's own delimiters were typed: "name [id]".
    const char* inFile = nullptr;
};

struct EditCase {
    const char* language;
    Correction to;
};

// The kinds of DICOM image the station opens, as an archive holds them.
enum class ImageKind {
    kCr,          // a CR image in UTF-8 (ISO_IR 192)
    kUsLoop,      // a 10-frame ultrasound loop without a capture time
    kJapaneseCr,  // a CR image of a Japanese patient in ISO 2022 IR 87
};

// The name and the Japanese institution of the ISO 2022 file: in its escapes, and in UTF-8.
constexpr const char* kJapaneseName = "Yamada^Tarou=\033$B;3ED\033(B^\033$BB@O:\033(B";
constexpr const char* kJapaneseInstitution = "\033$B;3ED0e1!\033(B";  // 山田医院
constexpr const char* kJapaneseInstitutionUtf8 = "\xE5\xB1\xB1\xE7\x94\xB0\xE5\x8C\xBB\xE9\x99\xA2";

struct ArchivedImage {
    const char* characterSet;
    const char* name;
    const char* id;
    const char* institution;  // in the file's set
    const char* modality;
    const char* sopClass;
    int frames;
    bool captureTime;
};

ArchivedImage ArchivedImageOf(ImageKind kind) {
    switch (kind) {
    case ImageKind::kUsLoop:
        return {"ISO_IR 192", "Dvo\xC5\x99\xC3\xA1k^\xC5\xA0imon", "DVS4711", "Radiologie Nord", "US",
                UID_UltrasoundMultiframeImageStorage, 10, false};
    case ImageKind::kJapaneseCr:
        return {"\\ISO 2022 IR 87", kJapaneseName, "JP4711", kJapaneseInstitution, "CR",
                UID_ComputedRadiographyImageStorage, 1, true};
    default:
        return {"ISO_IR 192", "Dvo\xC5\x99\xC3\xA1k^\xC5\xA0imon", "DVS4711", "Radiologie Nord", "CR",
                UID_ComputedRadiographyImageStorage, 1, true};
    }
}

// The archive's image of the patient as the PACS holds it.
bool WriteArchivedImage(const std::string& path, ImageKind kind) {
    const ArchivedImage a = ArchivedImageOf(kind);
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    char uid[100];
    const auto text = [ds](const DcmTagKey& tag, const char* value) { return ds->putAndInsertString(tag, value).good(); };
    bool ok = text(DCM_SpecificCharacterSet, a.characterSet) && text(DCM_SOPClassUID, a.sopClass) &&
              text(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT)) &&
              text(DCM_StudyInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_STUDY_UID_ROOT)) &&
              text(DCM_SeriesInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_SERIES_UID_ROOT)) &&
              text(DCM_PatientName, a.name) && text(DCM_PatientID, a.id) && text(DCM_PatientBirthDate, "19680212") &&
              text(DCM_PatientSex, "M") && text(DCM_Modality, a.modality) && text(DCM_StudyDate, "20261214") &&
              text(DCM_StudyTime, "101500") && text(DCM_StudyID, "1") && text(DCM_AccessionNumber, "") &&
              text(DCM_ReferringPhysicianName, "") && text(DCM_SeriesNumber, "1") && text(DCM_InstanceNumber, "1") &&
              text(DCM_PatientOrientation, "") && text(DCM_BodyPartExamined, "CHEST") &&
              text(DCM_InstitutionName, a.institution) && text(DCM_PatientComments, "Kontrolle") &&
              text(DCM_PhotometricInterpretation, "MONOCHROME2");
    if (a.captureTime) ok = ok && text(DCM_ContentDate, "20261214") && text(DCM_ContentTime, "101500");
    if (a.frames > 1) ok = ok && text(DCM_NumberOfFrames, std::to_string(a.frames).c_str()) && text(DCM_FrameTime, "33.3");
    const Uint16 rows = 64, columns = 48;
    for (const auto& [tag, value] : {std::pair{DCM_SamplesPerPixel, Uint16{1}}, std::pair{DCM_Rows, rows},
                                     std::pair{DCM_Columns, columns}, std::pair{DCM_BitsAllocated, Uint16{8}},
                                     std::pair{DCM_BitsStored, Uint16{8}}, std::pair{DCM_HighBit, Uint16{7}},
                                     std::pair{DCM_PixelRepresentation, Uint16{0}}})
        ok = ok && ds->putAndInsertUint16(tag, value).good();
    std::vector<Uint8> pixels(static_cast<std::size_t>(rows) * columns * a.frames);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<Uint8>(i * 3);
    ok = ok && ds->putAndInsertUint8Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size())).good();
    return ok && file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good();
}

// A DICOM file as read back in UTF-8 (its declared set converted by DCMTK).
struct ReadBack {
    std::string patient;  // "name [id]"
    std::map<std::string, std::string> values;
};

ReadBack ReadBackFile(const std::string& path) {
    DcmFileFormat f;
    if (!f.loadFile(path.c_str()).good()) return {"<unreadable " + path + ">", {}};
    DcmDataset* ds = f.getDataset();
    if (!ds->convertToUTF8().good()) return {"<not readable in its declared set>", {}};
    const auto value = [ds](const DcmTagKey& tag) {
        OFString v;
        ds->findAndGetOFStringArray(tag, v);
        return std::string(v.c_str());
    };
    ReadBack r;
    r.patient = value(DCM_PatientName) + " [" + value(DCM_PatientID) + "]";
    const std::pair<const char*, DcmTagKey> named[] = {
        {"institution", DCM_InstitutionName}, {"comments", DCM_PatientComments}, {"birth", DCM_PatientBirthDate},
        {"sex", DCM_PatientSex},              {"frames", DCM_NumberOfFrames},    {"station", DCM_StationName},
        {"operator", DCM_OperatorsName},      {"kv", DCM_KVP},                   {"mas", DCM_Exposure},
        {"uas", DCM_ExposureInuAs},           {"cassette", DCM_CassetteSize}};
    for (const auto& [key, tag] : named) r.values[key] = value(tag);
    return r;
}

// The patient of a file whose other elements stay as the archive held them.
std::string PatientOf(const std::string& path, ImageKind kind = ImageKind::kCr) {
    const ReadBack r = ReadBackFile(path);
    const ArchivedImage a = ArchivedImageOf(kind);
    const std::string institution = kind == ImageKind::kJapaneseCr ? kJapaneseInstitutionUtf8 : a.institution;
    const auto v = [&r](const char* key) { return r.values.count(key) ? r.values.at(key) : std::string("?"); };
    EXPECT_EQ(v("institution") + "|" + v("birth") + "|" + v("sex") + "|" + v("frames"),
              institution + "|19680212|M|" + (a.frames > 1 ? std::to_string(a.frames) : std::string()))
        << path;
    return r.patient;
}

// Typed letter by letter; a text with a tab in it is pasted, as a tab key leaves the field.
void TypeLetters(platform::ui::CDialog* dialog, int id, const std::string& utf8) {
    platform::ui::CWnd* field = dialog->GetDlgItem(id);
    auto* edit = field ? qobject_cast<QLineEdit*>(field->GetWidget()) : nullptr;
    if (!edit) return;
    edit->clear();
    if (utf8.find('\t') != std::string::npos) {
        edit->insert(QString::fromStdString(utf8));
        return;
    }
    for (const QChar letter : QString::fromStdString(utf8)) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(letter));
        QApplication::sendEvent(edit, &press);
    }
}

void Click(platform::ui::CDialog* dialog, int id) {
    platform::ui::CWnd* control = dialog->GetDlgItem(id);
    if (auto* button = control ? qobject_cast<QAbstractButton*>(control->GetWidget()) : nullptr) button->click();
}

std::string Key(const ImageRecord& r, const char* key) {
    char value[256] = {};
    kv::SuffixGet(r.suffixList, key, value, sizeof value);
    return value;
}

// The main frame of a viewing station with a PACS as its first send target.
class EditPatientFrameBase : public ::testing::Test {
protected:
    void SetUpIn(const char* language) {
        for (const char* f : {"picin", "inbuff", "proto", "exchange", "diag", "worklist", "ini", "pacs",
                              "drives/srv/share/nuro/nurobild"})
            fs::create_directories(root / f);
        if (fs::exists(kvtest::InstallFolder() + "/lang"))
            fs::copy(kvtest::InstallFolder() + "/lang", root / "lang", fs::copy_options::recursive);
        kvtest::WriteFileBytes(root / "ini/aqs.ini", std::string("[Allgemein]\nsprachversion=") + language + "\n");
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
        std::snprintf(shell::Folders.diagnosisFolder, sizeof shell::Folders.diagnosisFolder, "%s",
                      (root / "worklist").c_str());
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
        platform::SetTestWriteFailure(0);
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
    CKolvan32Doc* OpenArchivedImage(ImageKind kind = ImageKind::kCr) {
        if (!WriteArchivedImage(root / "diag/img1.dcm", kind)) return nullptr;
        kvtest::WriteFileBytes(root / "exchange/patdat.ini", "[PATDAT]\r\nNACHNAME=Dvorak\r\nVORNAME=Simon\r\n"
                                                             "GEBURTSDATUM=12.02.1968\r\nKURZ=DVS4711\r\n"
                                                             "DISKID=unbefund\r\n12345img1.dcm\r\n");
        frame->SendMessage(platform::WM_COMMAND, shell::kPatientIntakeCommand, 0);
        kvtest::RunEventsFor(20);
        if (shell::OpenDocumentTable.count != 1) return nullptr;
        CKolvan32Doc* doc = shell::OpenDocumentTable.docs[0];
        EXPECT_TRUE(doc->record.archiveFetch);
        return doc;
    }

    // "Edit patient data": the correction typed into "Patient and image data" (a loop taken as a
    // sonography video), then the journal that fits the image, which shows it, completed and
    // confirmed. False when a dialog did not take it.
    bool EditPatient(const Correction& to) {
        boxes.Clear();
        auto journalDone = std::make_shared<bool>(false);
        kvtest::PollUntilDone([journalDone] {
            if (auto* journal = wftest::ShownDialog<orders::ui::CRntJourn>()) {
                const std::pair<int, const char*> values[] = {
                    {orders::kFormatWidthField, "35"}, {orders::kFormatHeightField, "43"}, {orders::kWorkstationField, "WS1"},
                    {orders::kUserField, "Op"},        {orders::KvField(1), "70"},         {orders::MasField(1), "12,5"},
                    {orders::kNoteField, "Nachkontrolle"}};
                for (const auto& [field, text] : values) journal->SetDlgItemText(field, text);
                journal->SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(orders::kJournalOk, platform::BN_CLICKED), 0);
                *journalDone = !journal->GetWidget()->isVisible();
                if (!*journalDone)
                    journal->SendMessage(platform::WM_COMMAND,
                                         platform::MAKEWPARAM(orders::kJournalCancel, platform::BN_CLICKED), 0);
                return true;
            }
            auto* journal = wftest::ShownDialog<capture::ui::CVidJourn>();
            if (!journal) return false;
            const std::pair<int, const char*> values[] = {
                {capture::kJournalWorkstation, "US2"}, {capture::kJournalOperator, "Op"}, {capture::kJournalNote, "Nachkontrolle"}};
            for (const auto& [field, text] : values) journal->SetDlgItemText(field, text);
            journal->SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(platform::IDOK, platform::BN_CLICKED), 0);
            *journalDone = !journal->GetWidget()->isVisible();
            if (!*journalDone)
                journal->SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(platform::IDCANCEL, platform::BN_CLICKED), 0);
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
            if (entry->GetDlgItem(patient::kEntryVideo)->IsWindowEnabled()) {
                Click(entry, patient::kEntryVideo);
                Click(entry, patient::kEntryFirstSource);  // "Sonography"
            }
            entry->SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(platform::IDOK, platform::BN_CLICKED), 0);
            typed = !w->isVisible();
            if (!typed) entry->SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(platform::IDCANCEL, platform::BN_CLICKED), 0);
        });
        frame->SendMessage(platform::WM_COMMAND, shell::kEditPatientCommand, 0);
        kvtest::RunEventsFor(20);
        return typed && *journalDone;
    }

    // "Send image" over the first send target: what the PACS received (waited for), or nothing
    // once the command has ended without sending.
    std::vector<std::string> SendImage(bool expectSent = true) {
        boxes.AnswerDialog("218", 1543);
        frame->SendMessage(platform::WM_COMMAND, shell::kSendImageCommand, 0);
        std::vector<std::string> received;
        const auto look = [&] {
            received.clear();
            for (const auto& e : fs::directory_iterator(root / "pacs")) received.push_back(e.path().string());
            return !received.empty();
        };
        if (expectSent) kvtest::WaitUntil(look);
        else look();
        return received;
    }

    // "Archive image" (10007) or "Save to worklist" (10008): the file it put into the archive or
    // the diagnosis worklist (waited for), or nothing once the command has ended without it.
    std::string Archive(unsigned command, bool expectArchived = true) {
        frame->SendMessage(platform::WM_COMMAND, command, 0);
        const fs::path folder = command == shell::kFinalArchivingCommand ? root / "drives/srv/share/nuro/nurobild"
                                                                         : root / "worklist";
        const std::string archived = (folder / "img1.dcm").string();
        if (expectArchived) kvtest::WaitUntil([&] { return fs::exists(archived); });
        return fs::exists(archived) ? archived : std::string();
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

class EditPatientFrame : public EditPatientFrameBase, public ::testing::WithParamInterface<EditCase> {
protected:
    void SetUp() override { SetUpIn(GetParam().language); }
};

TEST_P(EditPatientFrame, TheCorrectedPatientReachesScreensArchiveAndPacs) {
    const Correction& to = GetParam().to;
    CKolvan32Doc* doc = OpenArchivedImage();
    ASSERT_NE(doc, nullptr);
    EXPECT_NE(frame->GetWindowTextUtf8().find("Dvo\xC5\x99\xC3\xA1k"), std::string::npos) << frame->GetWindowTextUtf8();
    const std::string shown = doc->record.filePath;
    ASSERT_TRUE(EditPatient(to)) << BoxTexts();
    EXPECT_TRUE(wftest::PlainBoxes(boxes).size() == 1) << BoxTexts();  // the warning before the dialog only
    const std::string name = std::string(to.surname) + ", " + to.firstName;
    const std::string patient =
        to.inFile ? to.inFile : std::string(to.surname) + "^" + to.firstName + " [" + to.id + "]";

    // The record and the screens: the names as typed.
    const context::NamesUtf8 names = context::RecordNamesUtf8(&doc->record);
    EXPECT_EQ(names.surname + "^" + names.firstName, std::string(to.surname) + "^" + to.firstName);
    EXPECT_NE(frame->GetWindowTextUtf8().find(name), std::string::npos) << frame->GetWindowTextUtf8();
    const std::vector<controls::MenuItemData> windows = frame->PopupItems(shell::kWindowMenuTitleCommand);
    ASSERT_FALSE(windows.empty());
    EXPECT_NE(windows.back().text.find(name), std::string::npos) << windows.back().text;
    // Medical info, the record and the file: the patient and what the X-ray journal took.
    patient::MedicalInfo info;
    ASSERT_EQ(patient::ReadMedicalInfo(shown.c_str(), false, &info), patient::kMedicalInfoOk) << shown;
    EXPECT_EQ(info.fields[1123] + "^" + info.fields[1124] + " [" + info.fields[1126] + "]", patient) << shown;
    EXPECT_EQ(info.fields[1133] + "|" + info.fields[1145] + "|" + info.fields[1161] + "|" + info.fields[1149] + "|" +
                  info.fields[1150] + "|" + info.fields[1130],
              "35CMX43CM|WS1|Op|70|12.50|Nachkontrolle");
    EXPECT_EQ(Key(doc->record, "FRMX") + "|" + Key(doc->record, "ARPL") + "|" + Key(doc->record, "BEAR") + "|" +
                  Key(doc->record, "KV_1") + "|" + Key(doc->record, "BEMK"),
              "35|WS1|Op|70|Nachkontrolle");
    const ReadBack file = ReadBackFile(platform::NativePath(platform::NormalizeSeparators(shown)));
    EXPECT_EQ(file.values.at("cassette") + "|" + file.values.at("station") + "|" + file.values.at("operator") + "|" +
                  file.values.at("kv") + "|" + file.values.at("mas") + "|" + file.values.at("uas") + "|" +
                  file.values.at("comments"),
              "35CMX43CM|WS1|Op|70|12|12500|Nachkontrolle");

    // Sent to the PACS over the first send target.
    boxes.Clear();
    const std::vector<std::string> received = SendImage();
    ASSERT_EQ(received.size(), 1u) << BoxTexts();
    EXPECT_EQ(PatientOf(received.front()), patient);

    // Archived finally.
    boxes.Clear();
    const std::string archived = Archive(shell::kFinalArchivingCommand);
    ASSERT_FALSE(archived.empty()) << BoxTexts();
    EXPECT_EQ(PatientOf(archived), patient);
}

// A file that cannot take the corrected patient keeps the one it holds, and the user is told; no
// road then sends, archives or saves it under the patient it holds. Written once it can take the
// patient, the image goes under the corrected one.
TEST_P(EditPatientFrame, AFileThatCannotTakeThePatientLeavesUnderNoOldPatient) {
    CKolvan32Doc* doc = OpenArchivedImage();
    ASSERT_NE(doc, nullptr);
    const std::string shown = platform::NativePath(platform::NormalizeSeparators(doc->record.filePath));
    const std::string before = kvtest::ReadFileBytes(shown);
    platform::SetTestWriteFailure(1, "picin/img1.dcm");
    ASSERT_TRUE(EditPatient(GetParam().to)) << BoxTexts();
    const std::vector<std::string> told = wftest::PlainBoxes(boxes);
    ASSERT_EQ(told.size(), 2u) << BoxTexts();
    EXPECT_NE(told[1].find(doc->record.fileName), std::string::npos) << told[1];
    EXPECT_EQ(told[1].find("%s"), std::string::npos) << told[1];
    EXPECT_TRUE(kvtest::ReadFileBytes(shown) == before);

    for (const unsigned command : {shell::kSendImageCommand, shell::kFinalArchivingCommand, shell::kDiagnosisArchivingCommand,
                                   shell::kArchiveAllCommand}) {
        SCOPED_TRACE(command);
        boxes.Clear();
        // Archiving all shown images ends with the image list, closed again.
        if (command == shell::kArchiveAllCommand)
            kvtest::WhenModal([](QWidget* w) {
                if (auto* dialog = qobject_cast<QDialog*>(w)) dialog->reject();
            });
        if (command == shell::kSendImageCommand) EXPECT_TRUE(SendImage(false).empty()) << BoxTexts();
        else EXPECT_EQ(Archive(command, false), "") << BoxTexts();
        const std::vector<std::string> refused = wftest::PlainBoxes(boxes);
        ASSERT_EQ(refused.size(), 1u) << BoxTexts();
        EXPECT_NE(refused[0].find(doc->record.fileName), std::string::npos) << refused[0];
        EXPECT_EQ(shell::OpenDocumentTable.count, 1);
        EXPECT_TRUE(kvtest::ReadFileBytes(shown) == before);
    }

    // "Edit patient data" again, once the file can take it.
    platform::SetTestWriteFailure(0);
    const Correction& to = GetParam().to;
    ASSERT_TRUE(EditPatient(to)) << BoxTexts();
    boxes.Clear();
    const std::vector<std::string> received = SendImage();
    ASSERT_EQ(received.size(), 1u) << BoxTexts();
    EXPECT_EQ(PatientOf(received.front()),
              to.inFile ? to.inFile : std::string(to.surname) + "^" + to.firstName + " [" + to.id + "]");
}

// Řezníček, Jiří over Dvořák, Šimon; a correction in ASCII; and one typed with a name's own
// delimiters, which the file holds as one name of one value and one ID, as the worklist does.
INSTANTIATE_TEST_SUITE_P(
    Corrections, EditPatientFrame,
    ::testing::Values(EditCase{"EN", {"\xC5\x98" "ezn\xC3\xAD\xC4\x8D" "ek", "Ji\xC5\x99\xC3\xAD", "RJ1968"}},
                      EditCase{"DE", {"\xC5\x98" "ezn\xC3\xAD\xC4\x8D" "ek", "Ji\xC5\x99\xC3\xAD", "RJ1968"}},
                      EditCase{"EN", {"Novak", "Jan", "NJ1968"}}, EditCase{"DE", {"Novak", "Jan", "NJ1968"}},
                      EditCase{"DE",
                               {"M\xC3\xBCller\\Schmidt", "Anna=Maria^Luise\tX", "MS\\68^1",
                                "M\xC3\xBCller/Schmidt^Anna-Maria Luise X [MS/68 1]"}}));

struct KindCase {
    const char* language;
    ImageKind kind;
    unsigned road;  // the command that archives it
};

class EditPatientKinds : public EditPatientFrameBase, public ::testing::WithParamInterface<KindCase> {
protected:
    void SetUp() override { SetUpIn(GetParam().language); }
};

// Every kind of DICOM image takes the correction into its file, whatever its frames and its
// character set, and keeps the capture time it has (none for the loop); Medical info, the PACS
// and the archive or the diagnosis worklist get the corrected patient.
TEST_P(EditPatientKinds, TheFileTakesTheCorrectedPatient) {
    const ImageKind kind = GetParam().kind;
    CKolvan32Doc* doc = OpenArchivedImage(kind);
    ASSERT_NE(doc, nullptr);
    const std::string stampBefore = Key(doc->record, "T-BTime");
    const std::string shown = doc->record.filePath;
    const std::string native = platform::NativePath(platform::NormalizeSeparators(shown));
    // What the checkers find in the file as the archive held it, which the edit adds nothing to.
    const std::string verifier = platform::FindProgram("", "dciodvfy");
    ASSERT_FALSE(verifier.empty()) << "dciodvfy (Debian package dicom3tools) is not installed";
    const auto errors = [&] {
        return dicomtest::CheckerLines(dicomtest::CheckerOutput("dcmdump", {"-E", native}, root / "proto"), {"E:", "W:"}) +
               dicomtest::VerifierErrors(dicomtest::CheckerOutput(verifier, {native}, root / "proto"));
    };
    const std::string errorsBefore = errors();
    const Correction to{"\xC5\x98" "ezn\xC3\xAD\xC4\x8D" "ek", "Ji\xC5\x99\xC3\xAD", "RJ1968"};
    ASSERT_TRUE(EditPatient(to)) << BoxTexts();
    EXPECT_TRUE(wftest::PlainBoxes(boxes).size() == 1) << BoxTexts();
    const std::string patient = "\xC5\x98" "ezn\xC3\xAD\xC4\x8D" "ek^Ji\xC5\x99\xC3\xAD [RJ1968]";

    EXPECT_NE(frame->GetWindowTextUtf8().find("\xC5\x98" "ezn\xC3\xAD\xC4\x8D" "ek, Ji\xC5\x99\xC3\xAD"), std::string::npos)
        << frame->GetWindowTextUtf8();
    EXPECT_EQ(Key(doc->record, "T-BTime"), stampBefore);
    EXPECT_EQ(frame->GetWindowTextUtf8().find("01.01.2000"), std::string::npos) << frame->GetWindowTextUtf8();
    patient::MedicalInfo info;
    ASSERT_EQ(patient::ReadMedicalInfo(shown.c_str(), false, &info), patient::kMedicalInfoOk) << shown;
    EXPECT_EQ(info.fields[1123] + "^" + info.fields[1124] + " [" + info.fields[1126] + "]", patient) << shown;
    EXPECT_EQ(info.fields[1130], "Nachkontrolle");
    EXPECT_EQ(PatientOf(native, kind), patient);
    EXPECT_EQ(errors(), errorsBefore);

    boxes.Clear();
    const std::vector<std::string> received = SendImage();
    ASSERT_EQ(received.size(), 1u) << BoxTexts();
    EXPECT_EQ(PatientOf(received.front(), kind), patient);

    boxes.Clear();
    const std::string archived = Archive(GetParam().road);
    ASSERT_FALSE(archived.empty()) << BoxTexts();
    EXPECT_EQ(PatientOf(archived, kind), patient);
}

INSTANTIATE_TEST_SUITE_P(Kinds, EditPatientKinds,
                         ::testing::Values(KindCase{"EN", ImageKind::kUsLoop, shell::kFinalArchivingCommand},
                                           KindCase{"DE", ImageKind::kUsLoop, shell::kDiagnosisArchivingCommand},
                                           KindCase{"DE", ImageKind::kJapaneseCr, shell::kFinalArchivingCommand},
                                           KindCase{"EN", ImageKind::kJapaneseCr, shell::kDiagnosisArchivingCommand}));

}  // namespace
