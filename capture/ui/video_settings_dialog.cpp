/*
 * Runs the modal dialogs in which the operator picks a driver kind and a capture device and then
 * edits the video options. RunVideoSettingsDialog shows CVideinstell, whose start either joins a
 * live video already running or goes through CVidTyp, the loading of the driver, CVCapSel and the
 * opening of the device, in that order. The capture module then fills the options menu and asks
 * for the format, source and display dialogs through the VideoOptionsMenuOwner methods. OK gathers
 * the controls into one VideoSettingsInput, and DestroyWindow closes the driver when this dialog
 * was the one that opened it.
 */
#include "capture/ui/video_settings_dialog.h"

#include <QBoxLayout>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSlider>

#include <algorithm>

#include "base/coded_message.h"
#include "base/message_text.h"
#include "base/settings_file.h"
#include "capture/ui/live_window.h"
#include "capture/video_settings.h"
#include "controls/ui/dialog_texts.h"
#include "platform/capture_device.h"
#include "platform/codepage.h"
#include "platform/message_box.h"
#include "platform/system_metrics.h"
#include "platform/threads.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/qt_text.h"
#include "shell/command_ids.h"
#include "shell/progress_status.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace capture::ui {

// Stays 1 from the successful OpenVideoDevice in CVideinstell::OnInitDialog until DestroyWindow
// has closed that driver again. DestroyWindow reads it to tell its own driver from one that was
// running before.
int VideoOpenedBySettings = 0;

namespace {

// Does not come back: the callers carry on below it as if their check had passed, without an else
// branch. A version that returned would let them go on without a driver or a device.
void EndWithSettingsMessage(const char* code, const char* text) {
    kv::ShowCodedMessage(code, text, kv::ShownCaption{shell::ProgramDisplayName},
                         platform::MB_OK | platform::MB_ICONSTOP);
    // Without a video source the settings cannot be made: a failed run, not a normal end.
    platform::ExitProcess(1);
}

// Translated texts are in code page 1252, while Qt wants a QString, so texts that go straight into
// Qt widgets pass through here.
QString Tr(const char* text) { return platform::ui::FromCp1252(kv::Translate(text)); }

}  // namespace

// ---- CVidTyp ---------------------------------------------------------------------------------

bool CVidTyp::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    // The three button ids are consecutive, so the kind is the offset from IDC_VFW: kind 2 ticks
    // 1891. A stored kind outside 0 to 2 leaves the buttons as they are instead of addressing a
    // foreign control.
    if (m_kind >= 0 && m_kind <= 2) CheckRadioButton(IDC_VFW, IDC_GRABBER, IDC_VFW + m_kind);
    return true;
}

void CVidTyp::OnOK() {
    const int checked = GetCheckedRadioButton(IDC_VFW, IDC_GRABBER);
    if (checked == 0) return;  // none chosen: the dialog stays
    // The reverse of the offset in OnInitDialog: button 1890 gives kind 1. m_kind changes on OK
    // alone, so after a cancel it still holds what the caller put in.
    m_kind = checked - IDC_VFW;
    CDialog::OnOK();
}

// ---- CVCapSel --------------------------------------------------------------------------------

