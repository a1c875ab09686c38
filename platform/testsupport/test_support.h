#pragma once
// Helpers shared by the test programs.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// A folder on a disk of its own of the given size (a tmpfs mounted for the test and unmounted
// with it), for the full-disk cases. Mounted() is false where the test may not mount (not root,
// no mount permission in the sandbox): such a test falls back to the writer's failure seam.
class SmallDisk {
public:
    explicit SmallDisk(std::uint64_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Mounted() const { return mounted_; }
    // Fills the disk with a file "filler" until about `leaveFree` bytes are left; false when the
    // file could not be made.
    bool Fill(std::uint64_t leaveFree) const;
    const std::string& Path() const { return folder_.Path(); }
    std::string operator/(std::string_view name) const { return folder_ / name; }

private:
    TempFolder folder_;
    bool mounted_ = false;
};

// Little-endian fields appended to a byte fixture.
using Bytes = std::vector<std::uint8_t>;
void U16(Bytes& b, unsigned v);
void U32(Bytes& b, std::uint32_t v);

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

// Makes the folder the current one for the life of the object (the protocol, written relative
// to it, lands there), restoring the former one afterwards.
class ScopedCurrentFolder {
public:
    explicit ScopedCurrentFolder(const std::string& folder);
    ~ScopedCurrentFolder();
    ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
    ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;

private:
    std::string saved_;
};

// A pseudo-terminal pair: the code under test opens Path(), the test holds the master side.
// Path() is empty when none could be made.
class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;
    const std::string& Path() const { return path_; }
    int Master() const { return master_; }

private:
    int master_ = -1;
    std::string path_;
};

// Waits (bounded) until `count` windows of the class exist among the processes whose endpoints
// are in runtimeFolder, so that a started program has finished starting; false at the bound.
bool WaitForWindows(const std::string& windowClass, const std::string& runtimeFolder, int count = 1,
                    int timeoutMs = 60000);

// This test program, to be started again as a peer.
std::string SelfExecutable();
// Waits on the wall clock (the code under test may run with shortened pauses) until done()
// holds, asking it every 5 ms and once more at the bound; returns done(). No event loop runs.
bool PollUntil(const std::function<bool()>& done, std::uint64_t boundMs = 30000);
// PollUntil the file exists.
bool WaitForFile(const std::string& path, std::uint64_t boundMs = 30000);

// The folder of the scripts (offscreen screen files, helpers).
std::string ScriptsFolder();
// The installation the tests start the program from. Never started in place: a running program
// writes into its folder while other suites copy it.
std::string InstallFolder();
// A private copy of the installation in root (created), the program file hard-linked (it is
// large and never written), without what runs of an older build left behind.
void CopyInstallation(const std::string& root);

// The MariaDB server of this test program, started at its first use and stopped when the
// program ends: a private data folder (a copy of one made by mariadb-install-db for the build
// tree, which takes seconds where a copy takes milliseconds), reached through its socket only,
// texts in utf8mb4 and table names without regard to case, as on the servers the program meets.
// Its databases are reached through Debian's MariaDB ODBC driver by private driver and
// data-source lists (ODBCSYSINI and ODBCINI, set for the rest of the run).
class MariaDbServer {
public:
    // The server, started on the first call; null when it is not installed or does not start
    // (Problem() says why, for the test's skip or failure).
    static MariaDbServer* Shared();
    static const std::string& Problem();
    // The server's programs and the ODBC driver are installed.
    static bool Installed();

    // A fresh, empty database of the name, a data source of the same name for it, and a user
    // with the password who may do everything in it. False (Problem()) when the server refuses.
    bool DataSource(const std::string& name, const std::string& user, const std::string& password);
    // Runs one statement as the server's administrator; false with the server's message.
    bool Admin(const std::string& statement, std::string* message = nullptr);
    const std::string& Socket() const { return socket_; }
    // Stops the server's process (SIGSTOP) or lets it go on: a server that no longer answers.
    void Pause(bool paused);
    // Shuts the server down as an administrator would (its data kept), and starts it again on
    // the same data and socket; StartAgain is false when it does not answer.
    void Stop();
    bool StartAgain();

    ~MariaDbServer();
    MariaDbServer(const MariaDbServer&) = delete;
    MariaDbServer& operator=(const MariaDbServer&) = delete;

private:
    MariaDbServer() = default;
    bool Start();
    bool Launch();
    void WriteDataSources();
    std::string folder_, socket_;
    std::vector<std::string> dataSources_;
    struct Running;
    std::unique_ptr<Running> running_;
};

}  // namespace kvtest
