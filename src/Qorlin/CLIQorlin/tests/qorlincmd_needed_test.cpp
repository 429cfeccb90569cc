// The libraries the built command needs (its DT_NEEDED entries, read from
// the file) against the table of those a client may load, as for the client
// library.

#include <gtest/gtest.h>

#include "Qorlin/QorlinCommon/tests/QorlinTestSupport.h"

namespace {

TEST(QorlinCmdNeededLibraries, TheCommandNeedsOnlyTheCLibraryLibcryptoAndTheCppRuntime) {
    QorlinExpectClientLibrariesOnly(QORLINCMD_PATH);
}

}  // namespace
