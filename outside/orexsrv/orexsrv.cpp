// A scanner server as a simulated plate reader. It publishes a window titled after its reader
// family and serves the station folders: station 1 is its current folder, stations 2 to 4 the
// [zevo] "scanner2".."scanner4" of the kolvanto.ini there (or the --station=DIR options).
// While ready it holds byte 0 of "zevo.lok" in each station; when "orexctrl/zevo.ini" appears
// it holds byte 1, writes the raw image and "roentin/savedat.ini" under temporary names, renames
// them, deletes zevo.ini and releases byte 1. "orexctrl/exit.ini" of any station (all are
// deleted) or a quit message ends it with 0, and so does the end of the program that started it
// (however that ended), so that no server is left holding the stations.
//
// Options: --image-name=NAME (the raw image's name in "roentin"; default by family),
// --image=FILE (delivered instead of a generated 12-bit test exposure), --width=N, --height=N
// (of the generated or given image), --pixel-um=N (pixel size), --station=DIR (repeatable).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/settings_file.h"
#include "platform/clock.h"
#include "platform/file_lock.h"
#include "platform/file_names.h"
#include "platform/ipc_endpoint.h"
#include "platform/paths.h"
#include "platform/whole_file.h"
#include "platform/window_messages.h"

namespace {

#if defined(KV_SCANNER_SERVER_DRSERVER)
constexpr const char* kTitle = "DR-SERVER";
#elif defined(KV_SCANNER_SERVER_TXSERVER)
constexpr const char* kTitle = "TX-SERVER";
#elif defined(KV_SCANNER_SERVER_AGSERVER)
constexpr const char* kTitle = "AG-SERVER";
#else
constexpr const char* kTitle = "OREXSRV";
#endif
#if defined(KV_SCANNER_SERVER_TXSERVER)
constexpr bool kTrixellHeader = true;  // the flat panel's 128-byte header before the pixels
#else
constexpr bool kTrixellHeader = false;
#endif

constexpr unsigned kPollMs = 200;
constexpr std::size_t kTrixellHeaderBytes = 128;

std::atomic<bool> quitRequested{false};

// A program that finds no window of ours quits us by the termination signal: the same quit.
extern "C" void QuitOnTermination(int) { quitRequested = true; }

struct Options {
    std::string imageName;
    std::string imageFile;
    int width = 1024, height = 1280, pixelUm = 100;
    std::vector<std::string> stations;
};

struct Station {
    std::string folder;
    int fd = -1;
    platform::FileLock ready;
};

std::string Value(const std::string& arg, const char* option) {
    const std::size_t n = std::strlen(option);
    return arg.compare(0, n, option) == 0 ? arg.substr(n) : std::string();
}

bool ParseOptions(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (!Value(a, "--image-name=").empty()) o->imageName = Value(a, "--image-name=");
        else if (!Value(a, "--image=").empty()) o->imageFile = Value(a, "--image=");
        else if (!Value(a, "--width=").empty()) o->width = std::atoi(Value(a, "--width=").c_str());
        else if (!Value(a, "--height=").empty()) o->height = std::atoi(Value(a, "--height=").c_str());
        else if (!Value(a, "--pixel-um=").empty()) o->pixelUm = std::atoi(Value(a, "--pixel-um=").c_str());
        else if (!Value(a, "--station=").empty()) o->stations.push_back(Value(a, "--station="));
        else return false;
    }
    if (o->width <= 0 || o->height <= 0 || o->width > 16384 || o->height > 16384 || o->pixelUm <= 0) return false;
    // The name is a file of "roentin": never a path.
    return o->imageName.empty() || platform::IsPlainName(o->imageName);
}

// The settings file of the installation the server runs in; missing, the defaults hold (and
// no lookup waits for it to appear).
bool HaveSettings() {
    return platform::FileExists("kolvanto.ini") || platform::FileExists("ini/kolvanto.ini");
}

