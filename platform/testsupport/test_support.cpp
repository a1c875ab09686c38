/*
 * Gives tests throwaway folders, small disks, settings that are put back, polling helpers and a
 * private MariaDB server. The scoped types change something in the constructor and undo it in the
 * destructor, so they must be left in reverse order of creation. The server is started at the
 * first request: a template data folder, shared by the build tree, is copied into a temporary
 * folder, mariadbd is launched on a socket there, and an administrator connection is awaited.
 * Databases made later go through that connection and are listed in an odbc.ini that the process's
 * environment points at. When the server cannot be had, the reason is kept as a text for the test
 * to show.
 */
#include "platform/testsupport/test_support.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "build_info.h"
#include "platform/clock.h"
#include "platform/ipc_endpoint.h"
#include "platform/odbc.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace kvtest {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
    std::string tmpl = (fs::temp_directory_path() / "kvtest-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in the string itself, so path_ must be taken
    // from it afterwards.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempFolder::~TempFolder() {
    // With an error code remove_all reports a failure instead of throwing, which a destructor must
    // not do.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string TempFolder::operator/(std::string_view name) const {
    return path_ + "/" + std::string(name);
}

SmallDisk::SmallDisk(std::uint64_t bytes) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
    // Mounting needs privileges that a test run often lacks. mounted_ then stays false and the
    // folder is an ordinary one without the size limit.
    mounted_ = ::mount("tmpfs", folder_.Path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    // A test whose full disk is left out must not pass as if it had run: the output says so.
    if (!mounted_)
        std::printf("[   NOTE   ] no full disk: a tmpfs could not be mounted here (%s); this test's full-disk case "
                    "runs only on the write-failure seam or not at all\n",
                    std::strerror(errno));
}

SmallDisk::~SmallDisk() {
    // Detaching works even while a file on the disk is still open. It runs before folder_ is
    // destroyed, so the folder is an empty mount point again when it is removed.
    if (mounted_) ::umount2(folder_.Path().c_str(), MNT_DETACH);
}

// Fills the disk to the brim, then cuts the filler back by leaveFree bytes: a filler of 65536
// bytes with 8192 to leave free ends at 57344. If leaveFree is the larger, the filler becomes
// empty.
bool SmallDisk::Fill(std::uint64_t leaveFree) const {
    const std::string filler = folder_ / "filler";
    std::FILE* f = std::fopen(filler.c_str(), "wb");
    if (!f) return false;
    const std::string block(4096, 'f');
    // Without a buffer each block goes to the disk at once, so the loop's short write really marks
    // the full disk.
    std::setvbuf(f, nullptr, _IONBF, 0);
    while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
    }
    std::fclose(f);
    const std::uint64_t size = fs::file_size(filler);
    fs::resize_file(filler, size > leaveFree ? size - leaveFree : 0);
    return true;
}

// A file that is missing or cannot be opened reads as an empty string. MariaDbTemplate relies on
// this when there is no stamp yet.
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

ScopedCurrentFolder::ScopedCurrentFolder(const std::string& folder) : saved_(platform::CurrentFolder()) {
    platform::SetCurrentFolder(folder);
}

ScopedCurrentFolder::~ScopedCurrentFolder() { platform::SetCurrentFolder(saved_); }

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    // had_ tells a variable that was set to an empty text from one that was not set, so each is
    // put back as it was. A null value removes the variable for the object's life.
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

PtyPair::PtyPair() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    // path_ stays empty if any step fails, which is how a missing terminal shows.
    if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) path_ = ptsname(master_);
}

PtyPair::~PtyPair() {
    if (master_ >= 0) close(master_);
}

