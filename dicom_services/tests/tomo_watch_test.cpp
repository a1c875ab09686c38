#include "dicom_services/tomo_watch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dicom/dicom_whole.h"
#include "dicom/tests/dicom_fixture.h"
#include "dicom/tests/dicom_test_files.h"
#include "document/display_services.h"
#include "document/kolvan32_doc.h"
#include "document/tests/record_fixture.h"
#include "document/work_folders.h"
#include "opening/document_commands.h"
#include "platform/clock.h"
#include "platform/file_names.h"
#include "platform/process.h"
#include "platform/testsupport/test_support.h"
#include "platform/whole_file.h"
#include "shell/command_ids.h"
#include "shell/frame_commands.h"
#include "shell/shell_state.h"

namespace {

namespace fs = std::filesystem;

std::mutex sentLock;
std::vector<std::pair<unsigned, std::string>> sent;
std::string title;  // the main window's text the watcher set last

void RecordSend(unsigned id, platform::LPARAM lParam) {
    std::lock_guard<std::mutex> lock(sentLock);
    sent.emplace_back(id, id == shell::kTomoImageCommand ? fs::path(reinterpret_cast<const char*>(lParam)).filename().string()
                                                          : std::string());
}

class TomoWatchTest : public dicomtest::DicomTest {
protected:
    void SetUp() override {
        DicomTest::SetUp();
        platform::SetTimeScale(100);
        fs::create_directories(Path("tomoin"));
        sent.clear();
        shell::BindFrameCommandSink({nullptr, &RecordSend, nullptr});
        title.clear();
        document::DisplaySink display;
        display.setMainWindowTitle = [](const char* t) {
            std::lock_guard<std::mutex> lock(sentLock);
            title = t;
        };
        document::BindDisplaySink(display);
    }
    void TearDown() override {
        Stop();
        shell::BindFrameCommandSink({});
        platform::SetTimeScale(1);
        DicomTest::TearDown();
    }
    void Start() { watcher = std::thread(dicom_services::TomoInWatchThread, &stop); }
    void Stop() {
        stop = 1;
        if (watcher.joinable()) watcher.join();
    }
    std::string Dicom(const std::string& name) {
        const std::string path = Path("tomoin/" + name);
        EXPECT_TRUE(dicomtest::WriteImage(dicomtest::ImageSpec{}, dicomtest::Syntax::kExplicit, path));
        return path;
    }
    // Waits (bounded, no speed asserted) until n commands were sent.
    std::vector<std::pair<unsigned, std::string>> WaitFor(std::size_t n) {
        kvtest::PollUntil([n] {
            std::lock_guard<std::mutex> lock(sentLock);
            return sent.size() >= n;
        }, 60000);
        std::lock_guard<std::mutex> lock(sentLock);
        return sent;
    }
    // Waits until the pass running now and the next one have ended (the watcher pauses after
    // each): whatever those passes report or set aside has happened by then.
    void WaitForNextPass() {
        const std::uint64_t pauses = platform::SleepCount();
        ASSERT_TRUE(kvtest::PollUntil([pauses] { return platform::SleepCount() >= pauses + 2; }));
    }
    std::vector<std::string> Names(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(Path(folder))) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::atomic<int> stop{0};
    std::thread watcher;
};

// A file whose writer still holds it open is no cut file however long the writer has paused
// (a sender that stalls, a receiver the busy machine keeps waiting): it is reported once whole.
TEST_F(TomoWatchTest, ReportsFinishedFilesOnceInOrderAndAFileBeingWrittenWhenComplete) {
    Dicom("0001.dcm");
    Dicom("0002.dcm");
    Dicom("0003.dcm");
    const std::string whole = Dicom("0004.dcm");
    const std::string bytes = kvtest::ReadFileBytes(whole);
    std::ofstream writer(whole, std::ios::binary | std::ios::trunc);
    writer << bytes.substr(0, bytes.size() / 2) << std::flush;
    fs::last_write_time(whole, fs::file_time_type::clock::now() - std::chrono::minutes(1));
    Start();
    auto got = WaitFor(3);
    WaitForNextPass();
    {
        std::lock_guard<std::mutex> lock(sentLock);
        got = sent;
    }
    ASSERT_EQ(got.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(got[i], std::make_pair(shell::kTomoImageCommand, "000" + std::to_string(i + 1) + ".dcm"));
    EXPECT_FALSE(fs::exists(Path(dicom::kCutFilesFolder)));
    writer << bytes.substr(bytes.size() / 2);
    writer.close();
    got = WaitFor(4);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[3].second, "0004.dcm");
    Stop();
    EXPECT_EQ(shell::SeriesImageCount.load(), 4);
    EXPECT_EQ(sent.size(), 4u);
    EXPECT_EQ(title.substr(title.size() - 3), " :4");
    // Reporting a file is no taking of it: only the series file's holding it lets it go.
    Dicom("0005.dcm");
    EXPECT_EQ(document::RemoveHeldInboxFiles(Path("tomoin")), 0);
    EXPECT_EQ(Names("tomoin"), (std::vector<std::string>{"0001.dcm", "0002.dcm", "0003.dcm", "0004.dcm", "0005.dcm"}));
}

// An earlier series' image that its keeping could not move aside (the kept folder refused it)
// is none of the running series': the watcher reports only what arrived for this one.
TEST_F(TomoWatchTest, AnEarlierSeriesImageThatStayedIsNotReported) {
    Dicom("0001.dcm");
    platform::SetTestRefusedFolders({Path("tomoin-kept/earlier")});
    int stayed = 0;
    document::KeepWaitingImages("tomoin", "earlier", &stayed);
    platform::SetTestRefusedFolders({});
    ASSERT_EQ(stayed, 1);
    Dicom("0002.dcm");
    Start();
    WaitFor(1);
    WaitForNextPass();
    Stop();
    {
        std::lock_guard<std::mutex> lock(sentLock);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].second, "0002.dcm");
    }
    EXPECT_EQ(shell::SeriesImageCount.load(), 1);
    EXPECT_EQ(Names("tomoin"), (std::vector<std::string>{"0001.dcm", "0002.dcm"}));
    // The next keeping takes it and forgets it.
    document::KeepWaitingImages("tomoin", "later", &stayed);
    EXPECT_EQ(stayed, 0);
    EXPECT_FALSE(document::IsEarlierInboxImage(Path("tomoin/0001.dcm")));
}

