#pragma once
// What the workflow tests share: their fixture's day, the boxes a day showed, and the start of
// the program over the real main frame, as the program's own start brings it up.
#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QImage>
#include <QRect>
#include <QWidget>

#include "app/startup_sequence.h"
#include "app/tests/main_frame_harness.h"
#include "base/settings_file.h"
#include "document/image_record.h"
#include "document/kolvan32_doc.h"
#include "imaging/image.h"
#include "platform/ipc_endpoint.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "platform/testsupport/test_support.h"
#include "platform/ui/frames.h"
#include "platform/ui/view.h"
#include "platform/window_lookup.h"
#include "platform/window_messages.h"
#include "shell/shell_state.h"

namespace wftest {

// Every box and answered dialog, for failure messages.
inline std::string BoxTexts(const platform::MessageBoxRecorder& boxes) {
    std::string all;
    for (const auto& b : boxes.Boxes()) all += (b.dialog ? "[dialog " : "[box ") + b.text + "|" + b.caption + "] ";
    return all;
}

// The texts of the message boxes only (answered dialogs left out).
inline std::vector<std::string> PlainBoxes(const platform::MessageBoxRecorder& boxes) {
    std::vector<std::string> texts;
    for (const auto& b : boxes.Boxes())
        if (!b.dialog) texts.push_back(b.text);
    return texts;
}

// DCMTK's dump of a file, the texts as they stand in it.
inline std::string DcmDump(const std::string& file) {
    kvtest::TempFolder out;
    platform::ProcessOptions o;
    o.argv = {"dcmdump", "+L", "-q", file};
    o.logFile = out / "dump.txt";
    platform::RunProcess(o, 30000);
    return kvtest::ReadFileBytes(out / "dump.txt");
}

// This process's dialog of the class while it is shown (the window lookup bound).
template <class Dialog>
Dialog* ShownDialog() {
    for (const platform::ipc::WindowInfo& w : platform::ipc::ListWindows())
        if (platform::ipc::IsOwnHandle(w.handle))
            if (auto* d = dynamic_cast<Dialog*>(platform::ui::CWnd::FromHandle(w.handle))) return d;
    return nullptr;
}

// The image template of the test's document class, the main frame opened into *frame, shown
// maximised (then the events run a moment when settle), commands sent to it.
template <class Doc = CKolvan32Doc>
app::StartupHooks MainFrameHooks(platform::ui::CWinApp& application, app::ui::CMainFrame*& frame, bool settle) {
    app::StartupHooks hooks;
    hooks.createDocumentTemplate = [&application] { kvtest::AddImageTemplate<Doc>(application); };
    hooks.createMainFrame = [&application, &frame] {
        frame = kvtest::OpenMainFrame(application, platform::SW_SHOW);
        return frame != nullptr;
    };
    hooks.mainWindowHandle = [&frame]() -> platform::WindowHandle { return frame ? frame->GetSafeHwnd() : 0; };
    hooks.showMainFrame = [&frame, settle] {
        if (frame) frame->ShowWindow(platform::SW_SHOWMAXIMIZED);
        if (settle) kvtest::RunEventsFor(20);
    };
    hooks.sendCommand = [&frame](unsigned id) {
        if (frame) frame->SendMessage(platform::WM_COMMAND, id, 0);
    };
    return hooks;
}

// A copy of the installation in root, for a day in the language ("EN", "DE").
inline void InstallDay(const std::string& root, const char* language) {
    kvtest::CopyInstallation(root);
    std::filesystem::create_directories(root + "/ini");
    kvtest::WriteFileBytes(root + "/ini/aqs.ini", std::string("[Allgemein]\nsprachversion=") + language + "\n");
}

// Sets keys of the installation's "kolvanto.ini" as the settings dialogs would.
inline auto SettingsOf(const std::string& root) {
    return [ini = root + "/kolvanto.ini"](const char* section, const char* key, const std::string& value) {
        kv::IniWriteString(section, key, value.c_str(), ini.c_str());
    };
}

// The station's peers on loopback: the worklist service it queries and the PACS it stores to.
inline void SetWorklistAndPacs(const std::string& root, int worklistPort, int pacsPort) {
    const auto set = SettingsOf(root);
    set("nurowork", "dicomw_aeu", "KVQUERY");
    set("nurowork", "dicomw_acu", "KVWL");
    set("nurowork", "dicomw_ipu", "127.0.0.1");
    set("nurowork", "dicomw_portu", std::to_string(worklistPort));
    set("nuroremote", "dicoms_aeu", "KOLVANTO");
    set("nuroremote", "dicoms_acu", "KVSCP");
    set("nuroremote", "dicoms_ipu", "127.0.0.1");
    set("nuroremote", "dicoms_portu", std::to_string(pacsPort));
}

// The program as it runs from the test's root for one day: windows found as the program finds
// them, the root as program and current folder, the main frame's process-wide state. Undone in
// reverse when the day's guard goes; the main frame itself is closed by the test before.
class ProgramInRoot {
public:
    explicit ProgramInRoot(const std::string& root)
        : savedProgram_(platform::ProgramFolder()), savedCurrent_(platform::CurrentFolder()) {
        platform::ipc::BindWindowLookup();
        platform::SetProgramFolder(root);
        platform::SetCurrentFolder(root);
        kvtest::StartMainFrameState(root);
    }
    ~ProgramInRoot() {
        kvtest::EndMainFrameState();
        shell::OpenDocumentTable.Clear();
        platform::SetProgramFolder(savedProgram_);
        platform::SetCurrentFolder(savedCurrent_);
        platform::UnbindWindowLookup();
    }
    ProgramInRoot(const ProgramInRoot&) = delete;
    ProgramInRoot& operator=(const ProgramInRoot&) = delete;

private:
    std::string savedProgram_, savedCurrent_;
};

// The program started in the test's root as its own start brings it up over the real main
// frame: the root as program and current folder, the start-up's hooks bound to the frame. The
// test closes the frame before it goes.
class StartedProgram {
public:
    explicit StartedProgram(const std::string& root) : inRoot_(root) {}