bool WaitForWindows(const std::string& windowClass, const std::string& runtimeFolder, int count, int timeoutMs) {
    // Holds for the whole wait, because the windows are listed in this process; the former value
    // returns on leaving.
    ScopedEnv env("KOLVANTO_RUNTIME_DIR", runtimeFolder.c_str());
    const std::uint64_t end = platform::GetTickCount64() + static_cast<std::uint64_t>(timeoutMs);
    for (;;) {
        int found = 0;
        for (const auto& w : platform::ipc::ListWindows())
            if (w.windowClass == windowClass) ++found;
        // More windows than asked for are enough too. The check comes before the time limit, so a
        // timeout of 0 still looks once.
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
        // The first part of the relative path: for "drives/a/b" it is "drives". Only top-level
        // names are left out, not the same name deeper down.
        const std::string top = rel.begin()->string();
        if (top == "proto" || top == "picin" || top == "drives" || top == "windows") {
            // Keeps the iterator from entering the folder it skips.
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        if (it->is_directory()) {
            fs::create_directories(root / rel);
            continue;
        }
        std::error_code linked;
        // A link saves copying the program, but shares its content with the installation: writing
        // into it would change both. Where no link can be made, as across file systems, the next
        // line copies it.
        if (rel == "kolvanto") fs::create_hard_link(it->path(), root / rel, linked);
        if (rel != "kolvanto" || linked) fs::copy_file(it->path(), root / rel, fs::copy_options::overwrite_existing);
    }
}

// Low byte first: 0x1234 is appended as 34 12. Bits above the sixteenth are dropped.
void U16(Bytes& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Low byte first: 0x01020304 is appended as 04 03 02 01.
void U32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::string SelfExecutable() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    // readlink adds no terminating zero, so the length has to come from its result. Failure gives
    // an empty string.
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

bool PollUntil(const std::function<bool()>& done, std::uint64_t boundMs) {
    const std::uint64_t end = platform::GetTickCount64() + boundMs;
    while (platform::GetTickCount64() < end) {
        if (done()) return true;
        ::usleep(5000);
    }
    // One last look after the bound, for a condition met during the final sleep; with a bound of 0
    // it is the only look. No Qt events are run while waiting.
    return done();
}

bool WaitForFile(const std::string& path, std::uint64_t boundMs) {
    // Only existence is awaited; the file's writer may not have finished with it.
    return PollUntil([&] { return std::filesystem::exists(path); }, boundMs);
}

namespace {

// The driver and data-source lists of the process's data sources, in one folder: the ODBC
// settings library keeps the files it has read for the process.
TempFolder& OdbcListsFolder() {
    static TempFolder lists;
    return lists;
}

std::string FirstExisting(std::initializer_list<const char*> paths) {
    for (const char* p : paths)
        if (fs::exists(p)) return p;
    return {};
}

std::string MariaDbDriverFile() {
    return FirstExisting({"/usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so", "/usr/lib/aarch64-linux-gnu/odbc/libmaodbc.so",
                          "/usr/lib/odbc/libmaodbc.so"});
}
std::string MariaDbServerFile() { return FirstExisting({"/usr/sbin/mariadbd", "/usr/bin/mariadbd"}); }
std::string MariaDbInstallFile() { return FirstExisting({"/usr/bin/mariadb-install-db", "/usr/sbin/mariadb-install-db"}); }

// What the data folder is made with and the server runs with: small, without waiting for the
// disk (the data is thrown away), names without regard to case, utf8mb4 texts.
std::vector<std::string> MariaDbOptions() {
    std::vector<std::string> o = {"--lower-case-table-names=1", "--character-set-server=utf8mb4",
                                  "--collation-server=utf8mb4_general_ci", "--skip-log-bin", "--skip-name-resolve",
                                  "--innodb-buffer-pool-size=16M", "--innodb-log-file-size=4M",
                                  "--innodb-flush-log-at-trx-commit=0", "--innodb-doublewrite=0",
                                  "--innodb-use-native-aio=0", "--sync-frm=0", "--performance-schema=OFF"};
    // mariadbd refuses to run as root unless that account is named.
    if (::geteuid() == 0) o.push_back("--user=root");
    return o;
}

// The server program's size and time: a template made by another version is made again.
std::string MariaDbStamp() {
    std::error_code ec;
    const std::string server = MariaDbServerFile();
    const auto size = fs::file_size(server, ec);
    const auto time = fs::last_write_time(server, ec).time_since_epoch().count();
    std::string stamp = server + " " + std::to_string(size) + " " + std::to_string(time);
    // The options are part of the stamp, so changing one of them also has the template made again.
    for (const std::string& o : MariaDbOptions()) stamp += " " + o;
    return stamp;
}

std::string LastLines(const std::string& path) {
    const std::string text = ReadFileBytes(path);
    return text.size() > 1500 ? text.substr(text.size() - 1500) : text;
}

// The data folder made by mariadb-install-db, once for the build tree; several test programs may
// ask at the same time, so it is made under a lock and appears whole (renamed into place).
bool MariaDbTemplate(fs::path* made, std::string* problem) {
    const fs::path tmpl = fs::path(InstallFolder()).parent_path() / "mariadb-datadir";
    fs::create_directories(tmpl.parent_path());
    const std::string lockPath = tmpl.string() + ".lock";
    // The lock belongs to the open file, so it ends at close or with the process; the lock file
    // left on disk does not block the next run.
    const int lock = ::open(lockPath.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
        if (lock >= 0) ::close(lock);
        *problem = "cannot lock " + lockPath;
        return false;
    }
    const std::string stamp = MariaDbStamp();
    bool ok = ReadFileBytes((tmpl / "kv-stamp").string()) == stamp;
    if (!ok) {
        std::error_code ec;
        fs::remove_all(tmpl, ec);
        // A run that is cut short leaves only this folder, which the next one removes. The stamp
        // is written before the rename, so a template with a matching stamp is complete.
        const fs::path fresh = tmpl.string() + ".new";
        fs::remove_all(fresh, ec);
        const std::string log = tmpl.string() + "-install.log";
        fs::remove(log, ec);
        platform::ProcessOptions o;
        o.argv = {MariaDbInstallFile(), "--no-defaults", "--datadir=" + fresh.string(),
                  "--auth-root-authentication-method=normal", "--skip-test-db"};
        for (const std::string& option : MariaDbOptions()) o.argv.push_back(option);
        o.logFile = log;
        const platform::RunResult r = platform::RunProcess(o, platform::RunBound{120000});
        if (r.ExitedWith(0)) {
            WriteFileBytes((fresh / "kv-stamp").string(), stamp);
            fs::rename(fresh, tmpl, ec);
            ok = !ec;
        }
        if (!ok) *problem = "mariadb-install-db failed: " + LastLines(log);
    }
    ::close(lock);
    *made = tmpl;
    return ok;
}

// Stops the program's server when its tests have run, before the program ends.
std::unique_ptr<MariaDbServer>& SharedMariaDb() {
    static std::unique_ptr<MariaDbServer> server;
    return server;
}
std::string& MariaDbProblem() {
    static std::string problem;
    return problem;
}
// googletest calls this after the last test but before RUN_ALL_TESTS returns, so the server does
// not wait for the destruction of static objects.
class MariaDbStop : public ::testing::Environment {
public:
    void TearDown() override { SharedMariaDb().reset(); }
};

// Doubles quotes and backslashes, both special inside a MariaDB string: O'Brien becomes
// 'O''Brien'.
std::string SqlQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'' || c == '\\') quoted += c;
        quoted += c;
    }
    return quoted + "'";
}

}  // namespace