// The image name of the family: the flat panels and the newer plate readers deliver
// "rimage.img"; the plate reader of this program's own family "zevo.raw" unless [zevo] "kodak".
std::string DefaultImageName() {
    if (std::strcmp(kTitle, "OREXSRV") != 0) return "rimage.img";
    return HaveSettings() && kv::IniReadInt("zevo", "kodak", 0, "kolvanto.ini") == 1 ? "rimage.img" : "zevo.raw";
}

std::vector<std::string> ConfiguredStations() {
    std::vector<std::string> folders = {platform::CurrentFolder()};
    if (!HaveSettings()) return folders;
    for (const char* key : {"scanner2", "scanner3", "scanner4"}) {
        std::string folder;
        kv::IniReadString("zevo", key, "", &folder, "kolvanto.ini");
        if (!folder.empty()) folders.push_back(platform::MapWindowsPath(folder));
    }
    return folders;
}

std::string In(const std::string& folder, const char* sub, const std::string& name) {
    return platform::JoinPath(platform::JoinPath(folder, sub), name);
}

// A 12-bit exposure: a soft gradient with a bright disc, values 0..4095, little-endian.
std::string TestExposure(int width, int height) {
    std::string pixels(static_cast<std::size_t>(width) * height * 2, '\0');
    const double cx = width / 2.0, cy = height / 2.0, r = std::min(width, height) / 4.0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double v = 400.0 + 2400.0 * (x + y) / (width + height);
            if (std::hypot(x - cx, y - cy) < r) v += 1200.0;
            const auto value = static_cast<std::uint16_t>(std::clamp(v, 0.0, 4095.0));
            const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 2;
            pixels[at] = static_cast<char>(value & 0xFF);
            pixels[at + 1] = static_cast<char>(value >> 8);
        }
    }
    return pixels;
}

void PutLe32(std::string* bytes, std::size_t at, std::int32_t value) {
    for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<char>((static_cast<std::uint32_t>(value) >> (8 * i)) & 0xFF);
}

bool ReadWholeFile(const std::string& path, std::string* bytes) {
    std::FILE* f = platform::OpenFile(path, "rb");
    if (!f) return false;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes->append(buffer, n);
    std::fclose(f);
    return true;
}

// Through the one writer, so a reader of the final name sees all or nothing.
bool WriteThroughTemporary(const std::string& path, const std::string& bytes) {
    return platform::WriteWholeFile(path, bytes);
}

// The keys of the worklist's sections PATDAT and SCANDAT, in file order.
std::string WorklistKeys(const std::string& worklist) {
    std::string keys, section;
    std::size_t start = 0;
    while (start < worklist.size()) {
        std::size_t end = worklist.find('\n', start);
        if (end == std::string::npos) end = worklist.size();
        std::string line = worklist.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == '[') {
            section = line.substr(1, line.find(']') == std::string::npos ? std::string::npos : line.find(']') - 1);
            continue;
        }
        if ((section == "PATDAT" || section == "SCANDAT") && line.find('=') != std::string::npos) keys += line + "\n";
    }
    return keys;
}

bool Expose(const Station& s, const Options& o, const std::string& imageName) {
    const std::string worklistPath = In(s.folder, "orexctrl", "zevo.ini");
    std::string worklist;
    if (!ReadWholeFile(worklistPath, &worklist)) return false;
    platform::FileLock scanning;
    if (!scanning.TryLock(s.fd, 1, 1)) return false;
    std::string image;
    if (!o.imageFile.empty()) {
        if (!ReadWholeFile(o.imageFile, &image)) {
            std::fprintf(stderr, "%s: cannot read %s\n", kTitle, o.imageFile.c_str());
            return false;
        }
    } else {
        image = TestExposure(o.width, o.height);
        if (kTrixellHeader) {
            std::string header(kTrixellHeaderBytes, '\0');
            PutLe32(&header, 4, o.width);
            PutLe32(&header, 8, o.height);
            image = header + image;
        }
    }
    const std::string parameters = "[LASTPIC]\n" + WorklistKeys(worklist) + "Image Width=" + std::to_string(o.width) +
                                   "\nImage Height=" + std::to_string(o.height) +
                                   "\nbiXPelsPerMeter=" + std::to_string(1000000 / o.pixelUm) + "\n";
    // The image first: the program takes the pair only when both exist.
    if (!WriteThroughTemporary(In(s.folder, "roentin", imageName), image) ||
        !WriteThroughTemporary(In(s.folder, "roentin", "savedat.ini"), parameters)) {
        std::fprintf(stderr, "%s: cannot write the image of %s\n", kTitle, s.folder.c_str());
        return false;
    }
    platform::DeleteFile(worklistPath);
    return true;
}

