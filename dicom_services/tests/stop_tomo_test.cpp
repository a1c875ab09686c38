#include "dicom_services/stop_tomo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dicom/tests/dicom_fixture.h"
#include "dicom/tests/dicom_test_files.h"
#include "dicom/tomo_series_files.h"
#include "dicom/tomo_series_taking.h"
#include "dicom_services/network_services.h"
#include "dicom_services/tomo_watch.h"
#include "document/collection_file.h"
#include "document/display_services.h"
#include "document/kolvan32_doc.h"
#include "document/work_folders.h"
#include "imaging/image.h"
#include "imaging/image_file.h"
#include "platform/clock.h"
#include "platform/find_program.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/testsupport/test_support.h"
#include "shell/command_ids.h"
#include "shell/frame_commands.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "transfer/tests/transfer_peers.h"

namespace {

namespace fs = std::filesystem;

using StopTomoTest = dicomtest::TomoSeriesTest;

TEST_F(StopTomoTest, StopTomoCompilesAndOpensTheSeriesOnlyWithImages) {
    int shown = 0, removed = 0;
    std::vector<std::string> opened;
    dicom_services::StopTomoHooks hooks;
    hooks.showNotice = [&] { ++shown; };
    hooks.removeNotice = [&] { ++removed; };
    hooks.open = [&](const char* p) { opened.push_back(p); };
    shell::OperatingMode = shell::kModeTomography;
    EXPECT_FALSE(dicom_services::StopTomoEnabled());
    EXPECT_EQ(dicom_services::RunStopTomo(hooks), 0);  // no image received: only the notice
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(removed, 1);
    EXPECT_TRUE(opened.empty());
    EXPECT_FALSE(fs::exists(collect));

    shell::ThreadStopFlag = 0;
    shell::SeriesImageCount = 2;
    EXPECT_TRUE(dicom_services::StopTomoEnabled());
    shell::RemoteNodes.ctPrintStack = 1;
    for (const char* name : {"tomoin/a.dcm", "tomoin/b.dcm"})
        ASSERT_TRUE(dicomtest::WriteImage({}, dicomtest::Syntax::kExplicit, Path(name)));
    EXPECT_EQ(dicom_services::RunStopTomo(hooks), 1);
    EXPECT_EQ(shell::ThreadStopFlag.load(), 1);
    EXPECT_EQ(removed, 2);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], collect);
    EXPECT_EQ(kvtest::ReadFileBytes(collect).substr(0, 18), "ZQDCMS\n#*count*#2\n");
    shell::ThreadStopFlag = 0;
    shell::SeriesImageCount = 0;
}

// Images that arrive after the watcher's last report (the receiver still writing when Stop-Tomo
// ends it) are compiled with the others: the title counts the pages of the series, not the
// watcher's reports.
TEST_F(StopTomoTest, TheTitleCountsTheCompiledPages) {
    static std::string title;
    document::DisplaySink display;
    display.setMainWindowTitleUtf8 = [](const std::string& t) { title = t; };
    document::BindDisplaySink(display);
    shell::OperatingMode = shell::kModeTomography;
    shell::RemoteNodes.ctPrintStack = 1;
    shell::ThreadStopFlag = 0;
    shell::SeriesImageCount = 6;
    for (int i = 1; i <= 8; ++i)
        ASSERT_TRUE(dicomtest::WriteImage({}, dicomtest::Syntax::kExplicit, Path("tomoin/" + std::to_string(i) + ".dcm")));
    EXPECT_EQ(dicom_services::RunStopTomo({}), 1);
    document::BindDisplaySink({});
    EXPECT_EQ(kvtest::ReadFileBytes(collect).substr(0, 18), "ZQDCMS\n#*count*#8\n");
    EXPECT_EQ(shell::SeriesImageCount.load(), 8);
    EXPECT_EQ(title.substr(title.size() - 3), " :8") << title;
    shell::ThreadStopFlag = 0;
    shell::SeriesImageCount = 0;
}