    // Runs the start-up with the start word (none: nullptr); adjust changes the hooks first.
    template <class Doc = CKolvan32Doc>
    app::StartOutcome Start(const char* word, bool settle = false,
                            const std::function<void(app::StartupHooks&)>& adjust = {}) {
        app::StartupHooks hooks = MainFrameHooks<Doc>(application, frame, settle);
        if (adjust) adjust(hooks);
        const char* argv[] = {"kolvanto", word};
        return app::RunStartupSteps(word ? 2 : 1, argv, hooks);
    }

private:
    ProgramInRoot inRoot_;  // first made, last undone

public:
    platform::ui::CWinApp application{"KOLVANTO"};
    app::ui::CMainFrame* frame = nullptr;
};

// What each workflow's fixture starts from: a working folder whose "root" takes the copy of
// the installation (the drives and the Windows folder inside it), a disk with room, and every
// box and answered dialog recorded.
class Day {
protected:
    // The copy of the installation for a day in the language ("EN", "DE").
    void Install(const char* language) { InstallDay(root_, language); }

    std::string BoxTexts() const { return wftest::BoxTexts(boxes_); }
    std::vector<std::string> PlainBoxes() const { return wftest::PlainBoxes(boxes_); }

    kvtest::TempFolder work_;
    const std::string root_ = work_ / "root";
    kvtest::ScopedEnv drives_{"KOLVANTO_DRIVES", (root_ + "/drives").c_str()};
    kvtest::ScopedEnv windir_{"KOLVANTO_WINDIR", (root_ + "/windows").c_str()};
    kvtest::ScopedEnv space_{"KOLVANTO_TEST_FREE_SPACE", "107374182400"};
    platform::MessageBoxRecorder boxes_;
};

// An exposure's window in the tomography layout as the user sees it, measured in its picture:
// the inner edges of the green frame, the strips the acquisition burnt into the image's top and
// foot (rows black and white across the image), and the zoom label's box (black and white in
// the lower left quarter above the foot strip).
struct ShownExposure {
    QImage picture;
    QRect inside;             // within the frame's lines
    bool frameWhole = false;  // every pixel of the frame's lines green
    QRect topStrip, footStrip, label;
};
inline bool FrameGreen(QRgb p) { return qGreen(p) > 120 && qRed(p) < 80 && qBlue(p) < 80; }
inline bool BlackOrWhite(QRgb p) { return qGray(p) < 40 || qGray(p) > 215; }
inline ShownExposure MeasureShownExposure(QWidget* childFrame) {
    ShownExposure m;
    m.picture = childFrame->grab().toImage();
    const QImage& v = m.picture;
    auto greenRow = [&](int y) {
        int n = 0;
        for (int x = 0; x < v.width(); ++x) n += FrameGreen(v.pixel(x, y));
        return n * 2 > v.width();
    };
    auto greenColumn = [&](int x) {
        int n = 0;
        for (int y = 0; y < v.height(); ++y) n += FrameGreen(v.pixel(x, y));
        return n * 2 > v.height();
    };
    // Each line from the outside in: its first green row or column, then its last.
    int top = 0, bottom = v.height() - 1, left = 0, right = v.width() - 1;
    while (top < v.height() && !greenRow(top)) ++top;
    const int topLine = top;
    while (top < v.height() && greenRow(top)) ++top;
    while (bottom >= 0 && !greenRow(bottom)) --bottom;
    const int bottomLine = bottom;
    while (bottom >= 0 && greenRow(bottom)) --bottom;
    while (left < v.width() && !greenColumn(left)) ++left;
    const int leftLine = left;
    while (left < v.width() && greenColumn(left)) ++left;
    while (right >= 0 && !greenColumn(right)) --right;
    const int rightLine = right;
    while (right >= 0 && greenColumn(right)) --right;
    if (top > bottom || left > right) return m;
    m.inside = QRect(QPoint(left, top), QPoint(right, bottom));
    m.frameWhole = true;
    for (int x = leftLine; x <= rightLine; ++x)
        for (int y : {topLine, bottomLine}) m.frameWhole = m.frameWhole && FrameGreen(v.pixel(x, y));
    for (int y = topLine; y <= bottomLine; ++y)
        for (int x : {leftLine, rightLine}) m.frameWhole = m.frameWhole && FrameGreen(v.pixel(x, y));
    auto stripRow = [&](int y) {
        int n = 0;
        for (int x = m.inside.left(); x <= m.inside.right(); ++x) n += BlackOrWhite(v.pixel(x, y));
        return n * 10 >= m.inside.width() * 9;
    };
    int y = m.inside.top();
    while (y <= m.inside.bottom() && stripRow(y)) ++y;
    if (y > m.inside.top()) m.topStrip = QRect(m.inside.left(), m.inside.top(), m.inside.width(), y - m.inside.top());
    y = m.inside.bottom();
    while (y >= m.inside.top() && stripRow(y)) --y;
    if (y < m.inside.bottom()) m.footStrip = QRect(m.inside.left(), y + 1, m.inside.width(), m.inside.bottom() - y);
    const int labelBottom = m.footStrip.isEmpty() ? m.inside.bottom() : m.footStrip.top() - 1;
    for (int ly = m.inside.top() + m.inside.height() * 3 / 4; ly <= labelBottom; ++ly)
        for (int lx = m.inside.left(); lx < m.inside.left() + m.inside.width() / 4; ++lx)
            if (BlackOrWhite(v.pixel(lx, ly))) m.label |= QRect(lx, ly, 1, 1);
    return m;
}

// Label, burnt strips and frame lie apart: each strip whole inside the frame (as high as its
// 16 image rows at the shown zoom), the label above the foot strip with a row of the image
// between them, and the frame's lines whole.
inline void ExpectLabelStripsAndFrameApart(const ShownExposure& m, double zoom) {
    ASSERT_FALSE(m.inside.isEmpty()) << "no frame found";
    EXPECT_TRUE(m.frameWhole);
    const int rows = static_cast<int>(16 * zoom) - 1;
    EXPECT_GE(m.topStrip.height(), rows) << "top strip at " << m.topStrip.y() << ", frame inside from " << m.inside.y();
    EXPECT_GE(m.footStrip.height(), rows) << "foot strip at " << m.footStrip.y() << ", frame inside to "
                                          << m.inside.bottom();
    ASSERT_FALSE(m.label.isEmpty()) << "no zoom label found";
    EXPECT_TRUE(m.inside.contains(m.label));
    EXPECT_LT(m.label.bottom() + 1, m.footStrip.top())
        << "label " << m.label.x() << "," << m.label.y() << " " << m.label.width() << "x" << m.label.height()
        << ", foot strip from row " << m.footStrip.top();
}

// The active exposure's window measured, its picture kept in KV_SCREENSHOT_DIR under the name.
inline ShownExposure MeasureActiveExposure(CKolvan32Doc* doc, const std::string& shotName) {
    auto* view = doc && !doc->Views().empty() ? dynamic_cast<platform::ui::CView*>(doc->Views().front()) : nullptr;
    if (!view || !view->GetParentFrame()) return {};
    ShownExposure m = MeasureShownExposure(view->GetParentFrame()->GetWidget());
    if (const char* dir = std::getenv("KV_SCREENSHOT_DIR"))
        m.picture.save(QString::fromStdString(std::string(dir) + "/" + shotName));
    return m;
}

// The grey values an image shows: near-black pages (a 12-bit image in the 16-bit range) have a
// low maximum.
struct Greys {
    double mean = 0;
    int maximum = 0;
};
inline Greys GreysOf(const std::uint8_t* bytes, std::size_t n) {
    Greys g;
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sum += bytes[i];
        g.maximum = std::max<int>(g.maximum, bytes[i]);
    }
    g.mean = n ? sum / static_cast<double>(n) : 0;
    return g;
}
inline Greys ShownGreys(const ImageRecord& r) {
    imaging::ImageBits bits;
    if (imaging::GetImageBits(r.displayImage, &bits) != imaging::kOk || bits.bitsPerPixel != 8) return {};
    std::vector<std::uint8_t> all;
    for (int y = 0; y < bits.height; ++y) all.insert(all.end(), bits.Row(y), bits.Row(y) + bits.width);
    return GreysOf(all.data(), all.size());
}

}  // namespace wftest
