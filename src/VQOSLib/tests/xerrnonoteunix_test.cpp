#include "VQOSLib/xerrnonoteunix.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// The text beside a number: the system's for an errno it knows; nothing for
// 0, a negative result code or a number without a text of its own (the C
// library's "Unknown error N" would only repeat the number).
TEST(XErrnoNote, TheSystemsTextOfAKnownErrorNumberAndNothingElse) {
    struct Case {
        int error;
        char const* note;
    } const cases[] = {
        {ENOENT, " (No such file or directory)"},
        {EROFS, " (Read-only file system)"},
        {EADDRINUSE, " (Address already in use)"},
        {ECONNREFUSED, " (Connection refused)"},
        {0, ""},
        {-1, ""},
        {-111, ""},
        {99999, ""},
    };
    for (Case const& c : cases)
        EXPECT_EQ(c.note, XErrnoNote(c.error)) << c.error;
}

}  // namespace