bool CVCapSel::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    QWidget* w = GetWidget();
    list_ = new QListWidget;
    list_->setMinimumSize(320, 120);
    // The list is built in code and put at position 1 of the template's layout, with stretch 1 so
    // that it takes the spare height.
    if (auto* box = qobject_cast<QBoxLayout*>(w->layout())) box->insertWidget(1, list_, 1);
    const int count = capture::EnumVideoDevices();
    if (count <= 0) {
        // Without a device there is nothing to choose. The -1 is not IDOK, so
        // CVideinstell::OnInitDialog treats it like a cancel and ends the program.
        EndDialog(-1);
        return true;
    }
    // Rows are added in table order, so a row number is also the device's index in
    // VideoDeviceTable; OnOK relies on this.
    for (int i = 0; i < count; ++i) list_->addItem(platform::ui::FromCp1252(capture::VideoDeviceTable[i]));
    const std::string ini = shell::KolvantoIniPath();
    std::string name;
    // With no name stored, the first device found is the default.
    kv::IniReadString("video", "vidname", capture::VideoDeviceTable[0], &name, ini.c_str());
    const int vidCap = kv::IniReadInt("video", "VidCap", 0, ini.c_str());
    // VideoDriverKind has to be set by now; CVideinstell::OnInitDialog does that before it shows
    // this dialog.
    list_->setCurrentRow(capture::ChooseVideoDevice(capture::VideoDriverKind, count, capture::VideoDeviceTable, vidCap,
                                                    name.c_str()));
    // A double click acts as a selection followed by OK.
    QObject::connect(list_, &QListWidget::itemDoubleClicked, w, [this] { OnOK(); });
    return true;
}

void CVCapSel::OnOK() {
    // Without a selected row the index falls back to 0 but the name stays empty. The caller goes
    // by the empty name, not by the index, to see that no device was chosen.
    const int row = list_ ? list_->currentRow() : -1;
    m_index = row < 0 ? 0 : row;
    m_name = row >= 0 && row < capture::kVideoDeviceCount ? capture::VideoDeviceTable[row] : "";
    CDialog::OnOK();
}

// ---- CVideoChoice ----------------------------------------------------------------------------

CVideoChoice::CVideoChoice(platform::UINT templateId, std::vector<std::string> items, int current,
                           platform::ui::CWnd* parent)
    : CDialog(templateId, parent), items_(std::move(items)), current_(current) {}

bool CVideoChoice::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    platform::ui::CWnd* combo = GetDlgItem(IDC_CHOICE);
    if (!combo) return true;
    // The strings go in by pointer and in the order of items_, so that a combo row can be read
    // back as an index into the caller's list.
    for (const std::string& item : items_)
        combo->SendMessage(platform::ui::CB_ADDSTRING, 0, reinterpret_cast<platform::LPARAM>(item.c_str()));
    combo->SendMessage(platform::ui::CB_SETCURSEL, static_cast<platform::WPARAM>(current_), 0);
    return true;
}

void CVideoChoice::OnOK() {
    platform::ui::CWnd* combo = GetDlgItem(IDC_CHOICE);
    // CB_GETCURSEL gives -1 when nothing is selected. The range check turns that, and a missing
    // combo box, into m_chosen = -1, which the callers take as "change nothing".
    const auto row = combo ? static_cast<int>(combo->SendMessage(platform::ui::CB_GETCURSEL, 0, 0)) : -1;
    m_chosen = row >= 0 && row < static_cast<int>(items_.size()) ? row : -1;
    CDialog::OnOK();
}

// ---- CVideinstell ----------------------------------------------------------------------------

CVideinstell::CVideinstell(platform::ui::CWnd* parent) : CDialog(IDD, parent) {}

CVideinstell::~CVideinstell() = default;