// Members are destroyed from the last to the first, so the folder with the data and the socket
// goes after the connection and the process.
struct MariaDbServer::Running {
    TempFolder folder;
    platform::Process process;
    platform::CDatabase admin;
};

bool MariaDbServer::Installed() {
    return !MariaDbDriverFile().empty() && !MariaDbServerFile().empty() && !MariaDbInstallFile().empty();
}

const std::string& MariaDbServer::Problem() { return MariaDbProblem(); }

MariaDbServer* MariaDbServer::Shared() {
    // One attempt for each program: after a failure later calls return null at once instead of
    // waiting again, and Problem() still holds the reason.
    static bool tried = false;
    if (!tried) {
        tried = true;
        if (!Installed()) {
            MariaDbProblem() = "MariaDB (mariadb-server, odbc-mariadb) is not installed";
        } else {
            std::unique_ptr<MariaDbServer> server(new MariaDbServer);
            if (server->Start()) {
                SharedMariaDb() = std::move(server);
                ::testing::AddGlobalTestEnvironment(new MariaDbStop);
            }
        }
    }
    return SharedMariaDb().get();
}

bool MariaDbServer::Start() {
    // The driver loads the ODBC settings library for each connection and unloads it again;
    // held here, what that library keeps for the process has names the leak report can
    // recognise (scripts/lsan.supp).
    static void* settingsLibrary = dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_NODELETE);
    (void)settingsLibrary;
    fs::path tmpl;
    if (!MariaDbTemplate(&tmpl, &MariaDbProblem())) return false;
    running_ = std::make_unique<Running>();
    folder_ = running_->folder.Path();
    const fs::path data = fs::path(folder_) / "data";
    std::error_code ec;
    // The server changes its data, so it gets a copy and the template stays as it was made for
    // other programs.
    fs::copy(tmpl, data, fs::copy_options::recursive, ec);
    fs::create_directories(fs::path(folder_) / "tmp");
    if (ec) {
        MariaDbProblem() = "cannot copy the data folder: " + ec.message();
        return false;
    }
    socket_ = folder_ + "/mariadbd.sock";
    return Launch();
}

