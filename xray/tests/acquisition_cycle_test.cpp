// The acquisition cycle without CR stations: the intake names, the hand-over key table, the
// waiting windows, the wait for DICOM images, the arrival of a DICOM image (11040) and the
// hand-over to the DICOM readers of sub-modes 2 to 6, with scripted dialog results.
#include <gtest/gtest.h>

#include <chrono>

#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/settings_file.h"
#include "base/text_utils.h"
#include "context/tests/patient_fixture.h"
#include "dicom/dicom_whole.h"
#include "document/display_services.h"
#include "document/image_record.h"
#include "orders/order_file.h"
#include "orders/xray_journal.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/find_program.h"
#include "platform/ipc_endpoint.h"
#include "platform/process.h"
#include "platform/window_lookup.h"
#include "platform/window_messages.h"
#include "shell/frame_commands.h"
#include "shell/language.h"
#include "shell/tool_windows.h"
#include "xray/acquisition_cycle.h"
#include "xray/cr_database.h"
#include "xray/cr_fetch.h"
#include "xray/cr_handover.h"
#include "xray/cr_manual_transfer.h"
#include "xray/cr_stations.h"
#include "xray/tests/cr_database_fixture.h"
#include "xray/raw_loaders.h"
#include "xray/tests/raw_file_fixture.h"
#include "xray/ui/acquisition_commands.h"
#include "xray/ui/cr_wait_windows.h"

namespace cycletest {

namespace fs = std::filesystem;

// What the frame was asked: commands posted and sent, closes, documents opened.
struct FrameTrail {
    std::vector<unsigned> posted, sent;
    int closes = 0;
    std::vector<std::string> opened;
};
FrameTrail* trail = nullptr;

class CycleTest : public rawtest::RawFileTest {
protected:
    void SetUp() override {
        RawFileTest::SetUp();
        trail = &frame_;
        shell::FrameCommandSink sink;
        sink.post = [](unsigned id, platform::LPARAM) { trail->posted.push_back(id); };
        sink.send = [](unsigned id, platform::LPARAM) { trail->sent.push_back(id); };
        sink.close = [](bool) { ++trail->closes; };
        shell::BindFrameCommandSink(sink);
        xray::ui::BindCycleHost({nullptr, [](const char* path) { trail->opened.push_back(path); }});
        xray::ui::BindCrWaitWindows(nullptr);
        xray::ResetAcquisitionCycle();
        savedRemote_ = shell::RemoteNodes;
        savedModes_ = shell::Modes;
        fs::create_directories(root_ + "/tomoin");
        fs::create_directories(root_ + "/video");
        platform::SetTimeScale(1000);
        platform::ResetSleepCount();
        document::InitImageRecord(&record_);
        shell::pVData = &record_;
    }
    void TearDown() override {
        xray::ui::DestroyCrWaitWindows();
        xray::ui::ResetCycleDialogHooks();
        xray::ui::BindCycleHost({});
        shell::BindFrameCommandSink({});
        xray::StopCrDatabaseFetch();
        xray::ClearCrFetchedPath();
        xray::CrFetchState.nonAllotted = 0;
        xray::CrFetchState.dialogActive = 0;
        xray::ResetAcquisitionCycle();
        shell::RemoteNodes = savedRemote_;
        shell::Modes = savedModes_;
        shell::pVData = nullptr;
        document::ReleaseImageRecord(&record_);
        platform::SetTimeScale(0);
        platform::SetTestClockSource({});
        trail = nullptr;
        RawFileTest::TearDown();
    }
    // Dialogs answer from scripts; a dialog the case did not expect ends the cycle's command.
    static void Script(std::vector<int> orderWaits, int organGroups = 0) {
        auto waits = std::make_shared<std::vector<int>>(std::move(orderWaits));
        xray::ui::CycleDialogs& d = xray::ui::CycleDialogHooks();
        d.orderWait = [waits] {
            if (waits->empty()) return -99;
            const int r = waits->front();
            waits->erase(waits->begin());
            return r;
        };
        d.organGroup = [organGroups] {
            std::strcpy(processing::OrganProgram.groupName, "Thorax");
            std::strcpy(processing::OrganProgram.AUFNAHME, "pa");
            return organGroups;
        };
        d.orderList = [] { return -99; };
        d.patientEntry = [] { return 0; };
        d.scannerChoice = [] { return -1; };
        d.emergency = [] { return -1; };
        d.emergencyFor = [](const char*, const char*) { return -1; };
        d.furtherImages = [](const std::string&) { return platform::IDNO; };
    }

