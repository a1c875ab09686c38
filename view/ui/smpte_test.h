#pragma once
// The SMPTE monitor test: the main frame's 32909 opens the test pattern alone in one cell and
// shows the question window (CSmpteTest, dialog 252); its answer is recorded and the window
// posts 32929, which ends the test. The application's 32856 "Test image" opens the pattern as
// an ordinary image.
#include <vector>

#include "platform/cmd_target.h"
#include "platform/ui/dialog.h"

namespace view::ui {

class CSmpteTest : public platform::ui::CDialog {
public:
    static constexpr platform::UINT IDD = 252;
    enum : int { IDC_YES = 6, IDC_NO = 7 };
    CSmpteTest() : CDialog(IDD) {}

    // The fixed matrix in force before the test, restored at its end.
    int savedRows = 0, savedColumns = 0;

    bool OnInitDialog() override;

protected:
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;
    void OnCancel() override {}

private:
    void EndTest();
};

CSmpteTest& SmpteTestWindow();
// Set once a test ended through 32929.
extern int SmpteTestDone;

// 32909 and 32929 on the main frame's bus.
void RegisterSmpteCommandArms();
// The application's entries: 32856 with its update handler, and the update handler of 32909.
std::vector<platform::MessageMapEntry> SmpteApplicationEntries();

}  // namespace view::ui
