#include "Owbglbl/TaggedAlloc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {
std::string Header(void* block) {
    return std::string(static_cast<const char*>(block) - 8, 8);
}

TEST(TaggedAllocHeader, TagPaddedOrCutToEightBytes) {
    struct Case {
        const char* tag;
        std::string header;
    } cases[] = {
        {"NOHEADER", "NOHEADER"},        {"AB", std::string("AB\0\0\0\0\0\0", 8)},
        {"NETFRMSGEXTRA", "NETFRMSG"},   {"", std::string(8, '\0')},
        {nullptr, std::string(8, '\0')},
    };
    for (const Case& c : cases) {
        void* p = TaggedAlloc(16, c.tag);
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(c.header, Header(p));
        EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(p) % 8);
        std::memset(p, 0x5A, 16);  // the whole size is the caller's
        TaggedFree(&p);
        EXPECT_EQ(nullptr, p);
    }
    void* def = TaggedAlloc(1);
    EXPECT_EQ("NOHEADER", Header(def));
    TaggedFree(&def);
}

TEST(TaggedAllocSizes, ZeroAndOutOfRangeGiveNull) {
    EXPECT_EQ(nullptr, TaggedAlloc(0, "AB"));
    EXPECT_EQ(nullptr, TaggedAlloc(std::size_t{0x80000000u}, "AB"));
    EXPECT_EQ(nullptr, TaggedAlloc(static_cast<std::size_t>(-1), "AB"));
    EXPECT_EQ(nullptr, TaggedAlloc((std::size_t{1} << 32) + 5, "AB"))
        << "a wrapped size is no small size";
}

TEST(TaggedAllocFree, NullAndRepeatedFrees) {
    void* p = nullptr;
    TaggedFree(&p);
    EXPECT_EQ(nullptr, p);
    p = TaggedAlloc(4, TAG_DBPRCEND);
    TaggedFree(&p);
    TaggedFree(&p);  // the variable is null now: nothing happens
    EXPECT_EQ(nullptr, p);
    TaggedFree(nullptr);
}

TEST(TaggedAllocStrdup, CopiesWithDefaultTag) {
    char* empty = TaggedStrdup("");
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ('\0', empty[0]);
    EXPECT_EQ("NOHEADER", Header(empty));
    void* e = empty;
    TaggedFree(&e);

    char* copy = TaggedStrdup("request text");
    ASSERT_NE(nullptr, copy);
    EXPECT_STREQ("request text", copy);
    void* c = copy;
    TaggedFree(&c);
    EXPECT_EQ(nullptr, TaggedStrdup(nullptr));
}
}  // namespace
