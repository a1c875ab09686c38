#include "dicom_services/ui/save_dicom_dialog.h"

#include <string>

#include "base/message_text.h"
#include "dicom/save_as_dicom.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/ui/application.h"
#include "platform/ui/file_dialog.h"

namespace dicom_services::ui {
namespace {

bool ShowDicomSaveDialog(dicom::DicomSaveDialogRequest* request) {
    using platform::ui::CFileDialog;
    platform::ui::CWinApp* app = platform::ui::AfxGetApp();
    const std::string filter = request->filter + "|" + request->pattern + "||";
    CFileDialog dialog(false, nullptr, platform::NativePath(request->name).c_str(),
                       platform::ui::OFN_OVERWRITEPROMPT | platform::ui::OFN_HIDEREADONLY | platform::ui::OFN_PATHMUSTEXIST,
                       filter.c_str(), app ? app->m_pMainWnd : nullptr);
    dialog.filterIndex = 1;
    dialog.title = kv::Translate(request->title.c_str());
    if (!request->folder.empty()) dialog.initialDir = platform::NativePath(request->folder);
    if (dialog.DoModal() != platform::IDOK) return false;
    request->name = platform::FromNativePath(dialog.GetPathName());
    return true;
}

}  // namespace

void InstallDicomSaveDialog() { dicom::BindDicomSaveDialog(&ShowDicomSaveDialog); }

}  // namespace dicom_services::ui
