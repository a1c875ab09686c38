// The start of a tomography or fluoroscopy series with scripted dialog results, the series
// names, the examination list of the fluoroscopy runs, the files of a failed compilation and
// the end of a series.
#include "dicom_services/series_start.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "context/patient_context.h"
#include "context/tests/patient_fixture.h"
#include "context/tomo_series_patient.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dcmtk/dcmnet/assoc.h"
#include "dcmtk/dcmnet/dimse.h"
#include "dicom/dicom_load.h"
#include "dicom/dicom_whole.h"
#include "dicom/tomo_series_taking.h"
#include "dicom/tests/dicom_fixture.h"
#include "dicom/tests/dicom_test_files.h"
#include "dicom_services/network_services.h"
#include "dicom_services/series_order.h"
#include "dicom_services/stop_tomo.h"
#include "document/display_services.h"
#include "document/kolvan32_doc.h"
#include "document/work_folders.h"
#include "opening/document_lifecycle.h"
#include "orders/order_file.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/file_names.h"
#include "platform/find_program.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/testsupport/standing_clock.h"
#include "platform/testsupport/test_support.h"
#include "platform/whole_file.h"
#include "processing/organ_program.h"
#include "shell/frame_commands.h"
#include "shell/language.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "transfer/tests/transfer_peers.h"

