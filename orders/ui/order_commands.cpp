#include "orders/ui/order_commands.h"

#include "orders/ui/worklist_settings_dialog.h"
#include "orders/ui/xray_journal_dialogs.h"
#include "orders/worklist_query.h"
#include "shell/command_bus.h"

namespace orders::ui {

void RegisterOrderCommandArms(platform::ui::CWnd* frame) {
    RegisterJournalServices();
    BindWorklistQueryService();
    app::RegisterCommandArm(kWorklistSettingsCommand,
                            [frame](const app::CommandCall&) { RunWorklistSettingsDialog(frame); });
}

}  // namespace orders::ui
