/*
 * Runs the kind 1 driver on a platform::CaptureGraph: opening adds the source, agrees on pin
 * sizes, renders, sets the frame grabber and runs the graph. The Graph state holds the sizes, the
 * routing and the graph itself, and closing stores the first two in the ini section named after
 * the device. Changing the frame size in the format dialog tears down the downstream part and
 * builds it again. Stills cross threads: SaveVideoStill raises a request and polls, while BufferCB
 * on the streaming thread copies a frame and writes the file.
 */
#include "capture/capture_graph_driver.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/settings_file.h"
#include "capture/capture_driver.h"
#include "controls/dib_file.h"
#include "platform/capture_graph.h"
#include "platform/clock.h"
#include "platform/message_box.h"

namespace capture::graph {
namespace {

// The outcome of one still request; SaveVideoStill polls for as long as it reads kStillWaiting.
enum GraphStill { kStillWaiting, kStillWritten, kStillFailed };

// The frame the grabber holds for a still, with the geometry it was delivered in.
struct HeldFrame {
    std::vector<std::uint8_t> bytes;
    int width = 0, height = 0;
};

struct GraphDriverState {
    bool loaded = false;
    std::string deviceName;
    // For the sizes, a value below 1 means that the pin's own size is taken; for the routing, -1
    // means that none is set.
    int prevDx = -1, prevDy = -1, capDx = -1, capDy = -1, pinInp = -1, pinOut = -1;
    // Set when there is no usable preview pin: the preview size is then copied from the capture
    // size.
    bool previewFollowsCapture = false;
    // True once the downstream part is complete; stills, teardown and VideoDeviceOpen depend on
    // it.
    bool graphBuilt = false;
    int formatSlot = -1, sourceSlot = -1;
    // Owned here; the host and callers of CurrentCaptureGraph see plain pointers that end with it.
    std::unique_ptr<platform::CaptureGraph> graph;
};

GraphDriverState Graph;

// The still hand-over shared with the streaming thread: everything under StillLock except the
// two flags, which the waiting thread polls.
std::mutex StillLock;
// Stays filled after a failed write, so that the next request can try the same frame again.
HeldFrame StillFrame;
std::string StillTarget;
// Raised by SaveVideoStill and taken down by whoever writes the frame, so one request yields at
// most one write.
std::atomic<bool> StillOneShot{false};
std::atomic<int> StillState{kStillWaiting};

void GraphMessage(const char* text) { platform::MessageBox(kv::Translate(text), "", platform::MB_OK); }

const VideoCaptureContext& Context() { return CurrentVideoCaptureContext(); }

// Meaningful only with a settings folder, which callers check first.
std::string GraphIniPath() { return Context().settingsFolder + "/video.ini"; }

// Stores the lowest byte first: 0x00180001 becomes 01 00 18 00.
void PutLe32(std::uint8_t* p, std::uint32_t v) {
    for (int b = 0; b < 4; ++b) p[b] = static_cast<std::uint8_t>(v >> (8 * b));
}

// Writes the held frame as a 24-bit bitmap file; the header takes the frame's own geometry, so a
// preview size unlike the capture size cannot make it lie. Called under StillLock.
bool WriteBitmapFile() {
    // exchange() tests and takes the request in one step, so the next frame does not write the
    // still again.
    if (!StillOneShot.exchange(false) || StillFrame.bytes.empty()) return false;
    controls::PackedDib dib;
    // Fields not set below stay 0, among them the image size, which the format allows for
    // uncompressed bitmaps.
    dib.bytes.assign(controls::kInfoHeaderSize, 0);
    std::uint8_t* h = dib.bytes.data();
    PutLe32(h, controls::kInfoHeaderSize);
    PutLe32(h + 4, static_cast<std::uint32_t>(StillFrame.width));
    PutLe32(h + 8, static_cast<std::uint32_t>(StillFrame.height));
    PutLe32(h + 12, 1u | (24u << 16));
    // The bytes go in unchanged, with no row flip or colour swap, so the grabber must deliver them
    // already in bitmap layout.
    dib.bytes.insert(dib.bytes.end(), StillFrame.bytes.begin(), StillFrame.bytes.end());
    if (!controls::SaveDibFile(StillTarget, &dib)) {
        kv::WriteProtocol(("SaveVideoStill: cannot write " + StillTarget).c_str());
        return false;
    }
    // The frame is let go only after a good write; the failure path above returns with it still
    // held.
    StillFrame = HeldFrame{};
    return true;
}

// The grabber, on the streaming thread for every frame; also called once directly before a
// still's wait, with no new frame, to write a frame still held from a failed write.
void BufferCB(const platform::GrabbedSample* sample) {
    // This test without the lock keeps ordinary frames cheap: with no still requested they cost
    // one atomic read.
    if (!StillOneShot) return;
    std::lock_guard lock(StillLock);
    // Another caller may have written the still while this one waited for the lock.
    if (!StillOneShot) return;
    if (sample) {
        // An empty sample leaves the request standing, and a later frame can serve it.
        if (!sample->bytes || sample->length == 0) return;
        // A full copy, so the held frame does not depend on the sample after the callback returns.
        StillFrame.bytes.assign(sample->bytes, sample->bytes + sample->length);
        StillFrame.width = sample->width;
        StillFrame.height = sample->height;
    } else if (StillFrame.bytes.empty()) {
        // Nothing is held yet, so the state stays at waiting until the streaming thread brings a
        // frame.
        return;
    }
    // A write that fails is told apart from one not yet done, so the waiter does not report it
    // as written.
    StillState = WriteBitmapFile() ? kStillWritten : kStillFailed;
}

// The section carries the device name. Missing keys give -1, which NegotiatePin and
// ApplyCrossbarRouting read as not set.
void ReadSection() {
    const std::string ini = GraphIniPath();
    const char* s = Graph.deviceName.c_str();
    Graph.prevDx = kv::IniReadInt(s, "PrevDx", -1, ini.c_str());
    Graph.prevDy = kv::IniReadInt(s, "PrevDy", -1, ini.c_str());
    Graph.capDx = kv::IniReadInt(s, "CapDx", -1, ini.c_str());
    Graph.capDy = kv::IniReadInt(s, "CapDy", -1, ini.c_str());
    Graph.pinInp = kv::IniReadInt(s, "PinInp", -1, ini.c_str());
    Graph.pinOut = kv::IniReadInt(s, "PinOut", -1, ini.c_str());
}

// Writes the same six keys that ReadSection reads, so the next opening of this device starts from
// them.
void WriteSection() {
    const std::string ini = GraphIniPath();
    const std::pair<const char*, int> keys[] = {{"PrevDx", Graph.prevDx}, {"PrevDy", Graph.prevDy}, {"CapDx", Graph.capDx},
                                                {"CapDy", Graph.capDy},   {"PinInp", Graph.pinInp}, {"PinOut", Graph.pinOut}};
    for (const auto& [key, value] : keys)
        kv::IniWriteString(Graph.deviceName.c_str(), key, std::to_string(value).c_str(), ini.c_str());
}

// A size below 1 takes the pin's; otherwise the pin takes it, keeping the sign of its height.
void NegotiatePin(platform::VideoPinFormat pin, int* dx, int* dy, bool capturePin) {
    // With a pin of 640 by -480 and a wanted size of -1 by 240, dx becomes 640 and the pin is set
    // to 640 by -240.
    if (*dx < 1) *dx = pin.width;
    else pin.width = *dx;
    // A negative height marks rows stored from the top down; the stored size is positive and the
    // sign stays with the pin.
    if (*dy < 1) *dy = std::abs(pin.height);
    else pin.height = pin.height < 0 ? -*dy : *dy;
    if (capturePin) Graph.graph->SetCapturePinFormat(pin);
    else Graph.graph->SetPreviewPinFormat(pin);
}

void ConfigureCapturePin() {
    platform::VideoPinFormat pin;
    if (!Graph.graph->CapturePinFormat(&pin)) {
        // Opening goes on after this message, with the capture size as it was read from the ini
        // file.
        GraphMessage("Error 80004002: Cannot find VCapture:IAMStreamConfig");
        return;
    }
    NegotiatePin(pin, &Graph.capDx, &Graph.capDy, true);
}

void ConfigurePreviewPin() {
    platform::VideoPinFormat pin;
    // Copies the capture size when no preview format can be had, so ConfigureCapturePin has to run
    // first.
    if (!Graph.graph->HasPreviewPin() || !Graph.graph->PreviewPinFormat(&pin)) {
        Graph.previewFollowsCapture = true;
        Graph.prevDx = Graph.capDx, Graph.prevDy = Graph.capDy;
        return;
    }
    NegotiatePin(pin, &Graph.prevDx, &Graph.prevDy, false);
}

// The host at the context position with the preview size, showing the source.
void PlaceVideoWindow() {
    VideoPreviewHost* host = Context().host;
    if (!host || !Graph.graph) return;
    // Copied again at each placement, because the capture size may have changed since the flag was
    // set.
    if (Graph.previewFollowsCapture) Graph.prevDx = Graph.capDx, Graph.prevDy = Graph.capDy;
    const int w = Graph.prevDx, h = std::abs(Graph.prevDy);
    host->PlaceAt(Context().x, Context().y, w, h);
    host->SetPictureSize(w, h);
    // The host borrows the source; the teardown functions take it back before the graph goes.
    host->SetSource(Graph.graph->Source());
    host->ShowHost();
}

void ApplyCrossbarRouting() {
    // Both pins must be known; with either at -1 the device keeps its present routing.
    if (Graph.pinInp >= 0 && Graph.pinOut >= 0) Graph.graph->Route(Graph.pinInp, Graph.pinOut);
}

void ReadCrossbarRouting() {
    const int input = Graph.graph ? Graph.graph->RoutedInput() : -1;
    // The input is recorded together with output 0, ready to be saved and applied at the next
    // opening. A negative answer keeps the former pair.
    if (input >= 0) Graph.pinInp = input, Graph.pinOut = 0;
}

// Removes what hangs behind the source but keeps the graph object. Clearing graphBuilt is what
// lets BuildPreviewGraph work again.
void TearDownPreviewGraph() {
    if (!Graph.graphBuilt || !Graph.graph) return;
    if (Context().host) Context().host->SetSource(nullptr);
    Graph.graph->TearDownDownstream();
    Graph.graphBuilt = false;
}

// Releases everything in order: menu, downstream part, running graph, host source, graph object.
// It may be called with no graph, and leaves sizes, routing and device name alone.
void ReleaseCaptureGraph() {
    // Asked directly instead of through VideoOptionsMenuUsable, so a missing window or submenu
    // brings no message box while closing.
    if (Context().owner && Context().owner->IsWindow() && Context().owner->HasSubMenu(Context().subMenuPosition))
        Context().owner->SetSubMenu(Context().subMenuPosition, {});
    Graph.formatSlot = Graph.sourceSlot = -1;
    TearDownPreviewGraph();
    if (Graph.graph) Graph.graph->Stop();
    // Needed besides the detach in TearDownPreviewGraph, which returns early if opening failed
    // before graphBuilt was set.
    if (Context().host) Context().host->SetSource(nullptr);
    Graph.graph.reset();
    Graph.graphBuilt = false;
}

// Returns 0 so that OpenVideoDevice can report, clean up and leave in one statement.
int FailOpen(const char* text) {
    GraphMessage(text);
    ReleaseCaptureGraph();
    return 0;
}

void BuildPreviewGraph() {
    // Does nothing while a built graph stands; TearDownPreviewGraph has to come first.
    if (Graph.graphBuilt || !Graph.graph) return;
    Graph.previewFollowsCapture = false;
    if (!Graph.graph->Render()) {
        GraphMessage("Can't rebuild the graph!");
        // graphBuilt stays false here, so stills are refused until a later build succeeds.
        return;
    }
    // Set again after every render, as in OpenVideoDevice, so stills keep receiving frames.
    Graph.graph->SetGrabber([](const platform::GrabbedSample& s) { BufferCB(&s); });
    if (!Graph.graph->HasPreviewPin()) Graph.previewFollowsCapture = true;
    PlaceVideoWindow();
    Graph.graphBuilt = true;
}

void UpdateCaptureSizeFromPin() {
    platform::VideoPinFormat pin;
    if (Graph.graph && Graph.graph->CapturePinFormat(&pin)) Graph.capDx = pin.width, Graph.capDy = std::abs(pin.height);
}

// Falls back to the capture size, so UpdateCaptureSizeFromPin must run before it. It then places
// the window anew with the result.
void UpdatePreviewSizeFromPin() {
    platform::VideoPinFormat pin;
    if (!Graph.graph || !Graph.graph->PreviewPinFormat(&pin)) {
        Graph.previewFollowsCapture = true;
        Graph.prevDx = Graph.capDx, Graph.prevDy = Graph.capDy;
    } else {
        Graph.prevDx = pin.width, Graph.prevDy = std::abs(pin.height);
    }
    PlaceVideoWindow();
}

}  // namespace

int LoadVideoDriver() {
    if (Graph.loaded) return 1;
    // Clears away a graph, menu or host source that may remain from before the load.
    ReleaseCaptureGraph();
    Graph.loaded = true;
    return 1;
}

int EnumVideoDevices() {
    const std::vector<std::string> names = platform::CaptureGraphDeviceNames();
    if (names.empty()) {
        GraphMessage("No DeviceEnumerator found!");
        return 0;
    }
    int count = 0;
    for (const std::string& name : names) {
        // Names beyond the table's ten rows are left out; a name too long for its row is cut by
        // snprintf.
        if (count >= kVideoDeviceCount) break;
        std::snprintf(VideoDeviceTable[count++], kVideoDeviceNameSize, "%s", name.c_str());
    }
    return count;
}

// Needs LoadVideoDriver first. Failures after the loaded check go through FailOpen, which releases
// whatever was built so far and returns 0.
int OpenVideoDevice(const char* deviceName) {
    Graph.prevDx = Graph.prevDy = Graph.capDx = Graph.capDy = Graph.pinInp = Graph.pinOut = -1;
    Graph.deviceName.clear();
    Graph.previewFollowsCapture = false;
    if (!Graph.loaded) return 0;
    if (!Context().host) return FailOpen("No VideoWindow!");
    if (!deviceName) return FailOpen("No DeviceString!");
    if (!deviceName[0]) return FailOpen("No Device Name!");
    Graph.deviceName = std::string(deviceName).substr(0, kVideoDeviceNameSize - 1);
    // Read before the pins are configured, since the stored sizes are what NegotiatePin asks of
    // them.
    if (!Context().settingsFolder.empty()) ReadSection();
    ReleaseCaptureGraph();
    Graph.graph = std::make_unique<platform::CaptureGraph>();
    std::string error;
    if (!Graph.graph->AddSource(Graph.deviceName, &error)) {
        kv::WriteProtocol(("OpenVideoDevice: " + error).c_str());
        // An empty name keeps CloseVideoDriver from writing a section for a device that was not
        // found.
        Graph.deviceName.clear();
        return FailOpen("Could not find the capture device!");
    }
    ConfigureCapturePin();
    if (!Graph.graph->Render()) return FailOpen("Can't build the graph!");
    ConfigurePreviewPin();
    ApplyCrossbarRouting();
    // In place before Run, so that the first frames already reach BufferCB.
    Graph.graph->SetGrabber([](const platform::GrabbedSample& s) { BufferCB(&s); });
    PlaceVideoWindow();
    if (!Graph.graph->Run()) return FailOpen("Could not run graph!");
    BuildVideoOptionsMenu();
    // Set last, after every step that can fail, so VideoDeviceOpen does not report a half-built
    // graph.
    Graph.graphBuilt = true;
    return 1;
}

void BuildVideoOptionsMenu() {
    const VideoCaptureContext& c = Context();
    if (!VideoOptionsMenuUsable()) return;
    std::vector<VideoOptionsEntry> menu;
    // Reset first, so without a source both options stay at -1 and match no command.
    Graph.formatSlot = Graph.sourceSlot = -1;
    if (Graph.graph && Graph.graph->HasSource()) {
        // The device's own dialogs: its formats and its picture controls.
        Graph.formatSlot = 0;
        menu.push_back({"Video Format...", c.firstId, false});
        Graph.sourceSlot = 1;
        menu.push_back({"Video Source...", c.firstId + 1, false});
    }
    c.owner->SetSubMenu(c.subMenuPosition, menu);
}

void OnVideoOptionsCommand(int entryIndex) {
    VideoOptionsMenuOwner* owner = Context().owner;
    // Absent options have slot -1, so a negative index must not reach the comparisons below.
    if (!Graph.graph || !Graph.graph->Source() || !owner || entryIndex < 0) return;
    platform::CaptureDevice& device = *Graph.graph->Source();
    if (entryIndex == Graph.formatSlot) {
        StopVideoPreview();
        platform::VideoPinFormat before, after;
        // Taken before the dialog, to tell afterwards whether the frame size really changed.
        Graph.graph->CapturePinFormat(&before);
        owner->RunFormatDialog(device);
        Graph.graph->CapturePinFormat(&after);
        // A new frame size no longer fits the branches downstream: they are built again.
        if (after.width != before.width || after.height != before.height) {
            TearDownPreviewGraph();
            BuildPreviewGraph();
            // The sizes follow the rebuild: capture first, since the preview may copy it, and then
            // the window is placed again.
            UpdateCaptureSizeFromPin();
            UpdatePreviewSizeFromPin();
        }
        StartVideoPreview();
    } else if (entryIndex == Graph.sourceSlot) {
        StopVideoPreview();
        owner->RunSourceDialog(device);
        // The source dialog may have switched the input; the choice is kept for saving at close.
        ReadCrossbarRouting();
        StartVideoPreview();
    }
}

int StartVideoPreview() {
    if (!Graph.graph) return -1;
    if (!Graph.graph->Run()) GraphMessage("Could not run graph!");
    // 0 says that a graph exists; a failed run is told to the user by the message box alone.
    return 0;
}

int StopVideoPreview() {
    if (!Graph.graph) return -1;
    if (!Graph.graph->Stop()) GraphMessage("Could not stop graph!");
    return 0;
}

int SaveVideoStill(const char* filePath) {
    if (!Graph.graphBuilt || !filePath) return 0;
    {
        // The target is a string shared with the streaming thread, so it is replaced under the
        // lock.
        std::lock_guard lock(StillLock);
        StillTarget = filePath;
    }
    // Reset before the request is raised; the other way round, a quick write's result could be
    // overwritten with waiting.
    StillState = kStillWaiting;
    StillOneShot = true;
    // Gives a frame held from a failed write its chance at once; with none held, this returns and
    // the wait begins.
    BufferCB(nullptr);
    for (unsigned waited = 0; StillState == kStillWaiting && waited < kStillWaitBound; waited += 10) platform::Sleep(10);
    // Withdraws a request that ran out of time, so a later frame does not start writing a file
    // nobody waits for.
    StillOneShot = false;
    return StillState == kStillWritten ? 1 : 0;
}

void GetVideoPreviewSize(int* width, int* height) {
    if (width) *width = Graph.prevDx;
    if (height) *height = Graph.prevDy;
}

void GetVideoCaptureSize(int* width, int* height) {
    if (width) *width = Graph.capDx;
    if (height) *height = Graph.capDy;
}

// Saving after the release works because ReleaseCaptureGraph keeps name, sizes and routing. The
// name also survives the close, so calling this again writes the same section once more.
void CloseVideoDriver() {
    if (Graph.loaded) {
        Graph.loaded = false;
        ReleaseCaptureGraph();
    }
    if (!Context().settingsFolder.empty() && !Graph.deviceName.empty()) WriteSection();
}

bool VideoDriverLoaded() { return Graph.loaded; }
bool VideoDeviceOpen() { return Graph.graph != nullptr && Graph.graphBuilt; }
// Null when nothing is open; the pointer ends with the next release or reset.
platform::CaptureGraph* CurrentCaptureGraph() { return Graph.graph.get(); }

void ResetGraphDriver() {
    // The graph stops before StillLock is taken, so a callback still running can get the lock and
    // finish.
    if (Graph.graph) Graph.graph->Stop();
    Graph = GraphDriverState{};
    std::lock_guard lock(StillLock);
    StillFrame = HeldFrame{};
    StillTarget.clear();
    StillOneShot = false;
    StillState = kStillWaiting;
}

}  // namespace capture::graph
