// The video mode on the pattern device: the series start, grabs with rotation and grey
// conversion, the full series, a still that did not arrive, the order file's further blocks,
// and held foot switches on pseudo-terminals.
#include "capture/live_video.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "app/frame_timer_runs.h"
#include "base/ptr_list.h"
#include "base/suffix_block.h"
#include "capture/foot_switch.h"
#include "capture/tests/capture_fixture.h"
#include "capture/video_grab.h"
#include "context/patient_context.h"
#include "document/image_record.h"
#include "document/kolvan32_doc.h"
#include "imaging/image.h"
#include "imaging/image_file.h"
#include "opening/document_lifecycle.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/serial_port.h"
#include "platform/threads.h"
#include "shell/command_ids.h"

namespace {

using capturetest::CaptureRoot;
using capturetest::RecordingHost;
using capturetest::RecordingTimerHost;

// Page n (from 0) of a series file, or 0.
imaging::ImageHandle LoadSeriesPage(const std::string& path, int page) {
    const std::string bytes = kvtest::ReadFileBytes(path);
    imaging::ImageHandle h = 0;
    if (imaging::LoadPage(bytes.data(), bytes.size(), page + 1, &h) != imaging::kOk) return 0;
    return h;
}

using capturetest::FilePages;

// The frame number a pattern page carries in its first pixels (at the corner it was turned to).
std::uint64_t PageFrameNumber(imaging::ImageHandle h) {
    std::uint64_t n = 0;
    for (int i = 0; i < platform::kPatternNumberPixels; ++i) {
        imaging::PixelValue v;
        imaging::ReadPixel(h, i, 0, &v);
        // Widened before the shift, since shifting an int by 32 bits or more is undefined.
        n |= std::uint64_t{v.red} << (8 * i);
    }
    return n;
}

// Drives the video mode through StartVideoMode and the grab functions, with recording hosts in
// place of the windows and timers. The record stands behind the global shell::pVData, so series
// name and patient data written by the code are read from record_.
class LiveVideoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp keeps the test body from running, so a machine with a camera does not
        // mix its frames with the pattern.
        if (!capturetest::NoRealVideoDevice()) GTEST_SKIP() << "a real video device is present";
        savedDevices_ = shell::Devices;
        shell::OperatingMode = shell::kModeVideo;
        // This device name means that no switch is connected. No thread starts then, and
        // StartVideoMode sets no timer 100.
        std::strcpy(shell::Devices.footSwitch1, "keine");
        std::strcpy(shell::Devices.footSwitch2, "keine");
        std::strcpy(shell::Devices.videoDevice, "SONO");
        shell::Devices.videoGray = 0;
        shell::Devices.videoBeep = 0;
        shell::pVData = &record_;
        record_.suffixList = &suffixes_;
        kv::ListInit(&suffixes_, kv::kSuffixGrowthStep, sizeof(kv::SuffixEntry));
        // The local variable shares its name with the namespace. The uses of shell:: further down
        // still compile, because a name in front of :: is looked up among namespaces and types,
        // not variables.
        capture::LiveVideoShell shell;
        shell.createLiveWindow = [this](int, int, int, int) -> capture::VideoPreviewHost* { return &host_; };
        shell.liveWindow = [this]() -> capture::VideoPreviewHost* { return &host_; };
        shell.frameClientWidth = [] { return 1000; };
        shell.beep = [this] { ++beeps_; };
        capture::BindLiveVideoShell(shell);
        shell::SeriesImageCount = 0;
        shell::ThreadStopFlag = 0;
    }
    void TearDown() override {
        capturetest::EndCaptureThreads();
        kv::SuffixFree(&suffixes_);
        // The record is destroyed with the fixture, so the global must not keep pointing to it.
        shell::pVData = nullptr;
        shell::Devices = savedDevices_;
        shell::OperatingMode = shell::kModeNormal;
        context::ResetPatientContext();
        platform::ClearScriptedModemLines();
    }
    // Read afresh on each call, since the path in the record is set by StartVideoMode.
    std::string Series() const { return record_.filePath; }

    CaptureRoot root_;
    ImageRecord record_;
    kv::SuffixList suffixes_;
    RecordingHost host_;
    RecordingTimerHost timers_;
    platform::MessageBoxRecorder boxes_;
    shell::DeviceSettings savedDevices_;
    int beeps_ = 0;
};