// The real watcher hands each file to the real handler of 11034: a file counts as taken only
// once the series file holds its page. One whose open fails and one whose page cannot be
// appended (a full disk) are each told in a box and stay; the user's close then removes only
// the one the series file holds.
TEST_F(TomoWatchTest, AFileIsTakenOnlyOnceTheSeriesFileHoldsIt) {
    kvtest::Record series;
    std::snprintf(series->filePath, sizeof series->filePath, "%s", Path("series.tif").c_str());
    ImageRecord* const kept = shell::pVData;
    shell::pVData = series.get();
    std::vector<std::unique_ptr<CKolvan32Doc>> docs;
    CKolvan32Doc* active = nullptr;
    const auto activeDocument = [&active] { return active; };
    // The framework's open: the document of the file becomes the active one; "0002.dcm" is one
    // the loader refuses.
    const auto open = [&](const char* path) {
        if (fs::path(path).filename() == "0002.dcm") return;
        auto doc = std::make_unique<CKolvan32Doc>();
        doc->m_bAutoDelete = false;
        if (!doc->OnOpenDocument(path)) return;
        doc->SetPathName(path);
        active = doc.get();
        docs.push_back(std::move(doc));
    };
    static std::function<void(unsigned, platform::LPARAM)> handler;
    std::map<std::string, bool> taken;
    handler = [&](unsigned id, platform::LPARAM lParam) {
        RecordSend(id, lParam);
        if (id != shell::kTomoImageCommand) return;
        const std::string path = reinterpret_cast<const char*>(lParam);
        const std::string name = fs::path(path).filename().string();
        if (name == "0003.dcm") platform::SetTestWriteFailure(1, "series.tif");  // the disk fills
        taken[name] = opening::ShowTomographyInputImage(path.c_str(), activeDocument, open);
        platform::SetTestWriteFailure(0);
        active = nullptr;  // the next image's window replaces this one
    };
    shell::BindFrameCommandSink({nullptr, [](unsigned id, platform::LPARAM l) { handler(id, l); }, nullptr});
    for (const char* name : {"0001.dcm", "0002.dcm", "0003.dcm"}) Dicom(name);
    Start();
    WaitFor(3);
    Stop();
    handler = nullptr;
    EXPECT_EQ(taken, (std::map<std::string, bool>{{"0001.dcm", true}, {"0002.dcm", false}, {"0003.dcm", false}}));
    EXPECT_TRUE(fs::exists(Path("series.tif")));
    ASSERT_EQ(boxes.Boxes().size(), 2u) << BoxTexts();
    EXPECT_NE(boxes.Boxes()[0].text.find(Path("tomoin/0002.dcm") + "\ncould not be opened."), std::string::npos)
        << BoxTexts();
    EXPECT_NE(boxes.Boxes()[1].text.find("could not be added to the series file"), std::string::npos) << BoxTexts();
    EXPECT_EQ(document::RemoveHeldInboxFiles(Path("tomoin")), 1);
    EXPECT_EQ(Names("tomoin"), (std::vector<std::string>{"0002.dcm", "0003.dcm"}));
    docs.clear();
    shell::OpenDocumentTable.Clear();
    shell::pVData = kept;
}

