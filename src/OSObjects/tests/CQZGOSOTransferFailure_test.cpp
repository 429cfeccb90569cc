// The exception a failed read or write request raises, by its errno: one
// mapping for every class that reads or writes a descriptor (the byte
// transfers of the terminals knew no EINTR and made it a plain I/O failure).

#include "OSObjects/CQZGOSOTransferFailure.h"
#include "OSObjects/CQZGOSOExceptions.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

TEST(CQZGOSOTransferFailureTest, EachErrnoRaisesItsClassWithTheCodeDescriptorAndErrno) {
    struct Case {
        int err;
        char const* exception;
    };
    Case const cases[] = {
        {EBADF, "UnixCommonUtilsBadFdException"},      {EIO, "UnixCommonUtilsIOErrException"},
        {EPIPE, "UnixCommonUtilsBrokenPipeException"}, {EINTR, "UnixCommonUtilsIOInterrupted"},
        {EAGAIN, "UnixCommonUtilsIOException"},        {ENOSPC, "UnixCommonUtilsIOException"},
    };
    for (Case const& c : cases) {
        try {
            OSORaiseTransferFailure("CQZGOSOByteIO", "ByteIO", c.err, "QZSCU014E", 7);
        } catch (CQZGOSOExceptionBase const& e) {
            EXPECT_EQ(c.exception, e.GetExceptionName()) << c.err;
            EXPECT_EQ("QZSCU014E", e.GetMessageCode()) << c.err;
            EXPECT_EQ(c.err, e.GetCodeEx()) << c.err;
            EXPECT_NE(std::string::npos, e.GetMessage().find(" 7")) << e.GetMessage();
            continue;
        }
        ADD_FAILURE() << "nothing raised for " << c.err;
    }
}

}  // namespace