TEST_F(LiveVideoTest, ThreeGrabsMakeThreePagesWithRisingFrames) {
    capture::StartVideoMode(timers_);
    ASSERT_EQ(capture::VideoStarted, 1);
    EXPECT_EQ(shell::CaptureRunning.load(), 1);
    EXPECT_TRUE(timers_.set.empty());  // no foot switch: no timer 100
    // Eight digits, a point, two digits and the letter v make 12 characters, which puts the point
    // at index 8 and the letter at index 11.
    EXPECT_EQ(std::string(record_.fileName).size(), 12u);  // "%08lu.%02dv"
    EXPECT_EQ(record_.fileName[8], '.');
    EXPECT_EQ(record_.fileName[11], 'v');
    EXPECT_EQ(Series(), root_ / ("video/" + std::string(record_.fileName)).c_str());
    for (int i = 0; i < 3; ++i) capture::RecordVideoImage(timers_);
    EXPECT_EQ(shell::SeriesImageCount.load(), 3);
    ASSERT_EQ(FilePages(Series()), 3);
    // The first frame number has to exceed 0 and each later one the number before it. Equal
    // numbers would mean that one still was saved twice.
    std::uint64_t last = 0;
    for (int page = 0; page < 3; ++page) {
        const imaging::ImageHandle h = LoadSeriesPage(Series(), page);
        ASSERT_GT(h, 0);
        const std::uint64_t n = PageFrameNumber(h);
        EXPECT_GT(n, last);
        last = n;
        imaging::DeleteImage(h);
    }
    // The still passes through this file on its way into the series and must be gone after the
    // grab.
    EXPECT_FALSE(platform::FileExists(root_ / "tomoin/VIDCAP.DIB"));
    // The start and the three grabs together come to four title updates.
    EXPECT_EQ(timers_.titles, 4);
    EXPECT_TRUE(boxes_.Boxes().empty());
}

// The pattern is 320x240 with its marked pixel at 0,0. A quarter turn to the left makes it 240x320
// and moves the mark to the bottom left, 0,319; to the right it goes to the top right, 239,0; half
// a turn puts it at 319,239.
TEST_F(LiveVideoTest, RotationByCommandTurnsTheStills) {
    struct Case {
        unsigned command;
        int width, height, cornerX, cornerY;
    } cases[] = {
        {shell::kVideoRotateLeftCommand, 240, 320, 0, 319},
        {shell::kVideoRotateRightCommand, 240, 320, 239, 0},
        {shell::kVideoRotate180Command, 320, 240, 319, 239},
        {shell::kVideoRotateNoneCommand, 320, 240, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        capture::StartVideoMode(timers_);
        // An existing page fixes the rotation, so the series file has to be gone before the
        // command can be enabled.
        platform::DeleteFile(Series());
        bool enable = false, check = false;
        ASSERT_TRUE(capture::VideoRotationEnabling(c.command, &enable, &check));
        EXPECT_TRUE(enable);
        capture::ChooseVideoRotation(c.command);
        // Asked again after the choice: enabling is tested before it, the check mark after it.
        ASSERT_TRUE(capture::VideoRotationEnabling(c.command, &enable, &check));
        EXPECT_TRUE(check);
        ASSERT_EQ(capture::GrabSeriesImage(Series().c_str()), 0);
        const imaging::ImageHandle h = LoadSeriesPage(Series(), 0);
        ASSERT_GT(h, 0);
        int w = 0, hh = 0, bits = 0;
        imaging::GetImageSize(h, &w, &hh, &bits);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(hh, c.height);
        imaging::PixelValue corner;
        imaging::ReadPixel(h, c.cornerX, c.cornerY, &corner);
        // Green and blue recognise the corner pixel. Its red carries the lowest byte of the frame
        // number and changes from grab to grab, so it is not compared.
        EXPECT_EQ(corner.green, 0x5A);
        EXPECT_EQ(corner.blue, 0xA5);
        imaging::DeleteImage(h);
        // Once a page exists the choice is fixed.
        ASSERT_TRUE(capture::VideoRotationEnabling(c.command, &enable, &check));
        EXPECT_FALSE(enable);
    }
    // A new start drops the choice of the last case and returns to no rotation.
    capture::StartVideoMode(timers_);
    EXPECT_EQ(capture::RotationChoice, 0);
}

TEST_F(LiveVideoTest, CtDeviceForcesGreyPages) {
    std::strcpy(shell::Devices.videoDevice, "CT-Scout");
    capture::StartVideoMode(timers_);
    // SetUp set this to 0, so the 1 comes from the device name during the start.
    EXPECT_EQ(shell::Devices.videoGray, 1);
    ASSERT_EQ(capture::GrabSeriesImage(Series().c_str()), 0);
    const imaging::ImageHandle h = LoadSeriesPage(Series(), 0);
    ASSERT_GT(h, 0);
    int w = 0, hh = 0, bits = 0;
    imaging::GetImageSize(h, &w, &hh, &bits);
    EXPECT_EQ(bits, 8);
    // Eight bits alone would also fit a coloured palette, so the palette is tested as well.
    EXPECT_TRUE(imaging::IsGreyImage(h));
    imaging::DeleteImage(h);
}

TEST_F(LiveVideoTest, FullSeriesAndMissingStillAreRefused) {
    shell::Devices.videoBeep = 1;
    capture::StartVideoMode(timers_);
    shell::SeriesImageCount = capture::kMaxSeriesImages;
    EXPECT_EQ(capture::GrabSeriesImage(Series().c_str()), -1);
    EXPECT_EQ(beeps_, 3);
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text.substr(0, 5), "11099");
    EXPECT_EQ(shell::SeriesImageCount.load(), capture::kMaxSeriesImages);
    // A stale still of an earlier grab never passes for a new one.
    shell::SeriesImageCount = 0;
    // Puts a readable still where the grab expects one, then stops the preview so that no new one
    // can arrive. The grab must fail with 11101 and leave the count at 0.
    ASSERT_EQ(capture::SaveVideoStill((root_ / "tomoin/VIDCAP.DIB").c_str()), 1);
    capture::StopVideoPreview();
    EXPECT_EQ(capture::GrabSeriesImage(Series().c_str()), -1);
    ASSERT_EQ(boxes_.Boxes().size(), 2u);
    EXPECT_EQ(boxes_.Boxes()[1].text.substr(0, 5), "11101");
    EXPECT_EQ(shell::SeriesImageCount.load(), 0);
    // Three from the full series and one from this grab, which beeps although it fails.
    EXPECT_EQ(beeps_, 4);  // the grab's own beep
    // Nothing at all without a path or while the picture is hidden.
    capture::ShowRecordedSeries(timers_);
    EXPECT_EQ(shell::CaptureRunning.load(), 0);
    // Hidden means CaptureRunning is 0: the grab returns -1 and adds no box to the two already
    // there.
    EXPECT_EQ(capture::GrabSeriesImage(Series().c_str()), -1);
    EXPECT_EQ(boxes_.Boxes().size(), 2u);
    capture::ResumeLiveVideo(timers_);
    EXPECT_EQ(shell::CaptureRunning.load(), 1);
    EXPECT_EQ(capture::GrabSeriesImage(""), -1);
}

