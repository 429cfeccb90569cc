// The code a process maps, where the owners of its files cannot be counted.

#include "QZCallerFacts/QZMappedCode.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "VQOSLib/xfileownerunix.h"

// Where the mount table cannot be read, the owner of no file is counted:
// not the image's, which then stands for no owner whose files pass, and the
// cause is named.
TEST(QZMappedCode, WithoutTheMountTableNoOwnerPassesAndTheCauseIsNamed) {
    XSetMountTableReadingForTest(XMountTableReading::kUnreadable);
    std::string const found = QZForeignMappedCode(::getpid());
    XSetMountTableReadingForTest(XMountTableReading::kAsTheKernelAllows);
    EXPECT_EQ("the owner of the image of process " + std::to_string(::getpid()) +
                  " cannot be counted: the mount table cannot be read (" + std::strerror(EMFILE) +
                  ")",
              found);
    EXPECT_EQ("", QZForeignMappedCode(::getpid()));
}
