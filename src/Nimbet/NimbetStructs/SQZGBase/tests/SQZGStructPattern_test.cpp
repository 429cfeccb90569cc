// The structure pattern on small classes of its own: owned lists (value
// equality, self-assignment, appending, failed reads), narrow/Unicode pairs
// (accessor, Clear, equality through the value), the reader of an answer
// record (absent values, narrowing on character boundaries, a short host
// form, an embedded structure and a byte array from the holder's record),
// tokens (compared by their bytes, released by Clear, never dumped), the
// bundle information of Vault-service inputs, the dump's list sections and
// sorting, and the split property's chunks.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionAssertion.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVOutputTableRecord.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVServiceInParms.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocol.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocolExceptions.h"
#include "Nimbet/NimbetStructs/SQZGBase/SQZGStructPattern.h"

namespace {

// A record of three fields: a number from 3.10, a text of at most 6 bytes
// (Unicode from 7.00, a narrow form from 4.60) and a number from 9.80.
constexpr char kItemRecordName[] = "TestItemOutput";
constexpr QZVOutputFieldRow kItemRows[] = {
    QZVField<QZVOutputFieldBaseType<std::uint32_t, &VERSION_3_10, false>>("Id"),
    QZVField<QZVOutputFieldI18NString<6, &VERSION_7_00>>("Name"),
    QZVFormOf<QZVOutputFieldCharArrayReferenceToI18NString<6, &VERSION_4_60>>("Name_4_60", "Name"),
    QZVField<QZVOutputFieldBaseType<std::int16_t, &VERSION_9_80, false>>("Flag"),
};
constexpr std::span<QZVOutputFieldRow const> kItemParts[] = {kItemRows};
QZVOutputRecordTable const kItemTable{kItemParts};
using TestItemOutputNG = QZVOutputTableRecord<90, kItemRecordName, kItemTable>;

struct SQZGTestItem : SQZGStruct<SQZGTestItem, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGTestItem)
    SQZG_I18N_EXPOSED(FileCategory)
    static constexpr char kDumpName[] = "TestItem";
    using OutputRecord = TestItemOutputNG;
    static constexpr auto Fields() {
        using S = SQZGTestItem;
        return std::make_tuple(SQZGField("Id", &S::Id, "unsigned int", kSQZGVolatile),
                               SQZG_PAIR_ROW(S, Name, "I18NString"),
                               SQZGField("bFlag", &S::bFlag, "bool"));
    }
    static constexpr auto Reads() {
        using S = SQZGTestItem;
        return std::make_tuple(SQZGRead("Id", &S::Id), SQZG_READ_PAIR(S, Name, "Name", 6),
                               SQZGRead("Flag", &S::bFlag));
    }
    std::uint32_t Id = 0;
    SQZG_PAIR(MuscleString, Name)
    bool bFlag = false;
};

// The same with a default sort field.
struct SQZGSortedItem : SQZGStruct<SQZGSortedItem, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGSortedItem)
    static constexpr char kDumpName[] = "SortedItem";
    static constexpr auto Fields() {
        return std::make_tuple(SQZGField("Key", &SQZGSortedItem::Key, "icString"));
    }
    static bool CompareForSort(SQZGSortedItem const* a, SQZGSortedItem const* b) {
        return a->Key < b->Key;
    }
    Stringic Key;
};

struct SQZGTestList : SQZGStruct<SQZGTestList, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGTestList)
    static constexpr char kDumpName[] = "TestList";
    static constexpr auto Fields() {
        using S = SQZGTestList;
        return std::make_tuple(SQZGField("Count", &S::Count, "long"),
                               SQZGField("Items", &S::Items, ""),
                               SQZGField("Sorted", &S::Sorted, ""));
    }
    std::int64_t Count = 0;
    SQZGList<SQZGTestItem> Items;
    SQZGList<SQZGSortedItem> Sorted;
};

// A record that carries the item's fields among its own: four bytes from
// 3.10 behind them.
constexpr char kHolderRecordName[] = "TestHolderOutput";
constexpr QZVOutputFieldRow kHolderRows[] = {
    QZVField<QZVOutputFieldBaseTypeArray<unsigned char, 4, &VERSION_3_10>>("Print"),
};
constexpr std::span<QZVOutputFieldRow const> kHolderParts[] = {kItemRows, kHolderRows};
QZVOutputRecordTable const kHolderTable{kHolderParts};
using TestHolderOutputNG = QZVOutputTableRecord<92, kHolderRecordName, kHolderTable>;

