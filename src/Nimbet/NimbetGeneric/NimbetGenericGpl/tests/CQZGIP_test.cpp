/*
 * Exercises the parsing of IPv4 addresses and, where the caller permits them, host names. A text
 * is checked on construction, and the outcome shows in the object's validity, parts and numbers as
 * well as in the thread's error record. Because that record collects errors across objects, the
 * tests clear it before they count its entries. Later tests cover assignment, socket addresses and
 * equality.
 */
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGIP.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogsMgr.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessages.h"

namespace {

class CQZGIPTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Errors are recorded with logging; keep them out of the system log.
        CQZGLogsMgr::GetInstance()->SetEventLogUsage(false);
        g_ThreadError.GetRef().ClearError();
    }
    void TearDown() override { g_ThreadError.GetRef().ClearError(); }

    // Returns a std::string so that EXPECT_EQ compares the characters of the code and not two
    // pointers.
    static std::string LastCode() { return g_ThreadError.GetRef().GetLastErrorStrCode(); }
};

struct IpCase {
    char const* text;
    bool allowHostName;
    char const* error;  // expected code, or "" for a valid value
    bool hostName;
    // Empty for a refused text and also for an accepted host name, which has no numeric form.
    std::vector<uint64_t> numbers;
};

TEST_F(CQZGIPTest, VerifyTable) {
    IpCase const cases[] = {
        {"10.0.0.1", false, "", false, {10, 0, 0, 1}},
        {"255.255.255.255", false, "", false, {255, 255, 255, 255}},
        {"10.0.0.256", false, "QZSIP002E", false, {}},
        {"10.0.0.256", true, "", true, {}},
        {"10.0.0.1.", false, "", false, {10, 0, 0, 1}},
        {"10..0.1", false, "QZSIP002E", false, {}},
        {"10..0.1", true, "QZSIP002E", false, {}},
        {"10.0.1", false, "QZSIP002E", false, {}},
        {"10.0.1", true, "QZSIP002E", false, {}},
        {"10.0.0.1.5", false, "QZSIP002E", false, {}},
        {"vault-01.example.com", false, "QZSIP002E", false, {}},
        {"vault-01.example.com", true, "", true, {}},
        {"vault 01.example.com", false, "QZSIP001E", false, {}},
        {"vault 01.example.com", true, "QZSIP001E", false, {}},
        {"10.0.0.1:80", true, "QZSIP001E", false, {}},
        {"1.2.3.1000000000", false, "QZSIP002E", false, {}},
        {"1.2.3.99999999999999999999999", false, "QZSIP002E", false, {}},
        {"", false, "QZSIP002E", false, {}},
        {"010.1.1.1", false, "", false, {10, 1, 1, 1}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.allowHostName ? " (host names)" : ""));
        // Without this, an error left by one row would break the stack size check of the next
        // valid row.
        g_ThreadError.GetRef().ClearError();
        CQZGIP ip(Stringic(c.text), c.allowHostName);
        bool const valid = std::string(c.error).empty();
        EXPECT_EQ(ip.IsValid(), valid);
        EXPECT_EQ(ip.IsHostName(), c.hostName);
        EXPECT_EQ(ip.GetNumbers(), c.numbers);
        if (valid) {
            EXPECT_EQ(g_ThreadError.GetRef().GetErrorsStackSize(), 0u);
        } else {
            EXPECT_EQ(LastCode(), c.error);
            EXPECT_TRUE(ip.GetParts().empty());
            // Verify reports the failure as the number that belongs to the message code, so
            // callers can compare it with GetCode.
            EXPECT_EQ(ip.Verify(), CQZGMessages::GetCode(MuscleString(c.error)));
        }
    }
}

TEST_F(CQZGIPTest, HostNameKeepsPartsAndNoNumbers) {
    CQZGIP ip(Stringic("Vault.Example.com"), true);
    ASSERT_TRUE(ip.IsValid());
    ASSERT_EQ(ip.GetParts().size(), 3u);
    // Stringic ignores case, so these comparisons hold whatever case the parts are stored in.
    EXPECT_TRUE(ip.GetParts()[0] == Stringic("vault"));
    EXPECT_TRUE(ip.GetParts()[2] == Stringic("COM"));
    EXPECT_TRUE(ip.GetNumbers().empty());
    EXPECT_TRUE(ip.GetValue() == Stringic("vault.example.com"));
}

TEST_F(CQZGIPTest, AssignmentDropsHostNamePermission) {
    CQZGIP ip(Stringic("vault.example.com"), true);
    ASSERT_TRUE(ip.IsValid());
    // The same text was accepted by the constructor above; assignment checks it as an address
    // only, so it now fails.
    ip = "vault.example.com";
    EXPECT_FALSE(ip.IsValid());
    EXPECT_EQ(LastCode(), "QZSIP002E");
    g_ThreadError.GetRef().ClearError();
    ip = "";
    EXPECT_FALSE(ip.IsValid());
    EXPECT_EQ(g_ThreadError.GetRef().GetErrorsStackSize(), 0u);  // an empty text is not checked
    ip = static_cast<char const*>(nullptr);
    EXPECT_FALSE(ip.IsValid());
    ip = Stringic("192.168.1.2");
    EXPECT_TRUE(ip.IsValid());
    // The constructor, unlike the assignment of an empty text above, does run the check and
    // records the error.
    CQZGIP empty(Stringic(""));
    EXPECT_FALSE(empty.IsValid());
    EXPECT_EQ(LastCode(), "QZSIP002E");
}

TEST_F(CQZGIPTest, FromSocketAddressAndEquality) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    ASSERT_EQ(inet_pton(AF_INET, "192.168.10.20", &sa.sin_addr), 1);
    CQZGIP ip(sa);
    EXPECT_TRUE(ip.IsValid());
    EXPECT_STREQ(ip.GetValue().Cstr(), "192.168.10.20");
    // The parentheses keep the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ(ip.GetNumbers(), (std::vector<uint64_t>{192, 168, 10, 20}));
    CQZGIP same(Stringic("192.168.10.20"));
    EXPECT_TRUE(ip == same);
    CQZGIP other(Stringic("192.168.10.21"));
    EXPECT_FALSE(ip == other);
    CQZGIP upper(Stringic("HOST.example"), true), lower(Stringic("host.EXAMPLE"), true);
    EXPECT_TRUE(upper == lower);
    CQZGIP copy(upper);
    EXPECT_TRUE(copy == upper);
    // Clearing empties the text too, not just the valid flag.
    copy.Clear();
    EXPECT_FALSE(copy.IsValid());
    EXPECT_STREQ(copy.GetValue().Cstr(), "");
}

}  // namespace