bool CVideinstell::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    // The menu has to exist before the capture module builds the options, because SetSubMenu
    // returns at once while optionsMenu_ is null.
    menuBar_ = new QMenuBar(GetWidget());
    optionsMenu_ = menuBar_->addMenu(Tr("Video settings"));
    if (QLayout* l = GetWidget()->layout()) l->setMenuBar(menuBar_);

    const capture::VideoDialogValues v = capture::ReadVideoDialogSettings();
    kind_ = v.kind;
    // A warning only: the dialog goes on after it.
    if (QScreen* screen = QGuiApplication::primaryScreen(); screen && screen->depth() < 24)
        kv::ShowCodedMessage("11275", "The color resolution is smaller than 24 Bit! ", "Configuration error",
                             platform::MB_OK | platform::MB_ICONWARNING);
    const shell::DeviceSettings& d = shell::Devices;
    CheckDlgButton(IDC_BEEP, d.videoBeep == 1 ? 1 : 0);
    CheckDlgButton(IDC_GRAY, d.videoGray == 1 ? 1 : 0);
    SetDlgItemText(IDC_FUSS1, d.footSwitch1);
    SetDlgItemText(IDC_FUSS2, d.footSwitch2);
    SetDlgItemText(IDC_ZOOM1, std::to_string(d.videoZoom1));
    SetDlgItemText(IDC_ZOOM2, capture::FormatMicroFieldWidth(d.videoZoom2));
    // Each white setting is an offset into three consecutive buttons: videoWhite0 = 2 ticks 1477,
    // and the group of IDC_WHITE1 begins right after it at 1478.
    CheckRadioButton(IDC_WHITE0, IDC_WHITE0 + 2, IDC_WHITE0 + d.videoWhite0);
    CheckRadioButton(IDC_WHITE1, IDC_WHITE1 + 2, IDC_WHITE1 + d.videoWhite1);

    using platform::GetSystemMetrics;
    const int frame = GetSystemMetrics(platform::SM_CXDLGFRAME);
    // The main tool bar's width is at least this; the live window goes right of it.
    const int bar = 2 * frame + 200;
    // Gives a left edge that is a multiple of 4. With a dialog frame of 3, bar is 206 and x is 206
    // + 6 + 4 = 216.
    const int x = (bar + 2 * frame + 4) & ~3;
    const int y = GetSystemMetrics(platform::SM_CYMENU) + GetSystemMetrics(platform::SM_CYCAPTION) + 20;
    // The last picture size plus a border on both sides, so that the picture itself keeps its full
    // size.
    const int w = v.lastDx + 2 * GetSystemMetrics(platform::SM_CXBORDER);
    const int h = v.lastDy + 2 * GetSystemMetrics(platform::SM_CYBORDER);
    platform::ui::CWnd* mainFrame = GetParent();

    // A live window means that video is already running. Its driver and device are kept, the two
    // selection dialogs are skipped, and DestroyWindow will leave the driver open.
    if (CLiveVideoWindow* live = LiveWindow()) {
        openedDuringVideo_ = true;
        // Must be read before ShowHost, since DestroyWindow uses it to hide the window again if it
        // was hidden.
        liveWasVisible_ = live->IsWindowVisible();
        live->ShowHost();
        // Name and index come from the stored settings here, because no device dialog runs; OnOK
        // writes them back unchanged.
        deviceName_ = v.vidName;
        deviceIndex_ = v.vidCap;
        kind_ = capture::VideoDriverKind;
        SetDlgItemText(IDC_KIND, kv::Translate(capture::VideoDriverKindName(kind_)));
        // Makes this dialog the owner of the options menu, which has to happen before the menu is
        // built.
        capture::SetVideoCaptureContext(shell::RootFolder().c_str(), x, y, live, this, 0, shell::kFirstVideoOptionCommand);
        capture::BuildVideoOptionsMenu();
        return true;
    }

    CLiveVideoWindow* live = EnsureLiveWindow(mainFrame);
    if (live) live->PlaceOverOwner(x, y + 8, w, h);
    shell::SetStatusBarText(kv::Translate("Search video driver..."));
    CVidTyp kindDialog(this);
    kindDialog.m_kind = kind_;
    // A cancelled kind dialog is no error: the stored kind stays in use.
    if (kindDialog.DoModal() == platform::IDOK) kind_ = kindDialog.m_kind;
    SetDlgItemText(IDC_KIND, kv::Translate(capture::VideoDriverKindName(kind_)));
    // Set before LoadVideoDriver and before the device dialog, which reads this global to
    // preselect a row.
    capture::VideoDriverKind = kind_;
    if (!capture::LoadVideoDriver())
        EndWithSettingsMessage("11674", "No video driver has been found!\nCheck the installation.\n\nAbort application!!!");
    CVCapSel deviceDialog(this);
    // A cancel ends the program just as a missing device does, since both return something other
    // than IDOK.
    if (deviceDialog.DoModal() != platform::IDOK)
        EndWithSettingsMessage("11675", "No video driver has been found!\nCheck the installation.\n\nAbort application!!!");
    if (deviceDialog.m_name.empty())
        EndWithSettingsMessage("11676", "No video driver has been found!\nCheck the installation.\n\nAbort application!!!");
    capture::SetVideoCaptureContext(shell::RootFolder().c_str(), x, y, live, this, 0, shell::kFirstVideoOptionCommand);
    if (!capture::OpenVideoDevice(deviceDialog.m_index, deviceDialog.m_name.c_str())) {
        VideoOpenedBySettings = 0;
        EndWithSettingsMessage("11680", "No video hardware has been found!\nCheck the installation.");
    }
    shell::SetStatusBarText(kv::Translate("Ready..."));
    // Set only once the device is open, so that DestroyWindow never closes a driver that was not
    // opened here.
    VideoOpenedBySettings = 1;
    deviceIndex_ = deviceDialog.m_index;
    deviceName_ = deviceDialog.m_name;
    return true;
}