    FrameTrail frame_;
    ImageRecord record_;
    shell::RemoteNodeSettings savedRemote_;
    shell::ModeSettings savedModes_;
};

// ---- names and the hand-over files -------------------------------------------------------------

TEST_F(CycleTest, TwoIntakesInOneSecondGetTwoNames) {
    platform::SetTestClockSource([] { return std::int64_t{1750000000} * 1000; });  // stands still
    const xray::IntakeNames first = xray::NextIntakeNames();
    const xray::IntakeNames second = xray::NextIntakeNames();
    EXPECT_TRUE(xray::IsIntakeImageName(first.imageName)) << first.imageName;
    EXPECT_NE(std::string(first.imageName), second.imageName);
    EXPECT_EQ(std::string(first.timeStamp).substr(0, 8), std::string(first.imageName).substr(0, 8));
    EXPECT_EQ(std::strlen(first.date), 10u);
    for (const char* bad : {"../../x.12r", "1234567.12r", "12345678.12", "12345678x12r", "12345678.12rr", ""})
        EXPECT_FALSE(xray::IsIntakeImageName(bad)) << bad;
}

TEST_F(CycleTest, WorklistKeysInTheirOrderAndTheServersNamesOnlyInTheIntakeForm) {
    std::strcpy(context::PatientContext.surname, "Muster");
    std::strcpy(context::PatientContext.firstName, "Max");
    std::strcpy(processing::OrganProgram.groupName, "Thorax");
    std::strcpy(processing::OrganProgram.AUFNAHME, "pa");
    std::strcpy(processing::OrganProgram.ORGKENNUNG, "THX01");
    processing::OrganProgram.O_KONSTANZ = 1;
    processing::OrganProgram.O_SHUTTER = 7;
    processing::OrganProgram.O_LP = 5;
    processing::OrganProgram.MuripParams.xc = 1.25;
    const int organOnly = shell::Overlay.organonly;
    shell::Overlay.organonly = 0;
    const std::string zevo = root_ + "/zevo.ini";
    ASSERT_TRUE(xray::WriteZevoWorklist(zevo.c_str()));
    const std::string text = kvtest::ReadFileBytes(zevo);
    // PATDAT in table order, the server-only keys left out, then SCANDAT.
    std::vector<std::size_t> at;
    for (const char* key : {"[PATDAT]", "\npkzl=", "\nvname=Max", "\nfname=Muster", "\naufnahme=Thorax, pa",
                            "\nokenn=THX01", "\nkonstanz=1", "\nshutter=0", "\nxc=1.250", "\nnmkern=", "[SCANDAT]",
                            "\nOrgan=", "\nResolution=5"}) {
        at.push_back(text.find(key));
        EXPECT_NE(at.back(), std::string::npos) << key;
    }
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));
    for (const char* absent : {"\ngrav=", "\ndap=", "\npixoff=", "\nxexpo="}) EXPECT_EQ(text.find(absent), std::string::npos);
    EXPECT_STREQ(processing::OrganProgram.ORGKENNUNG, "");  // emptied once written
    shell::Overlay.organonly = organOnly;

    // The server's parameter file: its names name files, so only the intake's own form counts.
    const std::string savedat = root_ + "/savedat.ini";
    const xray::IntakeNames own = xray::TakeIntakeNames();
    context::ExposureContext.pregnancy = 3;
    for (const auto& [name, taken] : std::vector<std::pair<std::string, bool>>{
             {"../../etc/x", false}, {"12345678.26r", true}, {"12345678.26r/..", false}}) {
        kvtest::WriteFileBytes(savedat, "[LASTPIC]\nfname=Server\ndigi_name=" + name +
                                            "\ndigi_tme=..\\x\ndigi_adat=01.02.2026\nkonstanz=1\nshutter=9\n");
        xray::TakeIntakeNames();
        const std::string before = context::ExposureContext.imageName;
        xray::ReadSavedatParameters(savedat.c_str());
        EXPECT_EQ(std::string(context::ExposureContext.imageName), taken ? name : before) << name;
        EXPECT_EQ(std::strlen(context::ExposureContext.timeStamp), 10u);
        EXPECT_STREQ(xray::DetectorHandOver.date, "01.02.2026");
        EXPECT_STREQ(context::PatientContext.surname, "Server");
        EXPECT_EQ(processing::OrganProgram.O_SHUTTER, 0);  // forced off with the constancy test
        EXPECT_EQ(context::ExposureContext.pregnancy, 0);  // the file states none: nothing is claimed
        EXPECT_STREQ(context::ExposureContext.studyUid, "");
        EXPECT_EQ(std::string(context::ExposureContext.parameterFile), savedat);
    }
    (void)own;
    // The study UID the program kept with a sent exposure comes back with it.
    kvtest::WriteFileBytes(savedat, "[LASTPIC]\nfname=Server\nstudyuid=1.2.826.0.1.77.5\n");
    xray::ReadSavedatParameters(savedat.c_str());
    EXPECT_STREQ(context::ExposureContext.studyUid, "1.2.826.0.1.77.5");
    // A resolution no integer holds counts as none: the scan has no data.
    const struct {
        const char* resolution;
        int perMeter, pixelSize;
    } resolutions[] = {{"10000", 10000, 100}, {"1e300", 0, 0}, {"-1e300", 0, 0}, {"3e9", 0, 0}, {"nan", 0, 0}};
    for (const auto& c : resolutions) {
        kvtest::WriteFileBytes(savedat, std::string("[LASTPIC]\nImage Width=100\nImage Height=80\nbiXPelsPerMeter=") +
                                            c.resolution + "\n");
        const xray::SavedatSize size = xray::ReadSavedatSize(savedat.c_str());
        EXPECT_EQ(size.pixelsPerMeter, c.perMeter) << c.resolution;
        xray::ReadSavedatScannerValues(savedat.c_str(), size);
        EXPECT_EQ(xray::DetectorHandOver.pixelSize, c.pixelSize) << c.resolution;
    }
    EXPECT_STREQ(xray::DetectorHandOver.referenceDose, "5.0");
}

// ---- the waiting windows -----------------------------------------------------------------------

// The order's text goes to the station with the worklist, after every older key, and comes back
// with the scanned exposure; a parameter file without it leaves the current order alone.
TEST_F(CycleTest, TheOrdersTextTravelsWithTheExposureAfterEveryOlderKey) {
    std::strcpy(context::PatientContext.order, "Hand \xDC" "berblick");
    const std::string zevo = root_ + "/zevo.ini";
    ASSERT_TRUE(xray::WriteZevoWorklist(zevo.c_str()));
    const std::string text = kvtest::ReadFileBytes(zevo);
    const std::size_t order = text.find("\nauftrag=Hand \xDC" "berblick\n");
    ASSERT_NE(order, std::string::npos) << text;
    EXPECT_LT(text.find("\nnmkern="), order);
    EXPECT_LT(order, text.find("[SCANDAT]"));

    const std::string savedat = root_ + "/savedat.ini";
    for (const auto& [file, expected] : std::vector<std::pair<std::string, std::string>>{
             {"[LASTPIC]\nfname=Server\nauftrag=Thorax pa\n", "Thorax pa"},
             {"[LASTPIC]\nfname=Server\n", "Hand \xDC" "berblick"}}) {
        std::strcpy(context::PatientContext.order, "Hand \xDC" "berblick");
        kvtest::WriteFileBytes(savedat, file);
        xray::ReadSavedatParameters(savedat.c_str());
        EXPECT_EQ(std::string(context::PatientContext.order), expected) << file;
    }
}

