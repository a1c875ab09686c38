#include "platform/testsupport/test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <dlfcn.h>
#include <unistd.h>

#include "build_info.h"
#include "platform/clock.h"
#include "platform/ipc_endpoint.h"

namespace kvtest {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
    std::string tmpl = (fs::temp_directory_path() / "kvtest-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempFolder::~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string TempFolder::operator/(std::string_view name) const {
    return path_ + "/" + std::string(name);
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFileBytes(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
        had_ = true;
        old_ = old;
    }
    if (value) setenv(name, value, 1);
    else unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (had_) setenv(name_.c_str(), old_.c_str(), 1);
    else unsetenv(name_.c_str());
}

bool WaitForWindows(const std::string& windowClass, const std::string& runtimeFolder, int count, int timeoutMs) {
    ScopedEnv env("KOLVANTO_RUNTIME_DIR", runtimeFolder.c_str());
    const std::uint64_t end = platform::GetTickCount64() + static_cast<std::uint64_t>(timeoutMs);
    for (;;) {
        int found = 0;
        for (const auto& w : platform::ipc::ListWindows())
            if (w.windowClass == windowClass) ++found;
        if (found >= count) return true;
        if (platform::GetTickCount64() >= end) return false;
        platform::Sleep(50);
    }
}

std::string ScriptsFolder() {
    if (const char* s = std::getenv("KV_SCRIPTS_DIR")) return s;
    return (std::filesystem::path(KV_SOURCE_DIR) / "scripts").string();
}

std::string InstallFolder() { return KV_TEST_INSTALL_DIR_VALUE; }

void CopyInstallation(const std::string& rootText) {
    namespace fs = std::filesystem;
    const fs::path from = InstallFolder(), root = rootText;
    fs::create_directories(root);
    for (auto it = fs::recursive_directory_iterator(from); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path rel = fs::relative(it->path(), from);
        const std::string top = rel.begin()->string();
        if (top == "proto" || top == "picin" || top == "drives" || top == "windows") {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        if (it->is_directory()) {
            fs::create_directories(root / rel);
            continue;
        }
        std::error_code linked;
        if (rel == "kolvanto") fs::create_hard_link(it->path(), root / rel, linked);
        if (rel != "kolvanto" || linked) fs::copy_file(it->path(), root / rel, fs::copy_options::overwrite_existing);
    }
}

void U16(Bytes& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void U32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::string SelfExecutable() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

bool WaitForFile(const std::string& path, std::uint64_t boundMs) {
    const std::uint64_t end = platform::GetTickCount64() + boundMs;
    while (platform::GetTickCount64() < end) {
        if (std::filesystem::exists(path)) return true;
        ::usleep(5000);
    }
    return std::filesystem::exists(path);
}

namespace {
// The driver and data-source lists of the process's data sources, in one folder: the ODBC
// settings library keeps the files it has read for the process.
TempFolder& OdbcListsFolder() {
    static TempFolder lists;
    return lists;
}
}  // namespace

SqliteDataSource::SqliteDataSource(const std::string& name) : name_(name) {
    for (const char* p : {"/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so", "/usr/lib/aarch64-linux-gnu/odbc/libsqlite3odbc.so",
                          "/usr/lib/odbc/libsqlite3odbc.so"})
        if (std::filesystem::exists(p)) driver_ = p;
    // The driver loads the ODBC settings library for each connection and unloads it again;
    // held here, what that library keeps for the process has names the leak report can
    // recognise (scripts/lsan.supp).
    static void* settingsLibrary = dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_NODELETE);
    (void)settingsLibrary;
    const TempFolder& lists = OdbcListsFolder();
    database_ = lists / (name + ".db");
    std::filesystem::remove(database_);
    // The driver stays loaded, so that what it keeps for the process is not reported as lost.
    std::ofstream(lists / "odbcinst.ini") << "[SQLite3]\nDriver=" << driver_ << "\nDontDLClose=1\n";
    std::ofstream(lists / "odbc.ini") << "[" << name << "]\nDriver=SQLite3\nDatabase=" << database_ << "\n";
    env_.push_back(std::make_unique<ScopedEnv>("ODBCSYSINI", lists.Path().c_str()));
    env_.push_back(std::make_unique<ScopedEnv>("ODBCINI", (lists / "odbc.ini").c_str()));
}

SqliteDataSource::~SqliteDataSource() {
    std::error_code ec;
    std::filesystem::remove(database_, ec);
}

}  // namespace kvtest
