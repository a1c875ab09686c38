#pragma once
// Shared by the file utilities: the few file facts the platform's name functions do not give
// (links, write permission), and the start-up values of the shell they read.
#include <string>

namespace kv::file_detail {

// True when the path itself is a symbolic link (never followed).
bool IsLink(const std::string& path);
// Gives the owner write permission; a link is left alone so that nothing outside is touched.
void MakeWritable(const std::string& path);
// The system's text of an error number.
std::string ErrorText(int error);

// Start-up values of the shell: RootFolder (the current folder until start-up has settled it),
// the operating mode and sub-mode, and the client switch.
std::string RootFolderText();
int OperatingModeValue();
int OperatingSubModeValue();
bool ClientSwitchValue();
// The current folder becomes RootFolder (once it is settled).
void ChangeToRootFolder();

}  // namespace kv::file_detail