// The receiving server's series compiles nothing at the stop: its series file holds the pages the
// watcher could store, and the title counts those, not the watcher's reports (one report whose
// image could not be added to the file is no page).
TEST_F(StopTomoTest, TheReceivingServersTitleCountsTheSeriesFilesPages) {
    static std::string title;
    document::DisplaySink display;
    display.setMainWindowTitleUtf8 = [](const std::string& t) { title = t; };
    document::BindDisplaySink(display);
    shell::OperatingMode = shell::kModeTomography;
    shell::RemoteNodes.ctPrintStack = 0;
    shell::ThreadStopFlag = 0;
    shell::SeriesImageCount = 15;
    imaging::ImageHandle img = 0;
    ASSERT_EQ(imaging::CreateImage(16, 16, 8, &img), 0);
    imaging::SetGreyPalette(img);
    for (int i = 0; i < 14; ++i) ASSERT_GE(imaging::SaveImage(img, collect, imaging::kSaveTiffAppend), 0);
    imaging::DeleteImage(img);
    std::vector<std::string> opened;
    dicom_services::StopTomoHooks hooks;
    hooks.open = [&](const char* p) { opened.push_back(p); };
    EXPECT_EQ(dicom_services::RunStopTomo(hooks), 1);
    document::BindDisplaySink({});
    EXPECT_EQ(shell::SeriesImageCount.load(), 14);
    EXPECT_EQ(title.substr(title.size() - 4), " :14") << title;
    EXPECT_EQ(opened, std::vector<std::string>{collect});
    shell::ThreadStopFlag = 0;
    shell::SeriesImageCount = 0;
}

// The box about another patient's images names each patient as the image sent the name, also
// where the station's code page cannot hold it.
TEST_F(StopTomoTest, TheImagesNotTakenAreNamedAsSent) {
    struct Sent {
        const char* file;
        const char* characterSet;
        const char* name;  // in the character set
        const char* id;
    };
    const Sent sent[] = {
        {"tomoin/a.dcm", "ISO_IR 100", "Schr\xF6" "der^Anna", "CTA1"},
        {"tomoin/b.dcm", "ISO_IR 192", "Dvořák^Šimon", "CZ02"},
        {"tomoin/c.dcm", "ISO_IR 101", "\xA3ukasiewicz^Jan", "PL03"},
        {"tomoin/d.dcm", "ISO_IR 144", "\xB8\xD2\xD0\xDD\xDE\xD2^\xB8\xD2\xD0\xDD", "RU04"},
        {"tomoin/e.dcm", "ISO_IR 100", "Hor\xE1kov\xE1^Eva", "D002"},
    };
    for (const Sent& s : sent)
        ASSERT_TRUE(dicomtest::WriteImage({}, dicomtest::Syntax::kExplicit, Path(s.file), [&](DcmDataset* ds) {
            ds->putAndInsertString(DCM_SpecificCharacterSet, s.characterSet);
            ds->putAndInsertString(DCM_PatientName, s.name);
            ds->putAndInsertString(DCM_PatientID, s.id);
        }));
    shell::OperatingMode = shell::kModeTomography;
    shell::RemoteNodes.ctPrintStack = 1;
    shell::ThreadStopFlag = 0;
    shell::SeriesImageCount = 1;
    // The watcher took the first patient's image.
    ASSERT_TRUE(dicom::SeriesTakesImage(Path("tomoin/a.dcm")));
    EXPECT_EQ(dicom_services::RunStopTomo({}), 1);
    const platform::RecordedBox* told = nullptr;
    for (const platform::RecordedBox& box : boxes.Boxes())
        if (box.text.find("not taken into this series") != std::string::npos) told = &box;
    ASSERT_NE(told, nullptr) << BoxTexts();
    EXPECT_TRUE(told->type & platform::MB_UTF8);
    for (const char* whose : {"1 image(s) of Dvořák, Šimon [CZ02]", "1 image(s) of Łukasiewicz, Jan [PL03]",
                              "1 image(s) of Иванов, Иван [RU04]", "1 image(s) of Horáková, Eva [D002]"})
        EXPECT_NE(told->text.find(whose), std::string::npos) << told->text;
    EXPECT_EQ(told->text.find("Schr"), std::string::npos) << told->text;
    shell::ThreadStopFlag = 0;
    shell::SeriesImageCount = 0;
}