// An embedded item read from its holder's record, and tokens.
struct SQZGTestHolder : SQZGStruct<SQZGTestHolder, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGTestHolder)
    static constexpr char kDumpName[] = "TestHolder";
    using OutputRecord = TestHolderOutputNG;
    static constexpr auto Fields() {
        using S = SQZGTestHolder;
        return std::make_tuple(
            SQZGField("Item", &S::Item, ""), SQZGField("Print", &S::Print, "DestructableBuffer"),
            SQZGField("Token", &S::Token, "Token"), SQZGField("Session", &S::Session, "Token"));
    }
    static constexpr auto Reads() {
        using S = SQZGTestHolder;
        return std::make_tuple(SQZGReadNested(&S::Item), SQZGReadBytes("Print", &S::Print, 4));
    }
    SQZGTestItem Item;
    CQZGDestructableBuffer Print;
    CQZGToken Token;
    CQZGSessionToken Session;
};

struct SQZGTestParms : SQZGStruct<SQZGTestParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGTestParms)
    static constexpr auto Fields() {
        using S = SQZGTestParms;
        return std::make_tuple(SQZG_PAIR_ROW(S, SafeName, "SafeNameI18N"),
                               SQZG_PAIR_ROW(S, Folder, "VQFolderNameI18N"),
                               SQZGField("Recursive", &S::Recursive, "bool"));
    }
    SQZG_PAIR(Stringic, SafeName)
    SQZG_PAIR(CQZGVaultFileName, Folder)
    bool Recursive = true;
};

// The members that SQZG_STRUCT_MEMBERS declares, as an area source defines them.
SQZG_STRUCT_DEFINE(SQZGTestItem)
SQZG_STRUCT_DEFINE(SQZGSortedItem)
SQZG_STRUCT_DEFINE(SQZGTestList)
SQZG_STRUCT_DEFINE(SQZGTestHolder)
SQZG_STRUCT_DEFINE(SQZGTestParms)
// Not every class's assignment is used below; referenced here, none is unused.
[[maybe_unused]] constexpr auto kAssignments =
    std::make_tuple(&SQZGTestItem::operator=, &SQZGSortedItem::operator=, &SQZGTestList::operator=,
                    &SQZGTestHolder::operator=, &SQZGTestParms::operator=);

class SQZGPattern : public ::testing::Test {
protected:
    void SetUp() override {
        SQZGI18NGlobal settings;
        settings.m_strCodepageName = "UTF-8";
        CQZGI18NString::s_I18NGlobal = settings;
        CQZGI18NString::Init(settings);
        QZVaultProtocol::Init(0);
        g_ThreadError.GetRef().ClearError();
        SQZGSetAllI18NExposed(false);
        // A folder that is not empty by default.
        m_Parms.Folder = "Root";
    }
    void TearDown() override {
        SQZGSetAllI18NExposed(true);
        if (CQZGI18NString::s_bInitialized) {
            CQZGI18NString::Term();
        }
        CQZGI18NString::s_I18NGlobal = SQZGI18NGlobal();
    }
    static SQZGTestItem* Item(std::uint32_t id, char const* name) {
        auto* item = new SQZGTestItem();
        item->Id = id;
        item->Name = name;
        return item;
    }
    static std::string Dump(SQZGBase const& structure, bool skipVolatile, bool sort) {
        MuscleString text;
        std::uint64_t length = 0;
        EXPECT_EQ(structure.ToUTOutput(text, &length, 0, 0, skipVolatile, sort), 0);
        EXPECT_EQ(length, text.Length());
        return text.Cstr();
    }
    // The Unicode form of a text field for a peer from 6.00: the 27-byte
    // header (big-endian: prefix, overall length, header length, method 1,
    // encoding 2 UTF-8, options, the configured code-page id, the text's
    // bytes, the bytes that follow), then the UTF-8 text and its NUL.
    static std::string UnicodeField(std::string const& utf8) {
        auto be = [](std::uint64_t value, int width) {
            std::string bytes;
            for (int i = width - 1; i >= 0; --i) {
                bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
            }
            return bytes;
        };
        if (utf8.empty()) {
            return std::string(1, '\0');
        }
        auto const codepage =
            static_cast<std::uint32_t>(CQZGI18NString::s_I18NGlobal.m_iCodepageId);
        return std::string(1, '\xBA') + be(27 + utf8.size() + 1, 4) + be(27, 2) + be(1, 2) +
               be(2, 2) + be(0, 4) + be(codepage, 4) + be(utf8.size(), 4) + be(utf8.size() + 1, 4) +
               utf8 + std::string(1, '\0');
    }
    static std::string Host32(std::uint32_t value) {
        return std::string(reinterpret_cast<char*>(&value), 4);
    }
    static std::string Host16(std::int16_t value) {
        return std::string(reinterpret_cast<char*>(&value), 2);
    }

