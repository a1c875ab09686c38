/*
 * Reads and writes single keys of the organ settings file through the INI functions. The
 * constructor finds the path once and the reads depend on its result: without a file they hand
 * back the caller's default and do not look for it again, while a write goes to the path
 * regardless.
 */
#include "xray/organ_file.h"

#include <vector>

#include "base/settings_file.h"
#include "base/text_utils.h"
#include "processing/organ_program.h"

namespace xray {

OrganFile::OrganFile() {
    // Path and existence come first, as Int already uses both; the suffix in turn needs the
    // version.
    exists_ = processing::FindOrganFile(&path_);
    version_ = Int("Fileinfo", "Version", 0);
    suffix_ = processing::OrganKeySuffix(version_);
}

std::string OrganFile::Text(const std::string& section, const std::string& key, int size,
                            const char* defaultText) const {
    std::vector<char> value(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
    if (exists_)
        kv::IniReadString(section.c_str(), key.c_str(), defaultText, value.data(), size, path_.c_str());
    else
        kv::CopyStringN(value.data(), defaultText, value.size() - 1);
    return value.data();
}

int OrganFile::Int(const std::string& section, const std::string& key, int defaultValue) const {
    return exists_ ? kv::IniReadInt(section.c_str(), key.c_str(), defaultValue, path_.c_str()) : defaultValue;
}

int OrganFile::Write(const std::string& section, const std::string& key, const std::string& value) const {
    return kv::IniWriteString(section.c_str(), key.c_str(), value.c_str(), path_.c_str());
}

std::string OrganSection(int group, int organ) { return kv::FormatText("ORGAN%d-%d", group, organ); }

}  // namespace xray
