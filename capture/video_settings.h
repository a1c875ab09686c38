#pragma once
// The [video] settings of the video settings dialog (template 201): what it reads, the values
// it shows and how it writes them back, into "kolvanto.ini" and the run-wide shell::Devices
// together. The dialog itself is in capture/ui.
#include <string>

namespace capture {

// "Magnification:" (Zoom1): the integer value, clamped to 0 .. 1023.
int ParseMagnification(const char* text);
// "Horiz. mm:" (Zoom2): the decimal value times 100, truncated, clamped to 0 .. 1200.
int ParseMicroFieldWidth(const char* text);
// Zoom2 as shown: "%0.2f" of the value / 100.
std::string FormatMicroFieldWidth(int zoom2);
// "Video for Windows", "Windows Driver Model", "MatrixVision" or "Unknown Video".
const char* VideoDriverKindName(int kind);

// The entry CVCapSel selects among count listed devices: Video for Windows the one at vidCap,
// DirectShow the first that begins with the stored name, the frame grabber the first; the
// first when the look-up fails.
int ChooseVideoDevice(int kind, int count, const char (*table)[1024], int vidCap, const char* vidName);

// The capture driver's [video] keys: "VidTyp", "VidCap", "vidname" (up to 1023 characters),
// "lastdx", "lastdy".
struct VideoDialogValues {
    int kind = 0, vidCap = 0, lastDx = 180, lastDy = 160;
    std::string vidName;
};
VideoDialogValues ReadVideoDriverSettings();
// What the dialog reads when it opens: the driver's keys, and the device keys read again into
// the run-wide values (shell::ReadVideoDeviceSettings).
VideoDialogValues ReadVideoDialogSettings();

// What OK writes.
struct VideoSettingsInput {
    bool beep = false, gray = false;
    std::string footSwitch1, footSwitch2;
    std::string magnification, fieldWidth;  // edit texts
    int white0 = -1, white1 = -1;           // the checked button's value, -1 none
    int previewWidth = 0, previewHeight = 0;
    int vidCap = 0, kind = 0;
    std::string vidName;
};
void WriteVideoSettings(const VideoSettingsInput& in);

}  // namespace capture