    SQZGTestParms m_Parms;
};

std::string const kLine = "\t<!--" + std::string(92, '=') + "-->\n";

TEST_F(SQZGPattern, ListsOwnCopiesAndCompareByValue) {
    SQZGTestList list;
    list.Items.push_back(Item(1, "a"));
    list.Items.push_back(Item(2, "b"));
    SQZGTestList copy(list);
    EXPECT_TRUE(copy == list) << "a copy equals its source";
    EXPECT_NE(copy.Items[0], list.Items[0]) << "and holds elements of its own";
    copy.Items[1]->Name = "B";
    EXPECT_FALSE(copy == list) << "MuscleString pair: exact";
    SQZGTestList reversed;
    reversed.Items.push_back(Item(2, "b"));
    reversed.Items.push_back(Item(1, "a"));
    EXPECT_FALSE(reversed == list) << "another order";
    EXPECT_TRUE(SQZGTestList() == SQZGTestList());

    list = *&list;
    EXPECT_EQ(list.Items.size(), 2u) << "self-assignment changes nothing";
    list += list;
    ASSERT_EQ(list.Items.size(), 4u) << "self-appending doubles the list";
    EXPECT_STREQ(list.Items[3]->Name.Cstr(), "b");

    reversed.Count = 9;
    list += reversed;
    EXPECT_EQ(list.Items.size(), 6u);
    EXPECT_EQ(list.Count, 9) << "scalar fields are copied when appending too";
    list = reversed;
    EXPECT_EQ(list.Items.size(), 2u);
    copy.Clear();
    EXPECT_TRUE(copy.Items.empty());
    EXPECT_EQ(reversed.Items.size(), 2u) << "clearing a copy leaves the source";
}

TEST_F(SQZGPattern, PairsClearBothMembersAndCompareThroughTheirValue) {
    EXPECT_EQ(SQZGTestParms().GetMaxCacheEntries(), 1u);
    m_Parms.SafeNameI18N.SetUTF8("Vault\xC3\xA9", -2);
    m_Parms.SafeName = "stale";
    EXPECT_STREQ(m_Parms.GetSafeNameI18N().GetUTF8(), "Vault\xC3\xA9");
    SQZGTestParms narrow;
    narrow.SafeName = "VAULT\xC3\x89";
    narrow.Folder = "ROOT";
    EXPECT_STREQ(narrow.GetSafeNameI18N().GetUTF8(), "VAULT\xC3\x89") << "from the narrow member";
    EXPECT_TRUE(narrow == m_Parms) << "held in either member, case ignored";

    m_Parms.m_bCacheAnswer = true;
    m_Parms.BundleParms.iBundleConditionType = 3;
    m_Parms.Clear();
    EXPECT_TRUE(m_Parms.GetSafeNameI18N().IsEmpty()) << "Clear empties both members";
    EXPECT_EQ(m_Parms.SafeName.Length(), 0u);
    EXPECT_TRUE(m_Parms.Folder.Length() == 0 && m_Parms.Recursive);
    EXPECT_TRUE(m_Parms.m_bCacheAnswer) << "the cache flags stay";
    EXPECT_EQ(m_Parms.BundleParms.iBundleConditionType, 3) << "so does the bundle information";
}

