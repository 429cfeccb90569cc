#include "MultiPlatClient/Comm_server_block.h"
#include "MultiPlatClient/UITSServ.h"
#include "Owbglbl/TaggedAlloc.h"
#include "TransportTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class RequestLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_block.UserName.SetAscii("op1", -2);
        std::strcpy(m_block.szSeparator, "\x1F");
    }
    Comm_server_block m_block;
};

TEST_F(RequestLogTest, TwoPairsAtMostWithSecretsMasked) {
    struct Case {
        char const* request;
        bool bundle;
        char const* line;
    } const cases[] = {
        {"0=Logon\x1F"
         "115=9.80.0.0\x1F"
         "69=P\x1F"
         "22=op1\x1F",
         false,
         "Service call by User: op1 (Bundle=no) Parm: ServiceName=Logon\x1F"
         "Version=9.80.0.0\x1F"},
        {"0=SetPass\x1F"
         "65=S3cr3t\x1F",
         true,
         "Service call by User: op1 (Bundle=yes) Parm: ServiceName=SetPass\x1F"
         "Password=*\x1F"},
        {"0=RenameSafe\x1F"
         "366=answer\x1F",
         false,
         "Service call by User: op1 (Bundle=no) Parm: ServiceName=RenameSafe\x1F"
         "NewSafeName=*\x1F"},
        {"0=SetPass\x1F"
         "103=New1\x1F",
         false,
         "Service call by User: op1 (Bundle=no) Parm: ServiceName=SetPass\x1F"
         "NewPassword=*\x1F"},
        {"0=Odd\x1F"
         "998=x\x1F",
         false, "UITSServ received an unknown keyword id (998) in service Odd"},
        {"0=Broken", false, "UITSServ received an invalid service call for Unknown service"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(UITSFormatServiceCall(c.request, &m_block, c.bundle), c.line) << c.request;
}

TEST_F(RequestLogTest, SeparatorCountAndValueReplacement) {
    EXPECT_EQ(CheckSeparatorCount("0=A\x1F"
                                  "1=B\x1F",
                                  &m_block, 2),
              0);
    EXPECT_EQ(CheckSeparatorCount("0=A\x1F"
                                  "1=B\x1F"
                                  "C\x1F",
                                  &m_block, 2),
              -1);
    EXPECT_STREQ(m_block.szErrorText, "OWBCM068S Illegal use of separator in transaction.\n");
    m_block.szErrorText[0] = '\0';
    m_block.szSeparator[0] = '\0';
    EXPECT_EQ(CheckSeparatorCount("0=A\x1F", &m_block, 1), -2);
    EXPECT_STREQ(m_block.szErrorText, "");

    std::string request =
        "0=GetFile\x1F"
        "321=0\x1F"
        "1=S1\x1F";
    EXPECT_FALSE(ReplaceRequestValue("999", "5", request));
    EXPECT_EQ(request,
              "0=GetFile\x1F"
              "321=0\x1F"
              "1=S1\x1F");
    EXPECT_TRUE(ReplaceRequestValue("321", "42", request));
    EXPECT_EQ(request,
              "0=GetFile\x1F"
              "321=42\x1F"
              "1=S1\x1F");
}

TEST(OutputCollector, InitFreeAndDuplicate) {
    UITSOutput output;
    std::memset(&output, 0x5A, sizeof output);
    EXPECT_EQ(UITSOutputInit(&output), 1);
    EXPECT_EQ(output.pBuffer, nullptr);
    EXPECT_EQ(output.lLength, 0);
    output.pBuffer = static_cast<char*>(TaggedAlloc(32));
    std::memcpy(output.pBuffer, "index...records", 16);
    output.pData = output.pBuffer + 8;
    output.lLength = 8;
    output.lRecordCount = 1;
    UITSOutput* copy = UITSOutputDuplicate(&output, 16);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->lLength, 24);
    EXPECT_EQ(std::memcmp(copy->pData, "records", 7), 0);
    EXPECT_EQ(UITSOutputFree(copy), 1);
    void* raw = copy;
    TaggedFree(&raw);
    EXPECT_EQ(UITSOutputFree(&output), 1);
    EXPECT_EQ(output.pBuffer, nullptr);
}

}  // namespace
