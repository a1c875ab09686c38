#pragma once
// One-off access to "rntorgan.ini" for the organ dialogs: the file found once from the program
// folder, the key suffix its "Version" asks for, and reads and writes of single keys. A missing
// file reads as empty everywhere, without waiting for it on every key.
#include <string>

namespace xray {

class OrganFile {
public:
    OrganFile();  // makes the program folder current and finds the file

    bool Exists() const { return exists_; }
    const std::string& Path() const { return path_; }
    int Version() const { return version_; }
    // The language suffix from "Version" 110 on, else empty.
    const std::string& Suffix() const { return suffix_; }

    // The value cut to size - 1 characters; the default when the key or the file is missing.
    std::string Text(const std::string& section, const std::string& key, int size,
                     const char* defaultText = "") const;
    int Int(const std::string& section, const std::string& key, int defaultValue = 0) const;
    // 1 when written (a missing file is created).
    int Write(const std::string& section, const std::string& key, const std::string& value) const;

private:
    std::string path_;
    bool exists_ = false;
    int version_ = 0;
    std::string suffix_;
};

// "ORGAN%d-%d" of a group and organ.
std::string OrganSection(int group, int organ);

}  // namespace xray
