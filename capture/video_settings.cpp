/*
 * Moves the [video] settings between "kolvanto.ini", the run-wide shell::Devices and the texts of
 * a dialog. The readers return the stored keys as a value struct. The writer parses and limits the
 * edited texts first, then puts the same result into memory and file, so both agree on the zoom
 * and foot switch values. The remaining functions turn stored numbers into display text and pick
 * the entry of a device list.
 */
#include "capture/video_settings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/settings_file.h"
#include "base/text_utils.h"
#include "capture/capture_driver.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"

namespace capture {
namespace {

void WriteVideoInt(const char* key, int value) {
    kv::IniWriteString("video", key, std::to_string(value).c_str(), shell::KolvantoIniPath().c_str());
}

}  // namespace

// Parsing stops at the first non-digit, so "12x" gives 12 and a text without a number gives 0.
// "-5" becomes 0 and "5000" becomes 1023.
int ParseMagnification(const char* text) {
    const long v = text ? std::strtol(text, nullptr, 10) : 0;
    return static_cast<int>(std::clamp(v, 0L, 1023L));
}

int ParseMicroFieldWidth(const char* text) {
    const double v = text ? kv::IniParseDouble(text) * 100.0 : 0.0;
    // Written as a negated test so that NaN also ends here as 0.
    if (!(v > 0)) return 0;
    // "1.239" gives 123.9 and is stored as 123. Limiting before the cast keeps a huge input from
    // overflowing int.
    return static_cast<int>(std::min(std::trunc(v), 1200.0));
}

std::string FormatMicroFieldWidth(int zoom2) {
    char text[32];
    std::snprintf(text, sizeof text, "%0.2f", zoom2 / 100.0);
    return text;
}

const char* VideoDriverKindName(int kind) {
    switch (kind) {
        case 0: return "Video for Windows";
        case 1: return "Windows Driver Model";
        case 2: return "MatrixVision";
        default: return "Unknown Video";
    }
}

int ChooseVideoDevice(int kind, int count, const char (*table)[1024], int vidCap, const char* vidName) {
    // -1 is returned only for an empty list; every other path yields a valid index.
    if (count <= 0) return -1;
    if (kind == 0) return vidCap >= 0 && vidCap < count ? vidCap : 0;
    // The comparison covers just the stored name's length, so "Cam" matches "Camera 2"; case
    // counts, and the first match wins.
    if (kind == 1 && vidName && vidName[0])
        for (int i = 0; i < count; ++i)
            if (std::strncmp(table[i], vidName, std::strlen(vidName)) == 0) return i;
    return 0;
}

VideoDialogValues ReadVideoDriverSettings() {
    const std::string ini = shell::KolvantoIniPath();
    const char* f = ini.c_str();
    VideoDialogValues v;
    v.kind = kv::IniReadInt("video", "VidTyp", 0, f);
    kv::IniReadString("video", "vidname", "", &v.vidName, f);
    // Leaves room for the terminator in a 1024-byte row.
    v.vidName = v.vidName.substr(0, 1023);
    v.vidCap = kv::IniReadInt("video", "VidCap", 0, f);
    v.lastDx = kv::IniReadInt("video", "lastdx", 180, f);
    v.lastDy = kv::IniReadInt("video", "lastdy", 160, f);
    return v;
}

VideoDialogValues ReadVideoDialogSettings() {
    shell::ReadVideoDeviceSettings(shell::KolvantoIniPath());
    return ReadVideoDriverSettings();
}

void WriteVideoSettings(const VideoSettingsInput& in) {
    const std::string ini = shell::KolvantoIniPath();
    const char* f = ini.c_str();
    shell::DeviceSettings& d = shell::Devices;
    d.videoBeep = in.beep ? 1 : 0;
    d.videoGray = in.gray ? 1 : 0;
    kv::IniWriteString("video", "Beep", in.beep ? "1" : "0", f);
    kv::IniWriteString("video", "Gray", in.gray ? "1" : "0", f);
    kv::CopyText(d.footSwitch1, in.footSwitch1.substr(0, shell::kPortNameSize - 1));
    kv::CopyText(d.footSwitch2, in.footSwitch2.substr(0, shell::kPortNameSize - 1));
    // Written from the cut copy, not from the input, so the file never holds a longer name than
    // memory.
    kv::IniWriteString("video", "Fuss1", d.footSwitch1, f);
    kv::IniWriteString("video", "Fuss2", d.footSwitch2, f);
    d.videoZoom1 = ParseMagnification(in.magnification.c_str());
    WriteVideoInt("Zoom1", d.videoZoom1);
    d.videoZoom2 = ParseMicroFieldWidth(in.fieldWidth.c_str());
    WriteVideoInt("Zoom2", d.videoZoom2);
    // No checked button: 0 in memory, the file as it was.
    d.videoWhite0 = 0;
    if (in.white0 >= 0 && in.white0 <= 2) {
        d.videoWhite0 = in.white0;
        WriteVideoInt("White0", in.white0);
    }
    d.videoWhite1 = 0;
    if (in.white1 >= 0 && in.white1 <= 2) {
        d.videoWhite1 = in.white1;
        WriteVideoInt("White1", in.white1);
    }
    WriteVideoInt("lastdx", in.previewWidth);
    WriteVideoInt("lastdy", in.previewHeight);
    WriteVideoInt("VidCap", in.vidCap);
    kv::IniWriteString("video", "vidname", in.vidName.c_str(), f);
    WriteVideoInt("VidTyp", in.kind);
    // The driver kind changes in memory too, while the device index and name go only to the file.
    VideoDriverKind = in.kind;
}

}  // namespace capture
