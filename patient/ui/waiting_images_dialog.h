#pragma once
// The diagnosis waiting list (dialog 156 "Waiting for images") and command 10000: a diagnosis
// station waits until images to diagnose arrive in its worklist folder.
#include <memory>
#include <string>

#include "platform/ui/dialog.h"

namespace patient::ui {

struct WorklistScan;

class CBefWart : public platform::ui::CDialog {
public:
    static constexpr platform::UINT IDD = 156;
    static constexpr platform::UINT_PTR kScanTimer = 107;
    static constexpr platform::UINT_PTR kResultTimer = 108;
    static constexpr unsigned kScanPeriodMs = 10000;
    static constexpr unsigned kResultPollMs = 100;

    explicit CBefWart(std::string folder);
    ~CBefWart() override;

    // DoModal: 0 when images to diagnose were found, 1 when the user cancelled.

protected:
    bool OnInitDialog() override;
    void OnTimer(platform::UINT_PTR id) override;
    void OnCancel() override;
    void OnDestroy() override;

private:
    // A scan runs on a worker thread: a folder on a hung network drive must not freeze the window.
    void StartScan();
    void StopTimers();

    std::string folder_;
    std::shared_ptr<WorklistScan> scan_;
    bool timersRunning_ = false;
};

// Command 10000: the waiting list, then the image list (10006), or the program closes after
// Cancel (closeProgram).
void RunWaitForImages(platform::ui::CWnd* frame);

}  // namespace patient::ui
