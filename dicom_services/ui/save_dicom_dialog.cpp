#include "dicom_services/ui/save_dicom_dialog.h"

#include <string>

#include "base/message_text.h"
#include "dicom/save_as_dicom.h"
#include "platform/codepage.h"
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
    // A proposed name without a folder stays one: made a path, it would be in the folder the
    // program runs in, and the dialog would open there instead of the export folder.
    const bool bareName = request->name.find_first_of("/\\") == std::string::npos;
    const std::string name = bareName ? platform::Cp1252ToUtf8(request->name) : platform::NativePath(request->name);
    CFileDialog dialog(false, nullptr, name.c_str(),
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