// Reads the controls while they still exist and writes the settings before the base class closes
// the dialog. Numbers are handed on as the text typed.
void CVideinstell::OnOK() {
    capture::VideoSettingsInput in;
    in.beep = IsDlgButtonChecked(IDC_BEEP) == 1;
    in.gray = IsDlgButtonChecked(IDC_GRAY) == 1;
    in.footSwitch1 = GetDlgItemText(IDC_FUSS1);
    in.footSwitch2 = GetDlgItemText(IDC_FUSS2);
    in.magnification = GetDlgItemText(IDC_ZOOM1);
    in.fieldWidth = GetDlgItemText(IDC_ZOOM2);
    const int white0 = GetCheckedRadioButton(IDC_WHITE0, IDC_WHITE0 + 2);
    const int white1 = GetCheckedRadioButton(IDC_WHITE1, IDC_WHITE1 + 2);
    // GetCheckedRadioButton returns 0 when no button of the group is ticked, which becomes -1;
    // button 1476 becomes 1.
    in.white0 = white0 ? white0 - IDC_WHITE0 : -1;
    in.white1 = white1 ? white1 - IDC_WHITE1 : -1;
    // The preview size has no field in the dialog. It is asked for here, before DestroyWindow may
    // close the driver.
    capture::GetVideoPreviewSize(&in.previewWidth, &in.previewHeight);
    in.vidCap = deviceIndex_;
    in.vidName = deviceName_;
    in.kind = kind_;
    capture::WriteVideoSettings(in);
    CDialog::OnOK();
}

bool CVideinstell::OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) {
    // Menu entries arrive as commands from a reserved id range and are passed on as an offset, the
    // first one as 0. The base class sees the command as well.
    const unsigned id = platform::LOWORD(wParam);
    if (id >= shell::kFirstVideoOptionCommand && id <= shell::kLastVideoOptionCommand)
        capture::OnVideoOptionsCommand(static_cast<int>(id - shell::kFirstVideoOptionCommand));
    return CDialog::OnCommand(wParam, lParam);
}

// Takes the dialog out of the capture context first, so that no menu call reaches it while it goes
// away. Then a driver opened here is closed before its live window is destroyed, whereas a video
// that was running before stays open and its window is merely hidden again if it was hidden.
bool CVideinstell::DestroyWindow() {
    // The options menu lives only while the dialog does.
    capture::SetVideoCaptureContext("", 0, 0, LiveWindow(), nullptr, 0, shell::kFirstVideoOptionCommand);
    if (!openedDuringVideo_ && VideoOpenedBySettings) {
        capture::CloseVideoDriver();
        DestroyLiveWindow();
        VideoOpenedBySettings = 0;
    } else if (openedDuringVideo_ && !liveWasVisible_) {
        if (CLiveVideoWindow* live = LiveWindow()) live->ShowWindow(platform::SW_HIDE);
    }
    openedDuringVideo_ = false;
    // The widgets belong to the dialog's window; with the pointers cleared, HasSubMenu answers
    // false and SetSubMenu does nothing.
    optionsMenu_ = nullptr;
    menuBar_ = nullptr;
    return CDialog::DestroyWindow();
}