// A text of the RIS's that the order file could not hold whole is kept under `key` in the
// exposure's parameter file when the exposure arrives, and comes back with it after a restart,
// when the program knows nothing of it; the file's text of another exposure is not taken.
// `alsoCheck` judges what else follows from the text taken.
struct RisTextCase {
    const char* key;
    std::string text;
    std::string exposure;  // the exposure's file without the kept text
    const char* anotherWhat;
    std::string another;  // another exposure's file without the kept text
};
template <std::size_t N>
void ExpectRisTextComesBackWithTheExposure(const std::string& savedat, char (&field)[N], const RisTextCase& ris,
                                           const std::function<void(const std::string&)>& alsoCheck = {}) {
    const auto keptInFile = [&] {
        char kept[512] = {};
        kv::IniReadString("LASTPIC", ris.key, "", kept, sizeof kept, savedat.c_str());
        return std::string(kept);
    };
    const std::string keptLine = std::string(ris.key) + "=" + ris.text + "\n";
    const struct {
        const char* what;
        std::string known;  // the program's before the exposure's file is read
        std::string file;
        std::string taken, inFile;
    } cases[] = {
        {"arrives", ris.text, ris.exposure, ris.text, ris.text},
        {"after a restart", "", ris.exposure + keptLine, ris.text, ris.text},
        {ris.anotherWhat, ris.text, ris.another + keptLine, "", ris.text},
        {"none known", "", ris.exposure, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kv::CopyText(field, c.known);
        kvtest::WriteFileBytes(savedat, c.file);
        xray::ReadSavedatParameters(savedat.c_str());
        EXPECT_EQ(std::string(field), c.taken);
        EXPECT_EQ(keptInFile(), c.inFile);
        if (alsoCheck) alsoCheck(c.taken);
    }
    field[0] = '\0';
}

// The patient's name as the RIS sent it comes back with the exposure after a restart.
TEST_F(CycleTest, TheRisNameComesBackWithTheExposureAfterARestart) {
    const std::string name = "Dvo\u0159\u00E1k^Anton\u00EDn";
    const std::string surname = kv::AnsiToOemText(platform::Utf8ToCp1252("Dvo\u0159\u00E1k"));
    const std::string firstName = kv::AnsiToOemText(platform::Utf8ToCp1252("Anton\u00EDn"));
    ExpectRisTextComesBackWithTheExposure(
        root_ + "/savedat.ini", context::PatientContext.nameUtf8,
        {"dcmpatname", name, "[LASTPIC]\nfname=" + surname + "\nvname=" + firstName + "\n", "another patient's",
         "[LASTPIC]\nfname=Muster\nvname=Max\n"});
}

// The order text as the RIS sent it comes back with the exposure after a restart, as the name does.
TEST_F(CycleTest, TheRisOrderTextComesBackWithTheExposureAfterARestart) {
    const std::string order = "Zdj\u0119cie p\u0142uc";
    ExpectRisTextComesBackWithTheExposure(
        root_ + "/savedat.ini", context::PatientContext.orderUtf8,
        {"dcmpatorder", order, "[LASTPIC]\nfname=Muster\nauftrag=" + kvtest::HeldOem(order) + "\n", "another order's",
         "[LASTPIC]\nfname=Muster\nauftrag=Hand\n"},
        [&order](const std::string& taken) {
            EXPECT_EQ(context::CurrentOrderTextUtf8(),
                      taken.empty() ? context::OemToUtf8(context::PatientContext.order) : order);
        });
}

// A new intake name is a new exposure: the study the exposure before was sent in is not its own.
TEST_F(CycleTest, ANewIntakeForgetsTheStudyOfTheExposureBefore) {
    xray::TakeIntakeNames();
    std::strcpy(context::ExposureContext.studyUid, "1.2.826.0.1.77.5");
    std::strcpy(context::ExposureContext.parameterFile, (root_ + "/savedat.ini").c_str());
    const std::string before = context::ExposureContext.imageName;
    EXPECT_STREQ(context::ExposureStudyUid(before.c_str()), "1.2.826.0.1.77.5");
    xray::TakeIntakeNames();
    EXPECT_STREQ(context::ExposureStudyUid(context::ExposureContext.imageName), "");
    EXPECT_STREQ(context::ExposureContext.parameterFile, "");
}

TEST_F(CycleTest, BackToWorklistRequeuesOnlyInSubModeFiveAndAsksForTheWaitingStage) {
    struct Case {
        const char* windowClass;
        int subMode;
        const char* code;
    };
    // The order file's folder does not exist in sub-mode 5 here: the order cannot go back.
    for (const Case& c : {Case{xray::ui::kSingleWaitClass, 4, ""}, Case{xray::ui::kSingleWaitClass, 5, "11619"},
                          Case{xray::ui::kMultiWaitClass, 5, "11008"}}) {
        shell::OperatingMode = shell::kModeXray;
        shell::OperatingSubMode = c.subMode;
        std::strcpy(shell::Folders.aufnPath, (root_ + "/missing/orders").c_str());
        frame_.posted.clear();
        boxes_.Clear();
        const bool single = !std::strcmp(c.windowClass, xray::ui::kSingleWaitClass);
        ASSERT_TRUE(single ? xray::ui::ShowSingleWait("Thorax, pa") : xray::ui::ShowMultiWait("Muster, Max"));
        platform::ui::CDialog* w = xray::ui::CrWaitWindow(c.windowClass);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->GetDlgItemText(xray::ui::CDCMSingle::IDC_TEXT), single ? "Thorax, pa" : "Muster, Max");
        if (const char* shots = std::getenv("KV_CR_SHOTS"))
            w->GetWidget()->grab().toImage().save(QString::fromStdString(std::string(shots) + "/" + c.windowClass + ".png"));
        w->SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(platform::IDCANCEL, platform::BN_CLICKED), 0);
        EXPECT_EQ(frame_.posted, std::vector<unsigned>{33001}) << c.code;
        EXPECT_EQ(Codes(), c.code);
        EXPECT_NE(xray::ui::CrWaitWindow(c.windowClass), nullptr);  // the waiting stage closes it
        xray::ui::DestroyCrWaitWindows();
        EXPECT_EQ(xray::ui::CrWaitWindow(c.windowClass), nullptr);
    }
    shell::Folders.aufnPath[0] = '\0';
}

// The order's title shows the patient and the order as the RIS sent them wherever the cycle shows
// it, letters the order file's code page lacks too, in both language versions: the main window's
// title, the box of the outside store's work list and the window of several orders.
std::string cycleMainTitle;

TEST_F(CycleTest, TheOrdersTitleShowsTheNameAsTheRisSentIt) {
    document::DisplaySink sink;
    sink.setMainWindowTitle = [](const char* t) { cycleMainTitle = platform::Cp1252ToUtf8(t); };
    sink.setMainWindowTitleUtf8 = [](const std::string& t) { cycleMainTitle = t; };
    document::BindDisplaySink(sink);
    fs::copy(kvtest::InstallFolder() + "/lang", root_ + "/lang", fs::copy_options::recursive);
    fs::create_directories(root_ + "/ini");
    fs::create_directories(root_ + "/wlist");
    kvtest::WriteFileBytes(root_ + "/rislist.txt", "");  // the outside store's data set without a template
    const kvtest::SentName names[] = {{"Czech", "Dvo\u0159\u00E1k", "\u0160imon", "H\u00FCfte\u2013Knie"},
                                      {"Russian", "\u0418\u0432\u0430\u043D\u043E\u0432", "\u041F\u0451\u0442\u0440",
                                       "H\u00FCfte\u2013Knie"}};
    const struct {
        const char* language;
        const char* caption;
        const char* next;
    } languages[] = {{"EN", "Current work list", "Next work list with OK"},
                     {"DE", "Aktuelle Arbeitsliste", "N\u00E4chste Arbeitsliste mit OK"}};
    for (const auto& l : languages) {
        kvtest::WriteFileBytes(root_ + "/ini/aqs.ini", std::string("[Allgemein]\nsprachversion=") + l.language + "\n");
        shell::ResetLanguage();
        shell::SetUpLanguage();
        for (const kvtest::SentName& n : names) {
            SCOPED_TRACE(std::string(n.language) + " " + l.language);
            context::ResetPatientContext();
            shell::OperatingMode = shell::kModeXray;
            shell::OperatingSubMode = shell::kSubModeOutsideStore;
            shell::RemoteNodes.multiOrder = 0;
            boxes_.Clear();
            cycleMainTitle.clear();
            Script({0, 1});  // an order from the list, then Cancel after its box
            xray::ui::CycleDialogHooks().orderList = [&n] {
                kvtest::SetSentPatient(n, {.shortCode = "P1", .birthDay = "05", .birthMonth = "03", .birthYear = "1948"},
                                       true);
                orders::SetOrderPatientTitle("", "", "05", "03", "1948");
                return 1;
            };
            xray::ui::RunCycle(xray::ui::CycleStage::kWaitDialog);
            const std::string title = std::string(n.surname) + ", " + n.firstName + ", 05.03.1948  -  " + n.order;
            EXPECT_EQ(xray::AcquisitionCycle.titleText, title);
            EXPECT_EQ(cycleMainTitle, title);
            ASSERT_EQ(boxes_.Boxes().size(), 1u) << Codes();
            EXPECT_EQ(boxes_.Boxes()[0].text, "\n" + title + "\n\n\n" + l.next);
            EXPECT_EQ(boxes_.Boxes()[0].caption, l.caption);
            EXPECT_EQ(boxes_.Boxes()[0].type & platform::MB_UTF8, platform::MB_UTF8);
            // The wait for DICOM images shows the window of several orders with the title.
            ASSERT_TRUE(shell::ShowToolWindow(xray::ui::kMultiWaitClass));
            platform::ui::CDialog* w = xray::ui::CrWaitWindow(xray::ui::kMultiWaitClass);
            ASSERT_NE(w, nullptr);
            EXPECT_EQ(w->GetDlgItem(xray::ui::CDCMSingle::IDC_TEXT)->GetWindowTextUtf8(), title);
            xray::ui::DestroyCrWaitWindows();
        }
    }
    shell::ResetLanguage();
    shell::GermanVersion = false;
    document::BindDisplaySink({});
    context::ResetPatientContext();
}

