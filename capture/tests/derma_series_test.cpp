// The dermatology series on the pattern device: first and second visit with the archived
// collection, the same site twice, an owner that is not the master, and the collection with
// nothing to collect or with a member that cannot be appended.
#include "capture/derma_series.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "base/ptr_list.h"
#include "base/suffix_block.h"
#include "capture/derma_collection.h"
#include "capture/live_video.h"
#include "capture/tests/capture_fixture.h"
#include "capture/video_grab.h"
#include "context/patient_context.h"
#include "document/display_services.h"
#include "document/collection_file.h"
#include "document/image_record.h"
#include "imaging/image.h"
#include "imaging/image_file.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/testsupport/test_support.h"
#include "platform/threads.h"

namespace {

using capturetest::CaptureRoot;

using capturetest::FilePages;

std::string KeyOf(const std::string& path, const char* key) {
    kv::SuffixList list{};
    char value[256] = {};
    if (kv::ReadSuffixBlock(path.c_str(), &list, nullptr)) kv::SuffixGet(&list, key, value, sizeof value);
    kv::SuffixFree(&list);
    return value;
}

std::string KeyOf(const ImageRecord& r, const char* key) {
    char value[256] = {};
    kv::SuffixGet(r.suffixList, key, value, sizeof value);
    return value;
}

class DermaSeriesTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!capturetest::NoRealVideoDevice()) GTEST_SKIP() << "a real video device is present";
        savedDevices_ = shell::Devices;
        std::filesystem::create_directories(root_ / "picin");
        shell::OperatingMode = shell::kModeDermatology;
        std::strcpy(shell::Devices.footSwitch1, "keine");
        std::strcpy(shell::Devices.footSwitch2, "keine");
        for (auto [record, list] : {std::pair{&series_, &seriesKeys_}, std::pair{&collection_, &collectionKeys_}}) {
            record->suffixList = list;
            kv::ListInit(list, kv::kSuffixGrowthStep, sizeof(kv::SuffixEntry));
        }
        shell::pVData = &series_;
        shell::pDData = &collection_;
        capture::LiveVideoShell shell;
        shell.createLiveWindow = [this](int, int, int, int) -> capture::VideoPreviewHost* { return &host_; };
        shell.liveWindow = [this]() -> capture::VideoPreviewHost* { return &host_; };
        shell.frameClientWidth = [] { return 1000; };
        capture::BindLiveVideoShell(shell);
        capture::ResetDermaSeries();
        context::ResetPatientContext();
        std::strcpy(context::PatientContext.surname, "Muster");
        std::strcpy(context::PatientContext.shortCode, "MUST01");
    }
    void TearDown() override {
        capturetest::EndCaptureThreads();
        kv::SuffixFree(&seriesKeys_);
        kv::SuffixFree(&collectionKeys_);
        shell::pVData = nullptr;
        shell::pDData = nullptr;
        shell::Devices = savedDevices_;
        shell::OperatingMode = shell::kModeNormal;
        capture::ResetDermaSeries();
        context::ResetPatientContext();
    }
    void Choose(const char* code, const char* text) {
        std::strcpy(capture::PickedDermaCode, code);
        std::strcpy(capture::PickedDermaText, text);
        capture::ChooseDermaSite(timers_);
    }
    void Grab(int n) {
        for (int i = 0; i < n; ++i) ASSERT_EQ(capture::GrabSeriesImage(series_.filePath), 0);
    }
    std::string Tomoin(const char* name) const { return root_ / (std::string("tomoin/") + name).c_str(); }

    CaptureRoot root_;
    ImageRecord series_, collection_;
    kv::SuffixList seriesKeys_, collectionKeys_;
    capturetest::RecordingHost host_;
    capturetest::RecordingTimerHost timers_;
    platform::MessageBoxRecorder boxes_;
    shell::DeviceSettings savedDevices_;
};

