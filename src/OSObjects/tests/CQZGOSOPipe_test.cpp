/*
 * Checks named and unnamed pipe objects against real descriptors and files. A named pipe gets its
 * path first, then Create makes the FIFO, and Open takes 0 for reading or 1 for writing. An
 * unnamed pipe goes through the same Create and Open without a path. GetFD tells the state
 * throughout: it is -1 until a direction is opened or a descriptor attached. Refused calls surface
 * as exceptions.
 */
#include "OSObjects/CQZGOSOPipe.h"
#include "OSObjects/CQZGOSONamedPipe.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "OSObjects/tests/OSOTestSupport.h"

namespace {

// Uses lstat, so a link counts as existing even when its target is gone; a failed lstat for
// whatever reason reads as absent.
bool Exists(std::string const& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

TEST(CQZGOSONamedPipeTest, PathsAndAPrivateFifo) {
    CQZGOSONamedPipe named;
    // A name lands under /tmp, so "x" gives "/tmp/x", while SetPipePath further down takes the
    // whole path.
    named.SetPipeName(MuscleString("x"));
    EXPECT_STREQ(named.GetPipePath().Cstr(), "/tmp/x");
    OSOTempDir dir;
    std::string const path = dir.File("fifo");
    CQZGOSONamedPipe pipe;
    pipe.SetPipePath(MuscleString(path.c_str()));
    mode_t const previous = umask(0);  // even a mask that asks for 0666
    pipe.Create();
    // The mask belongs to the whole process, so it is put back before anything else creates a
    // file.
    umask(previous);
    struct stat status {};
    ASSERT_EQ(lstat(path.c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    auto const e = OSOThrown<NamedPipesUtilsGeneralException>([&] { pipe.Create(); });
    EXPECT_EQ(e.GetMessage(), "QZSCU035E Failed to create named pipe. Error code: " +
                                  std::to_string(EEXIST) + ". (File exists)");
}

TEST(CQZGOSONamedPipeTest, TakenNamesAndLinksAreRefused) {
    OSOTempDir dir;
    std::string const target = dir.File("target");
    close(open(target.c_str(), O_WRONLY | O_CREAT, 0600));
    std::string const link = dir.File("link");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    CQZGOSONamedPipe pipe;
    pipe.SetPipePath(MuscleString(link.c_str()));
    OSOThrown<NamedPipesUtilsGeneralException>([&] { pipe.Create(); });  // a link is there
    // Opening through the link is refused (O_NOFOLLOW), and so is a plain file.
    OSOThrown<NamedPipesUtilsGeneralException>([&] { pipe.Open(0); });
    // Same target without the link in between, so this refusal comes from the file's type alone.
    CQZGOSONamedPipe file;
    file.SetPipePath(MuscleString(target.c_str()));
    OSOThrown<NamedPipesUtilsGeneralException>([&] { file.Open(0); });
    EXPECT_EQ(file.GetFD(), -1);
}

TEST(CQZGOSONamedPipeTest, DirectionsOpenWithoutBlockingAndTheFileGoesAtTheEnd) {
    OSOTempDir dir;
    std::string const path = dir.File("control");
    {
        CQZGOSONamedPipe writer;
        writer.SetPipePath(MuscleString(path.c_str()));
        writer.Create();
        // No reader yet: a writer's open fails at once.
        auto const e = OSOThrown<NamedPipesUtilsGeneralException>([&] { writer.Open(1); });
        EXPECT_EQ(e.GetMessage(), "QZSCU036E Failed to open named pipe. Error code: " +
                                      std::to_string(ENXIO) + ". (No such device or address)");
        auto const bad = OSOThrown<NamedPipesUtilsGeneralException>([&] { writer.Open(2); });
        EXPECT_EQ(bad.GetMessage(),
                  "QZSCU037E Failed to open named pipe because open mode is invalid");
        EXPECT_EQ(writer.GetFD(), -1);

        CQZGOSONamedPipe reader;
        reader.SetPipePath(MuscleString(path.c_str()));
        // The reader must come first: with it open, the writer's Open(1) that failed with ENXIO
        // above succeeds.
        reader.Open(0);  // no writer needed
        writer.Open(1);
        writer.WriteBytes("a\0b", 3);
        // One byte larger than the message, so a stray fourth byte would show in the count; the
        // NUL inside proves that the length is what decides.
        char got[4] = {};
        EXPECT_EQ(read(reader.GetFD(), got, sizeof got), 3);
        EXPECT_EQ(std::string(got, 3), std::string("a\0b", 3));
        writer.Unlink();  // open: nothing happens
        EXPECT_TRUE(Exists(path));
        // Unlink leaves the file alone while the pipe is open, so Close has to precede it.
        reader.Close();
        reader.Unlink();
        EXPECT_FALSE(Exists(path));
        reader.Unlink();  // gone already: nothing reported
        // Puts a file back at the path, otherwise the check after the block would pass on the
        // reader's Unlink alone.
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    }
    // The writer, opened, removed the file on destruction.
    EXPECT_FALSE(Exists(path));
}

TEST(CQZGOSONamedPipeTest, AttachedDescriptorCountsOnlyOnceAttached) {
    CQZGOSONamedPipe pipe;
    int const fd = open("/dev/null", O_RDONLY);
    pipe.SetFD(fd);
    EXPECT_EQ(pipe.GetFD(), -1);
    pipe.AttachFD(fd);
    EXPECT_EQ(pipe.GetFD(), fd);
}

TEST(CQZGOSOPipeTest, DirectionCloseOnExecAndRedirect) {
    CQZGOSOPipe plain;
    plain.Create(false);
    EXPECT_EQ(plain.GetFD(), -1);  // no direction yet
    CQZGOSOPipe marked;
    marked.Create(true);
    marked.Open(1);
    EXPECT_NE(fcntl(marked.GetFD(), F_GETFD) & FD_CLOEXEC, 0);
    plain.Open(0);
    EXPECT_EQ(fcntl(plain.GetFD(), F_GETFD) & FD_CLOEXEC, 0);

    CQZGOSOPipe pipe;
    pipe.Create(false);
    pipe.Open(1);
    int const spare = dup(STDERR_FILENO);
    // A duplicate, so the redirect replaces this descriptor and not the test's own standard error.
    int const target = dup(STDERR_FILENO);
    pipe.RedirectTo(target);
    EXPECT_EQ(pipe.GetFD(), -1);
    struct stat status {};
    ASSERT_EQ(fstat(target, &status), 0);
    // S_ISFIFO also holds for unnamed pipes, so this shows that target now refers to the pipe.
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    close(target);
    close(spare);

    CQZGOSOPipe unknown;
    unknown.Create(false);
    OSOThrown<PipesGeneralException>([&] { unknown.Open(5); });
}

}  // namespace
