// The two exception bases of the OS objects: message, codes, source and the
// single log record each raise writes.

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogMessageInfo.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGenGplLogger.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/StFormatMsg.h"
#include "OSObjects/CQZGOSOExceptions.h"
#include "OSObjects/CQZGOSOSocket.h"
#include "OSObjects/CQZOSOLogger.h"
#include "OSObjects/tests/OSOTestSupport.h"

#include <sys/socket.h>
#include <unistd.h>

namespace {

// Two connected local stream sockets into which no test writes, so neither end ever has data to
// read. Both ends are closed when the test leaves its scope, also when a failed ASSERT returns
// early.
struct SocketPair {
    int fd[2] = {-1, -1};
    SocketPair() { EXPECT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, fd)); }
    ~SocketPair() {
        ::close(fd[0]);
        ::close(fd[1]);
    }
};

// The logger callback receives only the record, with no context argument, so the collected texts
// need static storage. They outlive a test, so a test must clear them before it counts.
std::vector<std::string> g_osoRecords;
void CollectOSO(CQZGLogMessageInfo& record) {
    g_osoRecords.push_back(record.GetLogMessage());
}

}  // namespace

TEST(CQZGOSOExceptionBaseTest, TimeoutCarriesCatalogueTextAndLogsOnceBeforeThrow) {
    OSOLogCapture capture({CQZGenGplLogger::LC_OSO_ABNORMAL});
    SocketPair pair;
    // Nothing was written to the peer, so with a limit of 0 the check ends in the timeout
    // exception instead of waiting.
    auto e = OSOThrown<TcpSelectTimeoutException>(
        [&] { CQZGOSOSocket::CheckSocketStatus(pair.fd[0], true, false, false, 0); });
    EXPECT_EQ("QZSCU054E Timeout has expired.", e.GetMessage());
    EXPECT_EQ("QZSCU054E", e.GetMessageCode());
    EXPECT_EQ(0, e.GetCodeEx());
    EXPECT_NE(-1, e.GetCode());  // the registry's number, not the free-text -1
    EXPECT_EQ("CQZGOSOSocket", e.GetClassName());
    EXPECT_EQ("TcpSelectTimeoutException", e.GetExceptionName());
    // ASSERT rather than EXPECT, because the next two checks index the first record.
    ASSERT_EQ(1u, capture.CountWithMask(CQZGenGplLogger::LC_OSO_ABNORMAL));
    EXPECT_EQ(e.GetMessage(), capture.Records()[0].text);
    EXPECT_EQ("P20CQZGOSOExceptionBase", capture.Records()[0].sourceClass);
}

TEST(CQZGOSOExceptionBaseTest, ProgramWithoutOSOCategoriesGetsNoRecord) {
    // The capture is active but lists neither OSO category, so the raise must still throw while
    // leaving no trace in it.
    OSOLogCapture capture({CQZGenGplLogger::LC_ABNORMAL, CQZGenGplLogger::LC_ERROR});
    SocketPair pair;
    EXPECT_THROW(CQZGOSOSocket::CheckSocketStatus(pair.fd[0], true, false, false, 0),
                 TcpSelectTimeoutException);
    EXPECT_TRUE(capture.Records().empty());
}

TEST(CQZGOSOExceptionBaseTest, EveryOSOExceptionIsACQZGException) {
    SocketPair pair;
    EXPECT_THROW(CQZGOSOSocket::CheckSocketStatus(pair.fd[0], false, false, false, 0),
                 CQZGException);
}

TEST(CQZOSOExceptionBaseTest, ReadyTextGetsProductAndComponentPrefixAndOneRecord) {
    std::map<unsigned int, unsigned int> map = {{CQZOSOLogger::LOG_CATEGORY_EXCEPTIONS, 1}};
    g_osoRecords.clear();
    // The logger is one object for the whole process. ResetLogger below undoes this set-up;
    // without it the later test that expects dropped records would find a live callback.
    CQZOSOLogger::Instance()->InitLogger(&CollectOSO, map, "", "");
    CQZGOSONetworkUtilsException e("CQZGOSONetworkUtilsException", "STATIC",
                                   StFormatMsg("082E Invalid IPv6 prefix. Prefix: %d", 129), -1, -1,
                                   "file", 1, true, true);
    CQZGOSONetworkUtilsException copy(e);  // a copy does not log again
    CQZOSOLogger::Instance()->ResetLogger();

    // The text is built from left to right: product prefix "UNKNOWN", component "OS", then the
    // caller's "082E ...".
    EXPECT_EQ("UNKNOWNOS082E Invalid IPv6 prefix. Prefix: 129", copy.GetMessage());
    EXPECT_EQ(-1, copy.GetCode());
    EXPECT_EQ(-1, copy.GetCodeEx());
    ASSERT_EQ(1u, g_osoRecords.size());
    EXPECT_EQ(
        "001E OS Objects exception occurred. UNKNOWNOS082E Invalid IPv6 prefix. Prefix: 129 "
        "(Codes: -1, -1)",
        g_osoRecords[0]);
}

TEST(CQZOSOLoggerTest, OneInstanceThatDropsRecordsUntilInitialised) {
    CQZOSOLogger* first = CQZOSOLogger::Instance();
    EXPECT_EQ(first, CQZOSOLogger::Instance());
    CQZGLogMessageInfo record(nullptr, CQZOSOLogger::LOG_CATEGORY_EXCEPTIONS);
    record.SetStr("x");
    first->LogMessage(record);
    // With no callback or category map in place, the record's category maps to nothing and its
    // real mask stays 0.
    EXPECT_EQ(0u, record.GetRealLogCategoryMask());
}
