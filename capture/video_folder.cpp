#include "capture/video_folder.h"

#include "app/shell_state.h"
#include "app/start_word.h"
#include "document/work_folders.h"

namespace capture {

std::string VideoFolder() {
    return app::ViewerMode ? document::ViewerInputFolder("video") : app::RootPath("video");
}

}  // namespace capture