TEST_F(CycleTest, TheFrameClosingFindsTheMultiWindowOfTheDicomWait) {
    // The DICOM service's wait shows the window through the tool-window registry.
    xray::AcquisitionCycle.titleText = "Muster, Max";
    EXPECT_TRUE(shell::ShowToolWindow(xray::ui::kMultiWaitClass));
    EXPECT_NE(xray::ui::CrWaitWindow(xray::ui::kMultiWaitClass), nullptr);
    shell::DestroyAllToolWindows();
    EXPECT_EQ(xray::ui::CrWaitWindow(xray::ui::kMultiWaitClass), nullptr);
}

TEST_F(CycleTest, DicomImageWaitPollsEveryTwoSecondsAndClosesFiveSecondsAfterAnImage) {
    kvtest::WriteFileBytes(root_ + "/tomoin/note.txt", "no image");
    fs::create_directories(root_ + "/tomoin/sub.dcm");
    xray::ui::CRPicWart wait;
    ASSERT_TRUE(wait.Create(xray::ui::CRPicWart::IDD));
    EXPECT_TRUE(wait.TimerArmed());  // only non-DICOM entries: polling
    platform::ResetSleepCount();
    wait.SendMessage(platform::WM_TIMER, xray::ui::CRPicWart::kTimer, 0);
    EXPECT_TRUE(wait.TimerArmed());
    EXPECT_EQ(platform::SleptMilliseconds(), 0u);
    rawtest::WriteDicom(root_ + "/tomoin/a.dcm");
    wait.SendMessage(platform::WM_TIMER, xray::ui::CRPicWart::kTimer, 0);
    EXPECT_FALSE(wait.TimerArmed());
    EXPECT_EQ(platform::SleptMilliseconds(), 5000u);
    EXPECT_EQ(xray::ui::CountWaitingDicomFiles(), 1);
    wait.DestroyWindow();
    // Modal: a DICOM file there ends it with 0; Cancel with -1.
    EXPECT_EQ(xray::ui::CRPicWart().DoModal(), 0);
    fs::remove(root_ + "/tomoin/a.dcm");
    xray::ui::CRPicWart cancelled;
    ASSERT_TRUE(cancelled.Create(xray::ui::CRPicWart::IDD));
    cancelled.SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(platform::IDCANCEL, platform::BN_CLICKED), 0);
    EXPECT_FALSE(cancelled.TimerArmed());
    cancelled.DestroyWindow();
}

// ---- the arrival of a DICOM image --------------------------------------------------------------

TEST_F(CycleTest, ArrivalInSubModeFourOpensTheTomoinFileOnceUntilItCloses) {
    shell::OperatingMode = shell::kModeXray;
    shell::OperatingSubMode = shell::kSubModeWorklist;
    std::strcpy(context::PatientContext.surname, "Muster");
    std::strcpy(context::PatientContext.firstName, "Max");
    std::strcpy(processing::OrganProgram.AUFNAHME, "Thorax pa");
    processing::OrganProgram.APrae = 2;
    std::strcpy(context::ExposureContext.checkText, "Thorax Thorax pa");
    const std::string arrived = root_ + "/tomoin/f1.dcm";
    rawtest::WriteDicom(arrived);
    ASSERT_TRUE(xray::ui::ShowSingleWait("Thorax, pa"));
    xray::SetCrFetchedPath(arrived);
    xray::ui::RunDicomArrival();
    ASSERT_EQ(frame_.opened.size(), 1u);
    const std::string opened = frame_.opened[0];
    EXPECT_EQ(fs::path(opened).parent_path(), fs::path(root_ + "/video"));
    EXPECT_TRUE(xray::IsIntakeImageName(fs::path(opened).filename().c_str()));
    EXPECT_TRUE(fs::exists(opened));
    EXPECT_FALSE(fs::exists(arrived));  // compiled into the collection file
    EXPECT_EQ(Key(&record_, "ZUORD"), "automatisch");
    EXPECT_EQ(Key(&record_, "AUFN"), "Thorax pa");
    EXPECT_EQ(Key(&record_, "PRAE"), "2");
    EXPECT_EQ(Key(&record_, "CHECK"), "Thorax Thorax pa");
    EXPECT_STREQ(record_.surname, "Muster");
    EXPECT_EQ(record_.xray, 1);
    EXPECT_EQ(xray::ui::CrWaitWindow(xray::ui::kSingleWaitClass), nullptr);
    EXPECT_EQ(frame_.sent, std::vector<unsigned>{32952});
    // A second arrival waits until the first image's document closed.
    rawtest::WriteDicom(arrived);
    xray::SetCrFetchedPath(arrived);
    xray::ui::RunDicomArrival();
    EXPECT_EQ(frame_.opened.size(), 1u);
    EXPECT_TRUE(fs::exists(arrived));
    xray::ClearAcquiredImageState();
    xray::ui::RunDicomArrival();
    EXPECT_EQ(frame_.opened.size(), 2u);
}

// The record of an arrived reader image carries what the image says of itself: its body part,
// its study (a later DICOM of the record joins the study the reader made) and the study's
// description. The CR reader of sub-mode 5 completes the file from its order first (here without
// a database: from the order's record).
TEST_F(CycleTest, AnArrivedReadersImageKeepsItsBodyPartStudyAndDescription) {
    const struct {
        int subMode;
        const char* bodyPart;
        const char* description;
    } cases[] = {{shell::kSubModeWorklist, "HAND", "Hand \xDC" "berblick"}, {shell::kSubModeCrDatabase, "CHEST", "Thorax pa"}};
    const shell::CrDatabaseLoginData savedLogin = shell::CrDatabaseLogin;
    std::snprintf(shell::CrDatabaseLogin.dataSource, sizeof shell::CrDatabaseLogin.dataSource, "nosuchsource");
    std::snprintf(xray::CrPatientRecord.bodyPartName, sizeof xray::CrPatientRecord.bodyPartName, "CHEST");
    std::snprintf(xray::CrPatientRecord.examText, sizeof xray::CrPatientRecord.examText, "Thorax pa");
    std::snprintf(xray::CrImageState.imageFileName, sizeof xray::CrImageState.imageFileName, "CR0001");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subMode);
        shell::OperatingMode = shell::kModeXray;
        shell::OperatingSubMode = c.subMode;
        const std::string arrived = root_ + "/tomoin/f1.dcm";
        rawtest::WriteDicom(arrived);
        DcmFileFormat file;
        ASSERT_TRUE(file.loadFile(arrived.c_str()).good());
        DcmDataset* ds = file.getDataset();
        ds->putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 100");
        ds->putAndInsertString(DCM_StudyInstanceUID, "1.2.826.0.1.3680043.2.1143.4811");
        ds->putAndInsertString(DCM_BodyPartExamined, "HAND");
        ds->putAndInsertString(DCM_StudyDescription, "Hand \xDC" "berblick");
        ASSERT_TRUE(file.saveFile(arrived.c_str(), EXS_LittleEndianExplicit).good());
        platform::MessageBoxRecorder boxes;
        xray::ClearAcquiredImageState();
        xray::SetCrFetchedPath(arrived);
        xray::ui::RunDicomArrival();
        ASSERT_FALSE(frame_.opened.empty());
        EXPECT_EQ(Key(&record_, "BODYPART"), c.bodyPart);
        EXPECT_EQ(Key(&record_, "DCM_STUDYUID"), "1.2.826.0.1.3680043.2.1143.4811");
        EXPECT_EQ(Key(&record_, "Study-Desc"), kv::AnsiToOemText(c.description));  // as the record's texts are
        frame_.opened.clear();
    }
    shell::CrDatabaseLogin = savedLogin;
    xray::ClearCrPatientRecord();
    xray::CrImageState.imageFileName[0] = '\0';
}