bool CVideinstell::IsWindow() { return GetSafeHwnd() != 0; }

bool CVideinstell::HasSubMenu(int position) { return position == 0 && optionsMenu_ != nullptr; }

// Replaces the whole menu each time. Position 0 is the one menu there is; other positions are
// ignored.
void CVideinstell::SetSubMenu(int position, const std::vector<capture::VideoOptionsEntry>& entries) {
    if (position != 0 || !optionsMenu_) return;
    optionsMenu_->clear();
    for (const capture::VideoOptionsEntry& e : entries) {
        QAction* a = optionsMenu_->addAction(platform::ui::FromCp1252(kv::Translate(e.text.c_str())));
        a->setCheckable(e.checked);
        a->setChecked(e.checked);
        const unsigned id = e.id;
        // A click is sent as WM_COMMAND, so it takes the same way through OnCommand as other
        // commands. The id is captured by value because the entries do not outlive this call.
        QObject::connect(a, &QAction::triggered, GetWidget(), [this, id] { SendMessage(platform::WM_COMMAND, id, 0); });
    }
}

// Lists the formats in device order, for example "640 x 480" followed by the description, so that
// the chosen row can be given to SetFormat directly. A negative current format selects the first
// row.
void CVideinstell::RunFormatDialog(platform::CaptureDevice& device) {
    std::vector<std::string> items;
    for (const platform::CaptureFormat& f : device.Formats())
        items.push_back(std::to_string(f.width) + " x " + std::to_string(f.height) + " " +
                        platform::Utf8ToCp1252(f.description));
    if (items.empty()) return;
    CVideoChoice choice(CVideoChoice::IDD_FORMAT, std::move(items), std::max(0, device.CurrentFormat()), this);
    if (choice.DoModal() == platform::IDOK && choice.m_chosen >= 0) device.SetFormat(choice.m_chosen);
}

// Works like RunFormatDialog, with the device's inputs in place of its formats.
void CVideinstell::RunSourceDialog(platform::CaptureDevice& device) {
    std::vector<std::string> items;
    for (const std::string& input : device.Inputs()) items.push_back(platform::Utf8ToCp1252(input));
    if (items.empty()) return;
    CVideoChoice choice(CVideoChoice::IDD_SOURCE, std::move(items), std::max(0, device.CurrentInput()), this);
    if (choice.DoModal() == platform::IDOK && choice.m_chosen >= 0) device.SetInput(choice.m_chosen);
}

// Each slider movement goes to the device at once, so closing the box takes nothing back. The
// lambdas may hold the device by reference because exec returns before this method does.
void CVideinstell::RunDisplayDialog(platform::CaptureDevice& device) {
    const std::vector<platform::CaptureControl> controls = device.Controls();
    if (controls.empty()) return;
    QDialog box(GetWidget());
    box.setWindowTitle(Tr("Video Display..."));
    auto* form = new QFormLayout(&box);
    for (const platform::CaptureControl& c : controls) {
        auto* slider = new QSlider(Qt::Horizontal);
        // The range comes before the value: a new slider runs from 0 to 99 and would clip a value
        // of 128.
        slider->setRange(c.minimum, c.maximum);
        slider->setSingleStep(c.step);
        slider->setValue(c.value);
        const std::uint32_t id = c.id;
        // Connected after setValue, so that showing the current value does not write it to the
        // device.
        QObject::connect(slider, &QSlider::valueChanged, &box, [&device, id](int value) { device.SetControl(id, value); });
        form->addRow(QString::fromStdString(c.name), slider);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    form->addRow(buttons);
    box.exec();
}

// The result of DoModal is not needed, as OnOK has already stored the settings.
void RunVideoSettingsDialog(platform::ui::CWnd* mainFrame) {
    CVideinstell dialog(mainFrame);
    dialog.DoModal();
    if (mainFrame) mainFrame->Invalidate();
}

}  // namespace capture::ui
