// A practice's day through the real main frame, in English and in German: the practice system
// hands over a patient by GDT, the CR image waiting for the patient (in DICOM's default syntax)
// opens, a Cobb angle is measured and the image turned by a quarter, the image is printed into a
// PDF, burnt with a colour photo and a multi-frame capture onto a viewer CD (xorriso writing into
// a file as into a drive) and read back through its DICOMDIR, and mailed to the practice's SMTP
// server. Each step works on what the one before really left.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>

#include "app/tests/main_frame_harness.h"
#include "base/message_text.h"
#include "base/settings_file.h"
#include "base/text_utils.h"
#include "context/archive_requests.h"
#include "context/patient_context.h"
#include "dicom/tests/dicom_conformance.h"
#include "measure/documented_measurement.h"
#include "measure/measurement_overlay.h"
#include "measure/measurement_tools.h"
#include "measure/overlays.h"
#include "measure/tests/view_tool_test.h"
#include "platform/clock.h"
#include "platform/ipc_endpoint.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "platform/testsupport/test_support.h"
#include "platform/window_messages.h"
#include "print/print_selection.h"
#include "print/ui/image_selection_dialog.h"
#include "print/ui/print_commands.h"
#include "processing/geometry.h"
#include "shell/command_ids.h"
#include "shell/language.h"
#include "transfer/send_image.h"
#include "transfer/tests/transfer_peers.h"
#include "transfer/ui/mail_command.h"
#include "workflows/tests/workflow_support.h"

namespace {

namespace fs = std::filesystem;

// The patient's images as other stations leave them, each whole for the checkers: the CR image
// the archive left (16 bits, in DICOM's default syntax, Implicit VR), a colour photo and a
// capture of four grey frames; the names in ISO_IR 100.
enum class Shot { kCr, kColour, kFrames };

bool WritePatientImage(const std::string& path, Shot shot) {
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    char uid[100];
    const auto text = [ds](const DcmTagKey& tag, const char* value) { return ds->putAndInsertString(tag, value).good(); };
    const char* sopClass = shot == Shot::kCr       ? UID_ComputedRadiographyImageStorage
                           : shot == Shot::kColour ? UID_SecondaryCaptureImageStorage
                                                   : UID_MultiframeGrayscaleByteSecondaryCaptureImageStorage;
    bool ok = text(DCM_SpecificCharacterSet, "ISO_IR 100") && text(DCM_SOPClassUID, sopClass) &&
              text(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT)) &&
              text(DCM_StudyInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_STUDY_UID_ROOT)) &&
              text(DCM_SeriesInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_SERIES_UID_ROOT)) &&
              text(DCM_PatientName, "M\xFCller^J\xF6rg") && text(DCM_PatientID, "4711") &&
              text(DCM_PatientBirthDate, "19750305") && text(DCM_PatientSex, "F") &&
              text(DCM_Modality, shot == Shot::kCr ? "CR" : "OT") && text(DCM_StudyDate, "20261214") &&
              text(DCM_StudyTime, "101500") && text(DCM_StudyID, "1") && text(DCM_AccessionNumber, "") &&
              text(DCM_ReferringPhysicianName, "") && text(DCM_Manufacturer, "") && text(DCM_SeriesNumber, "1") &&
              text(DCM_InstanceNumber, "1") && text(DCM_PatientOrientation, "");
    Uint16 rows = 400, columns = 320, samples = 1, bits = 8;
    int frames = 1;
    if (shot == Shot::kCr) {
        bits = 16;
        ok = ok && text(DCM_BodyPartExamined, "SPINE") && text(DCM_ViewPosition, "") &&
             text(DCM_PhotometricInterpretation, "MONOCHROME2") && ds->putAndInsertUint16(DCM_BitsStored, 12).good() &&
             ds->putAndInsertUint16(DCM_HighBit, 11).good();
    } else {
        // Body part unknown: the side stays open.
        ok = ok && text(DCM_ConversionType, "WSD") && text(DCM_Laterality, "") && ds->putAndInsertUint16(DCM_BitsStored, 8).good() &&
             ds->putAndInsertUint16(DCM_HighBit, 7).good();
        rows = 120;
        columns = 160;
    }
    if (shot == Shot::kColour) {
        samples = 3;
        ok = ok && text(DCM_PhotometricInterpretation, "RGB") && ds->putAndInsertUint16(DCM_PlanarConfiguration, 0).good();
    }
    if (shot == Shot::kFrames) {
        frames = 4;
        ok = ok && text(DCM_PhotometricInterpretation, "MONOCHROME2") && text(DCM_NumberOfFrames, "4") &&
             ds->putAndInsertTagKey(DCM_FrameIncrementPointer, DCM_FrameTime).good() && text(DCM_FrameTime, "40") &&
             text(DCM_BurnedInAnnotation, "NO") && text(DCM_RescaleIntercept, "0") && text(DCM_RescaleSlope, "1") &&
             text(DCM_RescaleType, "US") && text(DCM_PresentationLUTShape, "IDENTITY");
    }
    for (const auto& [tag, value] : {std::pair{DCM_SamplesPerPixel, samples}, std::pair{DCM_Rows, rows},
                                     std::pair{DCM_Columns, columns}, std::pair{DCM_BitsAllocated, bits},
                                     std::pair{DCM_PixelRepresentation, Uint16{0}}})
        ok = ok && ds->putAndInsertUint16(tag, value).good();
    const std::size_t count = static_cast<std::size_t>(rows) * columns * samples * frames;
    if (bits == 16) {
        std::vector<Uint16> pixels(count);
        for (std::size_t i = 0; i < count; ++i)
            pixels[i] = static_cast<Uint16>(((i % columns) * 7 + (i / columns) * 5) % 4096);
        ok = ok && ds->putAndInsertUint16Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(count)).good();
    } else {
        std::vector<Uint8> pixels(count);
        for (std::size_t i = 0; i < count; ++i) pixels[i] = static_cast<Uint8>(i * 3 + i / columns);
        ok = ok && ds->putAndInsertUint8Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(count)).good();
    }
    return ok && file.saveFile(path.c_str(), shot == Shot::kCr ? EXS_LittleEndianImplicit : EXS_LittleEndianExplicit).good();
}

