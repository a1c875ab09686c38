#include "dicom_services/tomo_watch.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/coded_message.h"
#include "base/file_report.h"
#include "base/protocol_log.h"
#include "dicom/dicom_whole.h"
#include "dicom/tomo_series_taking.h"
#include "dicom_services/series_order.h"
#include "document/work_folders.h"
#include "platform/clock.h"
#include "platform/file_names.h"
#include "platform/paths.h"
#include "shell/command_ids.h"
#include "shell/frame_commands.h"
#include "shell/shell_state.h"
#include "view/window_title.h"

namespace dicom_services {
namespace {

// At the limit the series ends by itself, after the last file was shown.
bool LimitReached(const char* code) {
    if (shell::SeriesImageCount.load() < kTomoSeriesLimit) return false;
    kv::ShowCodedMessage(code, "Maximum amount of images in the image series reached!", "");
    shell::SendFrameCommand(shell::kStopTomoCommand);
    return true;
}

// A file by what the listing shows of it: another file under the same name differs.
struct Listed {
    std::uint64_t size;
    std::int64_t modified;
    bool operator==(const Listed&) const = default;
};

struct WatchState {
    std::set<std::string> reported;
    std::map<std::string, std::uint64_t> lastSize;  // size seen in the previous pass
    // The names of those set aside (or left, when they could not be moved), as they were: a sender
    // sends such an image again, which its receiver writes under the same name.
    std::map<std::string, Listed> setAside;
};

// A name already dealt with; one set aside stands again for the file it names now, when another
// file came under it.
bool AlreadyDealtWith(const platform::FileEntry& e, WatchState* s) {
    if (!s->reported.count(e.name)) return false;
    const auto aside = s->setAside.find(e.name);
    if (aside == s->setAside.end() || aside->second == Listed{e.size, e.modified}) return true;
    s->reported.erase(e.name);
    s->setAside.erase(aside);
    return false;
}

// One pass over the folder; false when the watcher ends.
bool WatchPass(const std::string& folder, WatchState* s, std::atomic<int>* stopFlag) {
    std::map<std::string, std::uint64_t> sizes;
    std::map<std::string, Listed> listed;
    std::vector<std::string> cut, noImage;
    // One box for the pass, however many a full disk cut, and one for the objects without image.
    struct SetAside {
        std::vector<std::string>* cut;
        std::vector<std::string>* noImage;
        ~SetAside() {
            dicom::SetCutFilesAside(*cut);
            dicom::SetNoImageFilesAside(*noImage);
        }
    } setAside{&cut, &noImage};
    std::vector<std::string> names, paths;  // those that stood still since the last pass
    for (const platform::FileEntry& e : platform::ListFolder(folder, "*")) {
        if (stopFlag->load()) return false;
        if (e.folder || !platform::IsPlainName(e.name) || AlreadyDealtWith(e, s)) continue;
        const std::string path = platform::JoinPath(folder, e.name);
        // An earlier series' image that could not be kept elsewhere is none of this series'.
        if (document::IsEarlierInboxImage(path)) continue;
        sizes[e.name] = e.size;
        listed[e.name] = {e.size, e.modified};
        const auto last = s->lastSize.find(e.name);
        if (last == s->lastSize.end() || last->second != e.size) continue;
        names.push_back(e.name);
        paths.push_back(path);
    }
    // In the order they were received, not as the folder lists them: in a burst of two
    // patients' images the one sent first fixes the series.
    std::vector<std::string> receivedNames, receivedPaths;
    for (const std::size_t i : dicom::ReceiptOrder(paths)) {
        receivedNames.push_back(std::move(names[i]));
        receivedPaths.push_back(std::move(paths[i]));
    }
    names = std::move(receivedNames);
    paths = std::move(receivedPaths);
    // Judged together: one look for the writers of those that do not read whole.
    const std::vector<dicom::ReceivedFile> states = dicom::JudgeReceivedFiles(paths);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (stopFlag->load()) return false;
        const std::string& path = paths[i];
        const dicom::ReceivedFile state = states[i];
        if (state == dicom::ReceivedFile::Cut || state == dicom::ReceivedFile::NoImage) {
            s->reported.insert(names[i]);  // not looked at again, also when it could not be moved
            s->setAside[names[i]] = listed[names[i]];
            (state == dicom::ReceivedFile::Cut ? cut : noImage).push_back(path);
        }
        if (state != dicom::ReceivedFile::Whole) continue;
        s->reported.insert(names[i]);
        // Another patient's or series' image is neither shown nor counted: it stays for the keeping.
        if (!dicom::SeriesTakesImage(path)) continue;
        // The handler notes the file as held once the series file holds it (the inbox's rule).
        shell::SendFrameCommand(shell::kTomoImageCommand, reinterpret_cast<platform::LPARAM>(path.c_str()));
        SettleExaminedOrder();
        ++shell::SeriesImageCount;
        view::RebuildWindowTitle();
        if (LimitReached("11895")) return false;
    }
    s->lastSize = std::move(sizes);
    return true;
}

}  // namespace

void TomoInWatchThread(std::atomic<int>* stopFlag) {
    if (!stopFlag) return;
    shell::SeriesImageCount = 0;
    dicom::ResetSeriesTaking();
    const std::string folder = shell::RootPath("tomoin");
    WatchState state;
    while (stopFlag->load() == 0) {
        if (LimitReached("11894")) return;
        if (!WatchPass(folder, &state, stopFlag)) return;
        if (stopFlag->load() == 0) platform::Sleep(kTomoWatchPauseMs);
    }
}

}  // namespace dicom_services
