#pragma once
// Where the video acquisition keeps the images it captured.
#include <string>

namespace capture {

// "video" below RootFolder; in ViewerMode the video folder the start-up placed under the
// temporary folder.
std::string VideoFolder();

}  // namespace capture
