#pragma once
// Driver kind 1 of the capture module: the device is shown through a capture graph (source
// "Cap", capture and preview pins, a grabber that hands single frames to the still writer, and
// the preview host). capture_driver.cpp forwards each operation here while the kind is 1; the
// context (settings folder, host, menu owner) is the module's.
namespace platform {
class CaptureGraph;
}

namespace capture::graph {

int LoadVideoDriver();
int EnumVideoDevices();
int OpenVideoDevice(const char* deviceName);
void BuildVideoOptionsMenu();
void OnVideoOptionsCommand(int entryIndex);
int StartVideoPreview();
int StopVideoPreview();
int SaveVideoStill(const char* filePath);
void GetVideoPreviewSize(int* width, int* height);
void CloseVideoDriver();
bool VideoDriverLoaded();
bool VideoDeviceOpen();
void ResetGraphDriver();

// The graph while one is open (tests look at its pins); null otherwise.
platform::CaptureGraph* CurrentCaptureGraph();
// The capture size as the driver holds it.
void GetVideoCaptureSize(int* width, int* height);
// The bound of a still's wait, in milliseconds.
inline constexpr unsigned kStillWaitBound = 3000;

}  // namespace capture::graph
