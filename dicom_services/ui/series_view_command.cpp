/*
 * Builds the command and update message map entries of one command id. Both reach the document
 * through the view that receives the message and ask the same ReloadDicomSeriesEnabled, so a
 * command arriving while its item is disabled does nothing. The command closes the document and
 * hands its file path to the series open, with a hook that opens files through the application.
 */
#include "dicom_services/ui/series_view_command.h"

#include <string>

#include "dicom_services/series_commands.h"
#include "document/kolvan32_doc.h"
#include "platform/ui/application.h"
#include "platform/ui/view.h"
#include "shell/command_ids.h"

namespace dicom_services::ui {
namespace {

CKolvan32Doc* ViewDocument(platform::CCmdTarget& target) {
    auto* view = dynamic_cast<platform::ui::CView*>(&target);
    return view ? dynamic_cast<CKolvan32Doc*>(view->GetDocument()) : nullptr;
}

}  // namespace

platform::MessageMapEntry ReloadDicomSeriesEntry() {
    platform::MessageMapEntry e;
    e.firstId = e.lastId = shell::kReloadDicomSeriesCommand;
    e.command = [](platform::CCmdTarget& target, platform::UINT) {
        CKolvan32Doc* doc = ViewDocument(target);
        if (!doc || !ReloadDicomSeriesEnabled(&doc->record)) return;
        // Copied before the close: doc and its record must not be used after OnCloseDocument.
        const std::string path = doc->record.filePath;
        doc->OnCloseDocument();
        SeriesOpenHooks hooks;
        hooks.open = [](const char* p) {
            if (platform::ui::CWinApp* app = platform::ui::AfxGetApp()) app->OpenDocumentFile(p);
        };
        OpenAsDicomSeries(path, hooks);
    };
    return e;
}

platform::MessageMapEntry ReloadDicomSeriesUpdate() {
    platform::MessageMapEntry e;
    e.firstId = e.lastId = shell::kReloadDicomSeriesCommand;
    e.update = [](platform::CCmdTarget& target, platform::CCmdUI& ui) {
        CKolvan32Doc* doc = ViewDocument(target);
        ui.Enable(doc && ReloadDicomSeriesEnabled(&doc->record));
    };
    return e;
}

}  // namespace dicom_services::ui