// A file a receiver left cut (success answered on a full disk) is never reported: once it has
// stayed unchanged past the settling time it is set aside with a protocol line and a box.
TEST_F(TomoWatchTest, ACutFileIsSetAsideNotReported) {
    Dicom("0001.dcm");
    const std::string cut = Dicom("0002.dcm");
    const std::string bytes = kvtest::ReadFileBytes(cut);
    kvtest::WriteFileBytes(cut, bytes.substr(0, bytes.size() - 100));
    fs::last_write_time(cut, fs::file_time_type::clock::now() - std::chrono::minutes(1));
    Start();
    WaitFor(1);
    ASSERT_TRUE(kvtest::PollUntil([&] { return !fs::exists(cut); }));
    WaitForNextPass();
    Stop();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].second, "0001.dcm");
    EXPECT_FALSE(fs::exists(cut));
    EXPECT_EQ(kvtest::ReadFileBytes(Path(std::string(dicom::kCutFilesFolder) + "/0002.dcm")),
              bytes.substr(0, bytes.size() - 100));
    EXPECT_NE(kvtest::ReadFileBytes(Path("proto/kolvanto.pro")).find("0002.dcm is incomplete"), std::string::npos);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find(dicom::kCutFilesFolder), std::string::npos);
}

// The files of a pass that do not read whole are judged with one look through the processes for
// their writers, not one look each.
TEST_F(TomoWatchTest, ThePassJudgesItsCutFilesWithOneLookForTheirWriters) {
    const std::string bytes = kvtest::ReadFileBytes(Dicom("0001.dcm"));
    constexpr int kCut = 30;
    for (int i = 0; i < kCut; ++i) {
        const std::string cut = Path("tomoin/cut" + std::to_string(i) + ".dcm");
        kvtest::WriteFileBytes(cut, bytes.substr(0, bytes.size() - 100));
        fs::last_write_time(cut, fs::file_time_type::clock::now() - std::chrono::minutes(1));
    }
    const std::uint64_t walks = platform::WriterLookWalkCount();
    Start();
    WaitFor(1);
    ASSERT_TRUE(kvtest::PollUntil([&] { return !fs::exists(Path("tomoin/cut0.dcm")); }));
    WaitForNextPass();
    Stop();
    EXPECT_EQ(Names("tomoin"), std::vector<std::string>{"0001.dcm"});
    EXPECT_EQ(Names(dicom::kCutFilesFolder).size(), static_cast<std::size_t>(kCut));
    EXPECT_EQ(platform::WriterLookWalkCount() - walks, 1u);
    EXPECT_EQ(boxes.Boxes().size(), 1u);
}

TEST_F(TomoWatchTest, StopsTheSeriesAtTheLimit) {
    for (int i = 0; i <= dicom_services::kTomoSeriesLimit; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%04d.dcm", i);
        if (i == 0) {
            Dicom(name);
        } else {
            fs::copy_file(Path("tomoin/0000.dcm"), Path(std::string("tomoin/") + name));
        }
    }
    Start();
    const auto got = WaitFor(dicom_services::kTomoSeriesLimit + 1);
    watcher.join();
    ASSERT_EQ(got.size(), static_cast<std::size_t>(dicom_services::kTomoSeriesLimit + 1));
    EXPECT_EQ(got[dicom_services::kTomoSeriesLimit - 1].second, "0989.dcm");
    EXPECT_EQ(got.back().first, shell::kStopTomoCommand);
    EXPECT_EQ(shell::SeriesImageCount.load(), dicom_services::kTomoSeriesLimit);
    EXPECT_NE(BoxTexts().find("11895"), std::string::npos);
}

}  // namespace
