/*
 * Derives the main window's class, rectangle, bar sizes, menus and background from mode globals,
 * settings and screen metrics. Nothing is cached: functions that read the shared state do so on
 * each call, so a changed mode or setting shows at the next one. The image size ties the bars
 * together, as ButtonImageSize yields 16, 24, 32 or 48, and FrameResourcesFor and
 * MdiBackgroundBitmapId take such a size as their key.
 */
#include "shell/frame_layout.h"

#include "base/translatable.h"

#include <string>

#include "platform/system_metrics.h"
#include "shell/settings_startup.h"
#include "shell/start_word.h"

namespace shell {

const char* MainWindowClass() {
    const bool xray = OperatingMode == kModeXray || (OperatingMode == kModeTomography && OperatingSubMode == kSubModeFluoroscopy);
    return xray ? kXrayWindowClass : kMainWindowClass;
}

platform::CRect MainWindowRect(int divisor) {
    if (divisor < 1) divisor = 1;
    const int fullWidth = platform::GetSystemMetrics(platform::SM_CXFULLSCREEN);
    // SM_CYFULLSCREEN is the client height of a full-screen window, so the caption is added to get
    // the outer height.
    const int fullHeight = platform::GetSystemMetrics(platform::SM_CYFULLSCREEN) +
                           platform::GetSystemMetrics(platform::SM_CYCAPTION);
    const int layout = ScreenLayout < 1 ? 1 : ScreenLayout;
    int x = 0, y = 0, width = fullWidth * layout, height = fullHeight;
    // The first flag set wins. The first two move only x and keep the width multiplied by
    // ScreenLayout; fixed coordinates replace all four values and ignore that factor.
    if (Screen.moni2) {
        x = fullWidth;
    } else if (Screen.moni2l) {
        x = -fullWidth;
    } else if (Screen.moni2fk) {
        x = Screen.moni2fx;
        y = Screen.moni2fy;
        width = Screen.moni2fdx;
        height = Screen.moni2fdy;
    }
    // Runs after the placement is chosen, so a fixed width is divided too: moni2fdx 1920 with
    // divisor 2 gives 960, while x stays put.
    width /= divisor;
    return platform::CRect(x, y, x + width, y + height);
}

int ScreenWidth() {
    return ScreenMetrics.width > 0 ? ScreenMetrics.width : platform::GetDeviceCaps(platform::HORZRES);
}

int ScreenHeight() {
    if (ScreenMetrics.height > 0) return ScreenMetrics.height;
    return Screen.moni2fk && Screen.moni2fdy > 0 ? Screen.moni2fdy : platform::GetDeviceCaps(platform::VERTRES);
}

int ButtonImageSize(int setting, int screenWidth) {
    // Integer division: a screen width of 1920 gives 30, which passes the tests for 16 and 24 and
    // ends at 32; 1024 gives exactly 16 and stays there.
    const int value = setting < 1 ? screenWidth * 16 / 1024 : setting;
    int size = 16;
    if (value > 16) size = 24;
    if (value > 24) size = 32;
    if (value > 32) size = 48;
    return size;
}

FrameResourceSet FrameResourcesFor(int imageSize, bool xrayLayout, bool largeFonts) {
    struct Row {
        int size;
        platform::UINT toolBar;
        int button;
        platform::UINT bitmap;
        platform::UINT normal, normalXray, large, largeXray;
    };
    static constexpr Row rows[] = {
        {16, 5, 24, 1031, 111, 115, 119, 123},
        {24, 4, 32, 1032, 112, 116, 120, 124},
        {32, 6, 48, 1033, 113, 117, 121, 125},
        {48, 7, 64, 1034, 114, 118, 122, 126},
    };
    const Row* row = &rows[0];
    for (const Row& r : rows)
        if (r.size == imageSize) row = &r;
    FrameResourceSet set;
    set.imageSize = row->size;
    set.toolBarResource = row->toolBar;
    set.buttonSize = row->button;
    set.trueColorBitmap = row->bitmap;
    // For size 32 with both flags set this picks 125, with neither 113.
    if (largeFonts) set.leftBarTemplate = xrayLayout ? row->largeXray : row->large;
    else set.leftBarTemplate = xrayLayout ? row->normalXray : row->normal;
    return set;
}

bool XrayBarLayout() {
    return (OperatingMode == kModeXray || OperatingMode == kModeManualAllocation || OperatingMode == kModeManualXray) && Screen.roentvoll == 0;
}

MenuFontHeights MenuFontHeightsFor(int schrift, int screenHeight) {
    if (schrift >= 1) return {schrift, schrift - 2};
    // Fractions are cut off: height 1080 gives 22 and 19.
    return {screenHeight * 16 / 768, screenHeight * 14 / 768};
}

const char* MenuTitleText(platform::UINT command) {
    // The order has to match the command ids, because the index is the distance from
    // kFirstMenuTitle.
    static constexpr const char* titles[kMenuTitleCount] = {
        kv::N_("&File"), kv::N_("&Edit"), kv::N_("&Measuring"), kv::N_("F&ilter"), kv::N_("Ima&ge"),
        kv::N_("&View"), kv::N_("&Window"), kv::N_("&Tools"), kv::N_("I&nfo"), kv::N_("&Settings"),
    };
    if (command < kFirstMenuTitle || command > kLastMenuTitle) return nullptr;
    return titles[command - kFirstMenuTitle];
}

platform::UINT MenuResourceFor(platform::UINT command) {
    switch (command) {
        // Relies on the numeric order of the mode constants, so the value given to a new mode
        // decides its File menu.
        case kFileMenuTitleCommand: return OperatingMode <= kModeImageEditing && !ViewerMode ? 30 : 309;
        case kEditMenuTitleCommand: return 31;
        case kMeasuringMenuTitleCommand: return 32;
        case kFilterMenuTitleCommand: return InstallationMode && !ViewerMode ? 310 : 33;
        case kImageMenuTitleCommand: return 34;
        case kViewMenuTitleCommand: return 35;
        case kWindowMenuTitleCommand: return 36;
        case kToolsMenuTitleCommand: return 37;
        case kInfoMenuTitleCommand: return 38;
        case kSettingsMenuTitleCommand: return InstallationMode ? 39 : 40;
        default: return 0;
    }
}

std::string WindowListItemText(int index, const std::string& frameTitle) {
    // The first nine take their number as their key; an '&' of the title stays a letter. Built
    // by appending: GCC 12 at -O3 takes a text put in front of a temporary for an overlapping
    // copy (-Wrestrict) where there is none.
    std::string text = index < 9 ? "&" : "";
    text += std::to_string(index + 1);
    text += ' ';
    // Doubling keeps a title's '&' from marking a key: "A&B" becomes "&1 A&&B" at index 0 and "10
    // A&&B" at index 9.
    for (char c : frameTitle) text += c == '&' ? std::string("&&") : std::string(1, c);
    return text;
}

int MdiBackgroundBitmapId(int imageSize) {
    // The order of the tests is the precedence: syscolor beats solid, and solid beats the image
    // size.
    if (Screen.syscolor) return 0;
    const bool black = Screen.black != 0;
    if (Screen.solid) return black ? 320 : 319;
    switch (imageSize) {
        case 24: return black ? 356 : 359;
        case 32: return black ? 357 : 360;
        case 48: return black ? 358 : 361;
        default: return black ? 315 : 316;
    }
}

}  // namespace shell