bool OpenStation(Station* s) {
    platform::CreateFolders(platform::JoinPath(s->folder, "orexctrl"));
    platform::CreateFolders(platform::JoinPath(s->folder, "roentin"));
    s->fd = platform::OpenDescriptor(platform::JoinPath(s->folder, "zevo.lok"),
                                     platform::OpenFlags::ReadWrite | platform::OpenFlags::Create);
    if (s->fd < 0 || !s->ready.TryLock(s->fd, 0, 1)) {
        std::fprintf(stderr, "%s: station %s is not available\n", kTitle, s->folder.c_str());
        return false;
    }
    return true;
}

bool OpenEndpointWindow() {
    namespace ipc = platform::ipc;
    ipc::RegisterWindow("KvScannerServer", kTitle);
    ipc::Delivery delivery;
    delivery.post = [](const ipc::IncomingMessage& m) {
        if (m.message == platform::WM_QUIT || m.message == platform::WM_CLOSE) quitRequested = true;
        return true;
    };
    delivery.runSend = [](const ipc::IncomingMessage&) { return platform::LRESULT{0}; };
    delivery.wakeOwner = [] {};
    ipc::SetDelivery(delivery);
    return ipc::OpenEndpoint();
}

// One round over the stations; false when asked to end.
bool ServeRound(std::vector<std::unique_ptr<Station>>& stations, const Options& o, const std::string& imageName) {
    for (auto& s : stations) {
        const std::string exitFile = In(s->folder, "orexctrl", "exit.ini");
        if (platform::FileExists(exitFile)) {
            platform::DeleteFile(exitFile);
            return false;
        }
        // An image not yet taken is never overwritten: the worklist waits.
        if (platform::FileExists(In(s->folder, "orexctrl", "zevo.ini")) &&
            !platform::FileExists(In(s->folder, "roentin", imageName)))
            Expose(*s, o, imageName);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!ParseOptions(argc, argv, &o)) {
        std::fprintf(stderr,
                     "usage: %s [--image-name=NAME] [--image=FILE] [--width=N] [--height=N] [--pixel-um=N] "
                     "[--station=DIR]...\n",
                     argv[0]);
        return 2;
    }
    std::signal(SIGTERM, QuitOnTermination);
    const std::string imageName = o.imageName.empty() ? DefaultImageName() : o.imageName;
    std::vector<std::unique_ptr<Station>> stations;
    for (const std::string& folder : o.stations.empty() ? ConfiguredStations() : o.stations) {
        auto s = std::make_unique<Station>();
        s->folder = folder;
        if (OpenStation(s.get())) stations.push_back(std::move(s));
        else if (s->fd >= 0) platform::CloseDescriptor(s->fd);
    }
    if (stations.empty() || !OpenEndpointWindow()) {
        std::fprintf(stderr, "%s: nothing to serve\n", kTitle);
        return 1;
    }
    // An exit request left from an earlier run is not meant for this one; one met while
    // running is meant for this server in every station, so none is left for the next.
    const auto clearExitRequests = [&stations] {
        for (auto& s : stations) platform::DeleteFile(In(s->folder, "orexctrl", "exit.ini"));
    };
    clearExitRequests();
    // The program that started it has ended once the server has another parent.
    const pid_t starter = ::getppid();
    while (!quitRequested && ::getppid() == starter && ServeRound(stations, o, imageName)) platform::Sleep(kPollMs);
    clearExitRequests();
    for (auto& s : stations) {
        s->ready.Unlock();
        platform::CloseDescriptor(s->fd);
    }
    platform::ipc::CloseEndpoint();
    return 0;
}
