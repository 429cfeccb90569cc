/*
 * Pins down how a CQZGBuffer manages its block: when it is kept, when a copy gets its own, and
 * what happens when the bytes given to Set or Append lie inside the buffer itself. The first tests
 * work on valid input and compare contents and block addresses. The last one takes the failure
 * path, where the error is recorded in g_ThreadError before the exception arrives, so it clears
 * that shared state both before and after its checks.
 */
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionAssertion.h"

namespace {

// Takes the length from Size(), so a zero byte inside the buffer does not cut the text short.
std::string Bytes(CQZGBuffer const& b) {
    return std::string(b.Data(), b.Size());
}

TEST(CQZGBufferSize, InitSmallerKeepsBlockAndFirstBytes) {
    CQZGBuffer b;
    b.Set("abcdef", 6);
    char* block = b.Data();
    b.Init(3);
    EXPECT_EQ(b.Data(), block);
    EXPECT_EQ(Bytes(b), "abc");
    b.SetSize(6);  // the block holds 7 bytes, but the size is 3 now: a new block
    EXPECT_EQ(b.Size(), 6u);
    CQZGBuffer zero(0);
    EXPECT_EQ(zero.Data(), nullptr);
    EXPECT_EQ(zero.Size(), 0u);
}

TEST(CQZGBufferSize, AppendKeepsContents) {
    CQZGBuffer b;
    b.Set("ab", 2);
    b.Append("cde", 3);
    EXPECT_EQ(Bytes(b), "abcde");
    CQZGBuffer other;
    other.Set("\x00\xFF", 2);
    b.Append(other);
    EXPECT_EQ(Bytes(b), std::string("abcde\x00\xFF", 7));
    b.Append(CQZGBuffer());  // an empty buffer adds nothing
    EXPECT_EQ(b.Size(), 7u);
    // The source lies in the block that is being extended, so its two bytes must survive any move
    // to a larger block: 7 + 2 gives 9 bytes ending in "ab".
    b.Append(b.Data(), 2);  // from its own block
    EXPECT_EQ(Bytes(b), std::string("abcde\x00\xFF"
                                    "ab",
                                    9));
}

TEST(CQZGBufferValue, CstrCopyAndCompare) {
    CQZGBuffer b;
    b.Set("abc", 3);
    EXPECT_STREQ(b.Cstr(), "abc");
    CQZGBuffer copy(b);
    EXPECT_NE(copy.Data(), b.Data());
    EXPECT_TRUE(copy == b);
    copy.Data()[0] = 'X';
    EXPECT_FALSE(copy == b);
    EXPECT_EQ(Bytes(b), "abc");
    CQZGBuffer assigned;
    assigned = b;
    EXPECT_TRUE(assigned == b);
    assigned = assigned;
    EXPECT_EQ(Bytes(assigned), "abc");
    CQZGBuffer shorter;
    shorter.Set("ab", 2);
    EXPECT_FALSE(shorter == b);
    EXPECT_TRUE(CQZGBuffer() == CQZGBuffer());
    // Source bytes 1 and 2 overlap target bytes 0 and 1 if the block is reused, so the copy must
    // cope with overlap.
    b.Set(b.Data() + 1, 2);  // from its own block
    EXPECT_EQ(Bytes(b), "bc");
}

TEST(CQZGBufferInternalError, EmptyBlockAndNullSourceThrowAfterRecordingError) {
    CQZGBuffer empty;
    g_ThreadError.GetRef().ClearError();
    try {
        char* p = empty;
        (void)p;
        FAIL() << "no exception";
    } catch (CQZGExceptionAssertion const& e) {
        EXPECT_STREQ(g_ThreadError.GetRef().GetLastErrorStrCode(), "QZSGG004E");
        EXPECT_EQ(e.GetCode(), g_ThreadError.GetRef().GetLastErrorCode());
        EXPECT_STREQ(e.GetClassName().Cstr(), "P10CQZGBuffer");
        EXPECT_STREQ(e.GetFileName().Cstr(),
                     "../../../Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGBuffer");
    }
    EXPECT_THROW(empty.Cstr(), CQZGExceptionAssertion);
    EXPECT_THROW((void)static_cast<void*>(empty), CQZGExceptionAssertion);
    CQZGBuffer b;
    b.Set("a", 1);
    EXPECT_THROW(b.Append(nullptr, 1), CQZGExceptionAssertion);
    // The refused append has left size and contents as they were.
    EXPECT_EQ(Bytes(b), "a");
    g_ThreadError.GetRef().ClearError();
}

}  // namespace