// ---- a series larger than a series file holds ------------------------------------------------

// The main frame as the watcher meets it: 11034 runs on its thread, which the test's Stop-Tomo
// shares, and holds the page of the shown image in the series file (the inbox's note); at the
// watcher's limit 32848 is noted, the test's thread then runs it. The watcher waits at the page
// `pauseAt` (a slow window) until the series is stopped.
struct LargeSeriesFrame {
    static std::mutex gui;
    static std::mutex shownLock;
    static std::vector<std::string> shown;
    static std::atomic<bool> stopSent;
    static int pauseAt;
    static void Send(unsigned id, platform::LPARAM lParam) {
        if (id == shell::kStopTomoCommand) stopSent = true;
        if (id != shell::kTomoImageCommand) return;
        std::size_t count = 0;
        {
            std::lock_guard guard(gui);
            if (shell::ThreadStopFlag.load()) return;
            const std::string path = reinterpret_cast<const char*>(lParam);
            document::NoteInboxFileHeld(path);
            std::lock_guard names(shownLock);
            shown.push_back(fs::path(path).filename().string());
            count = shown.size();
        }
        if (pauseAt && static_cast<int>(count) == pauseAt)
            kvtest::PollUntil([] { return shell::ThreadStopFlag.load() != 0; }, 600000);
    }
};
std::mutex LargeSeriesFrame::gui;
std::mutex LargeSeriesFrame::shownLock;
std::vector<std::string> LargeSeriesFrame::shown;
std::atomic<bool> LargeSeriesFrame::stopSent{false};
int LargeSeriesFrame::pauseAt = 0;

