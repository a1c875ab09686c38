#pragma once
// A capture graph over one live video source: the source filter "Cap", its capture pin (the
// frame size the device delivers; a negative height means rows top first), a preview branch
// with a size of its own that feeds the preview host, and a grabber branch that hands every
// frame to a callback on the graph's streaming thread as 24-bit blue-green-red rows, bottom row
// first, each row padded to 4 bytes. The graph is built, run, stopped and torn down downstream
// of the source, as the capture driver of kind 1 expects.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/capture_device.h"

namespace platform {

// The capture devices by their display names (the device's card name), at most ten.
std::vector<std::string> CaptureGraphDeviceNames();

struct VideoPinFormat {
    int width = 0;
    int height = 0;  // negative: rows top first
};

// One delivered frame as the grabber sees it.
struct GrabbedSample {
    const std::uint8_t* bytes = nullptr;
    std::size_t length = 0;
    int width = 0;
    int height = 0;  // rows bottom first
    int stride = 0;  // bytes a row
};

class CaptureGraph {
public:
    using Grabber = std::function<void(const GrabbedSample& sample)>;

    CaptureGraph();
    ~CaptureGraph();
    CaptureGraph(const CaptureGraph&) = delete;
    CaptureGraph& operator=(const CaptureGraph&) = delete;

    // Binds the device whose display name equals name byte for byte as "Cap"; false without one.
    bool AddSource(const std::string& name, std::string* error = nullptr);
    CaptureDevice* Source() { return source_.get(); }
    bool HasSource() const { return source_ != nullptr; }

    // The capture pin: the device's current size; setting picks the device's format of that
    // size (false when it has none). The sign of the height is the pin's row order.
    bool CapturePinFormat(VideoPinFormat* format) const;
    bool SetCapturePinFormat(const VideoPinFormat& format);
    // The preview pin exists once the graph is rendered; its size scales the live picture.
    bool HasPreviewPin() const { return rendered_; }
    bool PreviewPinFormat(VideoPinFormat* format) const;
    bool SetPreviewPinFormat(const VideoPinFormat& format);

    // Connects source, tee, preview branch and grabber; false without a source.
    bool Render();
    bool Rendered() const { return rendered_; }
    // Removes everything downstream of the source.
    void TearDownDownstream();
    void SetGrabber(Grabber grabber);

    bool Run();
    bool Stop();
    bool Running() const { return running_; }

    // The crossbar: the source's inputs; routing selects one (output 0 is the only one).
    int CrossbarInputCount();
    int RoutedInput();
    bool Route(int input, int output);

private:
    void Stream();

    std::unique_ptr<CaptureDevice> source_;
    bool rendered_ = false;
    VideoPinFormat preview_;
    std::mutex grabberLock_;
    Grabber grabber_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

}  // namespace platform
