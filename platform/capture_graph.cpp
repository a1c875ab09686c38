/*
 * Carries frames from one capture device to a callback, converting them on a thread of its own.
 * AddSource must succeed before Render, and Render before Run; Stop joins the thread before it
 * stops the source, which the thread polls. The preview branch holds only a size here, separate
 * from the device's.
 */
#include "platform/capture_graph.h"

#include <cstdlib>

#include "platform/clock.h"

namespace platform {

// Devices without a card name are skipped, so a position in this list is not a device index.
std::vector<std::string> CaptureGraphDeviceNames() {
    std::vector<std::string> names;
    for (const CaptureDeviceInfo& d : ListCaptureDevices()) {
        if (names.size() >= static_cast<std::size_t>(kCaptureDeviceSlots)) break;
        if (!d.card.empty()) names.push_back(d.card);
    }
    return names;
}

CaptureGraph::CaptureGraph() = default;

CaptureGraph::~CaptureGraph() { Stop(); }

// When several devices share a name, the one with the lowest index is opened.
bool CaptureGraph::AddSource(const std::string& name, std::string* error) {
    for (const CaptureDeviceInfo& d : ListCaptureDevices()) {
        if (d.card != name) continue;
        source_ = CaptureDevice::Open(d.index, error);
        return source_ != nullptr;
    }
    if (error) *error = "no device named " + name;
    return false;
}

// Every device here delivers its rows top first.
bool CaptureGraph::CapturePinFormat(VideoPinFormat* format) const {
    if (!source_) return false;
    format->width = source_->Width();
    format->height = -source_->Height();
    return format->width > 0;
}

bool CaptureGraph::SetCapturePinFormat(const VideoPinFormat& format) {
    if (!source_) return false;
    const std::vector<CaptureFormat> formats = source_->Formats();
    // The sign of the height gives only the row order, so 640 x -480 selects the device's 640 x
    // 480 format.
    for (std::size_t i = 0; i < formats.size(); ++i)
        if (formats[i].width == format.width && formats[i].height == std::abs(format.height))
            return source_->SetFormat(static_cast<int>(i));
    return false;
}

bool CaptureGraph::PreviewPinFormat(VideoPinFormat* format) const {
    if (!rendered_) return false;
    *format = preview_;
    return true;
}

bool CaptureGraph::SetPreviewPinFormat(const VideoPinFormat& format) {
    if (!rendered_ || format.width <= 0 || format.height == 0) return false;
    preview_ = format;
    return true;
}

bool CaptureGraph::Render() {
    if (!source_) return false;
    // The preview branch starts at the capture size.
    CapturePinFormat(&preview_);
    rendered_ = true;
    return true;
}

void CaptureGraph::TearDownDownstream() {
    Stop();
    rendered_ = false;
    preview_ = {};
}

// The lock is also held while the grabber runs, so a replaced grabber is no longer being called
// once this returns. A grabber must not call SetGrabber itself, nor Stop, which would join its own
// thread.
void CaptureGraph::SetGrabber(Grabber grabber) {
    std::lock_guard lock(grabberLock_);
    grabber_ = std::move(grabber);
}

bool CaptureGraph::Run() {
    if (!source_ || !rendered_) return false;
    if (running_) return true;
    if (!source_->Start()) return false;
    running_ = true;
    thread_ = std::thread([this] { Stream(); });
    return true;
}

bool CaptureGraph::Stop() {
    if (!running_) return true;
    running_ = false;
    if (thread_.joinable()) thread_.join();
    if (source_) source_->Stop();
    return true;
}

int CaptureGraph::CrossbarInputCount() { return source_ ? static_cast<int>(source_->Inputs().size()) : 0; }

int CaptureGraph::RoutedInput() { return source_ ? source_->CurrentInput() : -1; }

// The graph stops for the switch and resumes only if it was running. The result reports the switch
// alone.
bool CaptureGraph::Route(int input, int output) {
    if (!source_ || output != 0) return false;
    const bool wasRunning = running_;
    Stop();
    const bool ok = source_->SetInput(input);
    if (wasRunning) Run();
    return ok;
}

// The streaming thread: each new frame of the source goes to the grabber in the grabber's layout.
void CaptureGraph::Stream() {
    CaptureFrame frame;
    std::uint64_t last = 0;
    std::vector<std::uint8_t> sample;
    while (running_) {
        if (source_->LatestFrame(&frame) && frame.number != last && frame.width > 0 && frame.height > 0) {
            // Frame numbers start at 1, so the initial 0 lets the first frame through; the same
            // frame is not delivered twice.
            last = frame.number;
            // Rounds a row up to 4 bytes: width 5 gives 15, padded to 16. The zero fill below
            // clears the padding.
            const int stride = (frame.width * 3 + 3) & ~3;
            sample.assign(static_cast<std::size_t>(stride) * frame.height, 0);
            for (int y = 0; y < frame.height; ++y) {
                const std::uint8_t* src = frame.rgb.data() + static_cast<std::size_t>(y) * frame.width * 3;
                std::uint8_t* dst = sample.data() + static_cast<std::size_t>(stride) * (frame.height - 1 - y);
                for (int x = 0; x < frame.width; ++x) {
                    dst[3 * x] = src[3 * x + 2];
                    dst[3 * x + 1] = src[3 * x + 1];
                    dst[3 * x + 2] = src[3 * x];
                }
            }
            std::lock_guard lock(grabberLock_);
            // The bytes belong to sample, which the next frame overwrites, so the grabber must
            // copy what it wants to keep.
            if (grabber_) grabber_({sample.data(), sample.size(), frame.width, frame.height, stride});
        }
        Sleep(40);
    }
}

}  // namespace platform
