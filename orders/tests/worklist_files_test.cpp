// Removal of a patient's worklist files under the worklist service's lock.
#include "orders/worklist_files.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "base/settings_file.h"
#include "orders/tests/orders_fixture.h"
#include "platform/file_lock.h"

namespace {

// Runs orders::RemoveWorklistFile against a small worklist folder and its index, and checks which
// .wl files and index sections are left. SetUp lays out sections that differ in one respect each,
// so a test picks its case by the patient value it passes. The lock tests fork a second process
// that holds a lock on the lockfile, with a pipe as the signal to let go. HoldReadLock must come
// before Release, and Release before waiting for the child.
class WorklistFilesTest : public orderstest::OrdersTest {
protected:
    void SetUp() override {
        OrdersTest::SetUp();
        folder = root / "wl";
        platform::CreateFolders(folder);
        // Has to exist beforehand: the lock holder opens it without O_CREAT.
        kvtest::WriteFileBytes(folder + "/lockfile", "");
        for (const char* name : {"A1.wl", "A2.wl", "B1.wl", "C1.wl", "D1.wl"}) kvtest::WriteFileBytes(folder + "/" + name, "x");
        kvtest::WriteFileBytes(root / "outside.txt", "keep");
        // A1 and A2 share a patient, and B1's value merely begins with theirs. C1 names no file
        // although C1.wl exists, and D1's path climbs out of the folder to outside.txt.
        kvtest::WriteFileBytes(Index(), "[path]\nlock=" + folder + "\n" +
                                            "[A1]\npat=4711-Doe\nfile=" + folder + "/A1.wl\n" +
                                            "[A2]\npat=4711-Doe\nfile=" + folder + "/A2.wl\n" +
                                            "[B1]\npat=4711-Doe-2\nfile=" + folder + "/B1.wl\n" +
                                            "[C1]\npat=4712-Roe\nfile=\n" +
                                            "[D1]\npat=4713-Poe\nfile=" + folder + "/../outside.txt\n");
    }
    std::string Index() const { return root / "wlstkenn.ini"; }
    std::string Pat(const char* section) const {
        char text[64];
        return kv::IniReadString(section, "pat", "<gone>", text, sizeof text, Index().c_str()) ? text : "<gone>";
    }
    bool Exists(const char* name) const { return platform::FileExists(folder + "/" + name); }

