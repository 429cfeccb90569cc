#pragma once
// The 32-bit tree that `make test` builds beside this one (KEYWARD_I386_DIR,
// build/i386). A test that needs one of its files fails under CI=true when
// the file is missing, and elsewhere is skipped as a fact of the machine.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace keyward_i386 {

inline bool UnderCI() {
    char const* ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

}  // namespace keyward_i386

// In a test body: ends the test unless `built` (the files exist).
#define KEYWARD_REQUIRE_I386_TREE(built)                                                        \
    do {                                                                                        \
        if (!(built)) {                                                                         \
            if (keyward_i386::UnderCI())                                                        \
                FAIL() << "no 32-bit tree at " << KEYWARD_I386_DIR << " (make test builds it)"; \
            GTEST_SKIP() << "machine fact: the 32-bit tree was not built (make i386)";          \
        }                                                                                       \
    } while (false)
