// The libraries the built client library needs (its DT_NEEDED entries, read
// from the file) against the table of those a client may load: an
// application that asks for a password loads nothing else with it.

#include <gtest/gtest.h>

#include "Qorlin/QorlinCommon/tests/QorlinTestSupport.h"

namespace {

TEST(QRLNNeededLibraries, TheLibraryNeedsOnlyTheCLibraryLibcryptoAndTheCppRuntime) {
    QorlinExpectClientLibrariesOnly(QORLIN_LIBRARY);
}

}  // namespace
