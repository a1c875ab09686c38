#include "document/work_folders.h"

#include <cstdlib>

#include "platform/file_names.h"
#include "platform/paths.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace document {

std::string ViewerInputFolder(const char* name) {
    // The same two places as the start-up tries, in the same order.
    const char* tmp = std::getenv("TMPDIR");
    const std::string first = platform::JoinPath(tmp && *tmp ? std::string(tmp) : std::string("/tmp"), name);
    if (platform::FolderExists(first)) return first;
    return platform::MapWindowsPath(std::string("c:\\") + name);
}

std::string TomographyInbox() {
    return shell::ViewerMode ? ViewerInputFolder("tomoin") : shell::RootPath("tomoin");
}

}  // namespace document
