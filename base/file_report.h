#pragma once
// Shared by the file utilities: coded failure texts, their boxes, and the few file facts the
// platform's name functions do not give (links, write permission).
#include <string>

namespace kv::file_detail {

// The English format passed through the catalogue, the code put in front, then filled.
std::string CodedText(const char* code, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// The text passed through the catalogue with the code put in front.
std::string CodedMessage(const char* code, const char* text);

// A failure box over the main window with the caption "ERROR" (translated).
void ShowErrorBox(const std::string& text, unsigned icon);
// A plain OK box.
void ShowPlainBox(const std::string& text);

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
