/*
 * Finds, opens and streams video sources: real ones through libv4l, and a synthetic one for tests.
 * ListCaptureDevices and CaptureDevice::Open walk the same device slots and must agree on which
 * free slot the test device takes. A V4L2 device maps buffers and starts a thread in Start, and
 * joins that thread in Stop before the buffers go. The thread copies frames into latest_ under m_,
 * and LatestFrame and GrabStill copy from there, so callers never hold driver memory. The test
 * device has no thread and makes a frame on each request.
 */
#include "platform/capture_device.h"

#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "platform/on_demand_library.h"
#include "platform/test_seams.h"

namespace platform {
namespace {

constexpr auto kStillWait = std::chrono::seconds(2);
// A request only: the driver may grant another number, and Start works with the count it gets
// back.
constexpr int kStreamBuffers = 4;
// Longest single wait of the streaming thread before it looks at running_ again, hence roughly
// what Stop may wait when no frames come.
constexpr int kPollSliceMs = 100;

std::string TestCaptureSource() {
    const char* v = TestSeamValue(TestSeam::Capture);
    return v ? std::string(v) : std::string();
}

// libv4l, opened when a video device is there to be opened (platform/on_demand_library.h).
#define KV_V4L2_FUNCTIONS(X) X(v4l2_open) X(v4l2_close) X(v4l2_ioctl) X(v4l2_mmap) X(v4l2_munmap)
KV_ON_DEMAND_FUNCTIONS(V4l2Functions, V4l2, "libv4l2.so.0", KV_V4L2_FUNCTIONS)

std::string VideoDevicePath(int index) { return "/dev/video" + std::to_string(index); }

// A signal can interrupt an ioctl with EINTR; repeating the call keeps callers from taking that
// for a device failure. Other errors come back as -1.
int Xioctl(int fd, unsigned long request, void* arg) {
    int r;
    do r = V4l2().v4l2_ioctl(fd, request, arg);
    while (r == -1 && errno == EINTR);
    return r;
}

// ---- the built-in test device ------------------------------------------------------------

// A picture file as RGB rows; false when it is not a binary PPM or a 24-bit BMP.
bool LoadPictureFile(const std::string& path, CaptureFrame* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Little-endian read without a bounds check of its own; the test for more than 54 bytes covers
    // the offsets used below.
    auto u32 = [&](std::size_t o) {
        return std::uint32_t{b[o]} | (std::uint32_t{b[o + 1]} << 8) | (std::uint32_t{b[o + 2]} << 16) |
               (std::uint32_t{b[o + 3]} << 24);
    };
    if (b.size() > 54 && b[0] == 'B' && b[1] == 'M') {
        const std::uint32_t offset = u32(10);
        const auto w = static_cast<std::int32_t>(u32(18));
        const auto h = static_cast<std::int32_t>(u32(22));
        const unsigned bits = b[28] | (b[29] << 8);
        // A negative BMP height is legal and means rows stored top first, so only zero is refused.
        if (bits != 24 || u32(30) != 0 || w <= 0 || w > 8192 || h == 0 || std::abs(h) > 8192) return false;
        const int rows = std::abs(h);
        // BMP rows are padded to a multiple of 4 bytes: width 5 gives 15 pixel bytes, and 15 + 3 =
        // 18 is rounded down to 16.
        const std::size_t stride = (static_cast<std::size_t>(w) * 3 + 3) & ~std::size_t{3};
        // Checked before out is touched, so a truncated file leaves the picture at width 0 and
        // Usable returns false.
        if (offset + stride * rows > b.size()) return false;
        out->width = w, out->height = rows;
        out->rgb.resize(static_cast<std::size_t>(w) * rows * 3);
        for (int y = 0; y < rows; ++y) {
            // A positive height stores the bottom row first, so output row 0 comes from file row
            // rows - 1.
            const std::uint8_t* src = b.data() + offset + stride * (h > 0 ? rows - 1 - y : y);
            std::uint8_t* dst = out->rgb.data() + static_cast<std::size_t>(y) * w * 3;
            for (int x = 0; x < w; ++x) {
                dst[3 * x] = src[3 * x + 2];
                dst[3 * x + 1] = src[3 * x + 1];
                dst[3 * x + 2] = src[3 * x];
            }
        }
        return true;
    }
    if (b.size() > 2 && b[0] == 'P' && b[1] == '6') {
        std::size_t pos = 2;
        int values[3] = {};
        // Reads width, height and maximum value in turn, each after optional whitespace and #
        // comments. A missing number stays 0 and fails the check below. Digits stop once a value
        // reaches 100000, so it cannot overflow and is still refused.
        for (int& v : values) {
            while (pos < b.size()) {
                if (b[pos] == '#') {
                    while (pos < b.size() && b[pos] != '\n') ++pos;
                } else if (std::isspace(b[pos])) {
                    ++pos;
                } else {
                    break;
                }
            }
            while (pos < b.size() && std::isdigit(b[pos]) && v < 100000) v = v * 10 + (b[pos++] - '0');
        }
        // A single whitespace byte ends the header. Skipping more could swallow pixel bytes that
        // look like whitespace.
        ++pos;
        const int w = values[0], h = values[1];
        if (values[2] != 255 || w <= 0 || h <= 0 || w > 8192 || h > 8192) return false;
        const std::size_t size = static_cast<std::size_t>(w) * h * 3;
        if (pos + size > b.size()) return false;
        out->width = w, out->height = h;
        out->rgb.assign(b.begin() + static_cast<long>(pos), b.begin() + static_cast<long>(pos + size));
        return true;
    }
    return false;
}

// Frame numbers advance with each successful LatestFrame or GrabStill call, not with time. The
// picture is read once in the constructor and does not change afterwards; m_ guards format_,
// brightness_ and frames_.
class TestCaptureDevice final : public CaptureDevice {
public:
    TestCaptureDevice(int index, std::string source) : index_(index), source_(std::move(source)) {
        if (source_ != "pattern") LoadPictureFile(source_, &picture_);
    }
    bool Usable() const { return source_ == "pattern" || picture_.width > 0; }

