// The per-connection job's time-out counts from the accept: a connection
// that waited in the pool's queue has only what is left of it, and one that
// waited all of it is closed unread.

#include "QZProviderEngine/CKWDAppJob.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>

#include "QZProviderEngine/tests/EngineLogCapture.h"
#include "QZXML/CQZXMLLib.h"

namespace {

TEST(CKWDAppJob, AConnectionThatWaitedItsWholeTimeoutForAThreadIsClosedUnread) {
    CQZXMLLib xml(true);
    constexpr int kTimeout = 2;
    struct Case {
        char const* what;
        std::chrono::seconds queued;  // between the accept and the job's run
        bool read;
    } const cases[] = {
        {"just accepted", std::chrono::seconds(0), true},
        {"a second of its time-out left", std::chrono::seconds(1), true},
        {"its whole time-out in the queue", std::chrono::seconds(kTimeout), false},
        {"long past its time-out", std::chrono::seconds(30), false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        EngineLogCapture capture;
        int ends[2];
        ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, ends));
        // A whole message that no decryptor serves: read, it ends with 300E.
        ASSERT_EQ(6, ::send(ends[0], "hello", 6, MSG_NOSIGNAL));
        CKWDAppJob job(ends[1], kTimeout, 0, 1024, CKWDAppJob::Clock::now() - c.queued);
        job.Execute();
        // Closed without an answer either way; a socket closed with the
        // request still unread resets the connection.
        char byte;
        errno = 0;
        EXPECT_EQ(c.read ? 0 : -1, ::recv(ends[0], &byte, 1, 0));
        EXPECT_EQ(c.read ? 0 : ECONNRESET, errno);
        ::close(ends[0]);
        EXPECT_EQ(c.read ? 1u : 0u, capture.With("311I Start handling request").size());
        EXPECT_EQ(c.read ? 1u : 0u, capture.With("300E").size());
        EXPECT_EQ(c.read ? 0u : 1u,
                  capture.With("waited its whole time-out of 2 seconds for a thread; closed unread")
                      .size());
    }
}

}  // namespace
