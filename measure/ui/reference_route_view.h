#pragma once
// The reference route on the image view (command 10026) and the reference value dialog that
// turns the route's length in centimetres into the record's pixel size.
#include <functional>
#include <vector>

#include "platform/cmd_target.h"
#include "platform/ui/dialog.h"

class CKolvan32Doc;
namespace opening::ui {
class ImageViewBase;
}

namespace measure::ui {

class CReferenz : public platform::ui::CDialog {
public:
    enum : platform::UINT { IDD = 164, IDC_VALUE = 1204 };
    explicit CReferenz(platform::ui::CWnd* parent = nullptr);

    int routeLength = 0;  // image pixels, set before the dialog runs

protected:
    bool OnInitDialog() override;
    void OnOK() override;
};

// Command 10026 on the view: the route, then the dialog.
void RunReferenceRouteCommand(opening::ui::ImageViewBase* view);

// The arm of 10026 on the active image view of the main frame.
void RegisterCalibrationCommandArms(platform::ui::CWnd* mainFrame);

// The main frame's update handler of 10026.
std::vector<platform::MessageMapEntry> CalibrationUpdateEntries(
    std::function<CKolvan32Doc*(platform::CCmdTarget&)> activeDocument);

}  // namespace measure::ui
