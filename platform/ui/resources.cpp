#include "platform/ui/resources.h"

#include <cstdio>
#include <string>
#include <vector>

#include "platform/embedded_resources.h"
#include "platform/ui/dialog_template.h"

namespace platform::ui {

bool RegisterResources() {
    return ParseEmbeddedFolder("dialogs/", [](std::string_view text, std::string* error) {
        std::vector<DialogTemplate> templates;
        if (!ParseDialogTemplates(text, &templates, error)) return false;
        for (DialogTemplate& t : templates) RegisterDialogTemplate(std::move(t));
        return true;
    });
}

}  // namespace platform::ui
