// The descriptor object: ownership, open failures and forwarding.

#include "OSObjects/CQZGOSOFD.h"
#include "OSObjects/CQZGOSOExceptions.h"
#include "OSObjects/tests/OSOTestSupport.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

namespace {
// Asks the kernel, not the object: F_GETFD fails on a number that is not open, so a stale value
// held by an object cannot hide a leak or a wrong close.
bool IsOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}
}  // namespace

TEST(CQZGOSOFDTest, OpenOfMissingPathReportsPathAndErrno) {
    OSOTempDir dir;
    std::string path = dir.File("missing");
    CQZGOSOFD fd;
    auto e = OSOThrown<UnixIOFDUtilsGeneralException>([&] { fd.Open(MuscleString(path.c_str())); });
    EXPECT_EQ("QZSCU040E Failed to open file [" + path +
                  "]. Error code: [2]. (No such file or directory)",
              e.GetMessage());
    // The system's error 2 appears only in the message text; the extended code stays -1.
    EXPECT_EQ(-1, e.GetCodeEx());
    EXPECT_EQ("P9CQZGOSOFD", e.GetClassName());
    EXPECT_EQ(-1, fd.GetFD());
    EXPECT_THROW(fd.Open(MuscleString("")), UnixIOFDUtilsGeneralException);
}

TEST(CQZGOSOFDTest, OwnsOneDescriptorAndClosesOnlyThatOne) {
    int pipeFd[2];
    ASSERT_EQ(0, ::pipe(pipeFd));
    {
        CQZGOSOFD fd;
        fd.SetFD(pipeFd[0]);
        fd.SetFD(pipeFd[1]);  // replaces without closing the first
        EXPECT_EQ(pipeFd[1], fd.GetFD());
    }
    // The replaced descriptor survives the object's destructor, so whoever calls SetFD twice still
    // has to close the first one, as the test does below.
    EXPECT_TRUE(IsOpen(pipeFd[0]));
    EXPECT_FALSE(IsOpen(pipeFd[1]));
    ::close(pipeFd[0]);
}

TEST(CQZGOSOFDTest, CloseTwiceAndDupOfEmptyObject) {
    CQZGOSOFD fd;
    EXPECT_NE(-1, fd.Open(MuscleString("/etc/passwd")));
    // Kept aside because GetFD() answers -1 once the object is closed.
    int held = fd.GetFD();
    fd.Close();
    EXPECT_FALSE(IsOpen(held));
    fd.Close();
    EXPECT_EQ(-1, fd.GetFD());
    EXPECT_EQ(-1, fd.Dup(200));
    EXPECT_FALSE(IsOpen(200));
}

TEST(CQZGOSOFDTest, ForwardsReadsWritesAndFileChecks) {
    int pipeFd[2];
    ASSERT_EQ(0, ::pipe(pipeFd));
    CQZGOSOFD reader, writer;
    reader.SetFD(pipeFd[0]);
    writer.SetFD(pipeFd[1]);
    EXPECT_TRUE(writer.IsReadyForWrite());
    // The count of 6 covers more than the single character. The plain Read below uses the same
    // pipe, so it sees just "abc" only if ReadWithLength consumed everything written here.
    EXPECT_EQ(6, writer.WriteWithLength(MuscleString("x")));
    EXPECT_STREQ("x", reader.ReadWithLength().Cstr());
    EXPECT_EQ(3, writer.Write(MuscleString("abc")));
    EXPECT_STREQ("abc", reader.Read().Cstr());

    CQZGOSOFD self;
    self.Open(MuscleString("/proc/self/exe"));
    // The file is the running test program itself, so this holds for a 64-bit build only.
    EXPECT_EQ(64, self.GetFileBitLevel());
    EXPECT_FALSE(self.IsSetUID());
    int copy = self.Dup(300);
    EXPECT_EQ(300, copy);
    EXPECT_TRUE(IsOpen(300));
    ::close(300);
}
