/*
 * Parses the embedded texts under "dialogs/" and registers their dialog templates, with one set of
 * ids shared by all the texts so that a repeat across two of them is caught too.
 */
#include "platform/ui/resources.h"

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "platform/embedded_resources.h"
#include "platform/ui/dialog_template.h"

namespace platform::ui {

bool RegisterResources() {
    // A template id given in two files would silently replace the first dialog.
    std::set<UINT> seen;
    return ParseEmbeddedFolder("dialogs/", [&seen](std::string_view text, std::string* error) {
        std::vector<DialogTemplate> templates;
        if (!ParseDialogTemplates(text, &templates, error)) return false;
        for (DialogTemplate& t : templates) {
            if (!seen.insert(t.id).second) {
                if (error) *error = "template " + std::to_string(t.id) + " given twice";
                return false;
            }
            // Templates ahead of a repeated id are already registered when the callback fails.
            RegisterDialogTemplate(std::move(t));
        }
        return true;
    });
}

}  // namespace platform::ui
