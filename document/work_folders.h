#pragma once
// The work folders that opening unpacks into.
#include <string>

namespace document {

// The input folder of the viewer's run ("video" or "tomoin"): below the user's temporary
// folder, else the one the start-up made on drive c.
std::string ViewerInputFolder(const char* name);

// The tomography inbox: "tomoin" below RootFolder, the viewer's inbox in ViewerMode.
std::string TomographyInbox();

}  // namespace document