// The label the overlay draws for the record's documented measurement, as it stands now.
std::string MeasurementLabel(const ImageRecord& r) {
    const measure::DocumentedMeasurement m =
        measure::ParseDocumentedMeasurement(measure::ReadDocumentedMeasurement(&r, r.currentPage).c_str());
    measure::OverlayFrame frame;
    frame.width = r.width;
    frame.height = r.height;
    frame.quarterTurned = r.rotation == 90 || r.rotation == 270;
    const measure::MeasurementLayout layout = measure::LayOutMeasurement(m, frame, [](const std::string&, int* w, int* h) {
        *w = 10;
        *h = 10;
    });
    return layout.labels.empty() ? std::string() : layout.labels.front().text;
}

// The overlay of the record burnt into a grey page of its size; the pixels.
std::vector<std::uint8_t> BurntOverlay(ImageRecord* r) {
    imaging::ImageHandle page = 0;
    imaging::CreateImage(r->width, r->height, 24, &page);
    measure::DrawMeasurementOverlayOnPage(r, page, 0, 0, 1.0);
    imaging::ImageBits bits;
    imaging::GetImageBits(page, &bits);
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < bits.height; ++y) pixels.insert(pixels.end(), bits.Row(y), bits.Row(y) + bits.width * 3);
    imaging::DeleteImage(page);
    return pixels;
}

void Click(platform::ui::CWnd* dialog, unsigned id) {
    dialog->SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(id, platform::BN_CLICKED), 0);
}

