#include "capture/video_folder.h"

#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "document/work_folders.h"

namespace capture {

std::string VideoFolder() {
    return app::ViewerMode ? document::ViewerInputFolder("video") : app::RootPath("video");
}

}  // namespace capture
