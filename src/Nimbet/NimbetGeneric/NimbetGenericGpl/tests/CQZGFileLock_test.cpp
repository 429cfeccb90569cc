#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGFileLock.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessages.h"

namespace {

// A private folder with one existing file to lock.
class CQZGFileLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        char folder[] = "/tmp/filelock_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_folder = folder;
        m_path = m_folder + "/cred.ini";
        std::ofstream(m_path) << "[Main]\nUser=app\n";
        g_ThreadError.GetRef().ClearError();
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    // A forked child tries to lock the file without waiting, both as an
    // open-file-description lock and as the record lock (lockf) older code
    // uses; exit 0 when both were refused, 1 when either was granted.
    int ChildFindsLocked() const {
        pid_t const child = fork();
        if (child == 0) {
            int const fd = open(m_path.c_str(), O_RDWR);
            if (fd < 0)
                _exit(2);
            struct flock range {};
            range.l_type = F_WRLCK;
            range.l_whence = SEEK_SET;
            bool const ofdRefused = fcntl(fd, F_OFD_SETLK, &range) != 0;
            bool const lockfRefused = lockf(fd, F_TLOCK, 0) != 0;
            _exit(ofdRefused && lockfRefused ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    static long Number(char const* code) { return CQZGMessages::GetCode(MuscleString(code)); }

    std::string Content() const {
        std::ifstream in(m_path);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    std::string m_folder;
    std::string m_path;
};

TEST_F(CQZGFileLockTest, MissingFileFailsAtStageOne) {
    CQZGFileLock lock(MuscleString((m_folder + "/none.ini").c_str()));
    EXPECT_EQ(lock.Lock(), Number("QZSTM058E"));
    EXPECT_EQ(lock.GetStream(), nullptr);
    EXPECT_THAT(g_ThreadError.GetRef().GetLastErrorMessage().Cstr(),
                ::testing::HasSubstr("none.ini] (diagnostic information: 1, 2)."));
    EXPECT_EQ(lock.Unlock(), 0);
}

TEST_F(CQZGFileLockTest, HoldsAcrossOtherStreamsOfThisProcessAndAgainstAChild) {
    CQZGFileLock lock(MuscleString(m_path.c_str()));
    ASSERT_EQ(lock.LockForWrite(), 0);
    ASSERT_NE(lock.GetStream(), nullptr);
    EXPECT_EQ(ChildFindsLocked(), 0);

    // The credential-file layer reads and rewrites the file through streams
    // of its own; closing them must not drop the lock.
    {
        FILE* reader = fopen(m_path.c_str(), "r");
        ASSERT_NE(reader, nullptr);
        char line[64];
        ASSERT_NE(fgets(line, sizeof line, reader), nullptr);
        EXPECT_STREQ(line, "[Main]\n");
        fclose(reader);
        int const fd = open(m_path.c_str(), O_RDONLY);
        close(fd);
    }
    EXPECT_EQ(ChildFindsLocked(), 0);

    // A second lock object of this same process is refused too (stage 2).
    CQZGFileLock second(MuscleString(m_path.c_str()));
    EXPECT_EQ(second.LockForRead(), Number("QZSTM058E"));
    EXPECT_THAT(
        g_ThreadError.GetRef().GetLastErrorMessage().Cstr(),
        ::testing::HasSubstr("(diagnostic information: 2, " + std::to_string(EAGAIN) + ")."));
    EXPECT_NE(second.GetStream(), nullptr);  // kept until Unlock
    EXPECT_EQ(second.Unlock(), 0);
    EXPECT_EQ(second.GetStream(), nullptr);
    EXPECT_EQ(ChildFindsLocked(), 0);

    // The stream that holds the lock does the I/O.
    FILE* stream = lock.GetStream();
    ASSERT_EQ(fseek(stream, 0, SEEK_END), 0);
    ASSERT_GT(fputs("Safe=s1\n", stream), 0);
    ASSERT_EQ(fflush(stream), 0);

    EXPECT_EQ(lock.Unlock(), 0);
    EXPECT_EQ(lock.GetStream(), nullptr);
    EXPECT_EQ(ChildFindsLocked(), 1);

    std::ifstream in(m_path);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all, "[Main]\nUser=app\nSafe=s1\n");
}

TEST_F(CQZGFileLockTest, DestructorReleasesTheLock) {
    {
        CQZGFileLock lock(MuscleString(m_path.c_str()));
        ASSERT_EQ(lock.Lock(), 0);
        EXPECT_EQ(ChildFindsLocked(), 0);
    }
    EXPECT_EQ(ChildFindsLocked(), 1);
    CQZGFileLock again(MuscleString(m_path.c_str()));
    EXPECT_EQ(again.Lock(), 0);
}

TEST_F(CQZGFileLockTest, ChildHoldingTheLockRefusesUsAtStageTwo) {
    int ready[2];
    int release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    pid_t const child = fork();
    if (child == 0) {
        int const fd = open(m_path.c_str(), O_RDWR);
        char c = lockf(fd, F_TLOCK, 0) == 0 ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        (void)!read(release[0], &c, 1);
        _exit(0);
    }
    char answer = 0;
    ASSERT_EQ(read(ready[0], &answer, 1), 1);
    ASSERT_EQ(answer, 'y');
    CQZGFileLock lock(MuscleString(m_path.c_str()));
    EXPECT_EQ(lock.Lock(), Number("QZSTM058E"));
    EXPECT_THAT(g_ThreadError.GetRef().GetLastErrorMessage().Cstr(),
                ::testing::HasSubstr("(diagnostic information: 2, "));
    EXPECT_EQ(lock.Unlock(), 0);
    // A reader is kept out as well: the other process writes the file.
    CQZGFileLock reader(MuscleString(m_path.c_str()));
    EXPECT_EQ(reader.LockForRead(), Number("QZSTM058E"));
    EXPECT_EQ(reader.Unlock(), 0);
    (void)!write(release[1], "x", 1);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(lock.Lock(), 0);
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        close(fd);
}

// Another thread of this process holds the file for writing (a password
// change across its Vault calls): a lock taken meanwhile waits for it, within
// the wait limit, and then finds what the holder wrote; past the limit it
// fails at stage 2 with ETIMEDOUT and keeps no stream.
TEST_F(CQZGFileLockTest, AnotherThreadsWriteLockIsWaitedForWithinTheLimit) {
    struct Case {
        char const* name;
        bool shared;
        long limitMs;
        bool granted;
    } const cases[] = {
        {"reader", true, 20000, true},
        {"writer", false, 20000, true},
        {"reader past the limit", true, 50, false},
        {"writer past the limit", false, 50, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(m_path, std::ios::trunc) << "[Main]\nUser=app\n";
        CQZGFileLock::SetThreadWaitLimit(c.limitMs);
        std::promise<void> waiterDone;
        std::atomic<bool> released{false};
        std::promise<void> held;
        std::thread holder([&] {
            CQZGFileLock lock(MuscleString(m_path.c_str()));
            long const locked = lock.LockForWrite();
            held.set_value();
            ASSERT_EQ(locked, 0);
            // Within the limit the holder lets go while the other waits;
            // past it, only after the other gave up.
            if (c.granted)
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            else
                waiterDone.get_future().wait();
            ASSERT_EQ(fseek(lock.GetStream(), 0, SEEK_END), 0);
            fputs("Password=new\n", lock.GetStream());
            fflush(lock.GetStream());
            released = true;
            EXPECT_EQ(lock.Unlock(), 0);
        });
        held.get_future().wait();
        CQZGFileLock waiter(MuscleString(m_path.c_str()));
        long const rc = c.shared ? waiter.LockForRead() : waiter.LockForWrite();
        bool const afterRelease = released;
        if (!c.granted)
            waiterDone.set_value();
        holder.join();
        if (c.granted) {
            EXPECT_EQ(rc, 0);
            EXPECT_TRUE(afterRelease) << "granted while the other thread held the file";
            EXPECT_EQ(waiter.IsShared(), c.shared);
            EXPECT_EQ(Content(), "[Main]\nUser=app\nPassword=new\n");
            EXPECT_EQ(ChildFindsLocked(), 0);  // and other processes are kept out
        } else {
            EXPECT_EQ(rc, Number("QZSTM058E"));
            EXPECT_THAT(g_ThreadError.GetRef().GetLastErrorMessage().Cstr(),
                        ::testing::HasSubstr("(diagnostic information: 2, " +
                                             std::to_string(ETIMEDOUT) + ")."));
            EXPECT_EQ(waiter.GetStream(), nullptr);
            g_ThreadError.GetRef().ClearError();
        }
        EXPECT_EQ(waiter.Unlock(), 0);
    }
    CQZGFileLock::SetThreadWaitLimit(30000);
}

// Readers of this process hold the file side by side and keep writers of
// other processes out; a file opened read-only suffices for them.
TEST_F(CQZGFileLockTest, ReadersShareTheFileAndKeepOtherProcessesOut) {
    CQZGFileLock::SetThreadWaitLimit(50);
    std::promise<void> held;
    std::promise<void> done;
    std::thread reader([&] {
        CQZGFileLock lock(MuscleString(m_path.c_str()));
        long const locked = lock.LockForRead();
        held.set_value();
        ASSERT_EQ(locked, 0);
        done.get_future().wait();
    });
    held.get_future().wait();
    CQZGFileLock second(MuscleString(m_path.c_str()));
    EXPECT_EQ(second.LockForRead(), 0);
    EXPECT_TRUE(second.IsShared());
    EXPECT_EQ(ChildFindsLocked(), 0);
    EXPECT_EQ(second.Unlock(), 0);
    EXPECT_EQ(ChildFindsLocked(), 0);  // the other reader still holds it
    done.set_value();
    reader.join();
    EXPECT_EQ(ChildFindsLocked(), 1);
    CQZGFileLock::SetThreadWaitLimit(30000);
}

}  // namespace