std::string RunProgram(std::vector<std::string> argv, const std::string& log, int* exitCode) {
    fs::remove(log);
    platform::ProcessOptions o;
    o.argv = std::move(argv);
    o.logFile = log;
    *exitCode = platform::RunProcess(o, 120000);
    return kvtest::ReadFileBytes(log);
}

class PracticeWorkflow : public ::testing::TestWithParam<const char*>, public wftest::Day {
protected:
    void SetUp() override {
        Install(GetParam());
        for (const char* f : {"gdtin", "picin", "drives", "windows", "proto", "parts"}) fs::create_directories(At(f));
        fs::create_directories(work_ / "pacs");
        ASSERT_TRUE(transfer_test::StartStoreServer(pacs, work_ / "pacs"));
        ASSERT_TRUE(transfer_test::StartSmtpServer(smtp, work_.Path(), At("maildir"), At("parts"), "praxis", "geheim"));
        kvtest::WriteFileBytes(At("smtp.pass"), "geheim\n");
        ::chmod(At("smtp.pass").c_str(), 0600);
        // The workstation's settings as the site keeps them; read by the start-up's own reading.
        // The test's mail server offers no TLS: the login goes out plain by explicit consent.
        kvtest::WriteFileBytes(At("kolvanto.ini"),
                               "[PicSend]\nMail=1\nSmtpHost=127.0.0.1\nSmtpPort=" + std::to_string(smtp.port) +
                                   "\nSmtpFrom=praxis@example.org\nSmtpUser=praxis\nSmtpAllowPlain=1\nSmtpPassFile=" + At("smtp.pass") +
                                   "\n[VIEWCD]\ndevice=stdio:" + At("drives/burner") + "\nspeed=4\n" +
                                   "[SendTo]\nName0=PACS\nFTP0=2\nIPName0=127.0.0.1\nPORT0=" + std::to_string(pacs.port) +
                                   "\nAESCU0=KVSCP\nAESCP0=KOLVANTO\n");

        kvtest::StartMainFrameState(root_);
        platform::SetProgramFolder(root_);
        platform::SetCurrentFolder(root_);
        platform::SetTimeScale(1000);
        shell::SettingsRun run;
        run.today = shell::TodayNumber();
        shell::ReadAnnotationStyle();
        shell::ReadProgramParameters();
        run.kolvanto = kv::IniOpen("kolvanto.ini");
        ASSERT_GE(run.kolvanto, 0);
        shell::ReadServerLocation(&run);
        shell::ReadStartupSettings(&run);
        shell::CloseStartupSettingsFiles(&run);
        shell::SetUpLanguage();
        // A diagnosis workstation that takes its patients from the practice system by GDT.
        shell::OperatingMode = shell::kModeImageEditing;
        shell::OperatingSubMode = shell::kSubModeGdtPatient;
        shell::MeasurementOverlayActive = 1;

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
        platform::SetTimeScale(0);
    }
    bool German() const { return std::strcmp(GetParam(), "DE") == 0; }

    // The copy of the installation the program runs in, and a name inside it.
    std::string At(const std::string& name) const { return root_ + "/" + name; }

    kvtest::ScopedEnv pdf{"KOLVANTO_TEST_PRINT_PDF", (work_ / "printed.pdf").c_str()};
    kvtest::ScopedEnv dpi{"KOLVANTO_TEST_PRINT_DPI", "50"};
    transfer_test::Peer pacs, smtp;
    platform::ui::CWinApp application{"KOLVANTO"};
    app::ui::CMainFrame* frame = nullptr;
};