TEST_F(DermaSeriesTest, TwoVisitsContinueTheCollection) {
    capture::StartDermaSeries(timers_);
    const std::string master = capture::DermaMaster;
    ASSERT_EQ(master.size(), 12u);
    EXPECT_EQ(master.back(), 'd');
    EXPECT_STREQ(collection_.fileName, master.c_str());
    EXPECT_EQ(KeyOf(collection_, "MASTER"), master);
    EXPECT_EQ(KeyOf(collection_, "T-Quelle"), "DERMASERIE");
    EXPECT_EQ(capture::DermaMemberTable.count, 0);

    // A first site: appended with state 1, grabbing allowed, pages taken set it to 3.
    Choose("BAVZ1020", "Stomach [10/20]");
    ASSERT_EQ(capture::DermaSiteChosen, 1);
    ASSERT_EQ(capture::DermaMemberTable.count, 1);
    EXPECT_EQ(capture::DermaMemberTable.entries[0].state, 1);
    EXPECT_EQ(KeyOf(series_, "OWNER"), master);
    EXPECT_EQ(KeyOf(series_, "DKOORD"), "BAVZ1020");
    Grab(2);
    EXPECT_EQ(capture::DermaMemberTable.entries[0].state, 3);
    EXPECT_EQ(capture::DermatologyImageCount(), 1);

    // The same site again: the pages so far are finished and copied back, numbering goes on.
    Choose("BAVZ1020", "Stomach [10/20]");
    EXPECT_EQ(KeyOf(Tomoin("BAVZ1020.DSV"), "TEIL"), "2");
    EXPECT_EQ(shell::SeriesImageCount.load(), 2);
    Grab(1);
    EXPECT_FALSE(KeyOf(series_, "DATA002").empty());
    EXPECT_EQ(FilePages(series_.filePath), 3);

    // A second site finishes the first one.
    Choose("RAVZ0512", "Right upper arm, front [05/12]");
    EXPECT_EQ(FilePages(Tomoin("BAVZ1020.DSV")), 3);
    Grab(1);
    // The new site's keys are its own: no page keys of the site before.
    EXPECT_FALSE(KeyOf(series_, "DATA000").empty());
    EXPECT_TRUE(KeyOf(series_, "DATA001").empty());
    EXPECT_EQ(KeyOf(series_, "DKOORD"), "RAVZ0512");
    EXPECT_TRUE(boxes_.Boxes().empty());

    ASSERT_EQ(capture::BuildDermaCollection(&collection_), 1);
    const std::string archived = root_ / ("picin/" + master).c_str();
    EXPECT_EQ(std::string(collection_.filePath), archived);
    EXPECT_EQ(KeyOf(archived, "TEIL"), "2");
    EXPECT_EQ(KeyOf(archived, "MASTER"), master);
    EXPECT_FALSE(platform::FileExists(Tomoin("BAVZ1020.DSV")));
    EXPECT_FALSE(platform::FileExists(Tomoin("RAVZ0512.DSV")));
    {
        kvtest::TempFolder unpacked;
        ASSERT_EQ(document::UnpackCollectionFile(archived.c_str(), unpacked.Path().c_str(), 0), 1);
        EXPECT_EQ(FilePages(unpacked / "BAVZ1020.DSV"), 3);
        EXPECT_EQ(FilePages(unpacked / "RAVZ0512.DSV"), 1);
        EXPECT_EQ(KeyOf(unpacked / "RAVZ0512.DSV", "OWNER"), master);
    }

    // An image a receiver left in the inbox, which nothing holds.
    kvtest::WriteFileBytes(Tomoin("stray.dcm"), "acknowledged");

    // The next visit finds the archived collection: its master, its members with state 2.
    platform::SetTestNow(platform::Now() + 86400 * 3);
    capture::StartDermaSeries(timers_);
    platform::SetTestNow(0);
    EXPECT_EQ(std::string(capture::DermaMaster), master);
    ASSERT_EQ(capture::DermaMemberTable.count, 2);
    // The stray image is neither a member nor lost: it was kept aside, and a box says where.
    EXPECT_FALSE(platform::FileExists(Tomoin("stray.dcm")));
    std::string keptIn;
    for (const platform::FileEntry& e : platform::ListFolder(root_ / "tomoin-kept", "*.*"))
        if (e.folder && platform::FileExists(root_ / ("tomoin-kept/" + e.name + "/stray.dcm").c_str()))
            keptIn = "tomoin-kept/" + e.name;
    ASSERT_FALSE(keptIn.empty());
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_NE(boxes_.Boxes()[0].text.find(keptIn), std::string::npos) << boxes_.Boxes()[0].text;
    boxes_.Clear();
    EXPECT_EQ(capture::DermaMemberTable.entries[0].state, 2);
    EXPECT_EQ(capture::DermaMemberTable.entries[1].state, 2);
    Choose("bavz1020", "Stomach [10/20]");
    ASSERT_EQ(capture::DermaSiteChosen, 1);
    EXPECT_EQ(shell::SeriesImageCount.load(), 3);
    Grab(1);
    EXPECT_FALSE(KeyOf(series_, "DATA003").empty());
    EXPECT_EQ(FilePages(series_.filePath), 4);
    EXPECT_TRUE(boxes_.Boxes().empty());
}