// Used for the first start and by StartAgain, so it takes folder_, socket_ and the data folder as
// already set, and keeps whatever databases are in them.
bool MariaDbServer::Launch() {
    const std::string log = folder_ + "/error.log";
    const fs::path data = fs::path(folder_) / "data";
    platform::ProcessOptions o;
    // A test program that crashes or is ended by its bound takes its server with it.
    const std::string setpriv = FirstExisting({"/usr/bin/setpriv", "/bin/setpriv"});
    // setpriv replaces itself with the server, so the process id stays that of mariadbd, which
    // Pause needs.
    if (!setpriv.empty()) o.argv = {setpriv, "--pdeathsig", "KILL", "--"};
    for (const std::string& a : {MariaDbServerFile(), std::string("--no-defaults"), "--datadir=" + data.string(),
                                 "--socket=" + socket_, std::string("--skip-networking"),
                                 "--pid-file=" + folder_ + "/mariadbd.pid", "--log-error=" + log,
                                 "--tmpdir=" + folder_ + "/tmp"})
        o.argv.push_back(a);
    for (const std::string& option : MariaDbOptions()) o.argv.push_back(option);
    if (!running_->process.Start(o)) {
        MariaDbProblem() = "mariadbd does not start";
        return false;
    }
    // The driver and the administrator's data source; the process keeps the lists.
    const TempFolder& lists = OdbcListsFolder();
    // The unnamed stream closes at the end of this statement, so the driver list is on disk before
    // the variables below name it.
    std::ofstream(lists / "odbcinst.ini") << "[MariaDB]\nDriver=" << MariaDbDriverFile() << "\nDontDLClose=1\n";
    WriteDataSources();
    setenv("ODBCSYSINI", lists.Path().c_str(), 1);
    setenv("ODBCINI", (lists / "odbc.ini").c_str(), 1);
    const std::string admin = "DRIVER=MariaDB;SOCKET=" + socket_ + ";UID=root;PWD=";
    const std::uint64_t end = platform::GetTickCount64() + 60000;
    // The server opens its socket some time after it starts, so connecting is tried again for up
    // to 60 seconds, or until the server has ended.
    while (!running_->admin.OpenEx(admin)) {
        if (!running_->process.Running() || platform::GetTickCount64() >= end) {
            MariaDbProblem() = "mariadbd did not answer: " + LastLines(log);
            running_->process.Terminate(5000);
            return false;
        }
        ::usleep(20000);
    }
    return true;
}