// Each start takes the first block into the patient context and the record, then removes it from
// the file. With two orders the second is left after the first start, and after the second start
// the file is gone.
TEST_F(LiveVideoTest, FurtherOrdersStayInTheOrderFile) {
    const std::string order = root_ / "auftrag.ini";
    kvtest::WriteFileBytes(order, "[PATDAT]\nNACHNAME=Erster\nVORNAME=Eva\n[PATDAT]\nNACHNAME=Zweiter\nVORNAME=Udo\n");
    capture::StartVideoMode(timers_);
    EXPECT_STREQ(context::PatientContext.surname, "Erster");
    EXPECT_STREQ(record_.surname, "Erster");
    EXPECT_EQ(kvtest::ReadFileBytes(order), "[PATDAT]\nNACHNAME=Zweiter\nVORNAME=Udo\n");
    capture::StartVideoMode(timers_);
    EXPECT_STREQ(context::PatientContext.surname, "Zweiter");
    EXPECT_FALSE(platform::FileExists(order));
}

// A station fed by a worklist takes the order with its name and order text as the RIS sent them,
// kept beside the order file where its code page could not hold them; an order the file holds
// whole carries nothing of the patient before.
TEST_F(LiveVideoTest, TheOrderKeepsItsNameAsSent) {
    const std::string order = root_ / "auftrag.ini";
    capturetest::WriteOrderSentInUtf8(order);
    capture::StartVideoMode(timers_);
    EXPECT_EQ(context::CurrentNamesUtf8().firstName, capturetest::kSentFirstName);
    EXPECT_EQ(context::RecordNamesUtf8(&record_).firstName, capturetest::kSentFirstName);
    EXPECT_EQ(context::CurrentOrderTextUtf8(), capturetest::kSentOrderText);
    // This order is complete in its own code page, so the names kept from the order before have to
    // be emptied, or the new patient would carry them.
    kvtest::WriteFileBytes(order, "[PATDAT]\nNACHNAME=Zweiter\nVORNAME=Udo\n");
    capture::StartVideoMode(timers_);
    EXPECT_STREQ(context::PatientContext.nameUtf8, "");
    EXPECT_STREQ(context::PatientContext.orderUtf8, "");
}

