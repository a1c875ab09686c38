#pragma once
// A ToolView driven by a script of mouse messages (a script that ran out answers a right
// press, which ends every tool), counting what a tool does to the view.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <tuple>

#include "document/image_record.h"
#include "imaging/image.h"
#include "measure/measurement_tools.h"
#include "platform/window_messages.h"
#include "shell/settings_startup.h"
#include "shell/start_word.h"
#include "view/display_render.h"

namespace measuretest {

using Msg = std::tuple<unsigned, int, int>;
inline constexpr unsigned kL = platform::WM_LBUTTONDOWN, kUp = platform::WM_LBUTTONUP, kR = platform::WM_RBUTTONDOWN,
                          kM = platform::WM_MOUSEMOVE;

class ScriptedToolView : public measure::ToolView {
public:
    explicit ScriptedToolView(std::deque<Msg> script) : script_(std::move(script)) {}
    unsigned NextMouse(int* x, int* y) override {
        if (script_.empty()) return kR;
        auto [m, mx, my] = script_.front();
        script_.pop_front();
        *x = mx;
        *y = my;
        return m;
    }
    void WaitMouse() override {}
    void XorLine(int, int, int, int) override { ++xorLines; }
    void InvertLine(int, int, int, int) override { ++invertLines; }
    void SetPen(std::uint32_t c, bool d) override {
        colour = c;
        dotted = d;
    }
    // Every text is 100 by 20 output pixels.
    void TextExtent(const std::string& text, int characterHeight, int* w, int* h) override {
        measured = text;
        fontHeight = characterHeight;
        *w = 100;
        *h = 20;
    }
    void BeginInput(unsigned command) override {
        ++begins;
        begun = command;
        active = true;
    }
    void EndInput() override {
        ++ends;
        active = false;
    }
    void RenderImage(ImageRecord* record) override { EXPECT_EQ(view::UpdateDisplayImage(record), view::kRenderOk); }
    void Redraw() override {
        ++redraws;
        redrawsWhileActive += active;
    }

    int xorLines = 0, invertLines = 0, redraws = 0, redrawsWhileActive = 0, begins = 0, ends = 0, fontHeight = 0;
    unsigned begun = 0;
    bool active = false, dotted = false;
    std::uint32_t colour = 0;
    std::string measured;

private:
    std::deque<Msg> script_;
};

// A 1600 x 1200 record with its own suffix, outside viewer operation, in operating mode 3; the
// geometry shows it at scale 1 from the origin. The settings the tools read come back after.
class ToolRecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        document::InitImageRecord(&record);
        imaging::CreateImage(1600, 1200, 8, &record.displayImage);
        record.width = 1600;
        record.height = 1200;
        record.keysRead = 1;
        saved_ = {shell::ViewerMode, shell::OperatingMode, shell::MeasurementOverlayActive, shell::SmartShutterActive};
        shell::ViewerMode = 0;
        shell::OperatingMode = shell::kModeXray;
        geometry.displayWidth = 1600;
        geometry.displayHeight = 1200;
        geometry.clientWidth = 2000;
        geometry.clientHeight = 2000;
    }
    void TearDown() override {
        std::tie(shell::ViewerMode, shell::OperatingMode, shell::MeasurementOverlayActive, shell::SmartShutterActive) = saved_;
        document::ReleaseImageRecord(&record);
    }

    ImageRecord record;
    measure::ToolGeometry geometry;

private:
    std::tuple<int, int, int, int> saved_;
};

}  // namespace measuretest