TEST_F(SQZGPattern, InputsCopyTheirBundleFirstAndServiceObjectsOwnTheirHolder) {
    m_Parms.BundleParms.iBundleConditionType = 4;
    m_Parms.BundleParms.BundleValueText = "x";
    SQZGTestParms other;
    other.BundleParms.iBundleConditionType = 1;
    other.Folder = "Root";
    EXPECT_TRUE(other == m_Parms) << "the bundle information is not compared";

    SQZGTestParms const copy(m_Parms);
    EXPECT_EQ(copy.BundleParms.iBundleConditionType, 4);
    EXPECT_FALSE(copy.m_bCacheAnswer);
    EXPECT_THROW(copy.GetServiceInParms(), CQZGExceptionAssertion) << "a copy owns no holder";
    SQZGTestParms own;
    own = m_Parms;
    ASSERT_NE(own.GetServiceInParms(), nullptr) << "a service object's copy owns its holder";
    EXPECT_NE(own.GetServiceInParms(), m_Parms.GetServiceInParms());
    EXPECT_EQ(own.StructSize, sizeof(SQZGTestParms));

    struct {
        int given;
        int sent;
    } const conditions[] = {{0, 0}, {1, 1}, {2, 0}, {3, 3}, {4, 4}, {5, 0}, {-1, 0}};
    for (auto const& c : conditions) {
        own.BundleParms.iBundleConditionType = c.given;
        EXPECT_EQ(own.BundleParms.GetCallConditionType(), c.sent) << c.given;
    }
    SQZGBundleParms a;
    SQZGBundleParms b;
    a.BundleValueText = "Text";
    b.BundleValueText = "TEXT";
    EXPECT_TRUE(a == b);
}

TEST_F(SQZGPattern, ListDumpsNumberTheirItemsAndSortACopy) {
    SQZGTestList list;
    list.Count = -1;
    list.Items.push_back(Item(7, "x<y"));
    SQZGSortedItem* second = new SQZGSortedItem();
    second->Key = "b";
    SQZGSortedItem* first = new SQZGSortedItem();
    first->Key = "A";
    list.Sorted.push_back(second);
    list.Sorted.push_back(first);
    std::string const item =
        "\t\t\t<Item Name=\"TestItem\" ItemNumber=\"1\">\n"
        "\t\t\t\t<Fields>\n"
        "\t\t\t\t\t<Field Name=\"Name\" Type=\"I18NString\">x&lt;y</Field>\n"
        "\t\t\t\t\t<Field Name=\"bFlag\" Type=\"bool\">0</Field>\n"
        "\t\t\t\t</Fields>\n"
        "\t\t\t</Item>\n";
    auto sorted = [](char const* one, char const* two) {
        return std::string("\t\t<List>\n") + "\t\t\t<Item Name=\"SortedItem\" ItemNumber=\"1\">\n" +
               "\t\t\t\t<Fields>\n\t\t\t\t\t<Field Name=\"Key\" Type=\"icString\">" + one +
               "</Field>\n\t\t\t\t</Fields>\n\t\t\t</Item>\n" +
               "\t\t\t<Item Name=\"SortedItem\" ItemNumber=\"2\">\n" +
               "\t\t\t\t<Fields>\n\t\t\t\t\t<Field Name=\"Key\" Type=\"icString\">" + two +
               "</Field>\n\t\t\t\t</Fields>\n\t\t\t</Item>\n" +
               "\t\t</List> <!-- End of Sorted list. Total: 2 -->\n";
    };
    std::string const head = kLine +
                             "\t<Output Name=\"TestList\">\n"
                             "\t\t<Fields>\n"
                             "\t\t\t<Field Name=\"Count\" Type=\"long\">-1</Field>\n"
                             "\t\t</Fields>\n"
                             "\t\t<List>\n" +
                             item + "\t\t</List> <!-- End of Items list. Total: 1 -->\n";
    std::string const tail = "\t</Output>\n" + kLine;
    EXPECT_EQ(Dump(list, true, false), head + sorted("b", "A") + tail);
    EXPECT_EQ(Dump(list, true, true), head + sorted("A", "b") + tail);
    EXPECT_EQ(list.Sorted[0], second) << "the list keeps its order";

    EXPECT_NE(Dump(list, false, false).find("<Field Name=\"Id\" Type=\"unsigned int\">7</Field>"),
              std::string::npos)
        << "volatile fields are written unless skipped";

    list.Items.push_back(Item(8, "z"));
    try {
        Dump(list, true, true);
        ADD_FAILURE() << "two items without a sort field";
    } catch (char const* text) {
        EXPECT_STREQ(text,
                     "Please define a \"DefaultSortFieldForUT\" for this SQZG if you want to sort "
                     "by it for UT output");
    }
    SQZGTestList empty;
    EXPECT_NE(Dump(empty, true, true)
                  .find("\t\t<List>\n\t\t\t<!-- No Items items. -->\n"
                        "\t\t</List> <!-- End of Items list. Total: 0 -->\n"),
              std::string::npos);
}