    CaptureDeviceInfo Info() const override {
        return {index_, source_ == "pattern" ? "Kolvanto test pattern" : "Kolvanto test picture", "1.0.0"};
    }
    int Width() const override {
        std::lock_guard lock(m_);
        return source_ == "pattern" ? kSizes[format_][0] : picture_.width;
    }
    int Height() const override {
        std::lock_guard lock(m_);
        return source_ == "pattern" ? kSizes[format_][1] : picture_.height;
    }
    bool Start() override { return streaming_ = true; }
    void Stop() override { streaming_ = false; }
    bool Streaming() const override { return streaming_; }
    bool LatestFrame(CaptureFrame* out) override { return streaming_ && NextFrame(out); }
    bool GrabStill(CaptureFrame* out) override { return streaming_ && NextFrame(out); }

    // Takes no lock, because SetFormat calls it while holding m_, which is not recursive. For the
    // pattern, the list index is also the row in kSizes.
    std::vector<CaptureFormat> Formats() override {
        if (source_ != "pattern") return {{picture_.width, picture_.height, "RGB24"}};
        std::vector<CaptureFormat> list;
        for (const auto& s : kSizes) list.push_back({s[0], s[1], "RGB24"});
        return list;
    }
    int CurrentFormat() override {
        std::lock_guard lock(m_);
        return source_ == "pattern" ? format_ : 0;
    }
    bool SetFormat(int index) override {
        std::lock_guard lock(m_);
        if (index < 0 || index >= static_cast<int>(Formats().size())) return false;
        if (source_ == "pattern") format_ = index;
        return true;
    }
    std::vector<std::string> Inputs() override { return {source_ == "pattern" ? "Pattern" : "Picture"}; }
    int CurrentInput() override { return 0; }
    bool SetInput(int index) override { return index == 0; }
    std::vector<CaptureControl> Controls() override {
        std::lock_guard lock(m_);
        return {{1, "Brightness", 0, 255, 1, 128, brightness_}};
    }
    bool SetControl(std::uint32_t id, int value) override {
        if (id != 1 || value < 0 || value > 255) return false;
        std::lock_guard lock(m_);
        brightness_ = value;
        return true;
    }

private:
    static constexpr int kSizes[3][2] = {{320, 240}, {640, 480}, {180, 160}};

