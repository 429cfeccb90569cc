// Attribute access by name: the split of a name, the typed setters' checks
// and the getters' texts.

#include <cstdint>

#include "KeywardProtocol/CKWDAccess.h"
#include "KeywardProtocol/CKWDProtocolExceptions.h"
#include "KeywardProtocol/tests/KWDTestSupport.h"

namespace {

using A = CKWDAccess;

// A full stop splits only when a field name stands before it, so ".AppID" stays whole as the
// field; further stops belong to the key, as in "a.b.c", which gives "a" and "b.c".
TEST(CKWDAccessTest, NamesSplitAtTheFirstFullStop) {
    struct Case {
        char const* name;
        char const* field;
        char const* key;
    } const cases[] = {
        {"AppDescs.AppID", "AppDescs", "AppID"},
        {"a.b.c", "a", "b.c"},
        {"PassProps.", "PassProps", ""},
        {".AppID", ".AppID", ""},
        {"Query", "Query", ""},
        {"", "", ""},
    };
    for (auto const& c : cases) {
        // Non-empty start values show that both outputs are overwritten, the key with an empty
        // text too when the name has none.
        Stringic field("x");
        Stringic key("y");
        A::PrepareAttrName(c.name, field, key);
        EXPECT_STREQ(c.field, field.Cstr()) << c.name;
        EXPECT_STREQ(c.key, key.Cstr()) << c.name;
    }
}

// In these rows leading blanks and trailing letters pass ("12ab" gives 12), but a zero is taken
// only from the exact text "0": "00", "-0" and "+0" are refused, as is "abc", which holds no
// number.
TEST(CKWDAccessTest, NumbersAndBooleansAreCheckedAndRejectedTextsChangeNothing) {
    struct Case {
        char const* text;
        bool accepted;
        int value;
    } const ints[] = {
        {"0", true, 0},
        {"-2147483648", true, INT32_MIN},
        {"2147483647", true, INT32_MAX},
        {"  12", true, 12},
        {"12ab", true, 12},
        {"", false, 0},
        {"00", false, 0},
        {"-0", false, 0},
        {"+0", false, 0},
        {"2147483648", false, 0},
        {"abc", false, 0},
        {"123456789012", false, 0},
    };
    for (auto const& c : ints) {
        // 99 is no row's value, so a setter that wrote before it refused would be caught.
        int target = 99;
        if (c.accepted) {
            A::SetIntAttribute(target, "LockTime", c.text);
            EXPECT_EQ(c.value, target) << c.text;
        } else {
            // The message must quote the refused text first and the attribute name second.
            EXPECT_EQ(StFormatMsg(KWD_MSG_009E, c.text, "LockTime"),
                      KWDRaisedText<CKWDProtocolInvalidAttrValException>(
                          [&] { A::SetIntAttribute(target, "LockTime", c.text); }));
            EXPECT_EQ(99, target) << c.text;
        }
    }
    unsigned int u = 5;
    A::SetUnsignedIntAttribute(u, "Flags", "4294967295");
    EXPECT_EQ(4294967295u, u);
    // The first is one above the 32-bit maximum of 4294967295 set before; a negative number must
    // be refused, not wrapped round to that maximum.
    for (char const* bad : {"4294967296", "-1", "12345678901"}) {
        EXPECT_THROW(A::SetUnsignedIntAttribute(u, "Flags", bad),
                     CKWDProtocolInvalidAttrValException);
        EXPECT_EQ(4294967295u, u);
    }
    bool b = false;
    for (char const* yes : {"TRUE", "True"}) {
        // Set back each time, or the second spelling would pass on the first one's result.
        b = false;
        A::SetBoolAttribute(b, "X", yes);
        EXPECT_TRUE(b);
    }
    A::SetBoolAttribute(b, "X", "false");
    EXPECT_FALSE(b);
    // The whole word must match, whatever its case: unlike the numbers above, a boolean may not
    // carry a trailing blank.
    for (char const* bad : {"1", "yes", "true "})
        EXPECT_THROW(A::SetBoolAttribute(b, "X", bad), CKWDProtocolInvalidAttrValException);
}

TEST(CKWDAccessTest, CollectionsFollowTheirKeyComparison) {
    CKWDStringList list;
    A::SetListAttribute(list, "RequiredProps", "a");
    A::SetListAttribute(list, "RequiredProps", "b");
    auto const items = A::GetListAttribute(list);
    ASSERT_EQ(2u, items.size());
    EXPECT_STREQ("b", items[1].Cstr());

    // The key comparison ignores case, so "appid" finds the entry made as "AppID"; its list is
    // replaced, not added to, and the stored key is not touched.
    CKWDMapList mapList;
    A::SetMapListAttribute(mapList, "AppDescs.AppID", "AppID", "first");
    A::SetMapListAttribute(mapList, "AppDescs.appid", "appid", "second");
    ASSERT_EQ(1u, mapList.size());
    EXPECT_STREQ("AppID", mapList.begin()->first.Cstr());  // keeps the first spelling
    EXPECT_EQ((std::list<Stringic>{"second"}), mapList.begin()->second);

    CKWDStringMap insensitive;
    A::SetMapAttribute(insensitive, "PassProps.AppID", "AppID", "1");
    A::SetMapAttribute(insensitive, "PassProps.appid", "appid", "2");
    ASSERT_EQ(1u, insensitive.size());
    EXPECT_STREQ("AppID", insensitive.begin()->first.Cstr());
    // The key argument alone does the lookup, in a third spelling; the full name "x" plays no part
    // when the key is found.
    EXPECT_STREQ("2", A::GetMapAttribute(insensitive, "x", "APPID")[0].Cstr());

    // The same two calls on a map that minds case keep both entries, as options that differ only
    // in case must not overwrite each other.
    CKWDCaseSensitiveMap sensitive;
    A::SetMapAttribute(sensitive, "DaxsuOptions.p", MuscleString("p"), "1");
    A::SetMapAttribute(sensitive, "DaxsuOptions.P", MuscleString("P"), "2");
    EXPECT_EQ(2u, sensitive.size());

    // A missing key is reported by the full attribute name, not by the key alone.
    EXPECT_EQ("008E Attribute name [PassProps.Address] does not exist",
              KWDRaisedText<CKWDProtocolAttrNameNotExistsException>(
                  [&] { A::GetMapAttribute(insensitive, "PassProps.Address", "Address"); }));
    EXPECT_THROW(A::GetMapListAttribute(mapList, "AppDescs.X", "X"),
                 CKWDProtocolAttrNameNotExistsException);
}

TEST(CKWDAccessTest, GettersGiveTheWireTexts) {
    EXPECT_STREQ("-5", A::GetIntAttribute(-5)[0].Cstr());
    EXPECT_STREQ("4294967295", A::GetUnsignedIntAttribute(4294967295u)[0].Cstr());
    EXPECT_STREQ("false", A::GetBoolAttribute(false)[0].Cstr());
    // An empty list gives no texts at all, not one empty text.
    EXPECT_TRUE(A::GetListAttribute({}).empty());
}

}  // namespace