// A suite of its own: the database server's driver lists are set before the program asks ODBC for
// anything, which a test of the cycle without a database does.
class CycleReaderDatabaseTest : public CycleTest {
protected:
    void SetUp() override {
        CycleTest::SetUp();
        savedLogin_ = shell::CrDatabaseLogin;
        crtest::CreateCrReaderDatabase(1);
    }
    void TearDown() override {
        context::ResetPatientContext();
        shell::CrDatabaseLogin = savedLogin_;
        CycleTest::TearDown();
    }
    shell::CrDatabaseLoginData savedLogin_;
};

// An arrived image the reader's database has no row for offers the emergency transfer, whose
// search finds the patient's images in that database: it holds the names in 1252 (the order
// file's ü and ß are other bytes), and a name the order file's code page lacks as sent, where
// 1252 holds it.
TEST_F(CycleReaderDatabaseTest, TheEmergencyTransferFindsThePatientInTheReadersDatabase) {
    const struct {
        const char* surname;
        const char* firstName;
        bool sent;  // carried beside the order file's names
    } cases[] = {{"M\u00fcller", "J\u00f6rg", false},
                 {"Wei\u00df", "K\u00e4the", false},
                 {"Dvo\u0159\u00e1k", "\u0160imon", true},
                 {"\u0141ukasiewicz", "Ma\u0142gorzata", true}};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string name = std::string(cases[i].surname) + "^" + cases[i].firstName, id = std::to_string(i);
        crtest::CrSql("INSERT INTO PatientStudy (PatientStudyGUID, PatientName) VALUES (?, ?)",
                      {"S" + id, platform::Utf8ToCp1252(name)});
        crtest::CrSql("INSERT INTO ImageSeries (ImageSeriesGUID, PatientStudyGUID, ImageFileName) VALUES (?, ?, ?)",
                      {"I" + id, "S" + id, "f" + id});
    }
    shell::OperatingMode = shell::kModeXray;
    shell::OperatingSubMode = shell::kSubModeCrDatabase;
    const std::string arrived = root_ + "/tomoin/f1.dcm";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.surname);
        context::ResetPatientContext();
        const std::string surname = kvtest::HeldOem(c.surname), firstName = kvtest::HeldOem(c.firstName);
        kvtest::SetPatient({.shortCode = "PK1", .surname = surname.c_str(), .firstName = firstName.c_str()});
        if (c.sent) kvtest::SetSentPatient({"", c.surname, c.firstName, ""});
        std::vector<std::string> found;
        Script({1});
        xray::ui::CycleDialogHooks().emergencyFor = [&found](const char* s, const char* f) {
            std::vector<xray::CrManualRow> rows;
            if (xray::ListCrPatientImages(s, f, &rows) > 0)
                for (const xray::CrManualRow& r : rows) found.push_back(r.guid);
            return -1;
        };
        rawtest::WriteDicom(arrived);
        platform::MessageBoxRecorder boxes;
        xray::ClearAcquiredImageState();
        xray::SetCrFetchedPath(arrived);
        xray::ui::RunDicomArrival();
        xray::StopCrDatabaseFetch();
        EXPECT_EQ(found, std::vector<std::string>{"I" + std::to_string(i)});
        EXPECT_TRUE(frame_.opened.empty());
    }
}

// A received file that a full disk cut is not opened as the exposure: it is set aside with a
// protocol line and a box, and the fetch looks for the next file. So is a whole object that holds
// no image (a dose report), in a folder of its own, with a box that says what it is.
TEST_F(CycleTest, ACutArrivalIsSetAsideNotOpened) {
    shell::OperatingMode = shell::kModeXray;
    shell::OperatingSubMode = shell::kSubModeWorklist;
    struct Case {
        const char* name;
        bool cut;
        const char* folder;
        const char* told;
    };
    for (const Case& c : {Case{"cut.dcm", true, dicom::kCutFilesFolder, "incomplete"},
                          Case{"dose.dcm", false, dicom::kNoImageFilesFolder, "hold no image (XRayRadiationDoseSRStorage)"}}) {
        SCOPED_TRACE(c.name);
        const std::string arrived = root_ + "/tomoin/" + c.name;
        rawtest::WriteDicom(arrived);
        if (c.cut) {
            const std::string bytes = kvtest::ReadFileBytes(arrived);
            kvtest::WriteFileBytes(arrived, bytes.substr(0, bytes.size() - 64));
        } else {
            DcmFileFormat file;
            ASSERT_TRUE(file.loadFile(arrived.c_str()).good());
            for (const DcmTagKey& tag : {DCM_PixelData, DCM_Rows, DCM_Columns}) delete file.getDataset()->remove(tag);
            file.getDataset()->putAndInsertString(DCM_SOPClassUID, UID_XRayRadiationDoseSRStorage);
            ASSERT_TRUE(file.saveFile(arrived.c_str(), EXS_LittleEndianExplicit).good());
        }
        fs::last_write_time(arrived, fs::file_time_type::clock::now() - std::chrono::minutes(1));
        platform::MessageBoxRecorder boxes;
        xray::SetCrFetchedPath(arrived);
        xray::ui::RunDicomArrival();
        xray::StopCrDatabaseFetch();
        EXPECT_TRUE(frame_.opened.empty());
        EXPECT_FALSE(fs::exists(arrived));
        EXPECT_TRUE(fs::exists(root_ + "/" + c.folder + "/" + c.name));
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_NE(boxes.Boxes()[0].text.find(c.folder), std::string::npos);
        EXPECT_NE(boxes.Boxes()[0].text.find(c.told), std::string::npos) << boxes.Boxes()[0].text;
        EXPECT_EQ(xray::AcquisitionCycle.acquiredImage.load(), 0);
    }
}

// ---- the hand-over to the DICOM readers ------------------------------------------------------

TEST_F(CycleTest, AFailedHandOverShowsItsSubModesCodeAndWaitsAgain) {
    struct Case {
        int subMode;
        const char* code;
        const char* ringText;  // the exposure alone ("organonly"); sub-mode 6 chooses no organ
    };
    // No reader registration program, no RIS template, no database for the plate: every
    // hand-over fails.
    kvtest::WriteFileBytes(shell::KolvantoIniPath(), "[Kodak]\nPlateID1=P1\n");
    for (const Case& c : {Case{2, "11090", "pa"}, Case{3, "11865", "pa"}, Case{4, "11866", "pa"}, Case{5, "11867", "pa"},
                          Case{6, "11868", ""}}) {
        shell::OperatingMode = shell::kModeXray;
        shell::OperatingSubMode = c.subMode;
        shell::RemoteNodes.multiOrder = 0;
        boxes_.Clear();
        frame_.closes = 0;
        Script({1});  // back in the order wait: Cancel ends the application
        xray::ui::RunCycle(xray::ui::CycleStage::kHandOver);
        const std::string codes = Codes();
        EXPECT_NE(codes.find(c.code), std::string::npos) << c.subMode << ": " << codes;
        EXPECT_EQ(frame_.closes, 1) << c.subMode;
        EXPECT_EQ(std::string(xray::AcquisitionCycle.orderTexts[xray::AcquisitionCycle.orderIndex]), c.ringText);
        EXPECT_EQ(std::strlen(context::PatientContext.accessionNumber), 14u);
        xray::StopCrDatabaseFetch();
    }
}