    bool NextFrame(CaptureFrame* out) {
        std::lock_guard lock(m_);
        const std::uint64_t number = ++frames_;
        // A picture is copied unchanged, so the brightness control affects only the pattern.
        if (source_ != "pattern") {
            *out = picture_;
            out->number = number;
            return true;
        }
        static constexpr std::uint8_t kBars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                                     {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
        const int w = kSizes[format_][0], h = kSizes[format_][1];
        out->width = w, out->height = h, out->number = number;
        out->rgb.resize(static_cast<std::size_t>(w) * h * 3);
        // 128 is neutral: 200 adds 72 to each colour byte, and the clamp below stops at 0 and 255
        // instead of wrapping.
        const int shift = brightness_ - 128;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Maps the width onto bars 0 to 7: at w = 320, x = 100 gives 800 / 320 = 2, the
                // third bar, and x = 319 gives 7.
                const std::uint8_t* bar = kBars[x * 8 / w];
                std::uint8_t* p = out->rgb.data() + (static_cast<std::size_t>(y) * w + x) * 3;
                for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(std::clamp(bar[c] + shift, 0, 255));
            }
        // Written after the bars so that brightness cannot alter the number. Frame 300 puts 44, 1,
        // 0, 0 in the red bytes, as 300 = 256 + 44.
        for (int i = 0; i < kPatternNumberPixels; ++i) {
            out->rgb[3 * i] = static_cast<std::uint8_t>(number >> (8 * i));
            out->rgb[3 * i + 1] = 0x5A;
            out->rgb[3 * i + 2] = 0xA5;
        }
        return true;
    }

    const int index_;
    const std::string source_;
    CaptureFrame picture_;
    mutable std::mutex m_;
    std::atomic<bool> streaming_{false};
    std::uint64_t frames_ = 0;
    int format_ = 0;
    int brightness_ = 128;
};

// ---- V4L2 through libv4l -------------------------------------------------------------------

class V4l2CaptureDevice final : public CaptureDevice {
public:
    // Stop still uses fd_ to end streaming and free the buffers, so the close comes last.
    ~V4l2CaptureDevice() override {
        Stop();
        if (fd_ >= 0) V4l2().v4l2_close(fd_);
    }

    bool Open(int index, std::string* error) {
        index_ = index;
        if (!V4l2().ok) return Fail(error, V4l2().error);
        // Non-blocking, so that a dequeue in Stream with no frame ready returns at once instead of
        // holding up Stop.
        fd_ = V4l2().v4l2_open(VideoDevicePath(index).c_str(), O_RDWR | O_NONBLOCK);
        if (fd_ < 0) return Fail(error, "cannot open " + VideoDevicePath(index));
        v4l2_capability cap{};
        if (Xioctl(fd_, VIDIOC_QUERYCAP, &cap) != 0) return Fail(error, "not a video device");
        // capabilities describes the whole physical device, which may own several nodes;
        // device_caps, when the driver fills it in, describes just this node.
        const std::uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
        if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING))
            return Fail(error, "no streaming video capture");
        info_ = InfoFrom(index, cap);
        v4l2_format fmt{};
        fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (Xioctl(fd_, VIDIOC_G_FMT, &fmt) != 0) return Fail(error, "no format");
        // Keeps the size the device already has and changes only the pixel format.
        return ApplySize(fmt.fmt.pix.width, fmt.fmt.pix.height) || Fail(error, "RGB24 refused");
    }

    static CaptureDeviceInfo InfoFrom(int index, const v4l2_capability& cap) {
        char version[32];
        // The kernel packs the version one byte a part: 0x060102 becomes 6.1.2.
        std::snprintf(version, sizeof version, "%u.%u.%u", (cap.version >> 16) & 0xFF, (cap.version >> 8) & 0xFF,
                      cap.version & 0xFF);
        return {index, reinterpret_cast<const char*>(cap.card), version};
    }

    CaptureDeviceInfo Info() const override { return info_; }
    int Width() const override { return width_; }
    int Height() const override { return height_; }

