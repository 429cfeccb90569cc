/*
 * Checks that a destructablestring leaves no readable text behind when it is cleared, destroyed or
 * moved to a larger buffer by an inherited operation. A subclass overrides DiscardStorage to
 * record each buffer given up during growth, and the tests inspect that record after every step.
 * Copies must own their text, so that wiping one leaves the others whole.
 */
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/destructablestring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// Records every buffer the string gives up, after the class has wiped it and
// before it is freed, so that the tests see whether each was zero.
class WatchedSecret : public destructablestring {
public:
    using destructablestring::destructablestring;
    using MuscleString::Buffer;
    using MuscleString::BufferSize;

    struct Discarded {
        unsigned size;
        bool allZero;
    };
    std::vector<Discarded> discarded;

protected:
    // The base call comes first because it does the wiping. The buffer released by the base
    // destructor is not recorded, as the override no longer applies once this subclass has been
    // destroyed.
    void DiscardStorage(char* buffer, unsigned size) override {
        destructablestring::DiscardStorage(buffer, size);
        discarded.push_back(
            {size, std::all_of(buffer, buffer + size, [](char c) { return c == 0; })});
    }
};

// Searches raw bytes, so it also finds text in an object's inline buffer; the terminator of the
// text is not part of the match.
bool Contains(void const* memory, size_t size, char const* text) {
    char const* begin = static_cast<char const*>(memory);
    return std::search(begin, begin + size, text, text + std::strlen(text)) != begin + size;
}

TEST(destructablestringWipe, ClearZeroesHeapBlockAndKeepsIt) {
    std::string password(100, 'P');
    WatchedSecret s;
    s.SetCstr(password.c_str());
    char* block = s.Buffer();
    unsigned size = s.BufferSize();
    // 100 characters and the terminator.
    ASSERT_EQ(size, 101u);
    s.Clear();
    EXPECT_EQ(s.Length(), 0u);
    // The block must stay allocated, or reading it through the old pointer below would be invalid.
    EXPECT_EQ(s.Buffer(), block);
    EXPECT_EQ(s.BufferSize(), size);
    EXPECT_TRUE(std::all_of(block, block + size, [](char c) { return c == 0; }));
    EXPECT_STREQ(s.Cstr(), "");
}

TEST(destructablestringWipe, DestructorZeroesInlineBuffer) {
    // The test owns the memory, so its bytes can still be examined after the destructor has run.
    alignas(destructablestring) unsigned char memory[sizeof(destructablestring)];
    auto* s = new (memory) destructablestring("hunter2-secret");
    ASSERT_TRUE(Contains(memory, sizeof memory, "hunter2-secret"));
    s->~destructablestring();
    EXPECT_FALSE(Contains(memory, sizeof memory, "hunter2"));
}

TEST(destructablestringWipe, InheritedGrowthWipesEveryAbandonedBuffer) {
    WatchedSecret s("inline-secret");
    std::string more(60, 'm');
    // 13 + 60 characters and a terminator need 74 bytes, more than the 66 of the inline buffer.
    s += MuscleString(more.c_str());  // inline buffer -> first heap block
    ASSERT_EQ(s.discarded.size(), 1u);
    EXPECT_EQ(s.discarded[0].size, 66u);
    EXPECT_TRUE(s.discarded[0].allZero);
    EXPECT_FALSE(Contains(&s, sizeof s, "inline-secret"));  // no copy left inside the object
    EXPECT_EQ(std::string(s.Cstr()), "inline-secret" + more);

    unsigned heapSize = s.BufferSize();
    std::string longer(300, 'L');
    s.SetCstr(longer.c_str());  // heap block -> larger heap block
    ASSERT_EQ(s.discarded.size(), 2u);
    EXPECT_EQ(s.discarded[1].size, heapSize);
    EXPECT_TRUE(s.discarded[1].allZero);

    unsigned before = s.BufferSize();
    // Each of the 300 letters becomes two, giving 600 characters, which the block sized for 300
    // cannot hold.
    s.Replace(MuscleString("L"), MuscleString("LL"));  // replacement that grows
    ASSERT_EQ(s.discarded.size(), 3u);
    EXPECT_EQ(s.discarded[2].size, before);
    EXPECT_TRUE(s.discarded[2].allZero);
    EXPECT_EQ(s.Length(), 600u);

    before = s.BufferSize();
    EXPECT_EQ(s.EnsureBufferSize(before + 1, true), 0);
    ASSERT_EQ(s.discarded.size(), 4u);
    EXPECT_TRUE(s.discarded[3].allZero);
    EXPECT_EQ(s.Length(), 600u);  // text retained
}

TEST(destructablestringCopy, CopiesAreIndependentSecrets) {
    destructablestring a("secret");
    destructablestring b(a);
    destructablestring c;
    c = a;
    // If the copies shared storage with this string, clearing it would blank them too.
    a.Clear();
    EXPECT_STREQ(b.Cstr(), "secret");
    EXPECT_STREQ(c.Cstr(), "secret");
    // The start index is included and the end index is not: 1 to 3 of "secret" is "ec".
    destructablestring part(b, 1, 3);
    EXPECT_STREQ(part.Cstr(), "ec");
    EXPECT_EQ(b.TypeCode(), 1129534546u);
}

}  // namespace
