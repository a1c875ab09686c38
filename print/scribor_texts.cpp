/*
 * Keeps each preset under two numbered ini keys, so preset 3 has its name in MSCRBTN3 and its line
 * in MSCRTXT3. Reads and writes go straight to the ini file.
 */
#include "print/scribor_texts.h"

#include "base/settings_file.h"
#include "shell/shell_state.h"

namespace print {
namespace {

constexpr char kSection[] = "MULTISCRIBOR";

std::string Key(const char* prefix, int preset) { return prefix + std::to_string(preset); }

std::string Read(const std::string& key, int maxChars) {
    char value[256] = {};
    // The size includes the terminating null: maxChars 20 asks for 21 bytes, and 255 or more is
    // held at the 256 of the buffer.
    const int size = maxChars + 1 < static_cast<int>(sizeof value) ? maxChars + 1 : static_cast<int>(sizeof value);
    kv::IniReadString(kSection, key.c_str(), "", value, size, shell::KolvantoIniPath().c_str());
    return value;
}

}  // namespace

std::string ReadScriborCaption(int preset, int maxChars) { return Read(Key("MSCRBTN", preset), maxChars); }

std::string ReadScriborText(int preset) { return Read(Key("MSCRTXT", preset), 255); }

void WriteScriborPreset(int preset, const std::string& caption, const std::string& text) {
    const std::string ini = shell::KolvantoIniPath();
    kv::IniWriteString(kSection, Key("MSCRBTN", preset).c_str(), caption.substr(0, 255).c_str(), ini.c_str());
    kv::IniWriteString(kSection, Key("MSCRTXT", preset).c_str(), text.substr(0, 255).c_str(), ini.c_str());
}

}  // namespace print
