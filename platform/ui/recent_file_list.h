#pragma once
// The framework's list of recently opened files: the newest first, each file once (names
// compared without regard to case), at most its size. It is kept in the application's profile,
// a settings file "<program>.ini" in the Windows folder, section [Recent File List], keys
// "File1" to "File<size>", as the framework keeps it where there is no registry key.
#include <string>
#include <vector>

namespace platform::ui {

class CRecentFileList {
public:
    explicit CRecentFileList(int size);

    int GetSize() const { return size_; }
    const std::vector<std::string>& Entries() const { return entries_; }
    // Puts the path at the top (moving it up when it is there already).
    void Add(const std::string& path);
    void Remove(int index);

    // Reads and writes the list in a profile file; a file that cannot be read gives an empty
    // list, other sections of the file are kept when it is written.
    void ReadList(const std::string& profileFile);
    bool WriteList(const std::string& profileFile) const;

private:
    int size_;
    std::vector<std::string> entries_;
};

}  // namespace platform::ui
