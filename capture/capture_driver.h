#pragma once
// The capture module: one small set of free functions over a live video source, whatever
// driver kind stands behind it: load the driver, open a device into a preview host, build the
// device's options menu and run its entries, start and stop the live picture, write the current
// frame to a bitmap file, and close again while remembering the sizes in "video.ini".
// Kinds 0 and 2 run over platform::CaptureDevice; the windows are reached through the two
// interfaces below, which the GUI binds. Messages are plain English boxes without a code.
#include <string>
#include <vector>

#include "shell/command_ids.h"

namespace platform {
class CaptureDevice;
}

namespace capture {

// 0 Video for Windows, 1 DirectShow, 2 frame grabber; 1 until a setting is read.
extern int VideoDriverKind;

inline constexpr int kVideoDeviceCount = 10;
inline constexpr int kVideoDeviceNameSize = 1024;
extern char VideoDeviceTable[kVideoDeviceCount][kVideoDeviceNameSize];

// The window inside which the live picture shows.
class VideoPreviewHost {
public:
    virtual ~VideoPreviewHost() = default;
    virtual void GetClientSize(int* width, int* height) = 0;
    // The host and its picture take the size; the position stays.
    virtual void SetPictureSize(int width, int height) = 0;
    virtual void PlaceAt(int x, int y, int width, int height) = 0;
    virtual void ShowHost() = 0;
    virtual void Repaint() = 0;
    // The device whose frames the host shows; null: none.
    virtual void SetSource(platform::CaptureDevice* device) = 0;
};

struct VideoOptionsEntry {
    std::string text;
    unsigned id = 0;
    bool checked = false;
};

// The window whose menu bar holds the options submenu, and the device's own dialogs.
class VideoOptionsMenuOwner {
public:
    virtual ~VideoOptionsMenuOwner() = default;
    virtual bool IsWindow() = 0;
    virtual bool HasSubMenu(int position) = 0;
    virtual void SetSubMenu(int position, const std::vector<VideoOptionsEntry>& entries) = 0;
    virtual void RunFormatDialog(platform::CaptureDevice& device) = 0;
    virtual void RunSourceDialog(platform::CaptureDevice& device) = 0;
    virtual void RunDisplayDialog(platform::CaptureDevice& device) = 0;
};

// Where the driver works: the settings folder of "video.ini", the preview host's position, the
// host and the options menu's owner.
struct VideoCaptureContext {
    std::string settingsFolder;
    int x = 0, y = 0;
    VideoPreviewHost* host = nullptr;
    VideoOptionsMenuOwner* owner = nullptr;
    int subMenuPosition = 0;
    unsigned firstId = shell::kFirstVideoOptionCommand;
};
const VideoCaptureContext& CurrentVideoCaptureContext();

// Stores the context; an empty or missing folder keeps the previous one.
void SetVideoCaptureContext(const char* settingsFolder, int x, int y, VideoPreviewHost* previewHost,
                            VideoOptionsMenuOwner* menuOwner, int subMenuPosition, unsigned firstCommandId);
// 1 loaded, 0 failed.
int LoadVideoDriver();
// Entries filled in VideoDeviceTable ("%s %s" of card name and driver version).
int EnumVideoDevices();
// 1 open (options menu built, picture running), 0 failed.
int OpenVideoDevice(int driverIndex, const char* deviceName);
void BuildVideoOptionsMenu();
// Whether the context has an owner with the options submenu (a message says what is missing).
bool VideoOptionsMenuUsable();
// index = command id - shell::kFirstVideoOptionCommand.
void OnVideoOptionsCommand(int entryIndex);
// 0 done, -1 when nothing is open.
int StartVideoPreview();
int StopVideoPreview();
// 1 written, 0 failed: the current frame as a device-independent bitmap file.
int SaveVideoStill(const char* filePath);
void GetVideoPreviewSize(int* width, int* height);
// Tears the driver down and writes "video.ini".
void CloseVideoDriver();

// Whether a driver is loaded and a device open (the closing asks before CloseVideoDriver).
bool VideoDriverLoaded();
bool VideoDeviceOpen();
// The overlay mode (1 overlay, else preview); set from [video] "Overlay" before the opening.
void SetVideoOverlayMode(int mode);
int VideoOverlayMode();
// A preview host that goes away is no longer used.
void ForgetVideoPreviewHost(VideoPreviewHost* host);
// Everything back to the start of a run (tests).
void ResetCaptureDriver();

}  // namespace capture
