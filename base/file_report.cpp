/*
 * Answers questions about single paths and passes the shell's start-up values on to the file
 * utilities. ChangeToRootFolder takes its target from RootFolderText, so until the root is settled
 * it works with the current folder itself.
 */
#include "base/file_report.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/paths.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace kv::file_detail {

bool IsLink(const std::string& path) {
    std::error_code ec;
    // The error code keeps a failed query from throwing; such a path counts as no link.
    return std::filesystem::is_symlink(std::filesystem::symlink_status(platform::NativePath(path), ec));
}

void MakeWritable(const std::string& path) {
    const std::filesystem::path native = platform::NativePath(path);
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(native, ec);
    // The link's own status is needed here, because the permission change below would follow a
    // link to its target.
    if (ec || !std::filesystem::exists(status) || std::filesystem::is_symlink(status)) return;
    // Adding keeps the other bits: 0444 becomes 0644. A refused change is not reported.
    std::filesystem::permissions(native, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, ec);
}

std::string ErrorText(int error) { return std::generic_category().message(error); }

// Before start-up settles RootFolder, the current folder stands for it, so that the guards of
// Purge and ClearDir still protect the folder the program works in.
std::string RootFolderText() { return shell::RootFolderSettled() ? shell::RootFolder() : platform::CurrentFolder(); }
bool ClientSwitchValue() { return shell::ClientSwitch != 0; }

int OperatingModeValue() { return shell::OperatingMode; }
int OperatingSubModeValue() { return shell::OperatingSubMode; }

void ChangeToRootFolder() {
    const std::string root = RootFolderText();
    // An empty root, or one whose full path is already current, changes nothing.
    if (!root.empty() && platform::CurrentFolder() != platform::FullPath(root)) platform::SetCurrentFolder(root);
}

}  // namespace kv::file_detail