// A pseudo-terminal for a foot switch.
struct GrabPty {
    // Initialised before the constructor body, which needs the descriptor.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    std::string path;
    GrabPty() {
        // Access must be granted and the slave unlocked before another part can open it. ptsname
        // returns a static buffer, so the name is copied into the string at once; if a step fails,
        // the path stays empty.
        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) path = ptsname(master);
    }
    ~GrabPty() {
        if (master >= 0) close(master);
    }
};

// The path runs from the scripted line through the switch thread, which sets a request, to the run
// of timer 100, which grabs and thereby adds a page. The test plays the timer itself, so it
// decides when a request is served.
TEST_F(LiveVideoTest, HeldSwitchesGrabThroughTimer100) {
    // A slower clock here: the single switch's latch must outlast its polling.
    platform::SetTimeScale(4);
    GrabPty single, series;
    std::strcpy(shell::Devices.footSwitch1, single.path.c_str());
    std::strcpy(shell::Devices.footSwitch2, series.path.c_str());
    capture::StartVideoMode(timers_);
    ASSERT_EQ(shell::FootSwitchThreadCount.load(), 2);
    ASSERT_FALSE(timers_.set.empty());
    EXPECT_EQ(timers_.set.back().first, shell::kTimerFootSwitch);
    // Bounded (30 s) only so that a fault ends the test instead of hanging it.
    auto waitFor = [](const std::function<bool()>& done) {
        for (int i = 0; i < 30000 && !done(); ++i) platform::Sleep(4);
        return done();
    };
    // Series switch held: a page per completed grab.
    platform::SetScriptedModemLines(series.path, platform::kModemDsr);
    ASSERT_TRUE(waitFor([] { return shell::SeriesGrabRequest.load() == 1; }));
    int grabs = 0;
    for (int i = 0; i < 4; ++i) {
        // Waits for the held switch to raise the request anew, so that each timer run finds one
        // and four runs make four grabs.
        waitFor([] { return shell::SeriesGrabRequest.load() == 1; });
        grabs += app::RunFootSwitchTimer(timers_);
    }
    EXPECT_EQ(grabs, 4);
    // Released: once the switch's poll has read the lines twice since, none sets a request.
    platform::SetScriptedModemLines(series.path, -1);
    const std::uint64_t reads = platform::ScriptedModemLineReads(series.path);
    // One read may already have been under way when the line changed. After two, the thread has
    // dealt with the released line, and clearing the request now cannot be undone by an older
    // reading.
    ASSERT_TRUE(waitFor([&, reads] { return platform::ScriptedModemLineReads(series.path) >= reads + 2; }));
    shell::SeriesGrabRequest = 0;
    const int afterSeries = shell::SeriesImageCount.load();
    EXPECT_EQ(afterSeries, 4);
    // Single switch held for two seconds: one page.
    platform::SetScriptedModemLines(single.path, platform::kModemDsr);
    ASSERT_TRUE(waitFor([] { return shell::SingleGrabRequest.load() == 1; }));
    // Ten timer runs with the switch still held add a single page, from 4 to 5: the single switch
    // raises no new request until it is released.
    for (int i = 0; i < 10; ++i) app::RunFootSwitchTimer(timers_);
    EXPECT_EQ(shell::SeriesImageCount.load(), afterSeries + 1);
    EXPECT_EQ(FilePages(Series()), afterSeries + 1);
    platform::SetTimeScale(100);
}

// The flag is set to 1 before each case, and tomography together with the fluoroscopy sub-mode is
// the one pair that clears it. The other two show that neither the tomography mode alone nor the
// video mode is enough.
TEST_F(LiveVideoTest, ShowingTheSeriesEndsTheFluoroscopySeriesOfSubMode3) {
    struct Case {
        int mode, subMode, flagAfter;
    } cases[] = {
        {shell::kModeTomography, shell::kSubModeFluoroscopy, 0},
        {shell::kModeTomography, shell::kSubModeWorklist, 1},
        {shell::kModeVideo, shell::kSubModeNone, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subMode);
        shell::OperatingMode = c.mode;
        shell::OperatingSubMode = c.subMode;
        document::TomographyStateFlag = 1;
        capture::ShowRecordedSeries(timers_);
        EXPECT_EQ(document::TomographyStateFlag, c.flagAfter);
    }
    // TearDown resets the mode but not the sub-mode or this flag, so the test puts them back
    // itself.
    shell::OperatingSubMode = shell::kSubModeNone;
    document::TomographyStateFlag = 0;
}

}  // namespace