    // Another process holds the whole-file read lock the worklist service takes until the test
    // releases it (Release); returns its pid once it holds the lock.
    pid_t HoldReadLock() {
        const std::string marker = root / "locked";
        const std::string lockPath = folder + "/lockfile";
        int release[2];
        EXPECT_EQ(pipe(release), 0);
        // A separate process is needed because fcntl locks belong to a process and never conflict
        // within it.
        const pid_t pid = fork();
        if (pid == 0) {
            // An inherited write end left open here would keep the read below from ever seeing end
            // of file.
            close(release[1]);
            const int fd = open(lockPath.c_str(), O_RDONLY);
            struct flock fl = {};
            fl.l_type = F_RDLCK;
            fl.l_whence = SEEK_SET;
            if (fd < 0 || fcntl(fd, F_SETLK, &fl) != 0) _exit(1);
            // Created only after the lock is granted, so the parent cannot go on too early.
            close(open(marker.c_str(), O_WRONLY | O_CREAT, 0644));
            char c;
            // Nothing is ever written to the pipe; read blocks until the parent closes its end,
            // then returns 0. Exiting drops the lock.
            while (read(release[0], &c, 1) < 0 && errno == EINTR) {
            }
            _exit(0);
        }
        close(release[0]);
        releaseFd_ = release[1];
        EXPECT_TRUE(kvtest::WaitForFile(marker));
        return pid;
    }
    // The holder lets go of its lock and ends.
    void Release() {
        if (releaseFd_ >= 0) close(releaseFd_);
        // Makes a second call harmless, as when TearDown follows a test that has already released.
        releaseFd_ = -1;
    }
    void TearDown() override {
        Release();
        OrdersTest::TearDown();
    }
    int releaseFd_ = -1;
    std::string folder;
};

TEST_F(WorklistFilesTest, EveryEntryOfThePatientIsRemoved) {
    orders::RemoveWorklistFile("4711-Doe");
    EXPECT_FALSE(Exists("A1.wl"));
    EXPECT_FALSE(Exists("A2.wl"));
    EXPECT_TRUE(Exists("B1.wl"));
    EXPECT_EQ(Pat("A1"), "<gone>");
    EXPECT_EQ(Pat("A2"), "<gone>");
    EXPECT_EQ(Pat("B1"), "4711-Doe-2");
    EXPECT_EQ(platform::SleepCount(), 0u);
}

TEST_F(WorklistFilesTest, NoMatchChangesNothing) {
    const std::string before = kvtest::ReadFileBytes(Index());
    // A mere prefix of A1's "4711-Doe" must not match.
    orders::RemoveWorklistFile("4711");
    orders::RemoveWorklistFile("");
    orders::RemoveWorklistFile(nullptr);
    EXPECT_EQ(kvtest::ReadFileBytes(Index()), before);
    for (const char* name : {"A1.wl", "A2.wl", "B1.wl", "C1.wl", "D1.wl", "lockfile"}) EXPECT_TRUE(Exists(name)) << name;
    // The lock was released again.
    const int fd = platform::OpenDescriptor(folder + "/lockfile", platform::OpenFlags::ReadWrite);
    EXPECT_TRUE(platform::TryLockRange(fd, 0, 1));
    platform::CloseDescriptor(fd);
}

TEST_F(WorklistFilesTest, EmptyOrOutsideFileValueRemovesOnlyTheSection) {
    orders::RemoveWorklistFile("4712-Roe");
    EXPECT_EQ(Pat("C1"), "<gone>");
    // The file is not guessed from the section name C1.
    EXPECT_TRUE(Exists("C1.wl"));
    orders::RemoveWorklistFile("4713-Poe");
    EXPECT_EQ(Pat("D1"), "<gone>");
    EXPECT_TRUE(platform::FileExists(root / "outside.txt"));
    EXPECT_NE(Protocol().find("outside.txt"), std::string::npos);
    EXPECT_EQ(platform::SleepCount(), 0u);
}

TEST_F(WorklistFilesTest, RemovalFollowsTheReleaseOfAnotherProcesssLock) {
    platform::SetTimeScale(1);
    const pid_t holder = HoldReadLock();
    // The holder lets go once the removal has found the folder locked and waits.
    std::thread releaser([this] {
        while (platform::SleepCount() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Release();
    });
    orders::RemoveWorklistFile("4711-Doe");
    // After the join the pipe is closed, so waitpid cannot hang.
    releaser.join();
    int status = 0;
    EXPECT_EQ(waitpid(holder, &status, 0), holder);
    // The holder exits with 1 if it failed to get the lock.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_GE(platform::SleepCount(), 1u);
    EXPECT_FALSE(Exists("A1.wl"));
    EXPECT_FALSE(Exists("A2.wl"));
}

TEST_F(WorklistFilesTest, ALockRefusedForThirtySecondsLeavesTheFolder) {
    platform::SetTimeScale(100000);
    const pid_t holder = HoldReadLock();
    orders::RemoveWorklistFile("4711-Doe");
    // The waits must add up to exactly this total.
    EXPECT_EQ(platform::SleptMilliseconds(), 30000u);
    EXPECT_TRUE(Exists("A1.wl"));
    EXPECT_EQ(Pat("A1"), "4711-Doe");
    EXPECT_NE(Protocol().find("stayed locked"), std::string::npos);
    // The holder ends only once the pipe closes, so this must precede waitpid.
    Release();
    int status = 0;
    waitpid(holder, &status, 0);
}

}  // namespace
