#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGFileLock.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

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
    (void)!write(release[1], "x", 1);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(lock.Lock(), 0);
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        close(fd);
}

}  // namespace
