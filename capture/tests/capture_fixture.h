#pragma once
// Shared pieces of the capture tests: a preview host and an options-menu owner without windows,
// a timer host that records, and a temporary root with the pattern device.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "capture/capture_driver.h"
#include "capture/live_video.h"
#include "base/text_utils.h"
#include "imaging/image_file.h"
#include "orders/order_file.h"
#include "platform/codepage.h"
#include "platform/capture_device.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/testsupport/test_support.h"
#include "platform/threads.h"
#include "shell/frame_timers.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace capturetest {

struct RecordingHost : capture::VideoPreviewHost {
    int clientW = 180, clientH = 160;
    std::vector<std::pair<int, int>> sizes;
    std::vector<std::vector<int>> placed;
    int shown = 0, repaints = 0;
    platform::CaptureDevice* source = nullptr;
    void GetClientSize(int* w, int* h) override { *w = clientW, *h = clientH; }
    void SetPictureSize(int w, int h) override { sizes.emplace_back(w, h); }
    void PlaceAt(int x, int y, int w, int h) override { placed.push_back({x, y, w, h}); }
    void ShowHost() override { ++shown; }
    void Repaint() override { ++repaints; }
    void SetSource(platform::CaptureDevice* d) override { source = d; }
};

struct RecordingOwner : capture::VideoOptionsMenuOwner {
    bool window = true, subMenu = true;
    std::vector<capture::VideoOptionsEntry> entries;
    int formatChoice = 1;
    std::vector<std::string> ran;
    bool IsWindow() override { return window; }
    bool HasSubMenu(int) override { return subMenu; }
    void SetSubMenu(int, const std::vector<capture::VideoOptionsEntry>& e) override { entries = e; }
    void RunFormatDialog(platform::CaptureDevice& d) override {
        ran.push_back("format");
        d.SetFormat(formatChoice);
    }
    void RunSourceDialog(platform::CaptureDevice&) override { ran.push_back("source"); }
    void RunDisplayDialog(platform::CaptureDevice&) override { ran.push_back("display"); }
};

struct RecordingTimerHost : shell::FrameTimerHost {
    std::vector<std::pair<int, unsigned>> set;
    std::vector<int> killed;
    int titles = 0;
    void SetTimer(int id, unsigned ms) override { set.emplace_back(id, ms); }
    void KillTimer(int id) override { killed.push_back(id); }
    void SendCommand(int) override {}
    void RefreshTitle() override { ++titles; }
    void PlaceMainWindow() override {}
};

using kvtest::PtyPair;

// The worker threads a test started, stopped and joined, and the capture counters at rest again.
inline void EndCaptureThreads() {
    shell::ThreadStopFlag = 1;
    platform::JoinThreads(5000);
    platform::ResetShutdownForTests();
    shell::CaptureRunning = 0;
    shell::FootSwitchThreadCount = 0;
    shell::SeriesImageCount = 0;
}

// The pages of an image file; 0 for a missing one.
inline int FilePages(const std::string& path) {
    const std::string bytes = kvtest::ReadFileBytes(path);
    return bytes.empty() ? 0 : imaging::CountPages(bytes.data(), bytes.size());
}

inline bool NoRealVideoDevice() {
    for (int i = 0; i < platform::kCaptureDeviceSlots; ++i)
        if (std::filesystem::exists("/dev/video" + std::to_string(i))) return false;
    return true;
}

// The order file a worklist query wrote for a patient whose first name and order text the file's
// code page cannot hold (Polish), with both kept as sent beside it.
inline constexpr char kSentFirstName[] = "\u0141ucja";
inline constexpr char kSentOrderText[] = "D\u0142o\u0144 lewa";
inline void WriteOrderSentInUtf8(const std::string& orderFile) {
    const auto held = [](const char* utf8) { return kv::AnsiToOemText(platform::Utf8ToCp1252(utf8)); };
    orders::PatDatOrder order{};
    orders::PutOrderValue(&order, orders::kOrderKurz, "NOWLU1");
    orders::PutOrderValue(&order, orders::kOrderNachname, "Nowak");
    orders::PutOrderValue(&order, orders::kOrderVorname, held(kSentFirstName));
    orders::PutOrderValue(&order, orders::kOrderGeburtsdatum, "02.04.1961");
    orders::PutOrderValue(&order, orders::kOrderAuftrag, held(kSentOrderText));
    kvtest::WriteFileBytes(orderFile, "[PATDAT]\nKURZ=NOWLU1\nNACHNAME=Nowak\nVORNAME=" + held(kSentFirstName) +
                                          "\nGEBURTSDATUM=02.04.1961\nAUFTRAG=" + held(kSentOrderText) + "\n");
    orders::KeepOrderName(orderFile, order, std::string("Nowak^") + kSentFirstName, kSentOrderText);
}

// A temporary root with the work folders the capture uses, the pattern device and a fast clock.
class CaptureRoot {
public:
    CaptureRoot() : pattern_("KOLVANTO_TEST_CAPTURE", "pattern") {
        for (const char* f : {"proto", "video", "tomoin", "ini", "auftrag"})
            std::filesystem::create_directories(root_ / f);
        shell::SetRootFolder(root_.Path());
        platform::SetCurrentFolder(root_.Path());
        platform::SetTimeScale(100);
    }
    ~CaptureRoot() {
        capture::ResetCaptureDriver();
        capture::ResetLiveVideo();
        platform::SetTimeScale(0);
        shell::SetRootFolder("");
    }
    const kvtest::TempFolder& Root() const { return root_; }
    std::string operator/(const char* name) const { return root_ / name; }

private:
    kvtest::TempFolder root_;
    kvtest::ScopedEnv pattern_;
};

}  // namespace capturetest
