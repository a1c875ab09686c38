#pragma once
// The image overview (CFileView, dialog 146): the stored image files of one folder with their
// patient data, of which the user loads one, all of one patient, or deletes some. It opens
// nothing itself: the chosen bare names go into OpenFileList, and the caller opens them. One
// object lives for the run; each caller sets the request fields and runs DoModal.
#include <functional>
#include <string>
#include <vector>

#include "opening/file_list.h"
#include "platform/cmd_target.h"
#include "platform/ui/dc.h"
#include "platform/ui/dialog.h"

namespace opening::ui {

class CFileView : public platform::ui::CDialog {
public:
    static constexpr platform::UINT IDD = 146;
    enum : int {
        IDC_LIST = 1117, IDC_LOAD_SINGLE = 1118, IDC_LOAD_ALL = 1116, IDC_DELETE_ONE = 1901, IDC_DELETE_ALL = 1902,
    };
    static constexpr platform::UINT_PTR kRefreshTimer = 108;
    static constexpr platform::UINT kRefreshMs = 20000;

    CFileView() : CDialog(IDD) {}

    // Request, set before DoModal.
    std::string patientFilter;
    std::string title;
    std::string folder;
    int loadAllLock = 0;
    // Result: the names the last load put into OpenFileList.
    int chosenCount = 0;

    // The rows shown, in list order (a row's item data is its index here).
    const std::vector<FileListRow>& Rows() const { return rows_; }

    bool OnInitDialog() override;
    void OnTimer(platform::UINT_PTR id) override;
    void OnDestroy() override;

protected:
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;
    void OnCancel() override;

private:
    void InitColumns();
    void FillList(const std::vector<std::string>& names, const char* progress);
    void ShowRows();
    void ApplyLoadAllLock();
    void LoadSingle(const char* lockedCode);
    void LoadPatient(PatientMatch rule, bool dateOrder, const char* lockedCode);
    void DeleteSelected();
    void DeleteAllOfPatient();
    int SelectedRow() const;
    bool Ready(const std::string& name) const;
    void Resume(bool wasRunning);
    bool StopRefresh();
    void EmptyListEnd();

    std::vector<FileListRow> rows_;
    std::vector<std::string> listedNames_;  // the ready names of the last build
    platform::ui::CFont font_;
    bool busy_ = false;
    bool timerRunning_ = false;
    bool scanLock_ = false;
    int averageChar_ = 8;
    int listWidth_ = 0;
};

// The one object of the run.
CFileView& FileView();
// The folder of the last listing, so that callers build full paths.
const std::string& ListedFolder();

// The image overview as patient/ uses it: the images of a patient in a folder, of which the
// user chooses some to load.
struct ImageOverviewRequest {
    std::string patientId;  // empty: the images of every patient
    std::string title;      // translated
    std::string folder;
    std::vector<std::string> chosen;  // the names to load, in list order, after result 1
};
// Shows the overview modally; 1 when the user chose images to load.
int ShowImageOverview(ImageOverviewRequest& request);

// Command 10006 and its enabling; openDocument opens one full path.
void RunImageListCommand(platform::ui::CWnd* frame, const std::function<void(const char*)>& openDocument);
void OnUpdateImageList(platform::CCmdUI* ui);
void RegisterImageListCommandArms(platform::ui::CWnd* frame, std::function<void(const char*)> openDocument);
std::vector<platform::MessageMapEntry> ImageListUpdateEntries();

}  // namespace opening::ui
