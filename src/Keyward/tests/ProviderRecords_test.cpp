// The records of applications, passwords and connections, written out by
// hand from the format, read back, and refused when their key texts, counts
// or values are wrong.

#include <gtest/gtest.h>

#include "Keyward/CKWDDataMapperApp.h"
#include "Keyward/CKWDDataMapperAppPassConnection.h"
#include "Keyward/CKWDDataMapperPass.h"
#include "Keyward/CKWDOMDataMapper.h"
#include "Keyward/CKWDOMObjectApp.h"
#include "Keyward/CKWDOMObjectAppPassConnection.h"
#include "Keyward/CKWDOMObjectPass.h"
#include "QZCache/CQZCache.h"
#include "QZCache/CQZCacheDataCypher.h"
#include "QZCache/CQZCacheExceptions.h"
#include "QZCache/CQZDataMapperFactory.h"
#include "QZCache/QZOMDataMapperManager.h"
#include "QZProviderEngine/CKWDDataMapperConfigurationFile.h"
#include "QZProviderEngine/CKWDDataMapperGlobalProviderData.h"
#include "QZProviderEngine/QZEngineOMDataMapper.h"

namespace {

// The one byte 0x1F that divides the elements of a record. It is a std::string and not a char
// pointer, so that a literal can be joined to it with +, and the records below can be written out
// element by element.
std::string const US = "\x1F";

// The cast is to a reference, so an object of another type raises std::bad_cast and fails the
// test, where a pointer cast would give null. The pointer must not be empty, and the result is
// good for as long as the unique_ptr holds the object.
template <class T>
T& As(std::unique_ptr<CQZOMObjectBase> const& object) {
    return dynamic_cast<T&>(*object);
}

// Each record must raise OMDeserializeDataException or a type derived from it; another exception
// fails as well as none. The check goes on after a failure, and the streamed record shows which
// text was accepted.
void ExpectRefused(CQZDataMapper const& mapper, std::vector<std::string> const& records) {
    for (std::string const& record : records)
        EXPECT_THROW(mapper.Deserialize(record), OMDeserializeDataException) << record;
}

// Each type number finds its own mapper through the registered tables; the
// provider's table answers only its own types; other numbers are 029E.
TEST(MapperLookup, TypesFindTheirMappers) {
    // The comparisons are of addresses: a mapper is a single instance for the process, so the
    // factory has to hand out the very object that GetInstance gives.
    CQZDataMapperFactory* factory = CQZDataMapperFactory::GetInstance();
    EXPECT_EQ(factory->GetDataMapper(1), CKWDDataMapperApp::GetInstance());
    EXPECT_EQ(factory->GetDataMapper(2), CKWDDataMapperPass::GetInstance());
    EXPECT_EQ(factory->GetDataMapper(3), CKWDDataMapperAppPassConnection::GetInstance());
    EXPECT_EQ(factory->GetDataMapper(4), CKWDDataMapperConfigurationFile::GetInstance());
    EXPECT_EQ(factory->GetDataMapper(12), CKWDDataMapperGlobalProviderData::GetInstance());
    EXPECT_EQ(factory->GetDataMapper(2), factory->GetDataMapper(2));
    // The numbers lie outside the registered ones and in the gap between 4 and 12. The factory
    // raises for them, so its caller gets no null to check.
    for (int type : {-1, 0, 5, 99})
        EXPECT_THROW(factory->GetDataMapper(type), OMObjectWrongType) << type;
    // A single table answers null, not an exception, for a type it does not hold: 4 and 12 belong
    // to the engine's table, and 1 in turn to the provider's.
    CKWDOMDataMapper provider;
    EXPECT_EQ(provider.GetDataMapper(4), nullptr);
    EXPECT_EQ(provider.GetDataMapper(12), nullptr);
    QZEngineOMDataMapper engine;
    EXPECT_EQ(engine.GetDataMapper(1), nullptr);
    // The manager still answers null for 99; the exception of the same number above comes from the
    // factory.
    EXPECT_EQ(QZOMDataMapperManager::GetInstance()->GetDataMapper(99), nullptr);
}

// The round trip loses part of the object on purpose of the format: the user name, the hash, the
// key and the cache are not in the record, and the type is worked out from the path.
TEST(ApplicationRecord, WrittenAndReadAsTheFormatSays) {
    CKWDDataMapperApp* mapper = CKWDDataMapperApp::GetInstance();
    CKWDOMObjectApp app("/nonexistent/bin/app", "app1", "svc", 2, "", false, true);
    app.SetCredFileHash("ABCD");
    app.SetLastUpdate(1300000000);
    // An empty AuthRequire still writes its key text, so each later element keeps its place. The
    // two flags are written as the words True and False with a capital.
    std::string const record = "LastUpdate=1300000000" + US + "Path=/nonexistent/bin/app" + US +
                               "Name=app1" + US + "AuthRequire=" + US + "IsProxyApp=False" + US +
                               "IsWebserviceApp=True";
    EXPECT_EQ(mapper->Serialize(&app), record);
    auto back = mapper->Deserialize(record);
    auto& read = As<CKWDOMObjectApp>(back);
    EXPECT_EQ(read.GetPath(), "/nonexistent/bin/app");
    EXPECT_EQ(read.GetName(), "app1");
    EXPECT_FALSE(read.IsProxyApp());
    EXPECT_TRUE(read.IsWebserviceApp());
    EXPECT_EQ(read.GetLastUpdate(), 1300000000);
    // Type 2 went in but the record does not carry it. A path that is not empty reads back as type
    // 0, an empty one as type 4.
    EXPECT_EQ(read.GetAuthType(), 0);
    // From here to the cache, the values are those of an object that was told nothing: the "svc"
    // and "ABCD" set above are gone, the key is -1 and no cache is attached.
    EXPECT_EQ(read.GetUserName(), "");
    EXPECT_EQ(read.GetCredFileHash(), "");
    EXPECT_EQ(read.GetKey(), -1);
    EXPECT_EQ(read.GetCache(), nullptr);

    // Shorter records; an empty path gives type 4; numbers read as far as they go.
    auto byId = mapper->Deserialize("LastUpdate=-5" + US + "Path=" + US + "Name=x");
    EXPECT_EQ(As<CKWDOMObjectApp>(byId).GetAuthType(), 4);
    EXPECT_EQ(byId->GetLastUpdate(), -5);
    // The digits before the first other character count, so "12abc" is 12. The record also ends
    // before IsWebserviceApp, which shows that the elements after Name may be left off from the
    // end.
    auto cut = mapper->Deserialize("LastUpdate=12abc" + US + "Path=" + US + "Name=x" + US +
                                   "AuthRequire=<r/>" + US + "IsProxyApp=True");
    EXPECT_EQ(As<CKWDOMObjectApp>(cut).GetAuthRequire(), "<r/>");
    EXPECT_TRUE(As<CKWDOMObjectApp>(cut).IsProxyApp());
    EXPECT_EQ(cut->GetLastUpdate(), 12);

    // Path and Name must be there and Name must hold a value, though Path may be empty. A trailing
    // element may be absent, but once present its value must be exactly True or False: "true", "1"
    // and an empty value are refused.
    ExpectRefused(*mapper, {
                               "LastUpdate=1" + US + "Path=/a",
                               "LastUpdate=1" + US + "Path=/a" + US,
                               "LastUpdate=1" + US + "Path=/a" + US + "Name=",
                               "LastUpdate=" + US + "Path=/a" + US + "Name=x",
                               "LastUpdate=1" + US + "Xath=/a" + US + "Name=x",
                               "LastUpdate=1" + US + "Path=" + US + "Name=x" + US +
                                   "AuthRequire=" + US + "IsProxyApp=true",
                               "LastUpdate=1" + US + "Path=" + US + "Name=x" + US +
                                   "AuthRequire=" + US + "IsProxyApp=1",
                               "LastUpdate=1" + US + "Path=" + US + "Name=x" + US + "AuthRequire=" +
                                   US + "IsProxyApp=True" + US + "IsWebserviceApp=",
                           });
}

// A value holding a record separator would rewrite the fields after it:
// the application is not cached at all.
TEST(ApplicationRecord, AValueWithARecordSeparatorIsNotCached) {
    // A cache without a persistent storage: what is stored stays in memory, so the check below
    // looks at the cache alone.
    CQZCache cache(nullptr);
    // Both flags are passed as false. Written as it stands, the value would put IsProxyApp=True
    // and IsWebserviceApp=True in the fifth and sixth places, ahead of the real flags, and a
    // reader going by place would take those.
    CKWDOMObjectApp app(&cache, "", "app1", "", 4,
                        "<AppMeta/>" + US + "IsProxyApp=True" + US + "IsWebserviceApp=True", false,
                        false);
    EXPECT_THROW(app.Update(), OMSerializeDataException);
    // The refusal must come before anything is stored. A search for all applications that finds
    // none gives an empty list here, not an exception.
    EXPECT_TRUE(CKWDOMObjectApp::GetAllFromCache(&cache, "*").empty());
}

// The clear password must be missing from the record and yet come back from it, so the mapper has
// to write the sealed text and open it again on reading.
TEST(PasswordRecord, CarriesOnlyTheSeal) {
    CKWDDataMapperPass* mapper = CKWDDataMapperPass::GetInstance();
    CKWDOMObjectPass pass("S1", "Root", "pw1", destructablestring("S3cr3t"), 1300000000,
                          {{"Port", "5432"}, {"host", "db"}});
    pass.SetLastUpdate(1300000000);
    std::string const record = mapper->Serialize(&pass);
    // The expected text asks the object for its seal after the record was made, so both must give
    // the same seal. The count 2 stands before the pairs, and "host" comes before "Port" because
    // the names are ordered without regard to case.
    EXPECT_EQ(record, "LastUpdate=1300000000" + US + "Safe=S1" + US + "Folder=Root" + US +
                          "Name=pw1" + US + "Pass=" + pass.GetEncryptedPassword() + US +
                          "ModifyDate=1300000000" + US + "2" + US + "host" + US + "db" + US +
                          "Port" + US + "5432");
    EXPECT_EQ(record.find("S3cr3t"), std::string::npos);
    auto back = mapper->Deserialize(record);
    auto& read = As<CKWDOMObjectPass>(back);
    EXPECT_STREQ(read.GetPassword().Cstr(), "S3cr3t");
    EXPECT_EQ(read.GetModifyDate(), 1300000000);
    EXPECT_EQ(read.GetProperties().size(), 2u);
    EXPECT_EQ(read.GetLastUpdate(), 1300000000);

    // The beginning shared by the cases below, up to the separator where the count of properties
    // belongs. It carries a real seal, so that the password opens and just the properties differ
    // between the cases.
    std::string const head = "LastUpdate=1" + US + "Safe=S" + US + "Folder=F" + US + "Name=N" + US +
                             "Pass=" + pass.GetEncryptedPassword() + US + "ModifyDate=7" + US;
    auto twice =
        mapper->Deserialize(head + "2" + US + "UserName" + US + "a" + US + "username" + US + "b");
    // Names that differ in case are one property. Both pairs are read, as the count 2 says, and
    // the later value "b" replaces "a", which leaves one entry.
    ASSERT_EQ(As<CKWDOMObjectPass>(twice).GetProperties().size(), 1u);
    EXPECT_STREQ(As<CKWDOMObjectPass>(twice).GetProperties().begin()->second.Cstr(), "b");
    // A count below zero means no properties, and the name and value behind it are passed over. A
    // count without digits, "abc", has the same result and does not refuse the record.
    auto none = mapper->Deserialize(head + "-1" + US + "Name" + US + "Value");
    EXPECT_TRUE(As<CKWDOMObjectPass>(none).GetProperties().empty());
    auto noCount = mapper->Deserialize(head + "abc");
    EXPECT_TRUE(As<CKWDOMObjectPass>(noCount).GetProperties().empty());

    // A count of 2 needs four elements after it and finds two; a count of 1 finds a name without
    // its value. The other records have an empty Safe or lack the ModifyDate element.
    ExpectRefused(
        *mapper,
        {
            head + "2" + US + "UserName" + US + "a",  // count beyond the elements
            head + "1" + US + "UserName",
            "LastUpdate=1" + US + "Safe=" + US + "Folder=F" + US + "Name=N" + US + "Pass=" + US +
                "ModifyDate=1" + US + "0",
            "LastUpdate=1" + US + "Safe=S" + US + "Folder=F" + US + "Name=N" + US + "Pass=" + US +
                "0",
            "LastUpdate=1" + US + "Safe=S" + US + "Folder=F" + US + "Name=N" + US + "Pass=00",
        });
    // Another key's seal does not open.
    EXPECT_THROW(
        mapper->Deserialize("LastUpdate=1" + US + "Safe=S" + US + "Folder=F" + US + "Name=N" + US +
                            "Pass=00112233" + US + "ModifyDate=1" + US + "0"),
        CacheDataDecryptException);
    // Writing is refused as well as reading: the value "a", 0x1F, "b" would become two elements,
    // and with a count of 1 a reader would take Address as "a" and find "b" left over.
    CQZCache cache(nullptr);
    CKWDOMObjectPass hostile(&cache, "S1", "Root", "pw", destructablestring("x"), 1,
                             QZOMStringMap{{"Address", Stringic(("a" + US + "b").c_str())}});
    EXPECT_THROW(hostile.Update(), OMSerializeDataException);
}

// The facts of the read that brought a password (its version number and
// digest) follow its properties, so that a restart judges the copy as the
// running daemon did: the record of the previous form is the new record's
// beginning, which its reader reads whole before it stops, and the new
// reader reads a record of the previous form as a password of no known
// version. Whatever else follows the properties is no facts.
TEST(PasswordRecord, KeepsTheFactsOfItsReadAfterThePropertiesAndReadsThePreviousForm) {
    CKWDDataMapperPass* mapper = CKWDDataMapperPass::GetInstance();
    std::string const digest = "0123456789abcdef00112233445566778899aabbccddeeff0f1e2d3c4b5a6978";
    KWDObjectVersion read;
    // FromKept takes both facts as texts and says whether they have the right form. The rest of
    // the test compares with this value, so a failure ends it here.
    ASSERT_TRUE(KWDObjectVersion::FromKept("41", digest, read));
    CKWDOMObjectPass pass("S1", "Root", "pw1", destructablestring("S3cr3t"), 1300000000,
                          {{"UserName", "alice"}});
    pass.SetLastUpdate(1300000000);
    std::string const previous = "LastUpdate=1300000000" + US + "Safe=S1" + US + "Folder=Root" +
                                 US + "Name=pw1" + US + "Pass=" + pass.GetEncryptedPassword() + US +
                                 "ModifyDate=1300000000" + US + "1" + US + "UserName" + US +
                                 "alice";
    // This must come before SetVersion: it shows that a password without known facts is written
    // without the two elements, exactly as the previous form.
    EXPECT_EQ(previous, mapper->Serialize(&pass)) << "a read not known keeps no facts";
    pass.SetVersion(read);
    // The text begins with its own separator, so it can be put straight behind a record of the
    // previous form, which ends with a value.
    std::string const facts = US + "VersionNumber=41" + US + "VersionDigest=" + digest;
    std::string const record = mapper->Serialize(&pass);
    // Nothing before the facts may change. The comparison also needs the seal to stay the same
    // between the two calls of Serialize.
    EXPECT_EQ(previous + facts, record);
    EXPECT_EQ(record.find("S3cr3t"), std::string::npos);

    // The facts count when the number and then the digest come directly after the last property,
    // both with their exact key texts and a digest of 64 digits; substr(2) leaves 62. Elements
    // behind them do no harm.
    struct Case {
        char const* what;
        std::string record;
        bool known;  // read with the facts
    } const cases[] = {
        {"the facts", record, true},
        {"the previous form", previous, false},
        {"more after the facts (a later form's)", record + US + "Later=1", true},
        {"the number alone", previous + US + "VersionNumber=41", false},
        {"the facts the other way round",
         previous + US + "VersionDigest=" + digest + US + "VersionNumber=41", false},
        {"a key text misspelt", previous + US + "VersionNumbr=41" + US + "VersionDigest=" + digest,
         false},
        {"a digest out of its form",
         previous + US + "VersionNumber=41" + US + "VersionDigest=" + digest.substr(2), false},
        {"an empty element first", previous + US + US + facts, false},
    };
    // Facts that cannot be read never cost the password: in each case the record is accepted, the
    // seal opens and the one property is whole. What changes is whether the version is known.
    for (Case const& c : cases) {
        auto back = mapper->Deserialize(c.record);
        auto& got = As<CKWDOMObjectPass>(back);
        EXPECT_STREQ("S3cr3t", got.GetPassword().Cstr()) << c.what;
        ASSERT_EQ(1u, got.GetProperties().size()) << c.what;
        EXPECT_STREQ("alice", got.GetProperties().begin()->second.Cstr()) << c.what;
        EXPECT_EQ(c.known, got.GetVersion().known) << c.what;
        if (c.known) {
            EXPECT_TRUE(got.GetVersion().SameFacts(read)) << c.what;
            EXPECT_EQ(41, got.GetVersion().number) << c.what;
        }
    }
    // Written again from what it read (the password sealed anew), a record
    // keeps the same facts.
    auto back = mapper->Deserialize(record);
    // Just the end can be compared, since the text of a new seal need not equal that of the old
    // one. "alice" in front of the facts shows that nothing came between them and the properties.
    EXPECT_TRUE(mapper->Serialize(back.get()).ends_with("alice" + facts));
}

TEST(ConnectionRecord, WrittenAndReadAsTheFormatSays) {
    CKWDDataMapperAppPassConnection* mapper = CKWDDataMapperAppPassConnection::GetInstance();
    // Safe is given first but the query is written with Folder first, in the order of the map, so
    // equal queries give equal texts however they were put together.
    CKWDOMObjectAppPassConnection link(12, 40, QZOMStringMap{{"Safe", "S1"}, {"Folder", "Root"}},
                                       1);
    std::string const record = mapper->Serialize(&link);
    EXPECT_EQ(record,
              "App=12" + US + "Pass=40" + US + "Query=Folder=Root;Safe=S1;" + US + "QueryFormat=1");
    // The sum is 6 for App=12, 7 for Pass=40, 26 for the query element, 13 for QueryFormat=1 and 3
    // separators: 55 bytes.
    EXPECT_EQ(record.size(), 55u);

    // Values holding the query's own characters read back whole.
    CKWDOMObjectAppPassConnection special(-1, 3, QZOMStringMap{{"Object", "a;b=c\\d|e"}}, 2);
    std::string const escaped = mapper->Serialize(&special);
    EXPECT_EQ(escaped, "App=-1" + US + "Pass=3" + US + "Query=Object=a\\;b\\=c\\\\d\\|e;" + US +
                           "QueryFormat=2");
    auto back = mapper->Deserialize(escaped);
    auto& read = As<CKWDOMObjectAppPassConnection>(back);
    EXPECT_EQ(read.GetAppKey(), -1);
    EXPECT_EQ(read.GetPassKey(), 3);
    EXPECT_EQ(read.GetQueryFormat(), 2);
    EXPECT_TRUE(read.IsSameQuery({{"Object", "a;b=c\\d|e"}}, 2));
    // The identifier has to come out the same on both sides of the round trip, so that a link read
    // from a record is known as the one that was written.
    EXPECT_EQ(read.GetIdentifier(), special.GetIdentifier());

    // The two keys are all a record needs. Without the rest, the query is empty and its format is
    // 1.
    auto shortRecord = mapper->Deserialize("App=7" + US + "Pass=8");
    EXPECT_TRUE(As<CKWDOMObjectAppPassConnection>(shortRecord).IsQueryEmpty());
    EXPECT_EQ(As<CKWDOMObjectAppPassConnection>(shortRecord).GetQueryFormat(), 1);
    auto dupes = mapper->Deserialize("App=7" + US + "Pass=8" + US + "Query=Safe=A;safe=B;");
    // Of two names that differ in case the first value is kept, "A" here. The properties of a
    // password follow the opposite rule, where the last one wins.
    EXPECT_TRUE(As<CKWDOMObjectAppPassConnection>(dupes).IsSameQuery({{"Safe", "A"}}, 1));

    // Both keys need a value. A query must not end in a lone backslash, which has no character to
    // stand before, and the fourth element must be named QueryFormat, not Format.
    ExpectRefused(*mapper, {
                               "XYZ=7" + US + "Pass=8",  // the key text is checked
                               "App=" + US + "Pass=8",
                               "App=7" + US + "Pass=",
                               "App=7",
                               "App=7" + US + "Pass=8" + US + "Query=a=b\\",
                               "App=7" + US + "Pass=8" + US + "Query=" + US + "Format=1",
                           });
}

}  // namespace