// A worklist's order whose first name the order file's code page cannot hold: the collection
// and its sites carry it as the RIS sent it.
TEST_F(DermaSeriesTest, TheCollectionKeepsTheNameAsSent) {
    static std::string title;
    document::DisplaySink sink;
    sink.setMainWindowTitle = [](const char* text) { title = platform::Cp1252ToUtf8(text); };
    sink.setMainWindowTitleUtf8 = [](const std::string& utf8) { title = utf8; };
    document::BindDisplaySink(sink);
    capturetest::WriteOrderSentInUtf8(root_ / "auftrag.ini");
    capture::StartDermaSeries(timers_);
    EXPECT_EQ(context::RecordNamesUtf8(&collection_).firstName, capturetest::kSentFirstName);
    Choose("BAVZ1020", "Stomach [10/20]");
    EXPECT_EQ(context::RecordNamesUtf8(&collection_).firstName, capturetest::kSentFirstName);
    EXPECT_EQ(context::RecordNamesUtf8(&series_).firstName, capturetest::kSentFirstName);
    // The title names the patient as sent.
    EXPECT_NE(title.find(std::string("Nowak, ") + capturetest::kSentFirstName), std::string::npos) << title;
    EXPECT_NE(title.find("Stomach [10/20]"), std::string::npos) << title;
    document::BindDisplaySink({});
}

TEST_F(DermaSeriesTest, ForeignOwnerIsRefusedWithBothNames) {
    capture::StartDermaSeries(timers_);
    // A site file of another collection lies in "tomoin".
    imaging::ImageHandle image = 0;
    ASSERT_EQ(imaging::CreateImage(8, 8, 24, &image), imaging::kOk);
    ASSERT_EQ(imaging::SaveImage(image, Tomoin("RAVZ0512.DSV"), imaging::kSaveTiffAppend), imaging::kOk);
    imaging::DeleteImage(image);
    kv::SuffixList keys{};
    kv::SuffixSet(&keys, "OWNER", "11112222.33d");
    ASSERT_EQ(kv::WriteSuffixBlock(Tomoin("RAVZ0512.DSV").c_str(), &keys), 1);
    kv::SuffixFree(&keys);
    Choose("RAVZ0512", "Right upper arm, front [05/12]");
    EXPECT_EQ(capture::DermaSiteChosen, 0);
    EXPECT_EQ(shell::SeriesImageCount.load(), 0);
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text.substr(0, 5), "11095");
    EXPECT_EQ(boxes_.Boxes()[0].caption, "M:" + std::string(capture::DermaMaster) + " / O:11112222.33d");
    // A code that is no site code is never turned into a file name.
    Choose("../X0512", "x");
    EXPECT_EQ(capture::DermaSiteChosen, 0);
    EXPECT_EQ(boxes_.Boxes().size(), 1u);
}

TEST_F(DermaSeriesTest, CollectionWithoutMembersWritesNothing) {
    capture::StartDermaSeries(timers_);
    EXPECT_EQ(capture::BuildDermaCollection(&collection_), 1);
    EXPECT_TRUE(platform::ListFolder(root_ / "picin").empty());
    EXPECT_TRUE(boxes_.Boxes().empty());
}

// A member the collection cannot take leaves every member in "tomoin" and no collection.
TEST_F(DermaSeriesTest, MemberThatCannotBeTakenKeepsTheMembers) {
    const struct Case {
        const char* name;
        bool badName;     // a member whose name the collection cannot carry (a line feed in it)
        bool refused;     // "tomoin" refuses writes: no member can take the patient
        const char* code;
    } cases[] = {{"a member that cannot be appended", true, false, "11114"},
                 {"a member that cannot take the patient", false, true, "11110"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        capture::StartDermaSeries(timers_);
        Choose("BAVZ1020", "Stomach [10/20]");
        Grab(1);
        Choose("RAVZ0512", "Right upper arm, front [05/12]");
        Grab(1);
        ASSERT_EQ(capture::ImportDermaCameraImage(), 1);
        shell::SeriesImageCount = 0;
        if (c.badName) std::filesystem::copy_file(Tomoin("RAVZ0512.DSV"), Tomoin("RAVZ\n0512.DSV"));
        if (c.refused) platform::SetTestRefusedFolders({root_ / "tomoin"});
        EXPECT_EQ(capture::BuildDermaCollection(&collection_), 0);
        platform::SetTestRefusedFolders({});
        ASSERT_FALSE(boxes_.Boxes().empty());
        EXPECT_EQ(boxes_.Boxes().back().text.substr(0, 5), c.code);
        EXPECT_FALSE(platform::FileExists(root_ / ("picin/" + std::string(capture::DermaMaster)).c_str()));
        EXPECT_TRUE(platform::FileExists(Tomoin("BAVZ1020.DSV")));
        EXPECT_TRUE(platform::FileExists(Tomoin("RAVZ0512.DSV")));
        boxes_.Clear();
        for (const platform::FileEntry& e : platform::ListFolder(root_ / "tomoin", "*.*"))
            std::filesystem::remove(root_ / ("tomoin/" + e.name).c_str());
    }
}

}  // namespace