    // Buffers are requested, mapped and queued before streaming goes on, and the thread starts
    // last because it reads maps_ without a lock. A failure after the request goes through
    // ReleaseBuffers. A second call while running changes nothing.
    bool Start() override {
        if (running_) return true;
        v4l2_requestbuffers req{};
        req.count = kStreamBuffers;
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        if (Xioctl(fd_, VIDIOC_REQBUFS, &req) != 0 || req.count < 1) return false;
        for (unsigned i = 0; i < req.count; ++i) {
            v4l2_buffer buf{};
            buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buf.memory = V4L2_MEMORY_MMAP;
            buf.index = i;
            if (Xioctl(fd_, VIDIOC_QUERYBUF, &buf) != 0) return ReleaseBuffers();
            void* p = V4l2().v4l2_mmap(nullptr, buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, buf.m.offset);
            if (p == MAP_FAILED) return ReleaseBuffers();
            // Pushed in index order, so maps_[buf.index] in Stream is the buffer the driver names.
            // Recording it before the queue call lets ReleaseBuffers unmap it if that call fails.
            maps_.push_back({p, buf.length});
            if (Xioctl(fd_, VIDIOC_QBUF, &buf) != 0) return ReleaseBuffers();
        }
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (Xioctl(fd_, VIDIOC_STREAMON, &type) != 0) return ReleaseBuffers();
        // Set before the thread exists, because Stream leaves its loop as soon as it reads false.
        running_ = true;
        thread_ = std::thread([this] { Stream(); });
        return true;
    }

    // The thread is joined first, since it may be copying out of a mapping. latest_ and frames_
    // are kept, so numbering goes on after a restart.
    void Stop() override {
        if (!running_) return;
        running_ = false;
        if (thread_.joinable()) thread_.join();
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        Xioctl(fd_, VIDIOC_STREAMOFF, &type);
        ReleaseBuffers();
    }
    bool Streaming() const override { return running_; }

    bool LatestFrame(CaptureFrame* out) override {
        std::lock_guard lock(m_);
        if (latest_.number == 0) return false;
        *out = latest_;
        return true;
    }

    // A frame that arrived since the last still is returned at once; otherwise the wait releases
    // m_ so that Stream can store one. After a still of frame 7, frame 8 or later will do.
    bool GrabStill(CaptureFrame* out) override {
        std::unique_lock lock(m_);
        if (!running_) return false;
        if (!arrived_.wait_for(lock, kStillWait, [this] { return latest_.number > lastStill_; })) return false;
        lastStill_ = latest_.number;
        *out = latest_;
        return true;
    }

    // The list is built once and cached, so an index keeps its meaning for later SetFormat calls.
    std::vector<CaptureFormat> Formats() override {
        if (formats_.empty()) {
            v4l2_frmsizeenum fs{};
            fs.pixel_format = V4L2_PIX_FMT_RGB24;
            // The driver ends the list by failing the call; 64 bounds the loop if it does not.
            for (fs.index = 0; Xioctl(fd_, VIDIOC_ENUM_FRAMESIZES, &fs) == 0 && fs.index < 64; ++fs.index) {
                // A stepwise or continuous range names no single sizes, so its largest size stands
                // for it.
                if (fs.type == V4L2_FRMSIZE_TYPE_DISCRETE)
                    formats_.push_back({static_cast<int>(fs.discrete.width), static_cast<int>(fs.discrete.height), "RGB24"});
                else
                    formats_.push_back({static_cast<int>(fs.stepwise.max_width), static_cast<int>(fs.stepwise.max_height), "RGB24"});
            }
            if (formats_.empty()) formats_.push_back({width_, height_, "RGB24"});
        }
        return formats_;
    }
    // Gives -1 when the current size is not in the list, for example a smaller size within a
    // stepwise range.
    int CurrentFormat() override {
        const auto list = Formats();
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].width == width_ && list[i].height == height_) return static_cast<int>(i);
        return -1;
    }
    // Drivers refuse a new format while buffers are allocated, hence the full stop. It also keeps
    // the size fields from changing under Stream. The result reports the format change, not the
    // restart.
    bool SetFormat(int index) override {
        const auto list = Formats();
        if (index < 0 || index >= static_cast<int>(list.size())) return false;
        const bool was = running_;
        Stop();
        const bool ok = ApplySize(list[index].width, list[index].height);
        if (was) Start();
        return ok;
    }
    std::vector<std::string> Inputs() override {
        std::vector<std::string> list;
        v4l2_input in{};
        for (in.index = 0; Xioctl(fd_, VIDIOC_ENUMINPUT, &in) == 0 && in.index < 64; ++in.index)
            list.emplace_back(reinterpret_cast<const char*>(in.name));
        return list;
    }
    int CurrentInput() override {
        int i = -1;
        return Xioctl(fd_, VIDIOC_G_INPUT, &i) == 0 ? i : -1;
    }
    bool SetInput(int index) override {
        const bool was = running_;
        Stop();
        const bool ok = Xioctl(fd_, VIDIOC_S_INPUT, &index) == 0;
        if (was) Start();
        return ok;
    }
    std::vector<CaptureControl> Controls() override {
        std::vector<CaptureControl> list;
        v4l2_queryctrl q{};
        // With this flag the driver returns the next control above the given id, so the loop needs
        // no list of ids and ends when the call fails.
        q.id = V4L2_CTRL_FLAG_NEXT_CTRL;
        while (Xioctl(fd_, VIDIOC_QUERYCTRL, &q) == 0) {
            if (!(q.flags & V4L2_CTRL_FLAG_DISABLED) &&
                (q.type == V4L2_CTRL_TYPE_INTEGER || q.type == V4L2_CTRL_TYPE_BOOLEAN)) {
                v4l2_control c{};
                c.id = q.id;
                Xioctl(fd_, VIDIOC_G_CTRL, &c);
                list.push_back({q.id, reinterpret_cast<const char*>(q.name), q.minimum, q.maximum,
                                q.step > 0 ? q.step : 1, q.default_value, c.value});
            }
            // The driver has overwritten q.id with a plain id; without the flag the next query
            // would return the same control again.
            q.id |= V4L2_CTRL_FLAG_NEXT_CTRL;
        }
        return list;
    }
    bool SetControl(std::uint32_t id, int value) override {
        v4l2_control c{};
        c.id = id;
        c.value = value;
        return Xioctl(fd_, VIDIOC_S_CTRL, &c) == 0;
    }

