#pragma once
// The program that opens a report or a comment text: the one "ZQ_VIEW_PROG" names, else the
// text editor of the platform ("notepad" in the program folder where there is one, otherwise the
// desktop's own opener of the file).
#include <string>
#include <vector>

namespace patient {

// The editor and the file as one argument each.
std::vector<std::string> TextViewerArguments(const std::string& file);

// Starts the editor on the file, not waited for; true when it started. When it cannot be
// started, a box names the program and the setting "ZQ_VIEW_PROG".
bool StartTextViewer(const std::string& file);

}  // namespace patient