TEST_F(SQZGPattern, ReaderTakesWhatTravelledForEachPeer) {
    std::string const name = "a\xC3\xA9\xC3\xA9\xC3\xA9";  // seven bytes, four characters
    struct {
        char const* what;
        BINVERSIONINFO const* peer;
        std::string host;
        std::uint32_t id;
        char const* narrow;
        bool flag;
    } const cases[] = {
        {"9.80: Unicode text and the flag", &VERSION_9_80,
         Host32(41) + UnicodeField(name) + Host16(-2), 41, "a\xC3\xA9\xC3\xA9", true},
        {"7.00: no flag", &VERSION_7_00, Host32(41) + UnicodeField(name), 41, "a\xC3\xA9\xC3\xA9",
         false},
        {"5.50: the narrow form", &VERSION_5_50, Host32(3) + "abc" + std::string(1, '\0'), 3, "abc",
         false},
        {"3.10: no text at all", &VERSION_3_10, Host32(5), 5, "", false},
    };
    for (auto const& c : cases) {
        std::string const bytes = c.host + "after";
        SQZGTestItem item;
        item.Name = "old";
        char const* cursor = bytes.data();
        try {
            EXPECT_EQ(item.ReadFromOutputRecord(c.peer, cursor, bytes.data() + bytes.size()), 0);
        } catch (QZVaultProtocolBaseException const& e) {
            ADD_FAILURE() << c.what << ": " << e.GetMessage();
        } catch (CQZGExceptionAssertion const& e) {
            ADD_FAILURE() << c.what << ": " << e.GetReason().Cstr();
        }
        EXPECT_EQ(cursor - bytes.data(), static_cast<long>(c.host.size())) << c.what;
        EXPECT_EQ(item.Id, c.id) << c.what;
        EXPECT_STREQ(item.Name.Cstr(), c.narrow) << c.what << ": cut on a character boundary";
        EXPECT_TRUE(item.NameI18N.IsEmpty()) << c.what;
        EXPECT_EQ(item.bFlag, c.flag) << c.what;
    }

    SQZGSetAllI18NExposed(true);
    std::string const bytes = Host32(1) + UnicodeField(name);
    SQZGTestItem exposed;
    exposed.Name = "kept";
    char const* cursor = bytes.data();
    exposed.ReadFromOutputRecord(&VERSION_7_00, cursor, bytes.data() + bytes.size());
    EXPECT_STREQ(exposed.NameI18N.GetUTF8(), name.c_str()) << "exposed: the whole Unicode text";
    EXPECT_STREQ(exposed.Name.Cstr(), "kept");
}

TEST_F(SQZGPattern, AShortRecordIsAProtocolErrorAndDropsOnlyWhatTheCallAdded) {
    std::string const bytes = Host32(1) + "ab" + std::string(1, '\0') + Host32(2) + "cd";
    SQZGTestItem item;
    item.Id = 99;
    char const* cursor = bytes.data();
    char const* end = bytes.data() + 2;
    EXPECT_THROW(item.ReadFromOutputRecord(&VERSION_5_50, cursor, end),
                 QZVaultOutputDeserializationException);
    EXPECT_EQ(item.Id, 99u) << "nothing is stored from a failed record";
    EXPECT_EQ(cursor, bytes.data());

    SQZGTestList list;
    list.Items.push_back(Item(5, "earlier"));
    EXPECT_THROW(
        list.Items.AddFromOutputRecords(&VERSION_5_50, cursor, bytes.data() + bytes.size(), 2),
        QZVaultOutputDeserializationException)
        << "the second record's text has no end";
    ASSERT_EQ(list.Items.size(), 1u) << "the earlier element stays, the new one goes";
    EXPECT_EQ(list.Items[0]->Id, 5u);
    EXPECT_EQ(cursor, bytes.data());
    list.Items.AddFromOutputRecords(&VERSION_5_50, cursor, bytes.data() + 7, 1);
    EXPECT_EQ(list.Items.size(), 2u);
    EXPECT_EQ(cursor, bytes.data() + 7);
}

