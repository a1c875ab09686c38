#include "document/work_folders.h"

#include "platform/file_names.h"
#include "platform/paths.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace document {

namespace {

// The viewer unpacks a patient's images into these: only a folder of the user's own that nobody
// else can enter will do, never one another account made first or may look into.
std::string UserTempCandidate(const char* name) { return platform::JoinPath(platform::UserTempFolder(), name); }
std::string DriveCandidate(const char* name) { return platform::MapWindowsPath(std::string("c:\\") + name); }

bool OwnUserTemp(const char* name, bool make) {
    const std::string temp = platform::UserTempFolder();
    const std::string folder = UserTempCandidate(name);
    return make ? platform::MakeOwnFolder(temp) && platform::MakeOwnFolder(folder)
                : platform::IsOwnFolder(temp) && platform::IsOwnFolder(folder);
}

}  // namespace

bool MakeViewerInputFolder(const char* name, std::string* tried) {
    *tried = UserTempCandidate(name);
    if (OwnUserTemp(name, true)) return true;
    const std::string drive = DriveCandidate(name);
    platform::CreateFolders(platform::FolderPart(drive));
    return platform::MakeOwnFolder(drive);
}

std::string ViewerInputFolder(const char* name) {
    // The same two places as the start-up tries, in the same order.
    if (OwnUserTemp(name, false)) return UserTempCandidate(name);
    const std::string drive = DriveCandidate(name);
    if (platform::IsOwnFolder(drive)) return drive;
    // Neither can be trusted (the start-up said so): a folder of this run's own instead, or the
    // root's as in the other modes when not even that can be made.
    const std::string run = platform::ProcessTempFolder();
    if (run.empty()) return shell::RootPath(name);
    const std::string own = platform::JoinPath(run, name);
    platform::MakeOwnFolder(own);
    return own;
}

std::string TomographyInbox() {
    return shell::ViewerMode ? ViewerInputFolder("tomoin") : shell::RootPath("tomoin");
}

}  // namespace document
