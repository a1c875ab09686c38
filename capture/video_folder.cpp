/*
 * Chooses the folder for captured video images according to whether the program runs as viewer.
 */
#include "capture/video_folder.h"

#include "document/work_folders.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace capture {

std::string VideoFolder() {
    return shell::ViewerMode ? document::ViewerInputFolder("video") : shell::RootPath("video");
}

}  // namespace capture
