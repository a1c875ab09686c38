#pragma once
// The work folders that opening unpacks into.
#include <string>

namespace document {

// The input folder of the viewer's run ("video" or "tomoin"): below the user's temporary
// folder, else the one the start-up made on drive c; each only when it is the user's alone
// (else a folder of the run's own).
std::string ViewerInputFolder(const char* name);
// The start-up's making of it: false when neither place is (or can be made) the user's alone;
// *tried is the first place, for the message.
bool MakeViewerInputFolder(const char* name, std::string* tried);

// The tomography inbox: "tomoin" below RootFolder, the viewer's inbox in ViewerMode.
std::string TomographyInbox();

}  // namespace document