private:
    struct Mapping {
        void* start;
        std::size_t length;
    };

    static bool Fail(std::string* error, const std::string& text) {
        if (error) *error = text;
        return false;
    }

    // The driver may adjust the request and still report success, so the pixel format is checked
    // again and the size is taken from the answer. Call this only while the streaming thread is
    // stopped, because Stream reads these fields without a lock.
    bool ApplySize(unsigned width, unsigned height) {
        v4l2_format fmt{};
        fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        fmt.fmt.pix.width = width;
        fmt.fmt.pix.height = height;
        fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_RGB24;
        fmt.fmt.pix.field = V4L2_FIELD_ANY;
        if (Xioctl(fd_, VIDIOC_S_FMT, &fmt) != 0 || fmt.fmt.pix.pixelformat != V4L2_PIX_FMT_RGB24) return false;
        width_ = static_cast<int>(fmt.fmt.pix.width);
        height_ = static_cast<int>(fmt.fmt.pix.height);
        // Distance between rows in driver memory, which can exceed width * 3; 0 is taken to mean
        // packed rows.
        stride_ = fmt.fmt.pix.bytesperline ? fmt.fmt.pix.bytesperline : fmt.fmt.pix.width * 3;
        return true;
    }

    // Mappings go first, because a driver may refuse to free buffers that are still mapped. The
    // request below has count 0, which frees them. The fixed false lets Start return this call
    // directly on failure.
    bool ReleaseBuffers() {
        for (const Mapping& m : maps_) V4l2().v4l2_munmap(m.start, m.length);
        maps_.clear();
        v4l2_requestbuffers req{};
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        Xioctl(fd_, VIDIOC_REQBUFS, &req);
        return false;
    }

    // The streaming thread: waits in slices so that Stop is seen, keeps only the newest frame.
    void Stream() {
        while (running_) {
            pollfd p{fd_, POLLIN, 0};
            // A timeout gives 0 and an error -1; both lead back to the test of running_.
            if (poll(&p, 1, kPollSliceMs) <= 0) continue;
            v4l2_buffer buf{};
            buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buf.memory = V4L2_MEMORY_MMAP;
            if (Xioctl(fd_, VIDIOC_DQBUF, &buf) != 0) continue;
            if (buf.index < maps_.size()) {
                const auto* src = static_cast<const std::uint8_t*>(maps_[buf.index].start);
                std::lock_guard lock(m_);
                latest_.width = width_;
                latest_.height = height_;
                latest_.rgb.resize(static_cast<std::size_t>(width_) * height_ * 3);
                for (int y = 0; y < height_; ++y) {
                    const std::size_t from = static_cast<std::size_t>(y) * stride_;
                    if (from + width_ * 3u > buf.bytesused) break;
                    // Copying by row drops the driver's padding, since CaptureFrame rows are
                    // packed.
                    std::memcpy(latest_.rgb.data() + static_cast<std::size_t>(y) * width_ * 3, src + from, width_ * 3u);
                }
                latest_.number = ++frames_;
            }
            arrived_.notify_all();
            // Hands the buffer back; otherwise the driver would run out of buffers after a few
            // frames.
            Xioctl(fd_, VIDIOC_QBUF, &buf);
        }
    }

    int fd_ = -1;
    int index_ = -1;
    CaptureDeviceInfo info_;
    int width_ = 0, height_ = 0;
    unsigned stride_ = 0;
    std::vector<Mapping> maps_;
    std::vector<CaptureFormat> formats_;
    std::atomic<bool> running_{false};
    std::thread thread_;
    std::mutex m_;
    std::condition_variable arrived_;
    CaptureFrame latest_;
    std::uint64_t frames_ = 0, lastStill_ = 0;
};

