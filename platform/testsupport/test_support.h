#pragma once
// Helpers shared by the test programs.
#include <string>
#include <string_view>

namespace kvtest {

// A fresh folder below the system temporary folder, removed with everything in it when the
// object goes away. Paths use '/'.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return path_; }
    std::string operator/(std::string_view name) const;

private:
    std::string path_;
};

// Whole files as bytes.
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, std::string_view bytes);

// Sets an environment variable for the life of the object, restoring it afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);  // value nullptr: unset
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::string old_;
    bool had_ = false;
};

// Waits (bounded) until `count` windows of the class exist among the processes whose endpoints
// are in runtimeFolder, so that a started program has finished starting; false at the bound.
bool WaitForWindows(const std::string& windowClass, const std::string& runtimeFolder, int count = 1,
                    int timeoutMs = 60000);

// The folder of the scripts (offscreen screen files, helpers).
std::string ScriptsFolder();
// The installation the tests start the program from.
std::string InstallFolder();

}  // namespace kvtest
