#pragma once
// "Filter and gradations" (template 268): the choice of the organ filter that the view's
// command then applies, the four gradation presets of sections "individuell1" to
// "individuell4" of kolvanto.ini, and the reset to the display settings of the loaded image.
// A preset or the reset acts on the image at once and ends the dialog with Cancel.
#include <cstdint>

#include "document/image_record.h"
#include "platform/ui/dialog.h"

namespace processing::ui {

class COrgFilter : public platform::ui::CDialog {
public:
    enum : platform::UINT {
        IDD = 268,
        IDC_NONE = 1646, IDC_BONES = 1642, IDC_SOFT_TISSUE = 1643, IDC_VASCULAR = 1644, IDC_THORAX = 1645,
        IDC_APPLY = 1943, IDC_ACCEPT = 1649, IDC_ORIGINAL = 1939,
    };
    // Per preset 1 to 4: apply, store ("S"), remove ("R").
    static constexpr platform::UINT kPresetButtons[4][3] = {
        {1940, 1941, 1942}, {1951, 1952, 1953}, {1954, 1955, 1956}, {1957, 1958, 1959}};

    explicit COrgFilter(platform::ui::CWnd* parent = nullptr);

    // Set before DoModal.
    ImageRecord* record = nullptr;
    // The organ filter chosen (0 none, 1 bones, 2 soft tissue, 3 vascular, 4 thorax), read after OK.
    std::int32_t choice = 0;

protected:
    bool OnInitDialog() override;
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;

private:
    int CheckedChoice() const;
    void ShowPresetState(int preset, bool present);
    void ApplyPreset(int preset);
    void StorePreset(int preset);
    void RemovePreset(int preset);
    void ResetToLoaded();
    // Steps shared by the reset and the presets: display rebuilt, parameters applied, windows
    // repainted, dialog ended with Cancel.
    void ShowAndEnd();
    void Accept();
};

// A preset section holds a preset when its gamma is 3 or more.
bool GradationPresetPresent(int preset);

}  // namespace processing::ui
