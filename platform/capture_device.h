#pragma once
// Live video sources behind one interface: V4L2 devices /dev/video0 to /dev/video9 (pixels in
// RGB24 through libv4l, mmap streaming on a thread of the device that keeps the newest frame),
// and a built-in test device listed only when KOLVANTO_TEST_CAPTURE names it: "pattern"
// (colour bars with the frame number coded in the first pixels) or the path of a picture file
// (binary PPM or uncompressed 24-bit BMP), shown as it is.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

inline constexpr int kCaptureDeviceSlots = 10;

// One frame: rows top first, three bytes a pixel in the order red, green, blue, no padding.
struct CaptureFrame {
    int width = 0;
    int height = 0;
    std::uint64_t number = 0;  // counts up from 1 over the device's life
    std::vector<std::uint8_t> rgb;
};

// The first pixels of a pattern frame carry its number: pixel i (i = 0 .. 3) has red = byte i
// of the number (least significant first), green = 0x5A and blue = 0xA5.
inline constexpr int kPatternNumberPixels = 4;
std::uint64_t PatternFrameNumber(const CaptureFrame& frame);

struct CaptureDeviceInfo {
    int index = -1;       // driver index 0 .. 9
    std::string card;     // the device's card name
    std::string version;  // driver version "major.minor.patch"
};

struct CaptureFormat {
    int width = 0;
    int height = 0;
    std::string description;  // pixel format as the device names it
};

struct CaptureControl {
    std::uint32_t id = 0;
    std::string name;
    int minimum = 0, maximum = 0, step = 1, defaultValue = 0, value = 0;
};

// The devices present, by index (at most kCaptureDeviceSlots). The test device takes the first
// index no real device uses.
std::vector<CaptureDeviceInfo> ListCaptureDevices();

class CaptureDevice {
public:
    virtual ~CaptureDevice() = default;
    // Opens the device of a driver index; null (and *error) when there is none or it refuses.
    static std::unique_ptr<CaptureDevice> Open(int index, std::string* error = nullptr);

    virtual CaptureDeviceInfo Info() const = 0;
    // The current image size.
    virtual int Width() const = 0;
    virtual int Height() const = 0;

    // The live picture: frames flow while started.
    virtual bool Start() = 0;
    virtual void Stop() = 0;
    virtual bool Streaming() const = 0;
    // The newest frame, for the live picture; false when none has arrived.
    virtual bool LatestFrame(CaptureFrame* out) = 0;
    // A still: a frame newer than the last still (waits a bounded time for it); false when
    // none arrived.
    virtual bool GrabStill(CaptureFrame* out) = 0;

    // The device's own settings: formats (frame sizes), inputs and picture controls.
    virtual std::vector<CaptureFormat> Formats() = 0;
    virtual int CurrentFormat() = 0;
    virtual bool SetFormat(int index) = 0;
    virtual std::vector<std::string> Inputs() = 0;
    virtual int CurrentInput() = 0;
    virtual bool SetInput(int index) = 0;
    virtual std::vector<CaptureControl> Controls() = 0;
    virtual bool SetControl(std::uint32_t id, int value) = 0;
};

}  // namespace platform
