/*
 * Checks how event log calls become syslog records, by reading them back from a listener on the
 * log socket. Each XEventLog call is followed by one Next, which takes a record and splits it into
 * priority, ident and text, so sends and reads must stay paired. The last test has no listener and
 * aims the writer at sockets it cannot reach.
 */
#include "VQOSLib/xeventlogunix.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cerrno>
#include <string>

#include "VQOSLib/xsyslogunix.h"
#include "xsysloglistener.h"

namespace {

class XEventLogTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(listener_.ok()); }
    XSysLogListener::Record Next() { return XSysLogListener::Parse(listener_.NextRecord()); }
    static std::string Ident(const std::string& source) {
        return source + "[" + std::to_string(getpid()) + "]";
    }
    XSysLogListener listener_;
};

TEST_F(XEventLogTest, RecordCarriesSourcePidAndTextAsItStands) {
    // Format characters in outside text stay text.
    ASSERT_EQ(
        XEventLog(XEVENTLOG_INFORMATION_TYPE, 0, "Nimbet Logger", "%s", "user %s asked %n 100%"),
        0);
    XSysLogListener::Record record = Next();
    EXPECT_EQ(record.priority, 30);  // daemon.info
    EXPECT_EQ(record.ident, Ident("Nimbet Logger"));
    EXPECT_EQ(record.text, "user %s asked %n 100%");

    // The 257 appears nowhere in the record, while %03d turns 4 into 004.
    ASSERT_EQ(XEventLog(XEVENTLOG_ERROR_TYPE, 257, "Nimbet LogsMgr", "KWDAU%03dE [%s]", 4, "x"), 0);
    record = Next();
    EXPECT_EQ(record.priority, 27);  // daemon.err
    EXPECT_EQ(record.ident, Ident("Nimbet LogsMgr"));
    EXPECT_EQ(record.text, "KWDAU004E [x]");
}

TEST_F(XEventLogTest, FacilityAndLevelAreSetApart) {
    struct Case {
        unsigned type;
        int priority;
    };
    // A syslog priority is facility * 8 + level, so an audit failure gives 10 * 8 + 4 = 84. An
    // audit bit selects facility 10 instead of 3, and where several bits are set the more severe,
    // lower level wins.
    const Case cases[] = {
        {XEVENTLOG_ERROR_TYPE, 3 * 8 + 3},                           // daemon.err
        {XEVENTLOG_WARNING_TYPE, 3 * 8 + 4},                         // daemon.warning
        {XEVENTLOG_INFORMATION_TYPE, 3 * 8 + 6},                     // daemon.info
        {XEVENTLOG_ERROR_TYPE | XEVENTLOG_WARNING_TYPE, 3 * 8 + 3},  // the more severe level
        {XEVENTLOG_AUDIT_SUCCESS, 10 * 8 + 5},  // authpriv.notice, not ftp.emerg
        {XEVENTLOG_AUDIT_FAILURE, 10 * 8 + 4},  // authpriv.warning
        {XEVENTLOG_AUDIT_FAILURE | XEVENTLOG_ERROR_TYPE, 10 * 8 + 3},  // authpriv.err
        {0, 3 * 8 + 5},  // daemon.notice, not emergency
    };
    for (const Case& c : cases) {
        EXPECT_EQ(XEventLogPriority(c.type), c.priority) << c.type;
        ASSERT_EQ(XEventLog(c.type, 0, "src", "t%u", c.type), 0);
        const XSysLogListener::Record record = Next();
        EXPECT_EQ(record.priority, c.priority) << c.type;
        EXPECT_EQ(record.ident, Ident("src"));
        EXPECT_EQ(record.text, "t" + std::to_string(c.type));
    }
}

TEST_F(XEventLogTest, LongTextIsCutTo2046Characters) {
    const std::string longText(5000, 'y');
    ASSERT_EQ(XEventLog(XEVENTLOG_WARNING_TYPE, 0, "s", "%s", longText.c_str()), 0);
    // The limit holds for the text alone; the ident is parsed off before the comparison.
    EXPECT_EQ(Next().text, std::string(2046, 'y'));
}

TEST(XEventLogNoDaemonTest, MissingLogSocketStillReturnsZero) {
    XSysLogSetSocketPath("/nonexistent-folder-of-test/log");
    // XEventLog hides a failed delivery from its caller, whereas XSysLogWrite below reports it as
    // -1.
    EXPECT_EQ(XEventLog(XEVENTLOG_ERROR_TYPE, 0, "s", "%s", "lost"), 0);
    EXPECT_EQ(XSysLogWrite("s", 3 << 3, 3, "lost"), -1);
    // A Unix socket address has room for 108 bytes of path on Linux, so 200 characters fail before
    // any connection is tried.
    XSysLogSetSocketPath(std::string(200, 'x').c_str());
    EXPECT_EQ(XSysLogWrite("s", 3 << 3, 3, "lost"), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
    // The socket path outlives the test, so the unusable one must not stay set for tests that run
    // later.
    XSysLogSetSocketPath(nullptr);
}

}  // namespace
