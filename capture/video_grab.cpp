/*
 * Takes the current video frame into a series file. GrabSeriesImage has the frame saved as a
 * still, loads it, applies grey and rotation, appends it as a page and then raises the shared
 * image counters. The guards and messages for a full series and a failed write are separate
 * functions, so that other ways of adding pages can use them.
 */
#include "capture/video_grab.h"

#include <ctime>
#include <string>

#include "base/coded_message.h"
#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/suffix_block.h"
#include "capture/derma_series.h"
#include "capture/foot_switch.h"
#include "capture/live_video.h"
#include "document/image_record.h"
#include "imaging/image.h"
#include "imaging/image_file.h"
#include "imaging/image_geometry.h"
#include "platform/clock.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace capture {
namespace {

// Dermatology pages carry the moment and the scale of the micro lens.
void SetDermaPageKey(int page, int imageWidth) {
    // Without a suffix list there is nowhere to put the key, and the site is not marked as taken
    // either.
    if (!shell::pVData || !shell::pVData->suffixList) return;
    const std::tm t = platform::LocalTime(platform::Now());
    char scale[16] = "000000";
    // A field width of 6400 over 640 pixels gives 6400 * 100 / 640 = "001000". 100LL makes the
    // product 64 bits wide. If one condition fails, the scale stays "000000" and the lens flag is
    // cleared.
    if (DermaLensMicro.load() && shell::DermaCameraReady.load() && imageWidth > 0)
        std::snprintf(scale, sizeof scale, "%06d", static_cast<int>(shell::Devices.videoZoom2 * 100LL / imageWidth));
    else
        DermaLensMicro = 0;
    char key[16], value[48];
    std::snprintf(key, sizeof key, "DATA%03d", page);
    std::snprintf(value, sizeof value, "%04d%02d%02d%02d%02d%02d%s", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                  t.tm_min, t.tm_sec, scale);
    kv::SuffixSet(shell::pVData->suffixList, key, value);
    MarkDermaSiteTaken();
}

}  // namespace

bool RefuseFullSeries(const char* code) {
    if (shell::SeriesImageCount.load() < kMaxSeriesImages) return false;
    SeriesFullBeeps();
    kv::ShowCodedMessage(code, "Maximum amount of images in the image series reached!",
                         kv::ShownCaption{shell::ProgramDisplayName}, platform::MB_OK | platform::MB_ICONEXCLAMATION);
    return true;
}

bool AppendSeriesPage(imaging::ImageHandle image, const char* seriesPath, const char* failureCode) {
    // The path is tested first, so an empty one counts as a failed write and shows the message
    // too.
    if (seriesPath && seriesPath[0] && imaging::SaveImage(image, seriesPath, imaging::kSaveTiffAppend) == imaging::kOk)
        return true;
    kv::ShowCodedMessage(failureCode, "Grabbed image cannot be written!", kv::ShownCaption{shell::ProgramDisplayName},
                         platform::MB_OK | platform::MB_ICONEXCLAMATION);
    return false;
}

int GrabSeriesImage(const char* seriesPath) {
    if (!seriesPath || !seriesPath[0] || !shell::CaptureRunning.load()) return -1;
    if (RefuseFullSeries("11099")) return -1;
    if (shell::Devices.videoBeep == 1) VideoBeep();
    const std::string still = shell::RootPath("tomoin/VIDCAP.DIB");
    // An earlier still must never pass for this one.
    platform::DeleteFile(still);
    // Success is judged by loading the file afterwards, which works because the old still was
    // deleted.
    SaveVideoStill(still.c_str());
    imaging::ImageHandle image = 0;
    if (imaging::LoadImageFile(still, &image) != imaging::kOk) {
        kv::ShowCodedMessage("11101", "Grabbed image cannot be read!", kv::ShownCaption{shell::ProgramDisplayName},
                             platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return -1;
    }
    if (shell::Devices.videoGray == 1) imaging::ConvertToGrey(image);
    static constexpr int kQuarterTurns[] = {0, 3, 1, 2};
    // The table turns the choice into quarter turns: 1 gives 3, 2 gives 1, 3 gives 2. Other
    // choices leave the image as it is.
    if (RotationChoice >= 1 && RotationChoice <= 3) imaging::RotateImageQuarterTurns(image, kQuarterTurns[RotationChoice]);
    int width = 0, height = 0, bits = 0;
    // Measured after the rotation, so the width is that of the stored page.
    imaging::GetImageSize(image, &width, &height, &bits);
    if (!AppendSeriesPage(image, seriesPath, "11102")) {
        imaging::DeleteImage(image);
        platform::DeleteFile(still);
        return -1;
    }
    imaging::DeleteImage(image);
    platform::DeleteFile(still);
    // The counter is read before it is raised, so the first page gets DATA000.
    if (shell::OperatingMode == shell::kModeDermatology) SetDermaPageKey(shell::SeriesImageCount.load(), width);
    ++shell::SeriesImageCount;
    ++UnarchivedImageCount;
    return 0;
}

void ShowVideoPreviewWindow(bool show) {
    // Does nothing while the shell has not bound this callback.
    if (BoundLiveVideoShell().showLiveWindow) BoundLiveVideoShell().showLiveWindow(show);
}

void DestroyVideoPreviewWindow() {
    if (BoundLiveVideoShell().destroyLiveWindow) BoundLiveVideoShell().destroyLiveWindow();
}

}  // namespace capture
