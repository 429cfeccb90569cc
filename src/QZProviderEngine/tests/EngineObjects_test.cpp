// The engine's cached objects and their records: the configuration-file
// query, the global variables, and the records of both written out by hand.

#include <gtest/gtest.h>

#include <vector>

#include "QZCache/CQZCache.h"
#include "QZCache/CQZCacheExceptions.h"
#include "QZProviderEngine/CKWDDataMapperConfigurationFile.h"
#include "QZProviderEngine/CKWDDataMapperGlobalProviderData.h"
#include "QZProviderEngine/CKWDOMGlobalProviderData.h"
#include "QZProviderEngine/CKWDOMObjectConfigurationFile.h"

namespace {

// Checks queries on a configuration-file object, variable lookup and replacement on the global
// data object, and the text record each data mapper writes and reads. Answer folds match, no match
// and refusal into one integer, so a single table covers all three outcomes. The record tests
// compare whole strings built with US, the separator between fields, then read records back and
// feed in malformed ones. Both mappers come from GetInstance, while the tests create their own
// data objects.
std::string const US = "\x1F";

// The query answer, or the 080E diagnostic as a negative number.
int Answer(CQZOMObjectBase& object, std::string query) {
    try {
        return object.IsMatch(query) ? 1 : 0;
    } catch (OMQueryNotValidException const& e) {
        std::string const message = e.GetMessage();
        size_t const at = message.find("Diagnostic Info: ");
        // The searched label is 17 characters long, so the substring starts at the number and stoi
        // stops at the first non-digit after it. Diagnostic 3 becomes -3, apart from the 0 and 1
        // of a normal answer; -100 marks a message without the label.
        return at == std::string::npos ? -100 : -std::stoi(message.substr(at + 17));
    }
}

TEST(ConfigurationFileQuery, Table) {
    CKWDOMObjectConfigurationFile file("Main_Keyward.conf", "x");
    // A trailing semicolon is accepted, but a leading one gives 2 and a doubled one gives 1, so
    // the position of an empty element matters.
    struct {
        char const* query;
        int expected;
    } const cases[] = {
        {"*", 1},
        {"FileName=main_keyward.conf", 1},
        {"filename=MAIN_KEYWARD.CONF", 1},
        {"FileName=other.conf", 0},
        {"FileName=x;FileName=Main_Keyward.conf", 1},  // the later value decides
        {"FileName=Main_Keyward.conf;", 1},
        {"FileName", -1},
        {"Name=Main_Keyward.conf", -3},
        {"", -2},
        {";FileName=Main_Keyward.conf", -2},
        {"FileName=Main_Keyward.conf;;Other=y", -1},  // an empty element is refused
        {"FileName=a=b", 0},
    };
    for (auto const& c : cases)
        EXPECT_EQ(Answer(file, c.query), c.expected) << c.query;
}

TEST(GlobalProviderData, VariablesIgnoreCaseOfTheirNames) {
    CKWDOMGlobalProviderData data({});
    EXPECT_THROW(data.GetVariable("ProviderUserType"), OMGlobalVariablemissing);
    try {
        data.GetVariable("Missing");
    } catch (OMGlobalVariablemissing const& e) {
        EXPECT_NE(
            e.GetMessage().find("180E Global data variable Missing doesn't exist in the cache"),
            std::string::npos);
    }
    data.SetVariable("ProviderUserType", "33");
    // Setting a name in another case replaces the value but keeps the first spelling: one entry
    // remains, named ProviderUserType and holding 38.
    data.SetVariable("PROVIDERUSERTYPE", "38");
    EXPECT_EQ(std::string(data.GetVariable("provideruserType").Cstr()), "38");
    ASSERT_EQ(data.GetVars().size(), 1u);
    EXPECT_EQ(std::string(data.GetVars().begin()->first.Cstr()), "ProviderUserType");
    std::string star = "*";
    std::string starBlank = "* ";
    std::string element = "a=b";
    EXPECT_TRUE(data.IsMatch(star));
    EXPECT_FALSE(data.IsMatch(starBlank));
    EXPECT_FALSE(data.IsMatch(element));
}

TEST(GlobalProviderData, TwoStoredObjectsAreOne) {
    // Declared before the objects that are given its address, so it is destroyed after them.
    CQZCache cache(nullptr);
    CKWDOMGlobalProviderData first(&cache, QZOMStringMap{{"A", "1"}});
    first.Update();
    CKWDOMGlobalProviderData second(&cache, QZOMStringMap{{"B", "2"}});
    second.Update();
    EXPECT_EQ(second.GetKey(), first.GetKey());
    auto stored = CKWDOMGlobalProviderData::GetFromCache(&cache, "*");
    EXPECT_EQ(std::string(stored->GetVariable("b").Cstr()), "2");
}

TEST(ConfigurationFileRecord, WrittenAndReadAsTheFormatSays) {
    CKWDDataMapperConfigurationFile* mapper = CKWDDataMapperConfigurationFile::GetInstance();
    CKWDOMObjectConfigurationFile file("a.conf", "k=v\nx=y\n");
    // Both fields end with US, the last included, and line breaks in the content are written as
    // they are.
    EXPECT_EQ(mapper->Serialize(&file), "FileName=a.conf" + US + "FileContent=k=v\nx=y\n" + US);
    CKWDOMObjectConfigurationFile empty("b.conf", "");
    EXPECT_EQ(mapper->Serialize(&empty), "FileName=b.conf" + US + "FileContent=" + US);
    auto back = mapper->Deserialize("FileName=b.conf" + US + "FileContent=" + US);
    auto& read = dynamic_cast<CKWDOMObjectConfigurationFile&>(*back);
    EXPECT_EQ(read.GetFileName(), "b.conf");
    EXPECT_EQ(read.GetFileContent(), "");
    // A record carries only name and content, so the object read back has no key, update time or
    // cache yet.
    EXPECT_EQ(read.GetKey(), -1);
    EXPECT_EQ(read.GetLastUpdate(), 0);
    EXPECT_EQ(read.GetCache(), nullptr);
    // An empty name is refused although empty content was accepted above; the others lack a field,
    // misname one or are empty.
    for (std::string const& bad :
         std::vector<std::string>{"FileName=" + US + "FileContent=x" + US, "FileName=a",
                                  "FileNom=a" + US + "FileContent=x" + US,
                                  "FileName=a" + US + "Content=x" + US, std::string()})
        EXPECT_THROW(mapper->Deserialize(bad), OMDeserializeDataException) << bad;
    EXPECT_THROW(mapper->Serialize(nullptr), OMSerializeDataException);
    // A US inside the content would end the field early and make the rest read as another field,
    // so Serialize throws.
    CKWDOMObjectConfigurationFile hostile("c.conf", "a\x1FIsProxyApp=True");
    EXPECT_THROW(mapper->Serialize(&hostile), OMSerializeDataException);
}

TEST(GlobalDataRecord, WrittenAndReadAsTheFormatSays) {
    CKWDDataMapperGlobalProviderData* mapper = CKWDDataMapperGlobalProviderData::GetInstance();
    CKWDOMGlobalProviderData data(QZOMStringMap{{"b", "2"}, {"A", "1"}});
    data.SetLastUpdate(1300000000);
    std::string const record = mapper->Serialize(&data);
    // Pairs come out in name order, not insertion order, each closed by a bar; no US follows the
    // list. The size is 21 + 1 + 13 = 35.
    EXPECT_EQ(record, "LastUpdate=1300000000" + US + "vars=A=1|b=2|");
    EXPECT_EQ(record.size(), 35u);
    CKWDOMGlobalProviderData none({});
    EXPECT_EQ(mapper->Serialize(&none), "LastUpdate=0" + US + "vars=");

    // Values holding the list's own characters read back as they were set.
    CKWDOMGlobalProviderData special(QZOMStringMap{{"k|=", "a=b|c\\d;e"}, {"plain", ""}});
    special.SetLastUpdate(-7);
    std::string const escaped = mapper->Serialize(&special);
    // The name k|= becomes k\|\= and the next, unescaped equals sign starts the value.
    EXPECT_EQ(escaped, "LastUpdate=-7" + US + "vars=k\\|\\==a\\=b\\|c\\\\d\\;e|plain=|");
    auto back = mapper->Deserialize(escaped);
    auto& read = dynamic_cast<CKWDOMGlobalProviderData&>(*back);
    EXPECT_EQ(read.GetLastUpdate(), -7);
    EXPECT_EQ(std::string(read.GetVariable("k|=").Cstr()), "a=b|c\\d;e");
    EXPECT_EQ(std::string(read.GetVariable("PLAIN").Cstr()), "");

    // Reading is lenient here: 12abc gives 12, the last pair needs no closing bar, and of names
    // differing only in case the first wins, unlike SetVariable.
    auto dupes = mapper->Deserialize("LastUpdate=12abc" + US + "vars=A=1|a=2|last=x");
    auto& first = dynamic_cast<CKWDOMGlobalProviderData&>(*dupes);
    EXPECT_EQ(first.GetLastUpdate(), 12);
    EXPECT_EQ(std::string(first.GetVariable("a").Cstr()), "1");
    EXPECT_EQ(std::string(first.GetVariable("last").Cstr()), "x");
    // The last record ends in a backslash with nothing left to escape.
    for (std::string const& bad : std::vector<std::string>{
             "LastUpdate=" + US + "vars=", "LastUpdate=1", "XastUpdate=1" + US + "vars=",
             "LastUpdate=1" + US + "v=", "LastUpdate=1" + US + "vars=a=b\\"})
        EXPECT_THROW(mapper->Deserialize(bad), OMDeserializeDataException) << bad;
    // Unlike the bar or equals sign, this control character is not escaped but refused.
    CKWDOMGlobalProviderData hostile(QZOMStringMap{{"k", "v\x1E"}});
    EXPECT_THROW(mapper->Serialize(&hostile), OMSerializeDataException);
}

}  // namespace