// The first-order switch takes the order file's order with its name and order text as the RIS
// sent them, kept beside the file where its code page could not hold them.
TEST_F(CycleTest, TheFirstOrderIsTakenWithItsNameAsSent) {
    const std::string firstName = "\u0141ucja", order = "Zdj\u0119cie p\u0142uc";
    fs::create_directories(root_ + "/orders");
    std::strcpy(shell::Folders.aufnPath, (root_ + "/orders").c_str());
    const std::string orderFile = root_ + "/orders/auftrag.ini";
    orders::PatDatOrder held{};
    orders::PutOrderValue(&held, orders::kOrderKurz, "NOWLU1");
    orders::PutOrderValue(&held, orders::kOrderNachname, "Nowak");
    orders::PutOrderValue(&held, orders::kOrderVorname, kvtest::HeldOem(firstName));
    orders::PutOrderValue(&held, orders::kOrderAuftrag, kvtest::HeldOem(order));
    kvtest::WriteFileBytes(orderFile, "[PATDAT]\nKURZ=NOWLU1\nNACHNAME=Nowak\nVORNAME=" + kvtest::HeldOem(firstName) +
                                          "\nGEBURTSDATUM=02.04.1961\nAUFTRAG=" + kvtest::HeldOem(order) + "\n");
    ASSERT_TRUE(orders::KeepOrderName(orderFile, held, "Nowak^" + firstName, order));
    shell::OperatingMode = shell::kModeXray;
    shell::OperatingSubMode = 2;  // no reader registration program: the hand-over fails, Cancel ends
    shell::RemoteNodes.multiOrder = 0;
    shell::Modes.firstRoent = 1;
    Script({0, 1});  // the order wait: the order, then Cancel after the failed hand-over
    xray::ui::RunCycle(xray::ui::CycleStage::kWaitDialog);
    EXPECT_FALSE(fs::exists(orderFile));  // taken
    EXPECT_EQ(context::CurrentNamesUtf8().firstName, firstName);
    EXPECT_EQ(context::CurrentOrderTextUtf8(), order);
    shell::Folders.aufnPath[0] = '\0';
    context::ResetPatientContext();
}

// The question for another image names the patient as the RIS sent the name.
TEST_F(CycleTest, TheFurtherImagesQuestionNamesThePatientAsSent) {
    for (const kvtest::SentName& n : kvtest::SentNames()) {
        kvtest::SetSentPatient(n, {.shortCode = "SENT01", .birthDay = "02", .birthMonth = "04", .birthYear = "1961"});
        context::SavePatientContext();
        shell::OperatingMode = shell::kModeXray;
        shell::Modes.firstRoent = 1;
        Script({});
        std::string asked;
        xray::ui::CycleDialogHooks().furtherImages = [&asked](const std::string& question) {
            asked = question;
            return platform::IDNO;
        };
        xray::ui::RunCycle(xray::ui::CycleStage::kAcceptAnother);
        EXPECT_NE(asked.find(std::string(n.surname) + ", " + n.firstName + " 02.04.1961"), std::string::npos)
            << n.language << ": " << asked;
        EXPECT_NE(asked.find("[SENT01]"), std::string::npos) << asked;
        context::ResetPatientContext();
    }
}

TEST_F(CycleTest, TheOrderTextRingStopsAtItsLastSlot) {
    for (int i = 0; i < 200; ++i) xray::StoreOrderText(("order " + std::to_string(i)).c_str());
    EXPECT_EQ(xray::AcquisitionCycle.orderIndex, xray::kOrderRingSize - 1);
    EXPECT_STREQ(xray::AcquisitionCycle.orderTexts[xray::kOrderRingSize - 1], "order 199");
    EXPECT_STREQ(xray::AcquisitionCycle.orderTexts[xray::kOrderRingSize - 2], "order 124");
}

TEST_F(CycleTest, ManualEntryCancelledEndsTheApplicationUnlessSeveralOrdersAreWorked) {
    struct Case {
        int subMode, multi, closes;
    };
    for (const Case& c : {Case{1, 0, 1}, Case{3, 1, 0}, Case{3, 0, 1}}) {
        shell::OperatingMode = shell::kModeXray;
        shell::OperatingSubMode = c.subMode;
        shell::RemoteNodes.multiOrder = c.multi;
        shell::CrStationTable.readyCount = 0;
        frame_.closes = 0;
        Script({3});
        xray::ui::RunCycle(xray::ui::CycleStage::kWaitDialog);
        EXPECT_EQ(frame_.closes, c.closes) << c.subMode;
        EXPECT_EQ(shell::OperatingMode, shell::kModeManualXray);
    }
}

// The reader's found image, once assigned and handed over, is done when the cycle goes on after
// its image: the next order registers its own plates instead of taking that image again. An
// image found and not yet assigned stays pending for the next order.
TEST_F(CycleTest, TheReadersAssignedImageIsNoLongerPendingWhenTheCycleGoesOn) {
    struct Case {
        xray::ui::CycleStage from;
        int nonAllotted, linkBefore, linkAfter;
    };
    shell::OperatingMode = shell::kModeXray;
    shell::OperatingSubMode = shell::kSubModeCrDatabase;
    for (const Case& c : {Case{xray::ui::CycleStage::kWaitAgain, 0, 3, 0}, Case{xray::ui::CycleStage::kDispatch, 1, 3, 0},
                          Case{xray::ui::CycleStage::kWaitAgain, 0, 1, 1}}) {
        xray::CrFetchState.nonAllotted = c.nonAllotted;
        xray::CrImageState.linkState = c.linkBefore;
        Script({1});  // the order wait: Cancel
        xray::ui::RunCycle(c.from);
        EXPECT_EQ(xray::CrImageState.linkState.load(), c.linkAfter) << static_cast<int>(c.from) << "/" << c.linkBefore;
        xray::StopCrDatabaseFetch();
    }
    xray::CrImageState.linkState = 0;
    xray::CrFetchState.nonAllotted = 0;
}

// ---- the scan intake of the CR stations ----------------------------------------------------------