// The path is tested first, so libv4l is not needed for a slot without a node. The device is open
// only for the query, and info is written only on success.
bool QueryRealDevice(int index, CaptureDeviceInfo* info) {
    if (::access(VideoDevicePath(index).c_str(), F_OK) != 0) return false;
    if (!V4l2().ok) return false;
    const int fd = V4l2().v4l2_open(VideoDevicePath(index).c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0) return false;
    v4l2_capability cap{};
    const bool ok = Xioctl(fd, VIDIOC_QUERYCAP, &cap) == 0;
    V4l2().v4l2_close(fd);
    if (ok) *info = V4l2CaptureDevice::InfoFrom(index, cap);
    return ok;
}

}  // namespace

// Reads the red bytes alone: 44, 1, 0, 0 gives 44 + 256 = 300. The marks are not checked, so the
// caller must pass a pattern frame.
std::uint64_t PatternFrameNumber(const CaptureFrame& frame) {
    if (frame.rgb.size() < 3u * kPatternNumberPixels) return 0;
    std::uint64_t n = 0;
    for (int i = 0; i < kPatternNumberPixels; ++i) n |= std::uint64_t{frame.rgb[3 * i]} << (8 * i);
    return n;
}

std::vector<CaptureDeviceInfo> ListCaptureDevices() {
    std::vector<CaptureDeviceInfo> list;
    int testIndex = -1;
    for (int i = 0; i < kCaptureDeviceSlots; ++i) {
        CaptureDeviceInfo info;
        // The first slot without a node is kept for the test device. A node that exists but cannot
        // be queried is left out of the list and does not free its slot.
        if (::access(VideoDevicePath(i).c_str(), F_OK) != 0) {
            if (testIndex < 0) testIndex = i;
        } else if (QueryRealDevice(i, &info)) {
            list.push_back(info);
        }
    }
    const std::string source = TestCaptureSource();
    if (!source.empty() && testIndex >= 0) {
        TestCaptureDevice test(testIndex, source);
        // Inserted in index order: with real devices at 0 and 2 the test index is 1, and
        // lower_bound puts it between them.
        if (test.Usable()) list.insert(std::lower_bound(list.begin(), list.end(), testIndex,
                                                        [](const CaptureDeviceInfo& a, int i) { return a.index < i; }),
                                       test.Info());
    }
    return list;
}

// Repeats the slot rule of ListCaptureDevices, so the two must change together. With only video0
// present and a test source set, index 1 opens the test device, while index 3 falls through to
// V4L2 and fails there.
std::unique_ptr<CaptureDevice> CaptureDevice::Open(int index, std::string* error) {
    if (index < 0 || index >= kCaptureDeviceSlots) {
        if (error) *error = "no such driver index";
        return nullptr;
    }
    const std::string source = TestCaptureSource();
    if (!source.empty() && ::access(VideoDevicePath(index).c_str(), F_OK) != 0) {
        // The test device sits at the first index without a real device.
        int first = -1;
        for (int i = 0; i < kCaptureDeviceSlots && first < 0; ++i)
            if (::access(VideoDevicePath(i).c_str(), F_OK) != 0) first = i;
        if (first == index) {
            auto test = std::make_unique<TestCaptureDevice>(index, source);
            if (test->Usable()) return test;
            if (error) *error = "test picture unreadable: " + source;
            return nullptr;
        }
    }
    auto device = std::make_unique<V4l2CaptureDevice>();
    if (!device->Open(index, error)) return nullptr;
    return device;
}

}  // namespace platform
