#include "base/file_report.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "base/message_text.h"
#include "platform/message_box.h"
#include "platform/paths.h"

namespace kv::file_detail {

std::string CodedText(const char* code, const char* format, ...) {
    // FormatMessageCode's buffer is reused by the next call; keep a copy.
    const std::string coded = FormatMessageCode(code, Translate(format));
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, coded.c_str(), args);
    va_end(args);
    std::string out;
    if (n > 0) {
        std::vector<char> buffer(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), coded.c_str(), again);
        out.assign(buffer.data(), static_cast<std::size_t>(n));
    }
    va_end(again);
    return out;
}

std::string CodedMessage(const char* code, const char* text) {
    return FormatMessageCode(code, Translate(text));
}

void ShowErrorBox(const std::string& text, unsigned icon) {
    platform::MessageBox(text, Translate("ERROR"), platform::MB_OK | icon);
}

void ShowPlainBox(const std::string& text) { platform::MessageBox(text, "", platform::MB_OK); }

bool IsLink(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_symlink(std::filesystem::symlink_status(platform::NativePath(path), ec));
}

void MakeWritable(const std::string& path) {
    const std::filesystem::path native = platform::NativePath(path);
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(native, ec);
    if (ec || !std::filesystem::exists(status) || std::filesystem::is_symlink(status)) return;
    std::filesystem::permissions(native, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, ec);
}

std::string ErrorText(int error) { return std::generic_category().message(error); }

// Before start-up settles RootFolder, the current folder stands for it, so that the guards of
// Purge and ClearDir still protect the folder the program works in.
std::string RootFolderText() { return app::RootFolderSettled() ? app::RootFolder() : platform::CurrentFolder(); }
bool ClientSwitchValue() { return app::ClientSwitch != 0; }

int OperatingModeValue() { return app::OperatingMode; }
int OperatingSubModeValue() { return app::OperatingSubMode; }

void ChangeToRootFolder() {
    const std::string root = RootFolderText();
    if (!root.empty() && platform::CurrentFolder() != platform::FullPath(root)) platform::SetCurrentFolder(root);
}

}  // namespace kv::file_detail