// Station 1 is the program folder; its lock file exists but no server holds it.
class IntakeTest : public CycleTest {
protected:
    void SetUp() override {
        CycleTest::SetUp();
        savedStations_ = shell::CrStationTable;
        savedReader_ = shell::CrReader;
        savedLimits_ = shell::StorageLimits;
        shell::CrStationTable = shell::CrStationTableData{};
        std::strcpy(shell::CrStationTable.folders[0], root_.c_str());
        shell::CrReader.kodak = 0;
        shell::OperatingMode = shell::kModeXray;
        shell::OperatingSubMode = shell::kSubModeCrStations;
        xray::AcquisitionCycle.firstIntakeCheck = 0;
        for (const char* f : {"/roentin", "/orexctrl"}) fs::create_directories(root_ + f);
        kvtest::WriteFileBytes(root_ + "/zevo.lok", std::string(2, '\0'));
        Script({});
    }
    void TearDown() override {
        if (lookupBound_) platform::UnbindWindowLookup();
        shell::CrStationTable = savedStations_;
        shell::CrReader = savedReader_;
        shell::StorageLimits = savedLimits_;
        CycleTest::TearDown();
    }
    void Deliver(const std::string& parameters, bool image = true) {
        if (!parameters.empty()) kvtest::WriteFileBytes(root_ + "/roentin/savedat.ini", "[LASTPIC]\n" + parameters);
        if (image) kvtest::WriteFileBytes(root_ + "/roentin/" + xray::CrImageFileName(), std::string(64, '\1'));
    }
    static constexpr const char* kSized = "fname=Muster\nvname=Max\naufnahme=pa\nImage Width=4\nImage Height=4\nbiXPelsPerMeter=5000\n";
    bool InboxEmpty() const { return fs::is_empty(root_ + "/roentin"); }
    // The station's scanner server (its installed stand-in, on the real clock), until its window
    // is there; the window lookup stays bound until the test ends.
    void StartStationServer() {
        const std::string server = platform::FindProgram(kvtest::InstallFolder(), "orexsrv");
        if (server.empty()) GTEST_SKIP() << "orexsrv is not installed";
        platform::SetTimeScale(1);
        platform::ipc::BindWindowLookup();
        lookupBound_ = true;
        fs::remove(root_ + "/zevo.lok");
        platform::ProcessOptions options;
        options.argv = {server, "--station=" + root_, "--width=64", "--height=48", "--pixel-um=125"};
        options.workingFolder = root_;
        ASSERT_TRUE(scanner_.Start(options));
        ASSERT_TRUE(kvtest::PollUntil([] { return xray::ScannerServerWindowExists(); }));
    }

    platform::Process scanner_;
    bool lookupBound_ = false;
    shell::CrStationTableData savedStations_;
    shell::CrReaderSettings savedReader_;
    shell::StorageLimitSettings savedLimits_;
};

TEST_F(IntakeTest, UnusableFilesEmptyTheInboxAndAllStationsOfflineEndTheRun) {
    struct Case {
        const char* name;
        std::string parameters;
        bool image;
        const char* code;
    };
    const Case cases[] = {{"no image", kSized, false, "11085"},
                          {"no parameters", "", true, "11306"},
                          {"no width", "Image Height=4\nbiXPelsPerMeter=5000\n", true, "11040"},
                          {"no height", "Image Width=4\nbiXPelsPerMeter=5000\n", true, "11667"},
                          {"no resolution", "Image Width=4\nImage Height=4\n", true, "11668"}};
    for (const Case& c : cases) {
        boxes_.Clear();
        frame_.closes = 0;
        frame_.opened.clear();
        shell::OperatingMode = shell::kModeXray;
        Deliver(c.parameters, c.image);
        xray::ui::RunCycle(xray::ui::CycleStage::kIntake);
        const std::string codes = Codes();
        EXPECT_NE(codes.find(c.code), std::string::npos) << c.name << ": " << codes;
        EXPECT_EQ(codes.substr(codes.size() - 5), "11087") << c.name;
        EXPECT_TRUE(InboxEmpty()) << c.name;
        EXPECT_TRUE(frame_.opened.empty()) << c.name;
        EXPECT_EQ(frame_.closes, 1) << c.name;
        EXPECT_EQ(shell::OperatingMode, shell::kModeXray);
    }
}

TEST_F(IntakeTest, AReaderOfRimageFilesTakesAnImageWithoutSize) {
    shell::CrReader.kodak = 1;
    Deliver("fname=Muster\n");
    xray::ui::RunCycle(xray::ui::CycleStage::kIntake);
    ASSERT_EQ(frame_.opened, std::vector<std::string>{root_ + "/roentin/rimage.img"});
    EXPECT_EQ(shell::OpenMode, shell::kOpenModeDetectorImport);
    EXPECT_EQ(processing::OrganProgram.OrganLoaded, 1);
    EXPECT_EQ(xray::DetectorHandOver.pixelSize, 0);
    EXPECT_STREQ(context::PatientContext.surname, "Muster");
    EXPECT_EQ(std::string(shell::Folders.rawInputFolder), root_ + "/roentin");
    EXPECT_EQ(std::string(context::ExposureContext.checkText), root_ + "/roentin - ");
}

// The station's parameter file gives back the organ code of the order it scanned; the next
// order's organ dialog must not take it for its own (it would close at once on it).
TEST_F(IntakeTest, EveryOrderChoosesItsOwnOrganNotTheLastScannedOne) {
    Deliver(std::string(kSized) + "okenn=THORAX\n");
    xray::ui::RunCycle(xray::ui::CycleStage::kIntake);
    ASSERT_EQ(frame_.opened.size(), 1u) << Codes();
    EXPECT_STREQ(processing::OrganProgram.ORGKENNUNG, "THORAX");  // the scanned image's processing reads it
    kvtest::WriteFileBytes(shell::KolvantoIniPath(), "[Kodak]\nPlateID1=P1\n");  // the RIS hand-over fails
    for (const char* orderCode : {"", "HAND"}) {
        std::strcpy(context::PatientContext.organCode, orderCode);
        shell::OperatingSubMode = shell::kSubModeRisList;
        Script({1});
        std::string seen = "<not asked>";
        xray::ui::CycleDialogHooks().organGroup = [&seen] {
            seen = processing::OrganProgram.ORGKENNUNG;
            return 0;
        };
        xray::ui::RunCycle(xray::ui::CycleStage::kHandOver);
        EXPECT_EQ(seen, orderCode);
        xray::StopCrDatabaseFetch();
    }
}

TEST_F(IntakeTest, TheFirstIntakeFindsARemainingImageAndSwitchesToManualAllocation) {
    xray::AcquisitionCycle.firstIntakeCheck = 1;
    Deliver(kSized);
    xray::ui::RunCycle(xray::ui::CycleStage::kIntake);
    EXPECT_EQ(Codes(), "11084");
    EXPECT_EQ(shell::OperatingMode, shell::kModeManualAllocation);
    ASSERT_EQ(frame_.opened, std::vector<std::string>{root_ + "/roentin/zevo.raw"});
    EXPECT_EQ(xray::DetectorHandOver.pixelSize, 200);
    // Manual allocation: the scan command does nothing until the mode is normal again.
    xray::ui::RunCycle(xray::ui::CycleStage::kIntake);
    EXPECT_EQ(frame_.opened.size(), 1u);
}

// The box of remaining images says that they were found, in English and in German.
TEST_F(IntakeTest, TheRemainingImagesBoxSaysTheyWereFound) {
    const struct Case {
        const char* language;
        const char* text;
    } cases[] = {
        {"EN",
         "11084\nNon-allotted images have been found in the input folder for x-ray raw images.\nThese images have to be "
         "manually coordinated first."},
        {"DE",
         "11084\nIm Eingangsordner f\xFCr R\xF6ntgen-Rohbilder wurden nicht zugeordnete Bilder gefunden.\nDiese Bilder "
         "m\xFCssen zuerst von Hand zugeordnet werden."},
    };
    const std::string root = shell::RootFolder();
    fs::create_directories(root + "/ini");
    fs::copy(kvtest::InstallFolder() + "/lang", root + "/lang", fs::copy_options::recursive);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        kvtest::WriteFileBytes(root + "/ini/aqs.ini", std::string("[Allgemein]\nsprachversion=") + c.language + "\n");
        shell::ResetLanguage();
        shell::SetUpLanguage();
        boxes_.Clear();
        shell::OperatingMode = shell::kModeXray;
        xray::AcquisitionCycle.firstIntakeCheck = 1;
        Deliver(kSized);
        xray::ui::RunCycle(xray::ui::CycleStage::kIntake);
        ASSERT_EQ(boxes_.Boxes().size(), 1u);
        EXPECT_EQ(boxes_.Boxes()[0].text, c.text);
    }
    shell::ResetLanguage();
}