TEST_F(SQZGPattern, TokensCompareByTheirBytesAndClearReleasesThem) {
    SQZGTestHolder a;
    SQZGTestHolder b;
    EXPECT_EQ(a.Token.GetSize(), 8u) << "eight zero bytes";
    EXPECT_TRUE(a == b);
    b.Token = CQZGToken("\x01\x02\x03\x04\x05\x06\x07\x08");
    EXPECT_FALSE(a == b);
    a.Token = b.Token;
    EXPECT_TRUE(a == b);
    a.Token = CQZGDestructableBuffer("\x01\x02\x03\x04\x05\x06\x07\x08\x09", 9);
    EXPECT_FALSE(a == b) << "another length";
    b.Clear();
    EXPECT_EQ(b.Token.GetSize(), 0u) << "released";
    EXPECT_FALSE(b == SQZGTestHolder()) << "a released token differs from eight zero bytes";

    SQZGTestHolder c;
    SQZGTestHolder d;
    c.Session.SetToken(CQZGToken("abcdefgh"));
    EXPECT_FALSE(c == d) << "a token against none";
    d.Session.SetToken(CQZGToken("abcdefgh"));
    EXPECT_TRUE(c == d);
    d.Session.SetKey(nullptr);
    EXPECT_FALSE(c == d) << "a key against none";
    SQZGTestHolder const copy(c);
    EXPECT_TRUE(copy == c);
    ASSERT_NE(copy.Session.GetToken(), nullptr);
    EXPECT_NE(copy.Session.GetToken(), c.Session.GetToken()) << "a copy owns its token";
    c.Clear();
    EXPECT_EQ(c.Session.GetToken(), nullptr) << "Clear gives the default: no token";
    std::string const dump = Dump(copy, false, false);
    EXPECT_NE(dump.find("<Field Name=\"Session\" Type=\"Token\">...</Field>"), std::string::npos);
    EXPECT_EQ(dump.find("abcdefgh"), std::string::npos);
}

TEST_F(SQZGPattern, EmbeddedStructureFromItsHoldersRecord) {
    std::string const print("\xDE\xAD\xBE\xEF", 4);
    struct {
        char const* what;
        BINVERSIONINFO const* peer;
        std::string host;
        char const* name;
        bool flag;
    } const cases[] = {
        {"9.80", &VERSION_9_80, Host32(7) + UnicodeField("ab") + Host16(1) + print, "ab", true},
        {"5.50: the narrow form", &VERSION_5_50,
         Host32(7) + "blocks" + std::string(1, '\0') + print, "blocks", false},
    };
    for (auto const& c : cases) {
        std::string const bytes = c.host + "next";
        SQZGTestHolder holder;
        holder.Item.Name = "old";
        char const* cursor = bytes.data();
        EXPECT_EQ(holder.ReadFromOutputRecord(c.peer, cursor, bytes.data() + bytes.size()), 0);
        EXPECT_EQ(cursor - bytes.data(), static_cast<long>(c.host.size())) << c.what;
        EXPECT_EQ(holder.Item.Id, 7u) << c.what;
        EXPECT_STREQ(holder.Item.Name.Cstr(), c.name)
            << c.what << ": narrowed under the embedded class's switch";
        EXPECT_TRUE(holder.Item.NameI18N.IsEmpty()) << c.what;
        EXPECT_EQ(holder.Item.bFlag, c.flag) << c.what;
        ASSERT_EQ(holder.Print.GetSize(), 4u) << c.what;
        EXPECT_EQ(std::memcmp(static_cast<char const*>(holder.Print), print.data(), 4), 0);
    }
}

TEST_F(SQZGPattern, SplitPropertyChunks) {
    CQZGI18NSplitProperty property(CQZGI18NString(I18N_ENCODING_UTF8, "a,,b,c"));
    EXPECT_EQ(property.GetItems().size(), 3u) << "empty parts do not count";
    struct {
        char const* value;
        int budget;
        int group;
        std::vector<std::string> chunks;
    } const cases[] = {
        {"a,b,c,d,e,f", 7, 3, {"a,b,c", "d,e,f"}},
        {"a,b,c,d,e", 5, 2, {"a,b", "c,d", "e"}},
        {"a,b,c", 100, 3, {"a,b,c"}},
        {"long1,long2,x", 4, 1, {"long1", "long2", "x"}},
    };
    for (auto const& c : cases) {
        property.SetValue(CQZGI18NString(I18N_ENCODING_UTF8, c.value));
        std::vector<std::string> chunks;
        while (property.HasMoreItems()) {
            property.FillNextChunk(c.budget, c.group);
            chunks.push_back(property.GetUTF8());
        }
        EXPECT_EQ(chunks, c.chunks) << c.value;
    }
}

}  // namespace
