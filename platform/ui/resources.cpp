#include "platform/ui/resources.h"

#include <cstdio>
#include <string>
#include <vector>

#include "platform/embedded_resources.h"
#include "platform/ui/dialog_template.h"

namespace platform::ui {

bool RegisterResources() {
    bool ok = true;
    for (const EmbeddedFile& f : EmbeddedResourceFiles()) {
        const std::string path = f.path;
        if (path.rfind("dialogs/", 0) != 0) continue;
        std::vector<DialogTemplate> templates;
        std::string error;
        if (!ParseDialogTemplates(f.Text(), &templates, &error)) {
            std::fprintf(stderr, "resources/%s: %s\n", path.c_str(), error.c_str());
            ok = false;
            continue;
        }
        for (DialogTemplate& t : templates) RegisterDialogTemplate(std::move(t));
    }
    return ok;
}

}  // namespace platform::ui
