/*
 * Lets the user confirm four filter parameters and then runs the grid-line suppression on one
 * image. The command loads the parameters from the settings file into the organ program, passes
 * them through a modal CRaster, and after OK stores them in both places. It then chooses source
 * and destination among the record's raw, processed and working buffers, filters under a wait
 * cursor and has the display refreshed. CRaster itself only carries values: its fields must be set
 * before the dialog opens, because OnInitDialog fills the controls from them and OnOK parses the
 * texts back.
 */
#include "processing/ui/grid_reduction.h"

#include <QCursor>
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/message_text.h"
#include "base/settings_file.h"
#include "controls/ui/dialog_texts.h"
#include "document/display_services.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/ui/dialog_template.h"
#include "processing/curve_windows.h"
#include "processing/grid_suppression.h"
#include "processing/organ_program.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "view/display_lut.h"
#include "view/display_render.h"

namespace processing::ui {
namespace {

constexpr const char* kModeItems[] = {"0", "1"};
constexpr const char* kFalseAlarmItems[] = {"0.01", "0.02", "0.03", "0.04", "0.05", "0.06", "0.07",
                                            "0.08", "0.09", "0.1",  "0.2",  "0.3",  "0.4",  "0.5",
                                            "0.6",  "0.7",  "0.8",  "0.9",  "1.0"};
constexpr const char* kCleanModeItems[] = {"0", "1", "3", "10"};
constexpr const char* kCleanFactorItems[] = {"0.1",  "0.2", "0.3",  "0.4", "0.5",  "0.6", "0.7",  "0.8",
                                             "0.9",  "1.0", "1.25", "1.5", "1.75", "2.0", "2.25", "2.5",
                                             "2.75", "3.0", "3.25", "3.5", "3.75", "4.0"};

// With "%0.2f" a value of 0.1 becomes "0.10" and 0.126 becomes "0.13". Text longer than 63
// characters is cut by snprintf, not written past the buffer.
std::string Formatted(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// N is deduced from the array, so a list can grow without a separate count to maintain. A template
// without the combo box is tolerated.
template <std::size_t N>
void FillCombo(CRaster* dialog, int id, const char* const (&items)[N]) {
    platform::ui::CWnd* combo = dialog->GetDlgItem(id);
    if (!combo) return;
    for (const char* item : items) combo->SendMessage(platform::ui::CB_ADDSTRING, 0, reinterpret_cast<platform::LPARAM>(item));
}

// Qt keeps override cursors on a stack, so each set needs exactly one restore. Tying the pair to a
// scope ensures that, and copying is forbidden because a copy would restore a second time.
class GridReductionWaitCursor {
public:
    GridReductionWaitCursor() { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~GridReductionWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    GridReductionWaitCursor(const GridReductionWaitCursor&) = delete;
    GridReductionWaitCursor& operator=(const GridReductionWaitCursor&) = delete;
};

}  // namespace

CRaster::CRaster(platform::ui::CWnd* parent) : CDialog(IDD, parent) {}

bool CRaster::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    FillCombo(this, IDC_RMODUS, kModeItems);
    FillCombo(this, IDC_RPFA, kFalseAlarmItems);
    FillCombo(this, IDC_RCMODUS, kCleanModeItems);
    FillCombo(this, IDC_RCLEANF, kCleanFactorItems);
    // Set as text and not as a list selection, so a stored value that is missing from the list is
    // still shown.
    SetDlgItemText(IDC_RMODUS, std::to_string(static_cast<unsigned>(rmodus)));
    SetDlgItemText(IDC_RPFA, Formatted("%0.2f", rpfa));
    SetDlgItemText(IDC_RCMODUS, std::to_string(static_cast<int>(rcmodus)));
    SetDlgItemText(IDC_RCLEANF, Formatted("%0.2f", rcleanf));
    return true;
}

// The number parsers take the leading part of the text, so "3x" gives 3. The casts keep 16 bits:
// 65537 becomes 1 in rmodus. The fields are filled before the base class ends the dialog, so they
// are ready when DoModal returns.
void CRaster::OnOK() {
    rmodus = static_cast<std::uint16_t>(std::strtol(GetDlgItemText(IDC_RMODUS).c_str(), nullptr, 10));
    rpfa = kv::IniParseDouble(GetDlgItemText(IDC_RPFA).c_str());
    rcmodus = static_cast<std::int16_t>(std::strtol(GetDlgItemText(IDC_RCMODUS).c_str(), nullptr, 10));
    rcleanf = kv::IniParseDouble(GetDlgItemText(IDC_RCLEANF).c_str());
    CDialog::OnOK();
}

// Created on the first call. OnGridReduction uses a dialog object of its own, so running the
// command does not change the values held here.
CRaster& RasterDialog() {
    // Never destroyed: it outlives every window of the run.
    static CRaster* instance = new CRaster;
    return *instance;
}

// OnGridReduction tests the raw buffer again but not the page count, so the one-page rule rests on
// this check.
bool GridReductionAvailable(const ImageRecord* record) {
    return record && record->rawBuffer && record->pageCount == 1;
}

void OnUpdateGridReduction(platform::CCmdUI* ui, const ImageRecord* record) {
    if (ui) ui->Enable(GridReductionAvailable(record));
}

void OnGridReduction(ImageRecord* record) {
    if (!record || !record->rawBuffer) return;
    // The suppression takes the sides as 16-bit numbers; a width of 65536 would arrive there as 0.
    if (record->width <= 0 || record->height <= 0 || record->width > 65535 || record->height > 65535) return;
    if (platform::MessageBox(kv::Translate("Caution: This is an experimental filter. The image data may be "
                                           "permanently damaged. Do you really want to continue?"),
                             kv::Translate("Filter"), platform::MB_YESNO) != platform::IDYES)
        return;

    // One name lookup for the file, not one per key.
    const std::string file = shell::KolvantoIniPath();
    processing::OrganProgramData& organ = processing::OrganProgram;
    // A negative handle means the file could not be opened; the readers below then return their
    // defaults, and nothing is closed afterwards.
    const int handle = kv::IniOpen(file.c_str());
    auto readInt = [&](const char* key, int def) { return handle >= 0 ? kv::IniGetInt(handle, "raster", key, def, 0) : def; };
    // The default is passed as text so that it goes through the same parser as a value from the
    // file.
    auto readDouble = [&](const char* key, const char* def) {
        char text[64];
        if (handle >= 0)
            kv::IniGetString(handle, "raster", key, text, sizeof text, def, 0);
        else
            std::snprintf(text, sizeof text, "%s", def);
        return kv::IniParseDouble(text);
    };
    // The organ program takes the file's values before the dialog is shown, so they stay in it
    // after Cancel too.
    organ.rmodus = static_cast<std::uint16_t>(readInt("rmodus", 0));
    organ.rpfa = readDouble("rpfa", "0.1");
    organ.rcmodus = static_cast<std::int16_t>(readInt("rcmodus", 0));
    organ.rcleanf = readDouble("rcleanf", "1.0");
    if (handle >= 0) kv::IniClose(handle);

    CRaster dialog;
    dialog.rmodus = organ.rmodus;
    dialog.rpfa = organ.rpfa;
    dialog.rcmodus = organ.rcmodus;
    dialog.rcleanf = organ.rcleanf;
    if (dialog.DoModal() != platform::IDOK) return;
    organ.rmodus = dialog.rmodus;
    organ.rpfa = dialog.rpfa;
    organ.rcmodus = dialog.rcmodus;
    organ.rcleanf = dialog.rcleanf;
    // Saved before any buffer is allocated, so the confirmed values are kept even if the filter
    // cannot run. The file gets two decimals while this run uses the full value: a typed 0.126
    // filters as 0.126 but is read back next time as 0.13.
    kv::IniWriteString("raster", "rmodus", std::to_string(static_cast<unsigned>(organ.rmodus)).c_str(), file.c_str());
    kv::IniWriteString("raster", "rpfa", Formatted("%0.2f", organ.rpfa).c_str(), file.c_str());
    kv::IniWriteString("raster", "rcmodus", std::to_string(static_cast<int>(organ.rcmodus)).c_str(), file.c_str());
    kv::IniWriteString("raster", "rcleanf", Formatted("%0.2f", organ.rcleanf).c_str(), file.c_str());

    // Widened before multiplying: 65535 x 65535 is 4294836225, more than a 32-bit int holds.
    const std::size_t count = static_cast<std::size_t>(record->width) * static_cast<std::size_t>(record->height);
    std::uint16_t* copy = nullptr;
    const std::uint16_t* source = record->rawBuffer;
    // An image that was already processed is filtered further from its present state. The result
    // goes back into the same buffer, so the filter reads from a snapshot.
    if (record->processedBuffer) {
        copy = static_cast<std::uint16_t*>(std::malloc(count * sizeof(std::uint16_t)));
        if (!copy) return;
        std::memcpy(copy, record->processedBuffer, count * sizeof(std::uint16_t));
        source = copy;
    } else {
        // The first processing reads the raw image and leaves it unchanged. The new buffer belongs
        // to the record and comes from the C allocator, matching the std::free used on it below.
        record->processedBuffer = static_cast<std::uint16_t*>(std::calloc(count, sizeof(std::uint16_t)));
        if (!record->processedBuffer) return;
    }
    std::uint16_t* destination = record->processedBuffer;
    {
        GridReductionWaitCursor wait;
        // The acquisition modes work on the raw image itself, from its working copy. The working
        // copy must be there and of the image's size (it is the source).
        const bool acquisition = shell::OperatingMode == shell::kModeXrayService ||
                                 (shell::ModeIn(shell::OperatingMode, {shell::kModeXray, shell::kModeManualAllocation,
                                                                       shell::kModeManualXray}) &&
                                  shell::OperatingSubMode == shell::kSubModeCrStations);
        if (acquisition && record->workingBuffer && record->rawWidth == record->width &&
            record->rawHeight == record->height) {
            // The processed image is dropped because the raw image itself is about to change.
            // Source and destination are both redirected, so the freed buffer is no longer
            // referenced and a snapshot taken above goes unread.
            std::free(record->processedBuffer);
            record->processedBuffer = nullptr;
            source = record->workingBuffer;
            destination = record->rawBuffer;
        }
        // The narrowing casts lose nothing, since both sides were checked against 65535 at the
        // start.
        SuppressRaster(source, destination, static_cast<std::uint16_t>(record->width),
                       static_cast<std::uint16_t>(record->height), organ.rmodus, organ.rpfa, organ.rcmodus,
                       organ.rcleanf);
    }
    // Null when no snapshot was taken, which std::free accepts.
    std::free(copy);
    record->harmonised = 0;

    // The refresh comes after the buffers have their final contents, and the wait cursor has
    // already been removed with its scope.
    view::ShowChangedWindow(record);
    processing::MarkCurveWindowsStale();
    document::RepaintFirstView(record->selfLink);
}

}  // namespace processing::ui