TEST_P(PracticeWorkflow, GdtPatientCobbTurnedPrintedBurntAndMailed) {
    // 1. The practice system hands over the patient; the patient's CR image waits in "picin".
    kvtest::WriteFileBytes(At("gdtin/patient.gdt"), std::string("01380006311\r\n") + "0133000" "4711\r\n" +
                                                           "0153101M\x81ller\r\n" + "0133102J\x94rg\r\n" +
                                                           "017310305031975\r\n" + "0103110" "2\r\n");
    ASSERT_TRUE(WritePatientImage(At("picin/00000010.dcm"), Shot::kCr));
    frame->SendMessage(platform::WM_COMMAND, shell::kPatientIntakeCommand, 0);
    kvtest::RunEventsFor(50);
    ASSERT_TRUE(boxes_.Boxes().empty()) << boxes_.Boxes().front().text;
    ASSERT_EQ(shell::OpenDocumentTable.count, 1);
    EXPECT_STREQ(context::PatientContext.sex, "W");
    EXPECT_STREQ(context::PatientContext.shortCode, "4711");
    // The image's window names the patient in the program's code page.
    const std::string title = frame->GetWindowText();
    EXPECT_NE(title.find("M\xFCller, J\xF6rg"), std::string::npos) << title;
    EXPECT_NE(title.find("05.03.1975"), std::string::npos) << title;
    CKolvan32Doc* doc = shell::OpenDocumentTable.docs[0];
    ImageRecord& r = doc->record;
    // The German version keeps names in the OEM code page inside the record, as the practice
    // system writes them; the window shows them converted.
    EXPECT_STREQ(r.surname, German() ? "M\x81ller" : "M\xFCller");
    ASSERT_EQ(std::make_pair(r.width, r.height), std::make_pair(320, 400));

    // 2. The Cobb angle, measured with the mouse on the shown image.
    view::ui::CKolvan32View* view = view::ui::FirstImageView(doc);
    ASSERT_NE(view, nullptr);
    boxes_.Answer({platform::IDYES});
    {
        measuretest::ToolFeeder feeder(view, {measuretest::Left(40, 60), measuretest::Left(200, 30),
                                              measuretest::Left(40, 160), measuretest::Left(200, 175)});
        frame->SendMessage(platform::WM_COMMAND, shell::kCobbToolCommand, 0);
        kvtest::RunEventsFor(20);
    }
    const measure::DocumentedMeasurement cobb =
        measure::ParseDocumentedMeasurement(measure::ReadDocumentedMeasurement(&r, 0).c_str());
    ASSERT_TRUE(cobb.valid);
    ASSERT_EQ(cobb.type, 3);
    const std::string shown = MeasurementLabel(r);
    ASSERT_EQ(shown.rfind("sw = ", 0), 0u) << shown;
    ASSERT_LT(std::stod(shown.substr(5)), 90.0) << shown;

    // 3. A quarter turn to the right keeps the angle the user measured.
    frame->SendMessage(platform::WM_COMMAND, shell::kRotateRightCommand, 0);
    kvtest::RunEventsFor(20);
    ASSERT_EQ(r.rotation, 90);
    EXPECT_EQ(MeasurementLabel(r), shown);

    // 4. Printed into a PDF: one image on a portrait page. The print copy carries the value the
    // screen shows.
    boxes_.AnswerDialog("178", 1248);
    std::string printedLabel;
    bool printCopyBurnsAsShown = false;
    kvtest::WhenModal([&](QWidget*) {
        auto* select = wftest::ShownDialog<print::ui::CPSelect>();
        if (!select) return ADD_FAILURE() << "no image selection";
        ASSERT_EQ(print::PrintSourceCount, 1);
        ImageRecord* copy = print::PrintSourceTable[0].record;
        printedLabel = MeasurementLabel(*copy);
        printCopyBurnsAsShown = BurntOverlay(copy) == BurntOverlay(&r);
        Click(select, print::ui::CPSelect::IDC_FIRST_THUMBNAIL);
        Click(select, 1);
    });
    frame->SendMessage(platform::WM_COMMAND, shell::kPrintCommand, 0);
    kvtest::RunEventsFor(20);
    EXPECT_EQ(printedLabel, shown);
    EXPECT_TRUE(printCopyBurnsAsShown);
    int rc = -1;
    const std::string info = RunProgram({"pdfinfo", work_ / "printed.pdf"}, work_ / "pdfinfo.txt", &rc);
    ASSERT_EQ(rc, 0) << info;
    const std::size_t pages = info.find("Pages:");
    ASSERT_NE(pages, std::string::npos) << info;
    EXPECT_EQ(std::stoi(info.substr(pages + 6)), 1) << info;
    EXPECT_EQ(r.rotation, 90);  // the shown image keeps its turn

    // 5. Sent to the PACS over the first send target.
    boxes_.Clear();
    boxes_.AnswerDialog("218", 1543);
    frame->SendMessage(platform::WM_COMMAND, shell::kSendImageCommand, 0);
    kvtest::RunEventsFor(20);
    ASSERT_EQ(boxes_.Boxes().size(), 1u) << boxes_.Boxes().back().text;  // the send dialog, no box
    std::vector<std::string> received;
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        received.clear();
        for (const auto& e : fs::directory_iterator(work_ / "pacs")) received.push_back(e.path().string());
        return !received.empty();
    }));
    const std::string stored = RunProgram({"dcmdump", "+P", "PatientName", "+P", "PatientSex", received.front()}, work_ / "pacs.txt", &rc);
    EXPECT_EQ(rc, 0) << stored;
    EXPECT_NE(stored.find("M\xFCller^J\xF6rg"), std::string::npos) << stored;

    // 6. The viewer CD: the shown CR image, a colour photo and a multi-frame capture of the
    // patient added, then burnt by xorriso into the drive file.
    fs::create_directories(At("photos"));
    for (const auto& [name, shot] : {std::pair{"photo.dcm", Shot::kColour}, std::pair{"frames.dcm", Shot::kFrames}}) {
        ASSERT_TRUE(WritePatientImage(At(std::string("photos/") + name), shot));
        ASSERT_NE(application.OpenDocumentFile(At(std::string("photos/") + name).c_str()), nullptr) << name;
    }
    kvtest::RunEventsFor(20);
    ASSERT_EQ(shell::OpenDocumentTable.count, 3) << wftest::BoxTexts(boxes_);
    boxes_.Clear();
    boxes_.AnswerDialog("1037", platform::IDOK);
    frame->SendMessage(platform::WM_COMMAND, shell::kAddAllToViewerCdCommand, 0);
    kvtest::RunEventsFor(20);
    EXPECT_EQ(wftest::PlainBoxes(boxes_), std::vector<std::string>{});
    for (int i = 0; i < shell::OpenDocumentTable.count; ++i)
        EXPECT_STREQ(shell::OpenDocumentTable.docs[i]->record.selectionMark, "CD-P ") << i;
    kvtest::WriteFileBytes(At("drives/burner"), "");
    boxes_.AnswerDialog("247", platform::IDOK);
    boxes_.Clear();
    frame->SendMessage(platform::WM_COMMAND, shell::kCreateViewerCdCommand, 0);
    kvtest::RunEventsFor(20);
    const std::vector<platform::RecordedBox> burnBoxes = boxes_.Boxes();
    ASSERT_FALSE(burnBoxes.empty());
    EXPECT_EQ(burnBoxes.back().text, kv::Translate("Take the completed CD out of the burner drive and label the CD."));
    // Read back as a viewer would: every file the DICOMDIR names opens under exactly that name,
    // and the checkers find no fault in the DICOMDIR nor in any file.
    const std::string disc = work_ / "disc";
    const std::string extract =
        RunProgram({"xorriso", "-osirrox", "on", "-indev", At("drives/burner"), "-extract", "/", disc}, work_ / "xorriso.txt", &rc);
    ASSERT_EQ(rc, 0) << extract;
    const std::string dicomdir = RunProgram({"dcmdump", disc + "/DICOMDIR"}, work_ / "dicomdir.txt", &rc);
    ASSERT_EQ(rc, 0) << dicomdir;
    dicomtest::ExpectConformantDicom(disc + "/DICOMDIR", work_.Path());
    int references = 0;
    for (std::size_t at = dicomdir.find("(0004,1500)"); at != std::string::npos; at = dicomdir.find("(0004,1500)", at + 1)) {
        std::string id = dicomdir.substr(dicomdir.find('[', at) + 1, dicomdir.find(']', at) - dicomdir.find('[', at) - 1);
        std::replace(id.begin(), id.end(), '\\', '/');
        const std::string dump = RunProgram({"dcmdump", "+P", "PatientName", disc + "/" + id}, work_ / "member.txt", &rc);
        EXPECT_EQ(rc, 0) << id << "\n" << dump;
        // The disc's copies carry their texts in UTF-8, so one patient is one record whatever
        // set each source declared.
        EXPECT_NE(dump.find("M\xC3\xBCller^J\xC3\xB6rg"), std::string::npos) << dump;
        dicomtest::ExpectConformantDicom(disc + "/" + id, work_.Path());
        ++references;
    }
    EXPECT_EQ(references, 3);
    for (const char* copy : {"00000010.dcm", "photo.dcm", "frames.dcm"}) EXPECT_TRUE(fs::exists(disc + "/patpic/" + copy)) << copy;

    // 7. The shown image mailed to the practice's server.
    boxes_.Clear();
    kvtest::WhenModal([&](QWidget*) {
        auto* compose = wftest::ShownDialog<transfer::ui::CMailComposeDlg>();
        if (!compose) return ADD_FAILURE() << "no mail dialog";
        compose->SetDlgItemText(transfer::ui::CMailComposeDlg::IDC_TO, "doctor@example.org");
        compose->SetDlgItemText(transfer::ui::CMailComposeDlg::IDC_SUBJECT, "R\xF6ntgenbild M\xFCller");
        compose->SetDlgItemText(transfer::ui::CMailComposeDlg::IDC_TEXT, "Mit freundlichen Gr\xFC\xDF" "en");
        Click(compose, 1);
    });
    frame->SendMessage(platform::WM_COMMAND, shell::kMailShownImagesCommand, 0);
    kvtest::RunEventsFor(20);
    EXPECT_TRUE(boxes_.Boxes().empty()) << boxes_.Boxes().front().text;
    kvtest::WriteFileBytes(work_ / "read.py", R"(import sys, os, email, email.policy, email.utils
box = os.path.join(sys.argv[1], "new")
names = os.listdir(box)
print(len(names))
raw = open(os.path.join(box, names[0]), "rb").read()
m = email.message_from_bytes(raw, policy=email.policy.default)
print(m["Subject"])
print(m["To"])
print(email.utils.parsedate_to_datetime(m["Date"]).tzinfo is not None)
print(m["Message-ID"].endswith("@example.org>"))
print(m.get_body(("plain",)).get_content().strip())
for part in m.iter_attachments():
    print(part.get_content_type(), part.get_filename(), len(part.get_content()))
)");
    const std::string mail = RunProgram({"/usr/bin/python3", work_ / "read.py", At("maildir")}, work_ / "mail.txt", &rc);
    ASSERT_EQ(rc, 0) << mail;
    const std::string lines[] = {"1", "R\u00f6ntgenbild M\u00fcller", "doctor@example.org", "True", "True",
                                 "Mit freundlichen Gr\u00fc\u00dfen"};
    std::size_t at = 0;
    for (const std::string& line : lines) {
        const std::size_t end = mail.find('\n', at);
        EXPECT_EQ(mail.substr(at, end - at), line) << mail;
        at = end + 1;
    }
    EXPECT_EQ(mail.substr(at, std::string("image/jpeg img1.jpg").size()), "image/jpeg img1.jpg") << mail;
    EXPECT_TRUE(fs::exists(At("parts/img1.jpg")));
    EXPECT_FALSE(fs::exists(At("export/img1.jpg")));
}

INSTANTIATE_TEST_SUITE_P(Languages, PracticeWorkflow, ::testing::Values("EN", "DE"));

}  // namespace
