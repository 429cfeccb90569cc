/*
 * Prints an access control list response through PrintACLs and compares the captured standard
 * output with the response's own FormatForDisplay text.
 */
#include "DAXSu/DAXSUPrintACLs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "KeywardProtocol/CKWDCommandACL.h"
#include "KeywardProtocol/CKWDListACLsResponse.h"

namespace {

// The table reaches standard output exactly as the response formats it.
TEST(DAXSUPrintACLsTest, PrintsTheResponseTableOnStandardOutput) {
    CKWDCommandACLList acls;
    acls.push_back(std::make_shared<CKWDCommandACL>(MuscleString("Allow"),
                                                    MuscleString("/usr/bin/id"), MuscleString("g"),
                                                    CKWDCaseSensitiveMap{}));
    CKWDCaseSensitiveMap defaults;
    defaults[MuscleString("a")] = MuscleString("1");
    defaults[MuscleString("b")] = MuscleString("2");
    CKWDListACLsResponse const response(1, MuscleString("vaultuser"), MuscleString("root"), acls,
                                        defaults);
    // Capturing must start before PrintACLs, and GetCapturedStdout ends it, so failure messages
    // reach the real output again.
    testing::internal::CaptureStdout();
    PrintACLs(response);
    std::string const out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, response.FormatForDisplay(MuscleString("")));
    // The comparison above would still hold if the format itself changed; these literal fragments
    // pin it, with the two defaults joined as a=1;b=2; on one line.
    EXPECT_NE(out.find("The default restrictions are:\na=1;b=2;\n"), std::string::npos) << out;
    EXPECT_NE(out.find("User vaultuser has the following access control list to run as user root:"),
              std::string::npos)
        << out;
}

}  // namespace