class LargeSeriesTest : public StopTomoTest, public ::testing::WithParamInterface<std::tuple<bool, bool>> {
protected:
    void SetUp() override {
        StopTomoTest::SetUp();
        for (const char* tool : {"storescp", "storescu"})
            if (platform::FindProgram("", tool).empty()) GTEST_SKIP() << tool << " is not installed";
        LargeSeriesFrame::shown.clear();
        LargeSeriesFrame::stopSent = false;
        shell::BindFrameCommandSink({nullptr, &LargeSeriesFrame::Send, nullptr});
    }
    void TearDown() override {
        shell::ThreadStopFlag = 1;
        if (watcher.joinable()) watcher.join();
        if (outside) outside->Terminate(10000);
        dicom_services::EndService(dicom_services::ServiceSlot::Store);
        shell::BindFrameCommandSink({});
        document::ForgetHeldInboxFiles();
        shell::ThreadStopFlag = 0;
        shell::SeriesImageCount = 0;
        StopTomoTest::TearDown();
    }
    // `count` 8 x 8 CT slices of one series, each file's SOP Instance UID noted. Their names
    // sort the other way round from their sending, as the receiver names them: the watcher
    // shows the first sent, which the folder listing has last.
    std::vector<std::string> MakeSlices(int count) {
        fs::create_directories(Path("modality"));
        std::vector<std::string> files;
        for (int i = 0; i < count; ++i) {
            const std::string file = Path("modality/" + std::to_string(i) + ".dcm");
            const std::string uid = "1.2.826.0.1.3680043.2.1143.97." + std::to_string(900000 - i);
            const bool written = dicomtest::WriteImage(
                {dicomtest::Kind::kUnsigned12, 8, 8, 1}, dicomtest::Syntax::kExplicit, file, [&](DcmDataset* ds) {
                    ds->putAndInsertString(DCM_SOPClassUID, UID_CTImageStorage);
                    ds->putAndInsertString(DCM_SOPInstanceUID, uid.c_str());
                    ds->putAndInsertString(DCM_Modality, "CT");
                    ds->putAndInsertString(DCM_PatientName, "Schicht^Anna");
                    ds->putAndInsertString(DCM_PatientID, "CT1100");
                    ds->putAndInsertString(DCM_StudyInstanceUID, "1.2.826.0.1.3680043.2.1143.97.1");
                    ds->putAndInsertString(DCM_SeriesInstanceUID, "1.2.826.0.1.3680043.2.1143.97.2");
                    ds->putAndInsertString(DCM_StudyDate, "20261218");
                    ds->putAndInsertString(DCM_StudyTime, "070000");
                    ds->putAndInsertString(DCM_SeriesDate, "20261218");
                    ds->putAndInsertString(DCM_SeriesNumber, "3");
                    ds->putAndInsertString(DCM_InstanceNumber, std::to_string(i + 1).c_str());
                });
            if (!written) return {};
            files.push_back(file);
            uidOfFile[file] = uid;
        }
        return files;
    }
    // The store service of the series (the program's own, or one the modality's side runs with
    // the same arguments), listening on a free port.
    void StartReceiver(bool outsideService) {
        const int port = transfer_test::FreePort();
        shell::RemoteNodes.storePort = static_cast<std::uint16_t>(port);
        std::strcpy(shell::RemoteNodes.storeTitle, "KVSTORE");
        shell::RemoteNodes.ctPrintStack = 1;
        shell::RemoteNodes.storeExternal = outsideService ? 1 : 0;
        if (outsideService) {
            platform::ProcessOptions o;
            o.argv = dicom_services::ServiceArguments(dicom_services::ServiceSlot::Store,
                                                      platform::FindProgram("", "storescp"));
            o.logFile = Path("outside-storescp.log");
            outside = std::make_unique<platform::Process>();
            ASSERT_TRUE(outside->Start(o));
        } else {
            dicom_services::StartReceivingProgram(dicom_services::kSeriesStartCodes);
        }
        ASSERT_TRUE(kvtest::PollUntil([port] { return transfer_test::PortListening(port); }, 60000));
    }
    // The modality sends every file in one association; the acknowledged SOP Instance UIDs.
    std::set<std::string> Send(const std::vector<std::string>& files) {
        platform::ProcessOptions o;
        o.argv = {"storescu", "-v", "-aet", "KVMOD", "-aec", "KVSTORE", "127.0.0.1",
                  std::to_string(shell::RemoteNodes.storePort)};
        o.argv.insert(o.argv.end(), files.begin(), files.end());
        o.logFile = Path("storescu.log");
        platform::RunProcess(o, 600000);
        return dicomtest::AcknowledgedUids(kvtest::ReadFileBytes(Path("storescu.log")), uidOfFile);
    }

    std::map<std::string, std::string> uidOfFile;
    std::unique_ptr<platform::Process> outside;
    std::thread watcher;
};

