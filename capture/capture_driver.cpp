/*
 * Sends the capture calls to capture::graph for kind 1 and serves kinds 0 and 2 here through one
 * platform::CaptureDevice. DriverContext holds the borrowed host and menu owner, while DriverState
 * holds the open device, its sizes and its menu slots. Opening starts from sizes in the ini file,
 * lets the device's own size replace them, and hands the device to the host as picture source.
 * Menu commands and stills then work on that device. Closing detaches the host before the device
 * is destroyed, then writes name and sizes back.
 */
#include "capture/capture_driver.h"

#include "capture/capture_graph_driver.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/settings_file.h"
#include "controls/dib_file.h"
#include "platform/capture_device.h"
#include "platform/clock.h"
#include "platform/message_box.h"

namespace capture {

int VideoDriverKind = 1;
char VideoDeviceTable[kVideoDeviceCount][kVideoDeviceNameSize] = {};

namespace {

// Indexes CaptureState::slots, which maps an option to its position in the menu as last built.
enum OptionSlot { kSlotGrabberOptions, kSlotFormat, kSlotSource, kSlotDisplay, kSlotOverlay, kSlotPreview, kSlotCount };

using CaptureContext = VideoCaptureContext;

// State of kinds 0 and 2; the graph driver keeps its own, apart from overlayMode, which is stored
// here for every kind.
struct CaptureState {
    bool loaded = false;
    std::string deviceName;
    int driverIndex = -1;
    // -1 means not known yet; opening fills the preview size.
    int prevDx = -1, prevDy = -1, capDx = -1, capDy = -1, pinInp = -1, pinOut = -1;
    int overlayMode = 1;
    bool driverHasOverlay = false;  // V4L2 offers no overlay here
    // -1 marks an option that is not in the menu, so a real entry index, counted from 0, cannot
    // match it.
    int slots[kSlotCount] = {-1, -1, -1, -1, -1, -1};
    // Owned here; the host gets a plain pointer and must be detached before this is reset.
    std::unique_ptr<platform::CaptureDevice> device;
    std::vector<VideoOptionsEntry> menu;
};

CaptureContext DriverContext;
CaptureState DriverState;

// Plain English boxes, as the driver layer has always shown them.
void DriverMessage(const char* text) { platform::MessageBox(kv::Translate(text), "", platform::MB_OK); }

// With an empty settings folder this would name "/video.ini" in the root, so callers test the
// folder first.
std::string VideoIniPath() { return DriverContext.settingsFolder + "/video.ini"; }

// The longest int, -2147483648, takes 11 characters and the terminator, so 16 bytes are enough.
void WriteIniInt(const char* section, const char* key, int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    kv::IniWriteString(section, key, text, VideoIniPath().c_str());
}

// Gives 0 by 0 without a host, so the outputs are set in either case.
void HostClientSize(int* w, int* h) {
    *w = *h = 0;
    if (DriverContext.host) DriverContext.host->GetClientSize(w, h);
}

// The picture size of the device becomes the preview size.
void TakeDeviceSize() {
    // Without a device the stored size stays as it was.
    if (!DriverState.device) return;
    DriverState.prevDx = DriverState.device->Width();
    DriverState.prevDy = DriverState.device->Height();
}

// The new device is opened before the assignment drops the old one. A failed open leaves no device
// at all, and its reason goes to the protocol log.
bool OpenDevice(int driverIndex) {
    std::string error;
    DriverState.device = platform::CaptureDevice::Open(driverIndex, &error);
    if (!DriverState.device) {
        kv::WriteProtocol(("OpenVideoDevice: driver " + std::to_string(driverIndex) + ": " + error).c_str());
        return false;
    }
    return true;
}

// The host receives a borrowed pointer, valid until DriverState.device is replaced or reset.
void StartPicture() {
    if (!DriverState.device) return;
    DriverState.device->Start();
    if (DriverContext.host) DriverContext.host->SetSource(DriverState.device.get());
}

// Opens a kind 0 device. The wanted size comes from the host window, then from the ini file, and
// finally from the device itself, which has the last word once it is open.
int OpenVfw(int driverIndex, const char* name) {
    if (!DriverContext.host) return 0;
    int w = 0, h = 0;
    HostClientSize(&w, &h);
    if (!DriverContext.settingsFolder.empty()) {
        char section[16];
        // Each driver index has its own section, for example "VFW0" for index 0; CloseVideoDriver
        // builds the same name.
        std::snprintf(section, sizeof section, "VFW%d", driverIndex);
        // The client size serves as the default, so a missing key keeps the host's present width.
        w = kv::IniReadInt(section, "PrevDx", w, VideoIniPath().c_str());
        h = kv::IniReadInt(section, "PrevDy", h, VideoIniPath().c_str());
    }
    DriverState.prevDx = w, DriverState.prevDy = h;
    // The driver needs a moment after the window before it connects.
    platform::Sleep(500);
    if (!OpenDevice(driverIndex)) return 0;
    TakeDeviceSize();
    DriverContext.host->SetPictureSize(DriverState.prevDx, DriverState.prevDy);
    DriverContext.host->Repaint();
    // Must follow OpenDevice, because the entries are added only while a device is open.
    BuildVideoOptionsMenu();
    platform::Sleep(500);
    // No overlay here: the picture always runs as preview.
    StartPicture();
    // OpenVideoDevice has already cleared the name, so a null or empty one leaves it empty.
    if (name && name[0]) DriverState.deviceName = name;
    // Set only after the device has opened; CloseVideoDriver takes an index below 0 as a sign that
    // there is no section to write.
    DriverState.driverIndex = driverIndex;
    DriverContext.host->ShowHost();
    return 1;
}

// Opens a kind 2 device. Unlike OpenVfw it uses one fixed ini section, starts the picture before
// reading the size, and places the host at the context position instead of only resizing it.
int OpenGrabber(int driverIndex, const char* name) {
    if (!DriverContext.host) return 0;
    int w = 0, h = 0;
    HostClientSize(&w, &h);
    if (!DriverContext.settingsFolder.empty()) {
        w = kv::IniReadInt("MatrixVision", "PrevDx", w, VideoIniPath().c_str());
        h = kv::IniReadInt("MatrixVision", "PrevDy", h, VideoIniPath().c_str());
    }
    DriverState.prevDx = w, DriverState.prevDy = h;
    if (!OpenDevice(driverIndex)) return 0;
    StartPicture();
    TakeDeviceSize();
    DriverContext.host->PlaceAt(DriverContext.x, DriverContext.y, DriverState.prevDx, DriverState.prevDy);
    DriverState.deviceName = name ? name : "";
    DriverState.driverIndex = driverIndex;
    // The options entry needs both the loaded flag and an open device, so the menu comes after
    // OpenDevice.
    BuildVideoOptionsMenu();
    return 1;
}

}  // namespace

const VideoCaptureContext& CurrentVideoCaptureContext() { return DriverContext; }

// Host and owner are kept as plain pointers and must outlive their use here; a host that goes away
// first is dropped through ForgetVideoPreviewHost.
void SetVideoCaptureContext(const char* settingsFolder, int x, int y, VideoPreviewHost* previewHost,
                            VideoOptionsMenuOwner* menuOwner, int subMenuPosition, unsigned firstCommandId) {
    // The null test comes before the std::string is made, and a longer folder is cut to 1023
    // characters.
    if (settingsFolder && settingsFolder[0]) DriverContext.settingsFolder = std::string(settingsFolder).substr(0, 1023);
    DriverContext.x = x, DriverContext.y = y;
    DriverContext.host = previewHost;
    DriverContext.owner = menuOwner;
    DriverContext.subMenuPosition = subMenuPosition;
    DriverContext.firstId = firstCommandId;
}

// Kinds 0 and 2 have nothing to load and just raise the flag; an unknown kind fails.
int LoadVideoDriver() {
    switch (VideoDriverKind) {
        case 0:
        case 2: DriverState.loaded = true; return 1;
        case 1: return graph::LoadVideoDriver();
        default: return 0;
    }
}

int EnumVideoDevices() {
    // Cleared for every kind, so names from an earlier, longer list do not remain behind the new
    // count.
    std::memset(VideoDeviceTable, 0, sizeof VideoDeviceTable);
    if (VideoDriverKind == 1) return graph::EnumVideoDevices();
    if (VideoDriverKind != 0 && VideoDriverKind != 2) return 0;
    const std::vector<platform::CaptureDeviceInfo> devices = platform::ListCaptureDevices();
    if (VideoDriverKind == 2) {
        // The grabber kind must have gone through LoadVideoDriver first.
        if (!DriverState.loaded) {
            DriverMessage("No MatrixVision Videodriver found!");
            return 0;
        }
        // One entry is reported for the grabber even when no device is listed.
        if (devices.empty())
            std::snprintf(VideoDeviceTable[0], kVideoDeviceNameSize, "Unknown MatrixVision");
        else
            std::snprintf(VideoDeviceTable[0], kVideoDeviceNameSize, "%.160s %.80s", devices[0].card.c_str(),
                          devices[0].version.c_str());
        return 1;
    }
    // Driver indices count up from 0 while a device answers.
    int count = 0;
    for (const platform::CaptureDeviceInfo& d : devices) {
        // The table position doubles as the driver index, so the count ends at the first gap:
        // indices 0, 1, 3 give two entries. It also ends when the table's ten rows are full.
        if (d.index != count || count >= kVideoDeviceCount) break;
        // The precision limits keep a row to at most 160 + 1 + 80 characters, well inside its
        // size.
        std::snprintf(VideoDeviceTable[count], kVideoDeviceNameSize, "%.160s %.80s", d.card.c_str(), d.version.c_str());
        ++count;
    }
    if (count == 0) DriverMessage("No Video Devices found!");
    return count;
}

// Index and name of the last device are forgotten before the attempt, so a failed open does not
// leave them behind. Kind 1 finds its device by name and ignores the index.
int OpenVideoDevice(int driverIndex, const char* deviceName) {
    DriverState.driverIndex = -1;
    DriverState.deviceName.clear();
    switch (VideoDriverKind) {
        case 0: return OpenVfw(driverIndex, deviceName);
        case 2: return OpenGrabber(driverIndex, deviceName);
        case 1: return graph::OpenVideoDevice(deviceName);
        default: return 0;
    }
}

// A missing owner is answered silently, while an owner without a window or submenu brings a
// message box. The graph driver uses this check too.
bool VideoOptionsMenuUsable() {
    if (!DriverContext.owner) return false;
    if (!DriverContext.owner->IsWindow()) {
        DriverMessage("No valid DialogWindow-Handle!");
        return false;
    }
    if (!DriverContext.owner->HasSubMenu(DriverContext.subMenuPosition)) {
        DriverMessage("No valid SubMenu-Handle!");
        return false;
    }
    return true;
}

void BuildVideoOptionsMenu() {
    if (VideoDriverKind == 1) return graph::BuildVideoOptionsMenu();
    if (!VideoOptionsMenuUsable()) return;
    DriverState.menu.clear();
    // Old positions must go first, or an option left out this time could still answer to its
    // former index.
    for (int& s : DriverState.slots) s = -1;
    // The slot and the id are both taken from the menu size before the push, so they stay in step.
    // With three entries the slots are 0, 1, 2 and the ids firstId, firstId + 1, firstId + 2.
    auto add = [](OptionSlot slot, const char* text, bool checked = false) {
        DriverState.slots[slot] = static_cast<int>(DriverState.menu.size());
        DriverState.menu.push_back({text, DriverContext.firstId + static_cast<unsigned>(DriverState.menu.size()), checked});
    };
    if (VideoDriverKind == 0 && DriverState.device) {
        add(kSlotFormat, "Video Format...");
        add(kSlotSource, "Video Source...");
        add(kSlotDisplay, "Video Display...");
        if (DriverState.driverHasOverlay) {
            add(kSlotOverlay, "Video Overlay...", DriverState.overlayMode == 1);
            add(kSlotPreview, "Video Preview...", DriverState.overlayMode != 1);
        } else {
            // Without an overlay the mode falls back to preview, whatever SetVideoOverlayMode
            // stored before.
            DriverState.overlayMode = 0;
        }
    } else if (VideoDriverKind == 2 && DriverState.loaded && DriverState.device) {
        add(kSlotGrabberOptions, "Video Options...");
    }
    // The list is handed over even when empty, as happens when no device is open.
    DriverContext.owner->SetSubMenu(DriverContext.subMenuPosition, DriverState.menu);
}

// Compares the index with the slots of the last menu build. Negative indices are refused up front,
// because an absent option has slot -1 and would otherwise match.
void OnVideoOptionsCommand(int entryIndex) {
    if (VideoDriverKind == 1) return graph::OnVideoOptionsCommand(entryIndex);
    if (!DriverState.device || !DriverContext.owner || entryIndex < 0) return;
    platform::CaptureDevice& device = *DriverState.device;
    if (VideoDriverKind == 0) {
        if (entryIndex == DriverState.slots[kSlotFormat]) {
            DriverContext.owner->RunFormatDialog(device);
            // The format dialog may change the picture size, so it is read again before the host
            // is resized.
            TakeDeviceSize();
            if (DriverContext.host) DriverContext.host->SetPictureSize(DriverState.prevDx, DriverState.prevDy);
        } else if (entryIndex == DriverState.slots[kSlotSource]) {
            DriverContext.owner->RunSourceDialog(device);
        } else if (entryIndex == DriverState.slots[kSlotDisplay]) {
            DriverContext.owner->RunDisplayDialog(device);
        } else {
            // An index without a dialog here leaves the picture without a repaint.
            return;
        }
        if (DriverContext.host) DriverContext.host->Repaint();
    } else if (VideoDriverKind == 2) {
        if (entryIndex == DriverState.slots[kSlotGrabberOptions]) DriverContext.owner->RunFormatDialog(device);
        // Size and placement are refreshed for every index that gets this far, not just for the
        // options entry.
        TakeDeviceSize();
        if (DriverContext.host) DriverContext.host->PlaceAt(DriverContext.x, DriverContext.y, DriverState.prevDx, DriverState.prevDy);
    }
}

int StartVideoPreview() {
    if (VideoDriverKind == 1) return graph::StartVideoPreview();
    if ((VideoDriverKind != 0 && VideoDriverKind != 2) || !DriverState.device) return -1;
    StartPicture();
    return 0;
}

int StopVideoPreview() {
    if (VideoDriverKind == 1) return graph::StopVideoPreview();
    if ((VideoDriverKind != 0 && VideoDriverKind != 2) || !DriverState.device) return -1;
    // The device stays open and remains the host's source, so StartVideoPreview can resume it.
    DriverState.device->Stop();
    return 0;
}

// For kinds 0 and 2 the frame is grabbed and written within this call, with no waiting on another
// thread.
int SaveVideoStill(const char* filePath) {
    if (VideoDriverKind == 1) return graph::SaveVideoStill(filePath);
    if ((VideoDriverKind != 0 && VideoDriverKind != 2) || !DriverState.device || !filePath) return 0;
    platform::CaptureFrame frame;
    if (!DriverState.device->GrabStill(&frame) || frame.width <= 0 || frame.height <= 0) return 0;
    // A packed 24-bit DIB: bottom row first, blue-green-red, rows padded to 4 bytes.
    const std::size_t stride = (static_cast<std::size_t>(frame.width) * 3 + 3) & ~std::size_t{3};
    // A width of 5 gives 15 bytes of pixels and a stride of (15 + 3) & ~3 = 16; with 4 rows that
    // makes 64 bytes.
    const std::size_t bits = stride * frame.height;
    controls::PackedDib dib;
    // The zero fill also supplies the padding bytes at the row ends, which the copy below does not
    // touch.
    dib.bytes.assign(controls::kInfoHeaderSize + bits, 0);
    controls::BITMAPINFOHEADER h;
    h.biSize = controls::kInfoHeaderSize;
    h.biWidth = frame.width;
    h.biHeight = frame.height;
    h.biPlanes = 1;
    h.biBitCount = 24;
    h.biSizeImage = static_cast<controls::DWORD>(bits);
    // Ten 32-bit values make up the 40-byte header. Planes and bit count are 16 bits each and
    // share one value: 1 | 24 << 16 is 0x00180001.
    const controls::DWORD fields[] = {h.biSize, static_cast<controls::DWORD>(h.biWidth), static_cast<controls::DWORD>(h.biHeight),
                                      h.biPlanes | (static_cast<controls::DWORD>(h.biBitCount) << 16), 0, h.biSizeImage, 0, 0, 0, 0};
    // Shifting out single bytes, lowest first, gives the file's byte order on a machine of either
    // endianness.
    for (std::size_t i = 0; i < 10; ++i)
        for (int b = 0; b < 4; ++b) dib.bytes[4 * i + b] = static_cast<std::uint8_t>(fields[i] >> (8 * b));
    for (int y = 0; y < frame.height; ++y) {
        const std::uint8_t* src = frame.rgb.data() + static_cast<std::size_t>(y) * frame.width * 3;
        // Source rows run from the top: with a height of 4, row 0 lands in row 3 of the bitmap.
        std::uint8_t* dst = dib.bytes.data() + controls::kInfoHeaderSize + stride * (frame.height - 1 - y);
        for (int x = 0; x < frame.width; ++x) {
            // Red and blue change places; green keeps its position.
            dst[3 * x] = src[3 * x + 2];
            dst[3 * x + 1] = src[3 * x + 1];
            dst[3 * x + 2] = src[3 * x];
        }
    }
    return controls::SaveDibFile(filePath, &dib) ? 1 : 0;
}

// Either pointer may be null; the values are -1 before a first opening.
void GetVideoPreviewSize(int* width, int* height) {
    if (VideoDriverKind == 1) return graph::GetVideoPreviewSize(width, height);
    if (width) *width = DriverState.prevDx;
    if (height) *height = DriverState.prevDy;
}

void CloseVideoDriver() {
    if (VideoDriverKind == 0) {
        // With no device open nothing is written, and the loaded flag stays as it is.
        if (!DriverState.device) return;
        DriverState.loaded = false;
        // The host must let go of the device before reset() destroys it.
        if (DriverContext.host) DriverContext.host->SetSource(nullptr);
        DriverState.device.reset();
        // Name, index and sizes live outside the device, so they can still be saved after its
        // release.
        if (!DriverContext.settingsFolder.empty() && DriverState.driverIndex >= 0) {
            char section[16];
            std::snprintf(section, sizeof section, "VFW%d", DriverState.driverIndex);
            kv::IniWriteString(section, "Driver", DriverState.deviceName.c_str(), VideoIniPath().c_str());
            WriteIniInt(section, "PrevDx", DriverState.prevDx);
            WriteIniInt(section, "PrevDy", DriverState.prevDy);
        }
    } else if (VideoDriverKind == 2) {
        // Here the loaded flag decides, not the device, so the section is written even if no
        // device was opened.
        if (!DriverState.loaded) return;
        DriverState.loaded = false;
        if (DriverContext.host) DriverContext.host->SetSource(nullptr);
        DriverState.device.reset();
        if (!DriverContext.settingsFolder.empty()) {
            kv::IniWriteString("MatrixVision", "Grabber", DriverState.deviceName.c_str(), VideoIniPath().c_str());
            WriteIniInt("MatrixVision", "PrevDx", DriverState.prevDx);
            WriteIniInt("MatrixVision", "PrevDy", DriverState.prevDy);
            WriteIniInt("MatrixVision", "PinInp", DriverState.pinInp);
            WriteIniInt("MatrixVision", "PinOut", DriverState.pinOut);
        }
    } else if (VideoDriverKind == 1) {
        graph::CloseVideoDriver();
    }
}

bool VideoDriverLoaded() { return VideoDriverKind == 1 ? graph::VideoDriverLoaded() : DriverState.loaded; }
bool VideoDeviceOpen() { return VideoDriverKind == 1 ? graph::VideoDeviceOpen() : DriverState.device != nullptr; }
void SetVideoOverlayMode(int mode) { DriverState.overlayMode = mode; }
int VideoOverlayMode() { return DriverState.overlayMode; }

void ForgetVideoPreviewHost(VideoPreviewHost* host) {
    // Only the current host is dropped; a late call from an earlier host leaves its successor in
    // place.
    if (DriverContext.host == host) DriverContext.host = nullptr;
}

// Discards everything without saving: replacing DriverState destroys an open device, and no ini
// file is written.
void ResetCaptureDriver() {
    graph::ResetGraphDriver();
    DriverState = CaptureState{};
    DriverContext = CaptureContext{};
    VideoDriverKind = 1;
    std::memset(VideoDeviceTable, 0, sizeof VideoDeviceTable);
}

}  // namespace capture