namespace {

namespace fs = std::filesystem;

int Closed = 0;
std::string Title;

class SeriesStartTest : public dicomtest::DicomTest {
protected:
    void SetUp() override {
        DicomTest::SetUp();
        platform::SetTimeScale(1000);
        shell::SetRootFolder(root.Path());
        fs::create_directories(root / "tomoin");
        fs::create_directories(root / "video");
        fs::create_directories(root / "wlist");
        shell::pVData = series.get();
        shell::OperatingMode = shell::kModeTomography;
        shell::RemoteNodes.storeExternal = 1;
        shell::WorklistSettings = {};
        std::strcpy(shell::WorklistSettings.ownTitle, "KVWL");
        savedOverlay = shell::Overlay;
        dicom_services::Fluoroscopy = {};
        document::TomographyStateFlag = 0;
        processing::ResetOrganProgram();
        Closed = 0;
        Title.clear();
        shell::FrameCommandSink sink;
        sink.close = [](bool) { ++Closed; };
        shell::BindFrameCommandSink(sink);
        document::DisplaySink display;
        display.setMainWindowTitle = [](const char* t) { Title = t; };
        document::BindDisplaySink(display);
        // The worklist service as a program that only waits.
        const std::string service = Path("wlmscpfs");
        kvtest::WriteFileBytes(service, "#!/bin/sh\nexec sleep 60\n");
        fs::permissions(service, fs::perms::owner_all);
        kvtest::WriteFileBytes(root / "rislist.txt", "pnm 0010,0010\nstr 0008,0050,x\n");
    }
    void TearDown() override {
        for (int i = 0; i < dicom_services::kServiceSlotCount; ++i) dicom_services::EndService(static_cast<dicom_services::ServiceSlot>(i));
        shell::BindFrameCommandSink({});
        shell::Overlay = savedOverlay;
        shell::WorklistSettings = {};
        shell::WorklistOperation = 0;
        dicom_services::Fluoroscopy = {};
        document::TomographyStateFlag = 0;
        processing::ResetOrganProgram();
        platform::SetTimeScale(1);
        DicomTest::TearDown();
        shell::SetRootFolder("");
    }
    // Dialogs that answer from the scripts and note what ran.
    dicom_services::SeriesStartDialogs Scripted() {
        dicom_services::SeriesStartDialogs d;
        d.furtherImages = [this](const std::string& q) {
            ran.push_back("further");
            question = q;
            return further;
        };
        d.orderWait = [this] { return Next("wait", waits); };
        d.workList = [this] {
            std::strcpy(context::PatientContext.surname, "Muster");
            std::strcpy(context::PatientContext.shortCode, "MUS01");
            std::strcpy(context::PatientContext.order, "Magen");
            return Next("list", lists);
        };
        d.patientEntry = [this] {
            entryTitle = Title;
            std::strcpy(context::PatientContext.surname, "Hand");
            return Next("entry", entries);
        };
        d.organGroup = [this] {
            ran.push_back("organ");
            std::strcpy(processing::OrganProgram.AUFNAHME, "Oesophagus");
            return 1;
        };
        d.startWatcher = [this] { ran.push_back("watcher"); };
        return d;
    }
    int Next(const char* name, std::deque<int>& script) {
        ran.push_back(name);
        if (script.empty()) return 1;
        const int r = script.front();
        script.pop_front();
        return r;
    }
    std::string Key(const char* key) {
        char value[256] = {};
        kv::SuffixGet(series->suffixList, key, value, sizeof value);
        return value;
    }
    std::vector<std::string> Listing(const std::string& folder) {
        std::vector<std::string> names;
        if (!fs::exists(root / folder)) return names;
        for (const auto& e : fs::directory_iterator(fs::path(root.Path()) / folder)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Starts a series whose receiver is the installed image receiving server ("ct_pr_st" 0),
    // listening on a free port under the title "ARCHIV"; the caller restores the program folder.
    void StartSeriesWithTheRealImageServer(int& port) {
        platform::SetProgramFolder(kvtest::InstallFolder());
        ASSERT_FALSE(platform::FindProgram(kvtest::InstallFolder(), "tcpsrv").empty());
        fs::copy_file(kvtest::InstallFolder() + "/srv.cfg", root / "srv.cfg");
        shell::OperatingSubMode = 0;
        shell::RemoteNodes.storeExternal = 0;
        shell::RemoteNodes.ctPrintStack = 0;
        std::strcpy(shell::RemoteNodes.printTitle, "ARCHIV");
        port = transfer_test::FreePort();
        shell::RemoteNodes.printPort = static_cast<std::uint16_t>(port);
        dicom_services::StartTomoSeries(Scripted());
        ASSERT_TRUE(dicom_services::ServiceProcess(dicom_services::ServiceSlot::ImageServer));
        ASSERT_TRUE(kvtest::PollUntil([port] { return transfer_test::PortListening(port); }, 30000));
    }

    kvtest::Record series;
    shell::OverlaySettings savedOverlay;
    std::deque<int> waits, lists, entries;
    int further = platform::IDNO;
    std::vector<std::string> ran;
    std::string question, entryTitle;
};

TEST_F(SeriesStartTest, SeriesNames) {
    EXPECT_EQ(dicom_services::TomoSeriesName("2026121403", 3), "20261214.03r");
    EXPECT_EQ(dicom_services::TomoSeriesName("2026121403", 4), "20261214.03t");
    EXPECT_EQ(dicom_services::TomoSeriesName("2026121403", 0), "20261214.03t");
}

TEST_F(SeriesStartTest, ExaminationList) {
    char order[256] = "Magen";
    shell::Overlay.organonly = 1;
    dicom_services::NoteFluoroscopyExamination(order, "Oesophagus");
    EXPECT_STREQ(dicom_services::Fluoroscopy.examinations[0], "Magen");
    EXPECT_STREQ(order, "Magen");
    shell::Overlay.organonly = 0;
    std::strcpy(order, "Magen \x81");  // OEM u-umlaut
    dicom_services::NoteFluoroscopyExamination(order, "Oesophagus");
    EXPECT_STREQ(dicom_services::Fluoroscopy.examinations[1], "Magen \xfc, Oesophagus");
    EXPECT_STREQ(order, "Magen \x81, Oesophagus");
    EXPECT_EQ(dicom_services::Fluoroscopy.examinationIndex, 2);
    // The index stops at 126: the last place is written again and again.
    dicom_services::Fluoroscopy.examinationIndex = 125;
    for (const char* organ : {"A", "B", "C"}) {
        std::strcpy(order, "X");
        dicom_services::NoteFluoroscopyExamination(order, organ);
    }
    EXPECT_STREQ(dicom_services::Fluoroscopy.examinations[125], "X, A");
    EXPECT_STREQ(dicom_services::Fluoroscopy.examinations[126], "X, C");
    EXPECT_EQ(dicom_services::Fluoroscopy.examinationIndex, 126);
    // Without an order text (a typed patient) the organ becomes it, with "organonly" as without.
    for (const int organonly : {1, 0}) {
        shell::Overlay.organonly = organonly;
        order[0] = '\0';
        dicom_services::NoteFluoroscopyExamination(order, "Oesophagus");
        EXPECT_STREQ(order, "Oesophagus");
        EXPECT_STREQ(dicom_services::Fluoroscopy.examinations[126], "Oesophagus");
    }
    // A long order and organ are cut to the entry.
    std::memset(order, 'o', 250);
    order[250] = 0;
    dicom_services::NoteFluoroscopyExamination(order, "organ");
    EXPECT_EQ(std::strlen(dicom_services::Fluoroscopy.examinations[126]), 254u);
}

TEST_F(SeriesStartTest, FluoroscopyTakesThePatientFromTheWorkListAndChoosesTheOrgan) {
    shell::OperatingSubMode = shell::kSubModeFluoroscopy;
    shell::Overlay.organonly = 0;
    kvtest::WriteFileBytes(root / "tomoin/old.dcm", "left over");
    waits = {0, 0};
    lists = {-1, 0};
    dicom_services::StartTomoSeries(Scripted());
    EXPECT_EQ(ran, (std::vector<std::string>{"wait", "list", "wait", "list", "organ", "watcher"}));
    EXPECT_EQ(Closed, 0);
    EXPECT_TRUE(Listing("tomoin").empty());
    const std::string name = series->fileName;
    ASSERT_EQ(name.size(), 12u);
    EXPECT_EQ(name[8], '.');
    EXPECT_EQ(name.back(), 'r');
    EXPECT_EQ(std::string(series->filePath), shell::RootPath("video/" + name));
    EXPECT_EQ(series->xray, 1);
    EXPECT_EQ(Key("T-Quelle"), "ROENTGEN");
    EXPECT_EQ(Key("ZUORD"), "automatisch");
    EXPECT_EQ(Key("PKZL"), "MUS01");
    EXPECT_EQ(Key("AUFN"), "Magen");
    EXPECT_STREQ(context::PatientContext.order, "Magen, Oesophagus");
    EXPECT_STREQ(dicom_services::Fluoroscopy.examinations[0], "Magen, Oesophagus");
    EXPECT_EQ(dicom_services::Fluoroscopy.patientTaken, 1);
    EXPECT_EQ(document::TomographyStateFlag, 1);
    EXPECT_EQ(shell::RemoteNodes.multiOrder, 0);
    EXPECT_STREQ(context::TomoSeriesPatient.shortCode, "MUS01");
    EXPECT_STREQ(context::SavedPatientContext.shortCode, "MUS01");
    EXPECT_NE(Title.find("Muster"), std::string::npos);
    EXPECT_TRUE(fs::exists(root / "wlist/KVWL/lockfile"));
    EXPECT_EQ(Listing("wlist/KVWL").size(), 2u);  // the lock file and the data set
    EXPECT_TRUE(dicom_services::ServiceProcess(dicom_services::ServiceSlot::Worklist));

    // The next fluoroscopy asks for the same patient first.
    ran.clear();
    further = platform::IDYES;
    std::strcpy(context::PatientContext.surname, "Other");
    dicom_services::StartTomoSeries(Scripted());
    EXPECT_EQ(ran, (std::vector<std::string>{"further", "organ", "watcher"}));
    EXPECT_NE(question.find("[MUS01]"), std::string::npos);
    EXPECT_NE(question.find("Muster, "), std::string::npos);
    EXPECT_STREQ(context::PatientContext.surname, "Muster");
    EXPECT_EQ(dicom_services::Fluoroscopy.examinationIndex, 2);

    // Declined: the order dialogs again, the saved patient gone.
    ran.clear();
    further = platform::IDNO;
    waits = {5};
    dicom_services::StartTomoSeries(Scripted());
    EXPECT_EQ(ran, (std::vector<std::string>{"further", "wait", "organ", "watcher"}));
    EXPECT_EQ(dicom_services::Fluoroscopy.patientTaken, 0);
}

// A patient typed for a fluoroscopy has no order text: the organ names the examination, so that
// the station's own worklist service (DCMTK's, started by the series start as installed, with the
// installed template) offers the entry and the modality's query (findscu) finds it. An entry the
// service would pass over (no organ either) is told with what it lacks.
TEST_F(SeriesStartTest, ATypedFluoroscopyPatientIsOfferedToTheModality) {
    for (const char* tool : {"wlmscpfs", "findscu"})
        if (platform::FindProgram("", tool).empty()) GTEST_SKIP() << tool << " is not installed";
    fs::remove(Path("wlmscpfs"));  // the station's own service, not the waiting stand-in
    fs::copy_file(kvtest::InstallFolder() + "/rislist.txt", root / "rislist.txt", fs::copy_options::overwrite_existing);
    shell::OperatingSubMode = shell::kSubModeFluoroscopy;
    shell::Overlay.organonly = 1;
    const struct {
        const char* organ;
        std::size_t offered;
        const char* lacks;  // named in the box; none when empty
    } cases[] = {{"Thorax pa", 1, ""}, {"", 0, "RequestedProcedureDescription"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.organ);
        boxes.Clear();
        fs::remove_all(root / "wlist/KVWL");
        dicom_services::Fluoroscopy = {};
        std::strcpy(processing::OrganProgram.AUFNAHME, c.organ);
        processing::OrganProgram.ExKon = -1;  // no examination-list entry (and no box about it)
        const int port = transfer_test::FreePort();
        shell::WorklistSettings.ownPort = static_cast<std::uint16_t>(port);
        dicom_services::SeriesStartDialogs d = Scripted();
        d.orderWait = [] { return 3; };
        d.patientEntry = [] {
            context::PatientContextRecord& p = context::PatientContext;
            std::strcpy(p.surname, "Hand");
            std::strcpy(p.firstName, "Anna");
            std::strcpy(p.shortCode, "HANANN0101");
            std::strcpy(p.birthDay, "01");
            std::strcpy(p.birthMonth, "01");
            std::strcpy(p.birthYear, "1980");
            return 1;
        };
        d.organGroup = [] { return 1; };
        dicom_services::StartTomoSeries(d);
        EXPECT_STREQ(context::PatientContext.order, c.organ);
        // The window's title names the examination as the journal does.
        if (c.organ[0]) {
            EXPECT_NE(Title.find(std::string("  -  ") + c.organ + " :"), std::string::npos) << Title;
        }
        ASSERT_TRUE(dicom_services::ServiceProcess(dicom_services::ServiceSlot::Worklist));
        ASSERT_TRUE(kvtest::PollUntil([&] { return transfer_test::PortListening(port); }, 30000));
        const std::string answers = root / (std::string("answers") + std::to_string(&c - cases));
        platform::CreateFolders(answers);
        platform::ProcessOptions o;
        o.argv = {"findscu", "-W", "-aec", "KVWL", "-k", "0010,0010", "-k", "0040,0100[0].0040,0007", "-X", "-od",
                  answers, "127.0.0.1", std::to_string(port)};
        ASSERT_EQ(platform::RunProcess(o, 30000), 0);
        const auto offered = platform::ListFolder(answers, "rsp*.dcm");
        EXPECT_EQ(offered.size(), c.offered);
        if (offered.size() == 1) {
            DcmFileFormat answer;
            ASSERT_TRUE(answer.loadFile((answers + "/" + offered[0].name).c_str()).good());
            DcmItem* step = nullptr;
            ASSERT_TRUE(answer.getDataset()->findAndGetSequenceItem(DCM_ScheduledProcedureStepSequence, step, 0).good());
            OFString description;
            step->findAndGetOFString(DCM_ScheduledProcedureStepDescription, description);
            EXPECT_EQ(description, c.organ);
        }
        if (c.lacks[0]) {
            ASSERT_EQ(boxes.Boxes().size(), 1u) << BoxTexts();
            EXPECT_NE(boxes.Boxes()[0].text.find(c.lacks), std::string::npos) << BoxTexts();
        } else {
            EXPECT_TRUE(boxes.Boxes().empty()) << BoxTexts();
        }
        dicom_services::EndService(dicom_services::ServiceSlot::Worklist);
    }
}

TEST_F(SeriesStartTest, FluoroscopyDialogResultsThatCloseTheProgram) {
    shell::OperatingSubMode = shell::kSubModeFluoroscopy;
    struct Case {
        const char* name;
        std::deque<int> waits, lists, entries;
        std::vector<std::string> ran;
        int closed;
    };
    const Case cases[] = {
        {"wait cancelled", {1}, {}, {}, {"wait"}, 1},
        {"list cancelled", {0}, {-2}, {}, {"wait", "list"}, 1},
        {"manual entry cancelled", {3}, {}, {0}, {"wait", "entry"}, 1},
        {"manual entry accepted", {3}, {}, {1}, {"wait", "entry", "organ", "watcher"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ran.clear();
        Closed = 0;
        shell::SuspendArrangement = 0;
        waits = c.waits;
        lists = c.lists;
        entries = c.entries;
        dicom_services::StartTomoSeries(Scripted());
        EXPECT_EQ(ran, c.ran);
        EXPECT_EQ(Closed, c.closed);
        EXPECT_EQ(shell::SuspendArrangement, c.closed);
        EXPECT_EQ(document::TomographyStateFlag, 1 - c.closed);
        document::TomographyStateFlag = 0;
    }
    EXPECT_EQ(entryTitle, "Manual x-ray operations");
    EXPECT_STREQ(context::PatientContext.surname, "Hand");
    shell::SuspendArrangement = 0;
}

// A fluoroscopy patient typed with letters the code page lacks: the next start's question names
// the patient as typed, as the title, the journal and the record keep it.
TEST_F(SeriesStartTest, TheFurtherImagesQuestionNamesThePatientAsTyped) {
    shell::OperatingSubMode = shell::kSubModeFluoroscopy;
    dicom_services::Fluoroscopy.patientTaken = 1;
    context::PatientFields& saved = context::SavedPatientContext;
    std::strcpy(saved.shortCode, "DVOSIM7503");
    kv::CopyText(saved.surname, kv::AnsiToOemText(platform::Utf8ToCp1252("Dvořák")).c_str());
    std::strcpy(saved.firstName, "Simon");
    std::strcpy(saved.birthDay, "04");
    std::strcpy(saved.birthMonth, "03");
    std::strcpy(saved.birthYear, "1975");
    std::strcpy(saved.nameUtf8, "Dvořák^Simon");
    further = platform::IDYES;
    dicom_services::StartTomoSeries(Scripted());
    EXPECT_EQ(ran, (std::vector<std::string>{"further", "organ", "watcher"}));
    EXPECT_NE(question.find("[DVOSIM7503]"), std::string::npos) << question;
    EXPECT_NE(question.find("Dvořák, Simon 04.03.1975"), std::string::npos) << question;
}

// The order file is read in the station's code page, or in the other where its names plainly are:
// practice software writes 850 also for an English station. The title and the record, whose
// names the journal offers to store, hold the names as meant.
TEST_F(SeriesStartTest, TomographyTakesTheOrderFile) {
    const bool savedGerman = shell::GermanVersion;
    const std::string surname = "Schr\xF6" "der";  // 1252
    for (const bool german : {false, true})
        for (const bool file850 : {true, false}) {
            SCOPED_TRACE(std::string(german ? "German" : "English") + (file850 ? ", 850 file" : ", 1252 file"));
            shell::GermanVersion = german;
            shell::OperatingSubMode = shell::kSubModeWorklist;
            kvtest::WriteFileBytes(root / "auftrag.ini",
                                   "[PATDAT]\nKURZ=CT0001\nNACHNAME=" +
                                       (file850 ? platform::Cp1252ToCp850(surname) : surname) +
                                       "\nVORNAME=Carla\nGEBURTSDATUM=01.02.1970\nAUFTRAG=Schaedel\n");
            std::strcpy(shell::Devices.tomoDevice, "CT");
            ran.clear();
            dicom_services::StartTomoSeries(Scripted());
            EXPECT_EQ(ran, (std::vector<std::string>{"watcher"}));
            EXPECT_FALSE(fs::exists(root / "auftrag.ini"));
            EXPECT_EQ(std::string(series->fileName).back(), 't');
            EXPECT_EQ(series->xray, 0);
            EXPECT_EQ(Key("T-Quelle"), "STILLVIDEO");
            EXPECT_EQ(Key("T-Geraet"), "CT");
            EXPECT_EQ(Key("AUFN"), "Schaedel");
            EXPECT_EQ(kv::OemToAnsiText(std::string(context::TomoSeriesPatient.surname)), surname);
            EXPECT_EQ(kv::OemToAnsiText(std::string(series->surname)), surname);
            EXPECT_EQ(document::TomographyStateFlag, 0);
            EXPECT_EQ(dicom_services::Fluoroscopy.examinationIndex, 0);
            EXPECT_EQ(Title, surname + ", Carla, 01.02.1970  -  Schaedel :0");
            // Stopped without an image: the order waits again, for the next case to write anew.
            EXPECT_EQ(dicom_services::ReturnUndoneOrder(), 1);
            dicom_services::EndSeriesOrder();
            fs::remove(root / "auftrag.ini");
        }
    shell::GermanVersion = savedGerman;
}

// An order whose name and order text the file's code page cannot hold: the series takes them as
// the RIS sent them, kept beside the order file.
TEST_F(SeriesStartTest, TomographyTakesTheOrdersNameAsSent) {
    for (const kvtest::SentName& n : kvtest::SentNames()) {
        SCOPED_TRACE(n.language);
        shell::OperatingSubMode = shell::kSubModeWorklist;
        const std::string file = root / "auftrag.ini";
        const std::string surname = kvtest::HeldOem(n.surname), firstName = kvtest::HeldOem(n.firstName),
                          order = kvtest::HeldOem(n.order);
        orders::PatDatOrder held{};
        orders::PutOrderValue(&held, orders::kOrderKurz, "CT0002");
        orders::PutOrderValue(&held, orders::kOrderNachname, surname.c_str());
        orders::PutOrderValue(&held, orders::kOrderVorname, firstName.c_str());
        orders::PutOrderValue(&held, orders::kOrderAuftrag, order.c_str());
        kvtest::WriteFileBytes(file, "[PATDAT]\nKURZ=CT0002\nNACHNAME=" + surname + "\nVORNAME=" + firstName +
                                         "\nGEBURTSDATUM=01.02.1970\nAUFTRAG=" + order + "\n");
        ASSERT_TRUE(orders::KeepOrderName(file, held, kvtest::CarriedName(n), n.order));
        dicom_services::StartTomoSeries(Scripted());
        const context::PatientTextsUtf8 current = context::CurrentPatientTexts(),
                                        kept = context::RecordPatientTexts(series.get());
        for (const context::PatientTextsUtf8& t : {current, kept}) {
            EXPECT_EQ(t.surname, n.surname);
            EXPECT_EQ(t.firstName, n.firstName);
            EXPECT_EQ(t.order, n.order);
        }
        context::ResetPatientContext();
    }
}

TEST_F(SeriesStartTest, AFailedWorklistDataSetClosesTheProgramAndStartsNothing) {
    shell::OperatingSubMode = shell::kSubModeWorklist;
    fs::remove(root / "rislist.txt");
    dicom_services::StartTomoSeries(Scripted());
    EXPECT_EQ(ran, (std::vector<std::string>{}));
    EXPECT_EQ(Closed, 1);
    EXPECT_NE(BoxTexts().find("11871"), std::string::npos);
    EXPECT_FALSE(dicom_services::ServiceProcess(dicom_services::ServiceSlot::Worklist));
}

// The series start keeps what the last series did not take; where the kept folder refuses it,
// the box says how many stayed in the inbox instead of naming an empty folder.
TEST_F(SeriesStartTest, ImagesTheKeptFolderRefusesAreNamedAsStayingInTheInbox) {
    const kvtest::StandingClock clock(1700000000);
    const std::string kept = shell::RootPath(std::string("tomoin-kept/").append(document::KeptImagesStamp()));
    for (const char* f : {"tomoin/a.dcm", "tomoin/b.dcm"}) kvtest::WriteFileBytes(root / f, f);
    platform::SetTestRefusedFolders({kept});
    dicom_services::KeepUntakenSeriesImages();
    platform::SetTestRefusedFolders({});
    EXPECT_EQ(Listing("tomoin"), (std::vector<std::string>{"a.dcm", "b.dcm"}));
    EXPECT_FALSE(fs::exists(kept));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text,
              std::string("2 image(s) could not be moved there (a full or read-only disk, or still being "
                          "received) and stay in ")
                  .append(shell::RootPath("tomoin"))
                  .append(".\nA new series does not take them."));
    EXPECT_TRUE(document::IsEarlierInboxImage(shell::RootPath("tomoin/a.dcm")));
    boxes.Clear();
    dicom_services::KeepUntakenSeriesImages();
    EXPECT_TRUE(Listing("tomoin").empty());
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Images of the last series that had not been taken yet were kept in:\n" + kept);
}

// The box of the next series start names whose images it kept (how many of whom, as each image
// sent the name) and how they are seen again, as Stop-Tomo's box named them.
TEST_F(SeriesStartTest, TheKeptImagesAreNamedByPatientAndHowToLoadThem) {
    const kvtest::StandingClock clock(1700000000);
    const std::string kept = shell::RootPath(std::string("tomoin-kept/").append(document::KeptImagesStamp()));
    const struct {
        const char *file, *set, *name, *id;
    } images[] = {{"tomoin/e1.dcm", "ISO_IR 100", "Hor\xE1kov\xE1^Eva", "D002"},
                  {"tomoin/e2.dcm", "ISO_IR 192", "Hor\u00E1kov\u00E1^Eva^^", "D002"},
                  {"tomoin/n1.dcm", "ISO_IR 100", "Nagy^Ilona", "N001"}};
    for (const auto& image : images)
        ASSERT_TRUE(dicomtest::WriteImage({}, dicomtest::Syntax::kExplicit, root / image.file, [&](DcmDataset* ds) {
            ds->putAndInsertString(DCM_SpecificCharacterSet, image.set);
            ds->putAndInsertString(DCM_PatientName, image.name);
            ds->putAndInsertString(DCM_PatientID, image.id);
        }));
    dicom_services::KeepUntakenSeriesImages();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Images of the last series that had not been taken yet were kept in:\n" + kept +
                                         "\n2 image(s) of Hor\u00E1kov\u00E1, Eva [D002]"
                                         "\n1 image(s) of Nagy, Ilona [N001]"
                                         "\nOpen one of them and choose \"Load DICOM image series\" to see its series.");
}

TEST_F(SeriesStartTest, TheFilesOfAFailedCompilationAreMovedAsideByTheNextStart) {
    shell::OperatingSubMode = shell::kSubModeWorklist;
    shell::OperatingMode = shell::kModeTomography;
    shell::RemoteNodes.ctPrintStack = 1;
    shell::SeriesImageCount = 2;
    shell::ThreadStopFlag = 0;
    std::strcpy(series->fileName, "20261214.03t");
    // A series file that cannot be made: the compilation fails ten times.
    std::strcpy(series->filePath, Path("video/gone/20261214.03t").c_str());
    for (const char* name : {"tomoin/a.dcm", "tomoin/b.dcm"})
        ASSERT_TRUE(dicomtest::WriteImage({}, dicomtest::Syntax::kExplicit, root / name));
    dicom_services::StopTomoHooks hooks;
    EXPECT_EQ(dicom_services::RunStopTomo(hooks), 1);
    EXPECT_FALSE(fs::exists(series->filePath));
    EXPECT_EQ(Listing("tomoin"), (std::vector<std::string>{"a.dcm", "b.dcm"}));

    kvtest::WriteFileBytes(root / "auftrag.ini", "[PATDAT]\nNACHNAME=Next\n");
    dicom_services::StartTomoSeries(Scripted());
    EXPECT_TRUE(Listing("tomoin").empty());
    EXPECT_EQ(Listing("tomoin-failed/20261214.03t"), (std::vector<std::string>{"a.dcm", "b.dcm"}));
    EXPECT_EQ(Listing("tomoin-failed"), (std::vector<std::string>{"20261214.03t"}));
    // Only once: what the next series leaves behind is cleared as before.
    kvtest::WriteFileBytes(root / "tomoin/c.dcm", "C");
    EXPECT_EQ(dicom_services::MoveFailedCompilation(), 0);
    EXPECT_TRUE(fs::exists(root / "tomoin/c.dcm"));
    shell::SeriesImageCount = 0;
    shell::ThreadStopFlag = 0;
}

// The note of a failed series goes through the one writer: a full disk leaves no cut name that
// would send the waiting files into a folder of that name, and the protocol tells of it.
TEST_F(SeriesStartTest, ANoteOfAFailedSeriesThatCannotBeWrittenLeavesNoCutName) {
    platform::SetTestWriteFailure(1, "last-failed");
    dicom_services::NoteFailedCompilation("20261214.03t");
    platform::SetTestWriteFailure(0);
    EXPECT_FALSE(fs::exists(root / "tomoin-failed/last-failed"));
    EXPECT_NE(kvtest::ReadFileBytes(root / "proto/kolvanto.pro").find("20261214.03t could not be noted"),
              std::string::npos);
    dicom_services::NoteFailedCompilation("20261214.03t");
    EXPECT_EQ(kvtest::ReadFileBytes(root / "tomoin-failed/last-failed"), "20261214.03t");
}

TEST_F(SeriesStartTest, AFailedSeriesNameThatLeavesItsFolderIsIgnored) {
    kvtest::WriteFileBytes(root / "tomoin/a.dcm", "A");
    fs::create_directories(root / "tomoin-failed");
    kvtest::WriteFileBytes(root / "tomoin-failed/last-failed", "../escape");
    EXPECT_EQ(dicom_services::MoveFailedCompilation(), 0);
    EXPECT_FALSE(fs::exists(root / "escape"));
    EXPECT_FALSE(fs::exists(root / "tomoin-failed/last-failed"));
    EXPECT_TRUE(fs::exists(root / "tomoin/a.dcm"));
}

// A modality sends one image after another to the real receiving server the series start
// started ("ct_pr_st" 0), also while the series stops and the next one starts. The series took
// two of them (its file holds them); every other image the server acknowledged ends in
// "tomoin-kept", named in a box, or waits in "tomoin" for the next series: none in no file.
TEST_F(SeriesStartTest, TheNextSeriesStartKeepsEveryImageTheLastSeriesHadNotTaken) {
    if (platform::FindProgram("", "storescu").empty()) GTEST_SKIP() << "storescu is not installed";
    const std::string programs = platform::ProgramFolder();
    int port = 0;
    ASSERT_NO_FATAL_FAILURE(StartSeriesWithTheRealImageServer(port));

    std::atomic<bool> stopSending{false};
    std::atomic<int> acknowledged{0};
    std::thread modality([&] {
        for (int i = 1; !stopSending.load(); ++i) {
            const std::string file = root / ("send" + std::to_string(i) + ".dcm");
            const std::string uid = "1.2.826.0.1.3680043.2.1143.9." + std::to_string(i);
            if (!dicomtest::WriteImage({}, dicomtest::Syntax::kExplicit, file, [&uid](DcmDataset* ds) {
                    ds->putAndInsertString(DCM_SOPInstanceUID, uid.c_str());
                }))
                return;
            platform::ProcessOptions o;
            o.argv = {"storescu", "-to", "5", "-ta", "5", "-td", "5", "-aec", "ARCHIV", "127.0.0.1",
                      std::to_string(port), file};
            if (platform::RunProcess(o, 60000) == 0) ++acknowledged;
            fs::remove(file);
        }
    });
    const bool sent = kvtest::PollUntil([&] { return acknowledged.load() >= 4; }, 60000);
    // The series takes the first two: its file holds them.
    int taken = 0;
    for (const std::string& name : Listing("tomoin")) {
        if (taken == 2) break;
        document::NoteInboxFileHeld(root / ("tomoin/" + name));
        ++taken;
    }
    shell::SeriesImageCount = taken;
    shell::ThreadStopFlag = 0;
    dicom_services::RunStopTomo({});
    boxes.Clear();
    dicom_services::StartTomoSeries(Scripted());
    // The next series' receiver takes images again before the modality stops.
    const int beforeStop = acknowledged.load();
    kvtest::PollUntil([&] { return acknowledged.load() > beforeStop; }, 60000);
    stopSending = true;
    modality.join();
    dicom_services::EndReceivingServices();
    platform::SetProgramFolder(programs);
    ASSERT_TRUE(sent);
    ASSERT_EQ(taken, 2);

    int kept = 0;
    std::string keptFolder;
    for (const std::string& stamp : Listing("tomoin-kept")) {
        keptFolder = root / ("tomoin-kept/" + stamp);
        kept += static_cast<int>(Listing("tomoin-kept/" + stamp).size());
    }
    const int waiting = static_cast<int>(Listing("tomoin").size());
    EXPECT_GE(taken + kept + waiting, acknowledged.load())
        << "taken " << taken << ", kept " << kept << ", waiting " << waiting;
    EXPECT_GE(kept, 2);
    ASSERT_FALSE(keptFolder.empty());
    EXPECT_NE(BoxTexts().find("Images of the last series that had not been taken yet were kept in:\n" + keptFolder),
              std::string::npos)
        << BoxTexts();
    document::ForgetHeldInboxFiles();
}

// The real receiving server the series start started ("ct_pr_st" 0) acknowledged four images of
// a modality (storescu) when the series stops; the watcher had shown two of them, which the
// series file holds. Before the series opens, the user learns how many received images it lacks
// and where they stay, whole, for the next start's keeping.
TEST_F(SeriesStartTest, StopTomoTellsTheReceivedImagesTheSeriesLacks) {
    if (platform::FindProgram("", "storescu").empty()) GTEST_SKIP() << "storescu is not installed";
    const std::string programs = platform::ProgramFolder();
    int port = 0;
    ASSERT_NO_FATAL_FAILURE(StartSeriesWithTheRealImageServer(port));
    platform::ProcessOptions o;
    o.argv = {"storescu", "-to", "30", "-ta", "30", "-td", "30", "-aec", "ARCHIV", "127.0.0.1", std::to_string(port)};
    for (int i = 1; i <= 4; ++i) {
        const std::string file = root / ("send" + std::to_string(i) + ".dcm");
        const std::string uid = "1.2.826.0.1.3680043.2.1143.10." + std::to_string(i);
        ASSERT_TRUE(dicomtest::WriteImage({}, dicomtest::Syntax::kExplicit, file, [&uid](DcmDataset* ds) {
            ds->putAndInsertString(DCM_SOPInstanceUID, uid.c_str());
        }));
        o.argv.push_back(file);
    }
    o.logFile = root / "storescu.log";
    ASSERT_EQ(platform::RunProcess(o, 120000), 0) << kvtest::ReadFileBytes(root / "storescu.log");
    const std::vector<std::string> received = Listing("tomoin");
    ASSERT_EQ(received.size(), 4u);
    for (int i = 0; i < 2; ++i) document::NoteInboxFileHeld(root / ("tomoin/" + received[i]));
    shell::SeriesImageCount = 2;
    shell::ThreadStopFlag = 0;
    std::strcpy(series->fileName, "20261217.02t");
    std::strcpy(series->filePath, Path("video/20261217.02t").c_str());
    boxes.Clear();
    std::size_t toldBeforeOpening = 0;
    dicom_services::StopTomoHooks hooks;
    hooks.open = [&](const char*) { toldBeforeOpening = boxes.Boxes().size(); };
    EXPECT_EQ(dicom_services::RunStopTomo(hooks), 1);
    platform::SetProgramFolder(programs);
    EXPECT_EQ(toldBeforeOpening, 1u);
    EXPECT_NE(BoxTexts().find("2 received image(s) are not in this series"), std::string::npos) << BoxTexts();
    EXPECT_NE(BoxTexts().find(shell::RootPath("tomoin")), std::string::npos) << BoxTexts();
    EXPECT_EQ(Listing("tomoin"), received);
    for (const std::string& name : received) EXPECT_TRUE(dicom::IsDicomFileWhole(root / ("tomoin/" + name))) << name;
    document::ForgetHeldInboxFiles();
    shell::SeriesImageCount = 0;
    shell::ThreadStopFlag = 0;
}

// The real receiving server ("ct_pr_st" 0) took a modality's two images and its dose report, which
// came after the watcher's last look: Stop-Tomo counts no image of the patient as left out of the
// series, and keeps the dose report aside as what it is, with its own box.
TEST_F(SeriesStartTest, StopTomoCountsADoseReportAsNoImageOfTheSeries) {
    if (platform::FindProgram("", "storescu").empty()) GTEST_SKIP() << "storescu is not installed";
    const std::string programs = platform::ProgramFolder();
    int port = 0;
    ASSERT_NO_FATAL_FAILURE(StartSeriesWithTheRealImageServer(port));
    platform::ProcessOptions o;
    o.argv = {"storescu", "-to", "30", "-ta", "30", "-td", "30", "-aec", "ARCHIV", "127.0.0.1", std::to_string(port)};
    const auto patient = [](DcmDataset* ds) {
        ds->putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 192");
        ds->putAndInsertString(DCM_PatientName, "Dvo\u0159\u00E1k^\u0160imon");
        ds->putAndInsertString(DCM_PatientID, "DVO1");
        ds->putAndInsertString(DCM_SeriesInstanceUID, "1.2.826.0.1.3680043.2.1143.20");
    };
    for (int i = 1; i <= 3; ++i) {
        const std::string file = root / ("send" + std::to_string(i) + ".dcm");
        const std::string uid = "1.2.826.0.1.3680043.2.1143.21." + std::to_string(i);
        ASSERT_TRUE(dicomtest::WriteImage({}, dicomtest::Syntax::kExplicit, file, [&](DcmDataset* ds) {
            patient(ds);
            ds->putAndInsertString(DCM_SOPInstanceUID, uid.c_str());
            if (i < 3) return;
            for (const DcmTagKey& tag : {DCM_PixelData, DCM_Rows, DCM_Columns}) delete ds->remove(tag);
            ds->putAndInsertString(DCM_SOPClassUID, UID_XRayRadiationDoseSRStorage);
            ds->putAndInsertString(DCM_SeriesInstanceUID, "1.2.826.0.1.3680043.2.1143.22");
            ds->putAndInsertString(DCM_Modality, "SR");
        }));
        o.argv.push_back(file);
    }
    o.logFile = root / "storescu.log";
    ASSERT_EQ(platform::RunProcess(o, 120000), 0) << kvtest::ReadFileBytes(root / "storescu.log");
    const std::vector<std::string> received = Listing("tomoin");
    ASSERT_EQ(received.size(), 3u);
    // The watcher showed the two images, which the series file holds.
    int shown = 0;
    for (const std::string& name : received) {
        const std::string path = root / ("tomoin/" + name);
        if (dicom::JudgeReceivedFile(path, 0) != dicom::ReceivedFile::Whole) continue;
        EXPECT_TRUE(dicom::SeriesTakesImage(path));
        document::NoteInboxFileHeld(path);
        ++shown;
    }
    ASSERT_EQ(shown, 2);
    shell::SeriesImageCount = 2;
    shell::ThreadStopFlag = 0;
    std::strcpy(series->fileName, "20261217.03t");
    std::strcpy(series->filePath, Path("video/20261217.03t").c_str());
    boxes.Clear();
    EXPECT_EQ(dicom_services::RunStopTomo({}), 1);
    platform::SetProgramFolder(programs);
    EXPECT_EQ(BoxTexts().find("image(s) of"), std::string::npos) << BoxTexts();
    EXPECT_NE(BoxTexts().find("1 received DICOM object(s) hold no image (XRayRadiationDoseSRStorage)"),
              std::string::npos)
        << BoxTexts();
    EXPECT_EQ(Listing(dicom::kNoImageFilesFolder).size(), 1u);
    document::ForgetHeldInboxFiles();
    shell::SeriesImageCount = 0;
    shell::ThreadStopFlag = 0;
}

// A series of the image receiving server ("ct_pr_st" 0) started without an order has the
// placeholder patient and exam: the first image received (storescu to the real server) that names
// its patient takes the exam with the placeholder, also when the image names only its series
// ("Thorax pa", no body part): the title, the journal and the series record never keep "Testbild".
TEST_F(SeriesStartTest, TheReceivingServersFirstImageTakesThePlaceholdersExam) {
    if (platform::FindProgram("", "storescu").empty()) GTEST_SKIP() << "storescu is not installed";
    const std::string programs = platform::ProgramFolder();
    int port = 0;
    ASSERT_NO_FATAL_FAILURE(StartSeriesWithTheRealImageServer(port));
    ASSERT_TRUE(context::TomoSeriesPatient.placeholder);
    const std::string placeholderExam = context::PatientContext.order;
    ASSERT_FALSE(placeholderExam.empty());
    const std::string file = root / "send.dcm";
    ASSERT_TRUE(dicomtest::WriteImage({}, dicomtest::Syntax::kExplicit, file, [](DcmDataset* ds) {
        ds->putAndInsertString(DCM_PatientName, "Doe^John");
        ds->putAndInsertString(DCM_PatientID, "4711");
        ds->putAndInsertString(DCM_SeriesDescription, "Thorax pa");
        ds->putAndInsertString(DCM_Modality, "CT");
    }));
    platform::ProcessOptions o;
    o.argv = {"storescu", "-aec", "ARCHIV", "127.0.0.1", std::to_string(port), file};
    o.logFile = root / "storescu.log";
    ASSERT_EQ(platform::RunProcess(o, 120000), 0) << kvtest::ReadFileBytes(root / "storescu.log");
    dicom_services::EndReceivingServices();
    platform::SetProgramFolder(programs);
    const std::vector<std::string> received = Listing("tomoin");
    ASSERT_EQ(received.size(), 1u);
    kvtest::Record shown;  // the received image as the series shows it
    ASSERT_EQ(dicom::LoadDicomImage((root / ("tomoin/" + received[0])).c_str(), shown.get()), 0) << BoxTexts();
    EXPECT_STREQ(context::TomoSeriesPatient.surname, "Doe");
    EXPECT_STREQ(context::PatientContext.order, "Thorax pa");
    EXPECT_STREQ(context::SavedPatientContext.order, "Thorax pa");
    EXPECT_EQ(Key("AUFN"), "Thorax pa");
    EXPECT_EQ(Title.find(placeholderExam), std::string::npos) << Title;
}

// A modality's store of one image over DICOM through DCMTK's network layer, which hands each
// part it sends to the callback: the test holds the send after the first part until it lets it
// go on, so that the receiver is in the middle of writing the file.
struct HeldStore {
    std::mutex lock;
    std::condition_variable changed;
    bool held = false, released = false;
    bool stored = false;

    static void Progress(void* data, T_DIMSE_StoreProgress* progress, T_DIMSE_C_StoreRQ*) {
        auto* self = static_cast<HeldStore*>(data);
        if (progress->state != DIMSE_StoreProgressing || progress->progressBytes < 64 * 1024) return;
        std::unique_lock guard(self->lock);
        if (self->held) return;
        self->held = true;
        self->changed.notify_all();
        self->changed.wait_for(guard, std::chrono::seconds(120), [self] { return self->released; });
    }
    void Release() {
        std::lock_guard guard(lock);
        released = true;
        changed.notify_all();
    }
    void Send(const std::string& file, int port) {
        T_ASC_Network* network = nullptr;
        if (ASC_initializeNetwork(NET_REQUESTOR, 0, 30, &network).bad()) return;
        T_ASC_Parameters* params = nullptr;
        ASC_createAssociationParameters(&params, ASC_DEFAULTMAXPDU);
        ASC_setAPTitles(params, "KVMOD", "KVSTORE", nullptr);
        const std::string peer = std::string("127.0.0.1:").append(std::to_string(port));
        ASC_setPresentationAddresses(params, "localhost", peer.c_str());
        const char* syntaxes[] = {UID_LittleEndianExplicitTransferSyntax};
        DcmFileFormat image;
        T_ASC_Association* association = nullptr;
        bool paramsOwned = true;  // until an association takes them
        if (image.loadFile(file.c_str()).good()) {
            OFString sopClass, sopInstance;
            image.getDataset()->findAndGetOFString(DCM_SOPClassUID, sopClass);
            image.getDataset()->findAndGetOFString(DCM_SOPInstanceUID, sopInstance);
            ASC_addPresentationContext(params, 1, sopClass.c_str(), syntaxes, 1);
            const bool accepted = ASC_requestAssociation(network, params, &association).good();
            paramsOwned = association == nullptr;
            if (accepted) {
                T_DIMSE_C_StoreRQ request{};
                request.MessageID = association->nextMsgID++;
                OFStandard::strlcpy(request.AffectedSOPClassUID, sopClass.c_str(), sizeof request.AffectedSOPClassUID);
                OFStandard::strlcpy(request.AffectedSOPInstanceUID, sopInstance.c_str(),
                                    sizeof request.AffectedSOPInstanceUID);
                request.DataSetType = DIMSE_DATASET_PRESENT;
                request.Priority = DIMSE_PRIORITY_MEDIUM;
                T_DIMSE_C_StoreRSP response{};
                DcmDataset* detail = nullptr;
                const OFCondition sent = DIMSE_storeUser(association, 1, &request, nullptr, image.getDataset(),
                                                         Progress, this, DIMSE_BLOCKING, 0, &response, &detail);
                delete detail;
                stored = sent.good() && response.DimseStatus == STATUS_Success;
                ASC_releaseAssociation(association);
            }
            if (association) ASC_destroyAssociation(&association);
        }
        if (paramsOwned) ASC_destroyAssociationParameters(&params);
        ASC_dropNetwork(&network);
    }
};

// The real store service writing into the inbox as the data arrive ("a.dcm" already there), and a
// modality whose store of a larger image is held once part of it went over.
struct HeldTransfer {
    platform::Process service;
    HeldStore store;
    std::thread modality;
    std::string arriving;  // the file the service is writing
    bool writing = false;  // it had begun to write it
    HeldStore late;        // a second modality's store, begun later (a service forking for each)
    std::thread lateModality;
    std::string lateArriving;
    std::string root;
    int port = 0;

    // The file in the inbox beside a.dcm and `other` that the service has written into.
    bool WrittenFile(const std::string& other, std::string* file) {
        return kvtest::PollUntil(
            [&] {
                for (const auto& e : std::filesystem::directory_iterator(root + "/tomoin")) {
                    const std::string path = e.path().string();
                    if (e.path().filename() == "a.dcm" || path == other) continue;
                    *file = path;
                    return platform::FileSize(path) > 0;
                }
                return false;
            },
            60000);
    }
    static bool WaitHeld(HeldStore& s) {
        std::unique_lock guard(s.lock);
        return s.changed.wait_for(guard, std::chrono::seconds(120), [&s] { return s.held; });
    }
    bool Start(const std::string& storescp, const std::string& rootFolder, bool forking = false) {
        root = rootFolder;
        port = transfer_test::FreePort();
        platform::ProcessOptions o;
        o.argv = {storescp, "--bit-preserving", "-od", root + "/tomoin", "-aet", "KVSTORE", std::to_string(port)};
        if (forking) o.argv.insert(o.argv.begin() + 1, "--fork");
        o.logFile = root + "/storescp.log";
        if (!service.Start(o) || !kvtest::PollUntil([this] { return transfer_test::PortListening(port); }, 30000))
            return false;
        const std::string sent = root + "/send.dcm";
        if (!dicomtest::WriteImage({}, dicomtest::Syntax::kExplicit, root + "/tomoin/a.dcm") || !BigImage(sent))
            return false;
        modality = std::thread([this, sent] { store.Send(sent, port); });
        WaitHeld(store);
        writing = WrittenFile("", &arriving);
        return true;
    }
    static bool BigImage(const std::string& path) {
        dicomtest::ImageSpec big;
        big.width = 512;
        big.height = 512;
        return dicomtest::WriteImage(big, dicomtest::Syntax::kExplicit, path);
    }
    // A second modality's image begins and is held once part of it went over: false when its
    // file did not appear.
    bool StartLate() {
        const std::string sent = root + "/send-late.dcm";
        if (!BigImage(sent)) return false;
        lateModality = std::thread([this, sent] { late.Send(sent, port); });
        return WaitHeld(late) && WrittenFile(arriving, &lateArriving);
    }
    // The modality sends on until the file has grown: the service writes on during a pause.
    void SendOn() {
        const std::int64_t before = platform::FileSize(arriving);
        store.Release();
        kvtest::PollUntil([&] { return platform::FileSize(arriving) != before; }, 60000);
    }
    void Finish() {
        store.Release();
        late.Release();
        if (modality.joinable()) modality.join();
        if (lateModality.joinable()) lateModality.join();
        service.Terminate(5000);
    }
    ~HeldTransfer() { Finish(); }
};

// Stop-Tomo meets a file the real store service (storescp writing as the data arrive) is still
// writing, its modality holding back: the service holds it open, so it is neither compiled nor
// set aside as cut, without a settle pause however long the modality waits; it stays in
// "tomoin", where the service finishes it whole and acknowledges it.
TEST_F(SeriesStartTest, StopTomoLeavesAFileTheStoreServiceIsStillWriting) {
    const std::string storescp = platform::FindProgram("", "storescp");
    if (storescp.empty()) GTEST_SKIP() << "storescp is not installed";
    HeldTransfer held;
    ASSERT_TRUE(held.Start(storescp, root.Path())) << kvtest::ReadFileBytes(root / "storescp.log");
    int settles = 0;
    platform::SetTestSleepObserver([&](unsigned milliseconds) {
        if (milliseconds >= 10000) ++settles;
    });
    shell::OperatingSubMode = 0;
    shell::RemoteNodes.ctPrintStack = 1;
    shell::SeriesImageCount = 1;
    shell::ThreadStopFlag = 0;
    std::strcpy(series->fileName, "20261217.01t");
    std::strcpy(series->filePath, Path("video/20261217.01t").c_str());
    const int opened = dicom_services::RunStopTomo({});
    platform::SetTestSleepObserver({});
    held.Finish();
    ASSERT_TRUE(held.writing) << kvtest::ReadFileBytes(root / "storescp.log");
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(settles, 0);
    EXPECT_TRUE(held.store.stored) << kvtest::ReadFileBytes(root / "storescp.log");
    EXPECT_EQ(Listing("tomoin"), std::vector<std::string>{fs::path(held.arriving).filename().string()});
    EXPECT_TRUE(dicom::IsDicomFileWhole(held.arriving));
    EXPECT_FALSE(fs::exists(root / dicom::kCutFilesFolder));
    EXPECT_EQ(BoxTexts().find("incomplete"), std::string::npos) << BoxTexts();
    const std::string collection = kvtest::ReadFileBytes(Path("video/20261217.01t"));
    EXPECT_NE(collection.find("#*name*#a.dcm"), std::string::npos);
    EXPECT_EQ(collection.find("#*count*#1\n"), 7u);
    shell::SeriesImageCount = 0;
    shell::ThreadStopFlag = 0;
}

// Stop-Tomo while images still arrive at the real store service (storescp writing as the data
// arrive, a process for each modality): a second modality's image begins after the inbox was
// looked through. Not judged, it is no cut page of the series and is not deleted under the
// service, which finishes it whole in "tomoin" and acknowledges it; the user learns that the
// series lacks both images still arriving.
TEST_F(SeriesStartTest, StopTomoLeavesAnImageBegunAfterTheInboxWasJudged) {
    const std::string storescp = platform::FindProgram("", "storescp");
    if (storescp.empty()) GTEST_SKIP() << "storescp is not installed";
    HeldTransfer held;
    ASSERT_TRUE(held.Start(storescp, root.Path(), true)) << kvtest::ReadFileBytes(root / "storescp.log");
    int looks = 0;
    bool lateBegun = false;
    platform::SetTestWriterLookObserver([&](std::string_view) {
        if (looks++ == 0) lateBegun = held.StartLate();
    });
    shell::OperatingSubMode = 0;
    shell::RemoteNodes.ctPrintStack = 1;
    shell::SeriesImageCount = 1;
    shell::ThreadStopFlag = 0;
    std::strcpy(series->fileName, "20261217.03t");
    std::strcpy(series->filePath, Path("video/20261217.03t").c_str());
    const int opened = dicom_services::RunStopTomo({});
    platform::SetTestWriterLookObserver({});
    held.Finish();
    ASSERT_TRUE(held.writing) << kvtest::ReadFileBytes(root / "storescp.log");
    ASSERT_TRUE(lateBegun) << kvtest::ReadFileBytes(root / "storescp.log");
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(held.store.stored && held.late.stored) << kvtest::ReadFileBytes(root / "storescp.log");
    std::vector<std::string> staying{fs::path(held.arriving).filename().string(),
                                     fs::path(held.lateArriving).filename().string()};
    std::sort(staying.begin(), staying.end());
    EXPECT_EQ(Listing("tomoin"), staying);
    for (const std::string& name : staying) EXPECT_TRUE(dicom::IsDicomFileWhole(root / ("tomoin/" + name))) << name;
    const std::string collection = kvtest::ReadFileBytes(Path("video/20261217.03t"));
    EXPECT_NE(collection.find("#*name*#a.dcm"), std::string::npos);
    EXPECT_EQ(collection.find("#*count*#1\n"), 7u);
    EXPECT_FALSE(fs::exists(root / dicom::kCutFilesFolder));
    EXPECT_NE(BoxTexts().find("2 received image(s) are not in this series"), std::string::npos) << BoxTexts();
    shell::SeriesImageCount = 0;
    shell::ThreadStopFlag = 0;
}

// "tomoin" on a disk of its own, an outside store service (storescp writing as the data arrive)
// still receiving into it while the series start keeps what the last series left: keeping copies
// onto the other disk, and the service writes into the file while it is copied, or writes nothing
// then (its modality pausing between two parts). Either way the file stays in "tomoin", where the
// service finishes it whole and acknowledges it, and no cut copy is kept.
TEST_F(SeriesStartTest, TheKeepingLeavesAFileAnOutsideServiceIsStillWritingOnItsOwnDisk) {
    const std::string storescp = platform::FindProgram("", "storescp");
    if (storescp.empty()) GTEST_SKIP() << "storescp is not installed";
    kvtest::SmallDisk inbox(16 * 1024 * 1024);
    if (!inbox.Mounted()) GTEST_SKIP() << "no file system of its own for the inbox: a tmpfs cannot be mounted here";
    fs::remove_all(root / "tomoin");
    fs::create_symlink(inbox.Path(), root / "tomoin");
    for (const bool sendsOn : {true, false}) {
        SCOPED_TRACE(sendsOn ? "writes while copied" : "pauses while copied");
        for (const std::string& name : Listing("tomoin")) fs::remove(root / ("tomoin/" + name));
        fs::remove_all(root / "tomoin-kept");
        boxes.Clear();
        HeldTransfer held;
        ASSERT_TRUE(held.Start(storescp, root.Path())) << kvtest::ReadFileBytes(root / "storescp.log");
        int copies = 0;
        platform::SetTestMoveCopyObserver([&](std::string_view source) {
            ++copies;
            if (sendsOn && source.find("a.dcm") == std::string_view::npos) held.SendOn();
        });
        dicom_services::KeepUntakenSeriesImages();
        platform::SetTestMoveCopyObserver({});
        held.Finish();
        ASSERT_TRUE(held.writing) << kvtest::ReadFileBytes(root / "storescp.log");
        EXPECT_EQ(copies, 2);
        EXPECT_TRUE(held.store.stored) << kvtest::ReadFileBytes(root / "storescp.log");
        const std::string name = fs::path(held.arriving).filename().string();
        EXPECT_EQ(Listing("tomoin"), std::vector<std::string>{name});
        EXPECT_TRUE(dicom::IsDicomFileWhole(held.arriving));
        EXPECT_TRUE(document::IsEarlierInboxImage(held.arriving));
        const std::vector<std::string> stamps = Listing("tomoin-kept");
        ASSERT_EQ(stamps.size(), 1u);
        EXPECT_EQ(Listing("tomoin-kept/" + stamps[0]), std::vector<std::string>{"a.dcm"});
        EXPECT_NE(BoxTexts().find("1 image(s) could not be moved there"), std::string::npos) << BoxTexts();
        // The next keeping finds it standing still and takes it whole.
        dicom_services::KeepUntakenSeriesImages();
        EXPECT_TRUE(Listing("tomoin").empty());
        int whole = 0;
        for (const std::string& stamp : Listing("tomoin-kept"))
            for (const std::string& kept : Listing("tomoin-kept/" + stamp))
                whole += kept == name && dicom::IsDicomFileWhole(root / ("tomoin-kept/" + stamp + "/" + kept));
        EXPECT_EQ(whole, 1);
    }
}

TEST_F(SeriesStartTest, StopTomoEndsTheFluoroscopyAndEmptiesTheWorklistFolder) {
    struct Case {
        const char* name;
        int subMode, worklistOperation;
        bool emptied;
    };
    const Case cases[] = {
        {"fluoroscopy", 3, 0, true},
        {"tomography with option X", 4, 1, true},
        {"tomography", 4, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shell::OperatingSubMode = c.subMode;
        shell::WorklistOperation = c.worklistOperation;
        document::TomographyStateFlag = 1;
        fs::create_directories(root / "wlist/KVWL");
        kvtest::WriteFileBytes(root / "wlist/KVWL/lockfile", "");
        kvtest::WriteFileBytes(root / "wlist/KVWL/1.wl", "x");
        shell::SeriesImageCount = 1;
        shell::ThreadStopFlag = 0;
        shell::RemoteNodes.ctPrintStack = 0;
        std::strcpy(series->filePath, Path("video/s.zqd").c_str());
        std::vector<std::string> opened;
        dicom_services::StopTomoHooks hooks;
        hooks.open = [&](const char* p) { opened.push_back(p); };
        EXPECT_EQ(dicom_services::RunStopTomo(hooks), 1);
        EXPECT_EQ(opened.size(), 1u);
        EXPECT_EQ(document::TomographyStateFlag, c.subMode == shell::kSubModeFluoroscopy ? 0 : 1);
        EXPECT_EQ(Listing("wlist/KVWL").empty(), c.emptied);
    }
    shell::SeriesImageCount = 0;
    shell::ThreadStopFlag = 0;
}

}  // namespace