// Leaves running_ and its folder in place, so that StartAgain finds the same data and socket.
void MariaDbServer::Stop() {
    if (!running_) return;
    running_->admin.Close();
    running_->process.Terminate(30000);
}

bool MariaDbServer::StartAgain() { return running_ && !running_->process.Running() && Launch(); }

void MariaDbServer::Pause(bool paused) {
    // An id of 0 or below would make kill signal a whole group of processes.
    if (!running_ || running_->process.Pid() <= 0) return;
    const pid_t pid = static_cast<pid_t>(running_->process.Pid());
    ::kill(pid, paused ? SIGSTOP : SIGCONT);
    // The signal takes each of the server's threads only when it is next scheduled: a call sent
    // before they all stopped could still be answered. Wait (bounded) until every thread is.
    const auto allStopped = [pid] {
        std::error_code ec;
        for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
            const std::string stat = ReadFileBytes(task.path().string() + "/stat");
            // The state letter follows the last ')', as the name in brackets may hold brackets
            // itself: in "12 (a) b) T 1" it is T. A thread that has ended reads as empty and does
            // not hold up the wait.
            const auto close = stat.rfind(')');
            if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'T' &&
                stat[close + 2] != 't')
                return false;
        }
        return true;
    };
    // At most 500 rounds of 10 ms, about 5 seconds. Resuming does not wait.
    for (int i = 0; paused && i < 500 && !allStopped(); ++i) ::usleep(10000);
}

MariaDbServer::~MariaDbServer() {
    if (!running_) return;
    running_->admin.Close();
    running_->process.Terminate(30000);
}

void MariaDbServer::WriteDataSources() {
    // Writes the whole list anew, so names added earlier must still be in dataSources_. Each
    // section carries its database's name.
    std::ofstream list(OdbcListsFolder() / "odbc.ini");
    for (const std::string& name : dataSources_)
        list << "[" << name << "]\nDriver=MariaDB\nSocket=" << socket_ << "\nDatabase=" << name << "\n";
}

// Needs a started server. An SQL error becomes false and, if message is not null, its text.
bool MariaDbServer::Admin(const std::string& statement, std::string* message) {
    try {
        running_->admin.ExecuteSQL(statement);
        return true;
    } catch (const platform::CDBException& e) {
        if (message) *message = e.m_strError;
        return false;
    }
}

// Starts from an empty database at each call, dropping one of the same name. An account that
// exists already is kept, and ALTER USER gives it the new password.
bool MariaDbServer::DataSource(const std::string& name, const std::string& user, const std::string& password) {
    const std::string account = SqlQuoted(user) + "@'localhost'";
    for (const std::string& statement :
         {"DROP DATABASE IF EXISTS `" + name + "`",
          "CREATE DATABASE `" + name + "` CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci",
          "CREATE USER IF NOT EXISTS " + account, "ALTER USER " + account + " IDENTIFIED BY " + SqlQuoted(password),
          "GRANT ALL ON `" + name + "`.* TO " + account}) {
        std::string message;
        if (!Admin(statement, &message)) {
            // Names just the first two words, as "DROP DATABASE" or "ALTER USER": the search
            // starts at 7, past the first space. The rest of the statement, password included, is
            // not copied.
            MariaDbProblem() = statement.substr(0, statement.find(' ', 7)) + ": " + message;
            return false;
        }
    }
    if (std::find(dataSources_.begin(), dataSources_.end(), name) == dataSources_.end()) {
        dataSources_.push_back(name);
        WriteDataSources();
    }
    return true;
}

}  // namespace kvtest