// More images than a series file holds are acknowledged to the modality (a thin-slice CT, a
// pile-up in the inbox) by the store service of the series or by one of the modality's side;
// the watcher shows the first sent while they arrive. The series is stopped by the user after
// some pages, or by the watcher at its limit. Every acknowledged image is in the series file
// or still waits in the inbox, none in both; the series file holds as many as it can, and the
// box counts exactly the images that wait.
TEST_P(LargeSeriesTest, StopTomoLosesNoAcknowledgedImage) {
    const auto [outsideService, byTheWatcher] = GetParam();
    // The watcher shows the first sent before the others come; the user stops the series at 40
    // pages, or the watcher at its limit.
    const int slices = byTheWatcher ? 1100 : 1030, first = byTheWatcher ? 100 : 40;
    const std::vector<std::string> files = MakeSlices(slices);
    ASSERT_EQ(static_cast<int>(files.size()), slices);
    ASSERT_NO_FATAL_FAILURE(StartReceiver(outsideService));
    shell::OperatingMode = shell::kModeTomography;
    shell::ThreadStopFlag = 0;
    LargeSeriesFrame::pauseAt = byTheWatcher ? 0 : first;
    watcher = std::thread(dicom_services::TomoInWatchThread, &shell::ThreadStopFlag);
    std::set<std::string> acknowledged = Send({files.begin(), files.begin() + first});
    ASSERT_TRUE(kvtest::PollUntil(
        [first] {
            std::lock_guard guard(LargeSeriesFrame::shownLock);
            return static_cast<int>(LargeSeriesFrame::shown.size()) >= first;
        },
        600000));
    const std::set<std::string> rest = Send({files.begin() + first, files.end()});
    acknowledged.insert(rest.begin(), rest.end());
    ASSERT_EQ(static_cast<int>(acknowledged.size()), slices) << kvtest::ReadFileBytes(Path("storescu.log"));
    if (byTheWatcher) {
        ASSERT_TRUE(kvtest::PollUntil([] { return LargeSeriesFrame::stopSent.load(); }, 600000));
        watcher.join();
        EXPECT_EQ(shell::SeriesImageCount.load(), dicom_services::kTomoSeriesLimit);
    }
    int opened = 0;
    {
        std::lock_guard guard(LargeSeriesFrame::gui);
        opened = dicom_services::RunStopTomo({});
    }
    if (watcher.joinable()) watcher.join();
    EXPECT_EQ(opened, 1);

    fs::create_directories(Path("members"));
    ASSERT_EQ(document::UnpackCollectionFile(collect.c_str(), Path("members").c_str(), 0), 1);
    const std::set<std::string> compiled = dicomtest::InstanceUids(Path("members"));
    const std::set<std::string> waiting = dicomtest::InstanceUids(Path("tomoin"));
    EXPECT_EQ(static_cast<int>(compiled.size()), dicom::kTomoCollectMembers);
    // The series window shows every member: its pages are what "Send DICOM store" sends.
    {
        CKolvan32Doc shownSeries;
        shownSeries.m_bAutoDelete = false;
        ASSERT_TRUE(shownSeries.OnOpenDocument(collect.c_str()));
        EXPECT_EQ(shownSeries.record.pageCount, static_cast<int>(compiled.size()));
    }
    std::set<std::string> kept = compiled;
    kept.insert(waiting.begin(), waiting.end());
    EXPECT_EQ(kept.size(), compiled.size() + waiting.size()) << "an image both compiled and waiting";
    std::vector<std::string> lost;
    std::set_difference(acknowledged.begin(), acknowledged.end(), kept.begin(), kept.end(), std::back_inserter(lost));
    EXPECT_TRUE(lost.empty()) << lost.size() << " acknowledged images exist nowhere, e.g. " << lost.front();
    // The watcher had shown images that the series file could not take as well: they wait.
    int shownWaiting = 0;
    for (const std::string& name : LargeSeriesFrame::shown) shownWaiting += fs::exists(Path("tomoin/" + name));
    EXPECT_GT(shownWaiting, 0);
    const std::string told = std::to_string(waiting.size()) + " received image(s) are not in this series";
    EXPECT_NE(BoxTexts().find(told), std::string::npos) << told << "\n" << BoxTexts();
    EXPECT_NE(BoxTexts().find("at most " + std::to_string(dicom::kTomoCollectMembers)), std::string::npos) << BoxTexts();
}

std::string LargeSeriesCaseName(const ::testing::TestParamInfo<std::tuple<bool, bool>>& info) {
    return std::string(std::get<0>(info.param) ? "OutsideService" : "OwnService") +
           (std::get<1>(info.param) ? "StoppedAtTheLimit" : "StoppedByTheUser");
}

// Each receiver's long series is a suite, and so a test entry, of its own.
INSTANTIATE_TEST_SUITE_P(OwnReceiver, LargeSeriesTest, ::testing::Values(std::make_tuple(false, false)),
                         LargeSeriesCaseName);
INSTANTIATE_TEST_SUITE_P(OutsideReceiver, LargeSeriesTest, ::testing::Values(std::make_tuple(true, true)),
                         LargeSeriesCaseName);

}  // namespace