// The program ended after the exposure was sent: at the next start the exposure is a remaining
// image, which comes back with the order and the study its parameter file kept.
TEST_F(IntakeTest, ARemainingImageComesBackWithItsOwnOrderAndStudy) {
    xray::AcquisitionCycle.firstIntakeCheck = 1;
    Deliver(std::string(kSized) + "auftrag=Hand \xDC" "berblick\ndigi_name=12345678.26r\nstudyuid=1.2.826.0.1.77.5\n");
    xray::ui::RunCycle(xray::ui::CycleStage::kIntake);
    EXPECT_EQ(Codes(), "11084");
    ASSERT_EQ(frame_.opened.size(), 1u);
    EXPECT_STREQ(context::PatientContext.order, "Hand \xDC" "berblick");
    EXPECT_STREQ(context::ExposureStudyUid("12345678.26r"), "1.2.826.0.1.77.5");
}

TEST_F(IntakeTest, TheRawCopyRingKeepsTheNewestMaxtestpicCopies) {
    platform::SetTestClockSource([] { return std::int64_t{1750000000} * 1000; });  // stands still
    fs::create_directories(root_ + "/rohbild");
    shell::StorageLimits.maxTestPic = 2;
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
        Deliver(kSized);
        xray::ui::RunCycle(xray::ui::CycleStage::kIntake);
        names.push_back(context::ExposureContext.imageName);
    }
    ASSERT_EQ(frame_.opened.size(), 3u);
    // Three intakes in one second: three names, the oldest copy gone.
    EXPECT_NE(names[0], names[1]);
    EXPECT_NE(names[1], names[2]);
    EXPECT_FALSE(fs::exists(root_ + "/rohbild/" + names[0]));
    for (int i : {1, 2}) {
        EXPECT_TRUE(fs::exists(root_ + "/rohbild/" + names[i] + "/savedat.ini"));
        EXPECT_TRUE(fs::exists(root_ + "/rohbild/" + names[i] + "/zevo.raw"));
    }
}

TEST_F(IntakeTest, EscapeWhileWaitingAsksAndYesStopsTheServers) {
    QWidget target;
    QCoreApplication::postEvent(&target, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    boxes_.Answer({platform::IDYES});
    xray::ui::RunCycle(xray::ui::CycleStage::kIntake);
    EXPECT_EQ(Codes(), "12226 11087");
    EXPECT_TRUE(fs::exists(root_ + "/orexctrl/exit.ini"));
    EXPECT_EQ(frame_.closes, 1);
}

// The whole sub-mode 1 cycle against a scanner server: order file, organ, station, scan,
// import; the worklist the server saw carries the order.
TEST_F(IntakeTest, AnOrderRunsThroughAStationServerToTheOpenedImage) {
    ASSERT_NO_FATAL_FAILURE(StartStationServer());
    if (IsSkipped()) return;

    fs::create_directories(root_ + "/orders");
    std::strcpy(shell::Folders.aufnPath, (root_ + "/orders").c_str());
    kvtest::WriteFileBytes(root_ + "/orders/auftrag.ini",
                           "[PATDAT]\nKURZ=MUSMAX5001\nNACHNAME=Muster\nVORNAME=Max\nGEBURTSDATUM=02.01.1950\n"
                           "AUFTRAG=Thorax\n");
    shell::Modes.firstRoent = 1;
    Script({0});
    int chosen = 0;
    xray::ui::CycleDialogHooks().scannerChoice = [&chosen] { return chosen++ == 0 ? 0 : -1; };
    xray::ui::RunCycle(xray::ui::CycleStage::kWaitDialog);

    EXPECT_FALSE(fs::exists(root_ + "/orders/auftrag.ini"));  // taken
    ASSERT_EQ(frame_.opened, std::vector<std::string>{root_ + "/roentin/zevo.raw"}) << Codes();
    EXPECT_EQ(shell::OpenMode, shell::kOpenModeDetectorImport);
    EXPECT_STREQ(context::PatientContext.surname, "Muster");
    EXPECT_EQ(xray::DetectorHandOver.width, 64);
    EXPECT_EQ(xray::DetectorHandOver.pixelSize, 125);
    EXPECT_STREQ(processing::OrganProgram.AUFNAHME, "pa");
    EXPECT_EQ(processing::OrganProgram.OrganLoaded, 1);
    EXPECT_EQ(shell::CrStationTable.imageReady[0], 0);
    EXPECT_EQ(std::string(shell::CrStationTable.patientText[0]), "");
    EXPECT_FALSE(fs::exists(root_ + "/zevo.ini"));
    EXPECT_EQ(xray::AcquisitionCycle.orderTaken, 1);
    EXPECT_EQ(Codes(), "");

    // Ending the interrupted scan asks the server to end.
    xray::StopScannerServer();
    EXPECT_EQ(scanner_.Wait(10000), 0);
    EXPECT_FALSE(fs::exists(root_ + "/orexctrl/exit.ini"));
}

// A manual entry at a CR station names no examination: the organ the radiographer chooses is
// what the station scans and what either journal proposes, so that OK takes it as it stands.
TEST_F(IntakeTest, AManualEntryIsJournalledAsTheOrganChosen) {
    ASSERT_NO_FATAL_FAILURE(StartStationServer());
    if (IsSkipped()) return;

    Script({3});  // the order wait: "Manual"
    xray::ui::CycleDialogs& d = xray::ui::CycleDialogHooks();
    d.patientEntry = [] {
        kvtest::SetPatient({.shortCode = "MUSMAX5001", .surname = "Muster", .firstName = "Max", .birthDay = "02",
                            .birthMonth = "01", .birthYear = "1950", .sex = "M"});
        return 1;
    };
    d.organGroup = [] {
        std::strcpy(processing::OrganProgram.groupName, "Thorax");
        std::strcpy(processing::OrganProgram.AUFNAHME, "Thorax p.a.");
        return 0;
    };
    int chosen = 0;
    d.scannerChoice = [&chosen] { return chosen++ == 0 ? 0 : -1; };
    xray::ui::RunCycle(xray::ui::CycleStage::kWaitDialog);
    ASSERT_EQ(frame_.opened, std::vector<std::string>{root_ + "/roentin/zevo.raw"}) << Codes();
    xray::StopScannerServer();
    EXPECT_EQ(scanner_.Wait(10000), 0);

    // The human journal shows a station's order text, the veterinary one the text it builds.
    const shell::OverlaySettings savedOverlay = shell::Overlay;
    for (const bool organOnly : {true, false}) {
        shell::Overlay.organonly = organOnly;
        orders::MemoryJournalFields human, vet;
        orders::JournalState state;
        const context::PatientContextRecord kept = context::PatientContext;
        orders::FillXrayJournal(human, &record_, &state);
        context::PatientContext = kept;
        orders::FillVetJournal(vet, &record_);
        context::PatientContext = kept;
        EXPECT_EQ(human.Text(orders::kCaptureField), "Thorax p.a.") << organOnly;
        EXPECT_EQ(vet.Text(orders::kCaptureField), organOnly ? "Thorax p.a." : "Thorax, Thorax p.a.");
    }
    shell::Overlay = savedOverlay;
}

}  // namespace cycletest
