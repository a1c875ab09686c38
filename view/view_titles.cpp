/*
 * Builds the title texts of an image window from its record and works out the frame that fits
 * around the image. TitleLine chooses between the file line and the patient line, which joins the
 * names, the date from ImageTitleDate and a zoom text handed in. Names arrive as UTF-8, whereas
 * file names, heads and zoom texts are converted where they are joined; converting them earlier
 * would encode them twice. ImageTitleDate may write to the record. ComputeFitFrame uses no record,
 * only its input and the system metrics.
 */
#include "view/view_titles.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

#include "base/message_text.h"
#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "context/patient_context.h"
#include "platform/codepage.h"
#include "platform/system_metrics.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "view/window_title.h"

namespace view {
namespace {

// A start past the end of the text copies nothing, and atoi of the empty part gives 0, so a
// missing date reads as zeros. At most 15 characters are copied, which leaves the last byte of
// part as terminator.
int TitleDigitsValue(const char* text, int first, int count) {
    char part[16] = {};
    const int length = static_cast<int>(std::strlen(text));
    for (int i = 0; i < count && first + i < length && i < 15; ++i) part[i] = text[first + i];
    return std::atoi(part);
}

}  // namespace

// Truncation can show one less than expected: 0.29 * 100.0 is slightly below 29 in binary floating
// point and gives 28.
int ZoomPercent(double zoom) { return static_cast<int>(zoom * 100.0); }

std::string ZoomTitle(const ImageRecord* record) {
    if (!record) return {};
    const bool fitted = record->fitFlag != 0;
    const int percent = ZoomPercent(record->zoom);
    if (record->tileCount > 1) {
        return fitted ? kv::FormatText(kv::Translate("[scal] Collage: %d [%dx%d]"), record->tileCount, record->collageColumns,
                               record->collageRows)
                      : kv::FormatText(kv::Translate("[%d%%] Collage: %d [%dx%d]"), percent, record->tileCount,
                               record->collageColumns, record->collageRows);
    }
    if (record->pageCount > 1) {
        return fitted ? kv::FormatText("[scal] %02d/%02d", record->currentPage + 1, record->pageCount)
                      : kv::FormatText("[%d%%] %02d/%02d", percent, record->currentPage + 1, record->pageCount);
    }
    return fitted ? std::string("[scal]") : kv::FormatText("[%d%%]", percent);
}

TitleDate ImageTitleDate(ImageRecord* record) {
    TitleDate date;
    if (!record) return date;
    // The stamp fetched from the suffix is kept in the record, so once filled it serves later
    // calls; this is why the record is not const.
    if (!record->imageTimeStamp[0] && record->suffixList) {
        char stamp[17] = {};
        kv::SuffixGet(record->suffixList, "T-BTime", stamp, sizeof stamp);
        kv::CopyText(record->imageTimeStamp, stamp);
    }
    const char* stamp = record->imageTimeStamp;
    if (stamp[0]) {
        const long seconds = static_cast<long>(TitleDigitsValue(stamp, 0, 8));
        // A stamp of exactly 12 characters has its year at positions 10 and 11, other lengths at 8
        // and 9.
        const int yearDigits = std::strlen(stamp) == 12 ? TitleDigitsValue(stamp, 10, 2) : TitleDigitsValue(stamp, 8, 2);
        // A month counts as 31 * 86400 = 2678400 seconds. The stamp "0302400024" holds 3024000
        // seconds: month 3024000 / 2678400 + 1 = 2, remainder 345600, day 345600 / 86400 + 1 = 5,
        // year 2024.
        date.month = static_cast<int>(seconds / 2678400 + 1);
        date.day = static_cast<int>((seconds % 2678400) / 86400 + 1);
        date.year = kv::FormatText(yearDigits < 93 ? "20%02d" : "19%02d", yearDigits);
    } else {
        // An empty date leaves the year empty and day and month 0, which PatientTitleLine takes as
        // no date.
        date.year.assign(record->dicomDate, strnlen(record->dicomDate, 4));
        date.month = TitleDigitsValue(record->dicomDate, 4, 2);
        date.day = TitleDigitsValue(record->dicomDate, 6, 2);
    }
    return date;
}

std::string ExposureDateText(const ImageRecord* record) {
    char stamp[32] = {};
    if (!record || !record->suffixList || !kv::SuffixGet(record->suffixList, "T-BTime", stamp, sizeof stamp) ||
        !stamp[0])
        return "?";
    // The same arithmetic as in ImageTitleDate, in the order year, month, day: "0302400024" gives
    // "20240205".
    const long seconds = static_cast<long>(TitleDigitsValue(stamp, 0, 8));
    const int year = TitleDigitsValue(stamp, 8, 2);
    return kv::FormatText(year < 93 ? "20%02d%02d%02d" : "19%02d%02d%02d", year, static_cast<int>(seconds / 2678400 + 1),
                          static_cast<int>((seconds % 2678400) / 86400 + 1));
}

TitleNames PatientTitleNames(const ImageRecord* record) {
    context::PatientTextsUtf8 texts = context::RecordPatientTexts(record);
    if (shell::VeterinaryVersion) return {std::move(texts.place), std::move(texts.surname)};
    return {std::move(texts.surname), std::move(texts.firstName)};
}

namespace {

// The texts that are not empty, joined by the separator.
std::string JoinKnown(std::initializer_list<std::string> texts, const char* separator) {
    std::string joined;
    for (const std::string& t : texts)
        if (!t.empty()) joined += (joined.empty() ? "" : separator) + t;
    return joined;
}

std::string Utf8(const char* ansi) { return platform::Cp1252ToUtf8(ansi ? ansi : ""); }

}  // namespace

// Just the first character of each birth field is tested, so a day of "00" counts as present. The
// record must not be null.
bool PatientTitleComplete(const ImageRecord* record) {
    const TitleNames names = PatientTitleNames(record);
    return !names.first.empty() && !names.second.empty() && record->birthDay[0] && record->birthMonth[0] &&
           record->birthYear[0];
}

std::string KnownPatientTitle(const ImageRecord* record, const std::string& head, const char* separator) {
    const TitleNames names = PatientTitleNames(record);
    // The birth date as the record holds it, zeros too, where it has a year.
    const bool dated = record->birthYear[0] != 0;
    // Without a year all three parts become empty, and FormatPatientLine then drops the birth date
    // even if a day or month is recorded.
    const auto field = [dated](const char* oem) { return dated ? context::OemToUtf8(oem) : std::string(); };
    const std::string birth = Utf8(kv::Translate("Birth.: %s.%s.%s"));
    // birth has to be a named string that outlives the call, because the form holds only a pointer
    // to its characters.
    const std::string part =
        FormatPatientLine({birth.c_str(), false, true}, "", names.first.c_str(), names.second.c_str(),
                          field(record->birthDay).c_str(), field(record->birthMonth).c_str(),
                          field(record->birthYear).c_str());
    return part.empty() ? Utf8(head.c_str()) : Utf8(head.c_str()) + separator + part;
}

std::string PatientTitleLine(ImageRecord* record, const TitleDate& date, const std::string& zoomTitle) {
    const TitleNames names = PatientTitleNames(record);
    std::string line;
    if (shell::VeterinaryVersion) {
        line = JoinKnown({names.first, names.second}, "; ");
    } else {
        line = JoinKnown({names.first, names.second}, ", ");
        // The title is added only to a known name; a title alone leaves the line empty, so the
        // file name takes its place.
        if (record->title[0] && !line.empty()) line = context::RecordPatientTexts(record).title + " " + line;
    }
    if (line.empty()) line = Utf8(record->fileName);
    // One known part is enough for the bracket, and unknown numbers print as zeros: the year 2024
    // alone gives " [00.00.2024]".
    if (date.day > 0 || date.month > 0 || !date.year.empty())
        line += kv::FormatText(" [%02d.%02d.%s]", date.day, date.month, date.year.c_str());
    return line + " " + Utf8(zoomTitle.c_str());
}

std::string FileTitleLine(const ImageRecord* record, const std::string& zoomTitle) {
    return Utf8(record->fileName) + " " + Utf8(zoomTitle.c_str());
}

std::string TitleLine(ImageRecord* record, const std::string& zoomTitle) {
    if (!record) return {};
    if (record->keysRead) return PatientTitleLine(record, ImageTitleDate(record), zoomTitle);
    return FileTitleLine(record, zoomTitle);
}

std::string WithPatientTitle(const ImageRecord* record, const std::string& text) {
    if (!record || !record->title[0] || shell::VeterinaryVersion) return text;
    return context::OemToUtf8(record->title) + " " + text;
}

std::string TomographyMainTitle(const ImageRecord* record, const std::string& zoomTitle) {
    if (shell::ControlledOperation) return Utf8(shell::ProgramDisplayName);
    // The head is passed unconverted because KnownPatientTitle converts it.
    const std::string patient = KnownPatientTitle(record, shell::ProgramDisplayName);
    return Utf8(shell::TitlePrefix) + WithPatientTitle(record, patient + " " + Utf8(zoomTitle.c_str()));
}

// Takes the scroll bars off the parent's area, sizes the image area within the rest, picks the
// part of the image shown there and adds bars and borders back for the frame. The result is
// written only on success.
bool ComputeFitFrame(const FitInput& in, FitResult* out) {
    using platform::GetSystemMetrics;
    int aw = in.availableWidth, ah = in.availableHeight;
    // The scroll bars of pages and deviation images (the arrow sizes equal the bar widths).
    int hScroll = 0, vScroll = 0;
    // SM_CXVSCROLL is the width of a vertical bar, so hScroll is space lost in width and vScroll
    // space lost in height.
    if (in.pageCount > 1) {
        hScroll = GetSystemMetrics(platform::SM_CXVSCROLL);
    } else if (in.deviation) {
        hScroll = GetSystemMetrics(platform::SM_CXVSCROLL);
        vScroll = GetSystemMetrics(platform::SM_CYHSCROLL);
    }
    aw -= hScroll;
    ah -= vScroll;
    if (!in.tomography) ah -= GetSystemMetrics(platform::SM_CYFRAME);
    // An empty or minimised parent leaves nothing to fit into.
    if (aw < 1 || ah < 1 || in.width < 1 || in.height < 1) return false;
    const int aw0 = aw, ah0 = ah;

    const double aspect = in.height != 0 ? static_cast<double>(in.width) / in.height : 1.0;
    int areaWidth = aw, areaHeight = ah;
    if (in.fitted) {
        // An area proportionally wider than the image is bounded by its height: 1000 x 500 with a
        // square image gives 500 x 500. Without the cast, integer division would turn 1000 / 600
        // into 1.
        if (static_cast<double>(aw) / ah > aspect) areaWidth = static_cast<int>(ah * aspect);
        else areaHeight = static_cast<int>(aw / aspect);
        if (in.fittedZoomLimit > 0.0) {
            areaWidth = std::min(areaWidth, static_cast<int>(in.width * in.fittedZoomLimit));
            areaHeight = std::min(areaHeight, static_cast<int>(in.height * in.fittedZoomLimit));
        }
    } else {
        const int zw = static_cast<int>(in.width * in.zoom);
        const int zh = static_cast<int>(in.height * in.zoom);
        if (zw < aw) areaWidth = zw;
        if (zh < ah) areaHeight = zh;
    }
    // Truncation can bring the side of a very narrow image down to 0, so at least one pixel is
    // kept.
    areaWidth = std::max(1, std::min(areaWidth, aw0));
    areaHeight = std::max(1, std::min(areaHeight, ah0));

    imaging::Rect rect;
    if (in.fitted || in.zoom <= 0.0) {
        rect = {0, 0, in.width - 1, in.height - 1};
    } else {
        // k and m count the image pixels visible in the area: 600 / 1.5 = 400. A zoom of 0 or less
        // went into the branch above and never divides here.
        const int k = std::max(1, std::min(static_cast<int>(areaWidth / in.zoom), in.width));
        const int m = std::max(1, std::min(static_cast<int>(areaHeight / in.zoom), in.height));
        int left = in.left, top = in.top;
        // Moves the part back inside the image: width 1000, k 400 and left 700 give left 600 and,
        // the rectangle being inclusive, right 999.
        if (left + k + 1 > in.width) left = in.width - k;
        if (top + m + 1 > in.height) top = in.height - m;
        left = std::max(0, left);
        top = std::max(0, top);
        rect = {left, top, left + k - 1, top + m - 1};
    }

    int frameWidth = areaWidth + hScroll, frameHeight = areaHeight + vScroll;
    int x = 0, y = 0;
    if (!in.tomography) {
        frameWidth += 2 * GetSystemMetrics(platform::SM_CXFRAME);
        frameHeight += 2 * GetSystemMetrics(platform::SM_CYFRAME) + GetSystemMetrics(platform::SM_CYCAPTION);
    } else {
        // The view's frame band lies beside the image on every side.
        frameWidth += 2 * GetSystemMetrics(platform::SM_CXDLGFRAME);
        frameHeight += 2 * GetSystemMetrics(platform::SM_CYDLGFRAME);
        // Centred in the area, or at 0 when the frame is larger. The horizontal centring stays
        // only if the mode was on at start-up and the layout is not 2.
        y = std::max(0, (ah0 - frameHeight) / 2);
        x = std::max(0, (aw0 - frameWidth) / 2);
        if (!(in.tomographyAtStart && in.screenLayout != 2)) x = 0;
    }
    out->areaWidth = areaWidth;
    out->areaHeight = areaHeight;
    out->imageRect = rect;
    out->frameX = x;
    out->frameY = y;
    out->frameWidth = frameWidth;
    out->frameHeight = frameHeight;
    return true;
}

}  // namespace view
