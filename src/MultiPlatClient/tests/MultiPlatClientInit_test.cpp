/*
 * Checks that starting the transport succeeds without writing to the error buffer and attaches the
 * right content checker to the default file types.
 */
#include "MultiPlatClient/MultiPlatClientInit.h"

#include "contentscan/ContentCheckers.h"
#include "contentscan/KnownFileTypes.h"

#include <gtest/gtest.h>

namespace {

TEST(TransportStart, AttachesTheContentCheckers) {
    char error[257] = "untouched";
    ASSERT_EQ(MultiPlatClientInit(error), 0);
    EXPECT_STREQ(error, "untouched");
    int checked = 0;
    for (int i = 0; i < GetDefaultFileTypeCount(); ++i) {
        FileTypeRow const& row = GetDefaultFileTypes()[i];
        std::string const extension = row.extension;
        if (extension == "TXT" || extension == "LOG" || extension.empty()) {
            EXPECT_EQ(row.checker, &ascmagicDrv) << extension;
            ++checked;
        } else if (extension == "VQL") {
            EXPECT_EQ(row.checker, &VQLScan);
            ++checked;
        }
    }
    // Without this count the test would pass on a table that has none of these extensions.
    EXPECT_EQ(checked, 4);
    MultiPlatClientTerminate();
}

}  // namespace
