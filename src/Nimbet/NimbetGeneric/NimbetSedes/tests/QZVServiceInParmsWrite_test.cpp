// The request parameter text as the writers produce it, against bytes written
// out by hand from the pair form <id>=<value><separator>.

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NDestructibleString.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NStringException.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVServiceInParms.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocolExceptions.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/tests/SedesTestSupport.h"

namespace {

using namespace std::string_literals;

class QZVServiceInParmsWrite : public SedesFixture {
protected:
    std::string const& Text(QZVServiceInParms& parms) { return parms.GetParmsBuffer(-1); }
};

TEST_F(QZVServiceInParmsWrite, UsersListRequest) {
    QZVServiceInParms parms("\x1F", &VERSION_7_00);
    parms.GetParmsBuffer(QZVServiceInParms::kServiceReserve);
    CQZGI18NString const user(enEncodingType(2), "john");
    CQZGI18NString const noDepartment;
    parms.AddParm(VQSVCKEYWORD_ID_SERVICENAME, "UsersList");
    parms.AddI18NParm(VQSVCKEYWORD_ID_USERPATTERN, &user, &VERSION_7_00);
    parms.AddI18NParm(VQSVCKEYWORD_ID_DEPARTMENT, &noDepartment, &VERSION_7_00);
    parms.AddBoolParm(VQSVCKEYWORD_ID_INCLUDESUBLOCATION, 1);
    parms.AddLongParm(VQSVCKEYWORD_ID_EXCLUDEUSERSMASK, 0);
    std::string const expected =
        "0=UsersList\x1F"
        "121=john\x1F"
        "70=\x1F"
        "176=Y\x1F"
        "191=0\x1F";
    EXPECT_EQ(Text(parms), expected);
    EXPECT_EQ(Text(parms).size(), 37u);
    EXPECT_EQ(parms.GetPairsCount(), 5);
}

TEST_F(QZVServiceInParmsWrite, ScalarWriters) {
    struct {
        char const* what;
        void (*write)(QZVServiceInParms&);
        std::string bytes;
    } const cases[] = {
        {"minus one", [](QZVServiceInParms& p) { p.AddLongParm(5, -1); }, "5=-1\xFD"},
        {"zero", [](QZVServiceInParms& p) { p.AddLongParm(5, 0); }, "5=0\xFD"},
        {"lowest", [](QZVServiceInParms& p) { p.AddLongParm(5, LLONG_MIN); },
         "5=-9223372036854775808\xFD"},
        {"optional absent", [](QZVServiceInParms& p) { p.AddOptionalLongParm(5, 77, false); },
         "5=\xFD"},
        {"optional present", [](QZVServiceInParms& p) { p.AddOptionalLongParm(5, 77, true); },
         "5=77\xFD"},
        {"bool 1", [](QZVServiceInParms& p) { p.AddBoolParm(9, 1); }, "9=Y\xFD"},
        {"bool 2", [](QZVServiceInParms& p) { p.AddBoolParm(9, 2); }, "9=Y\xFD"},
        {"bool 0", [](QZVServiceInParms& p) { p.AddBoolParm(9, 0); }, "9=N\xFD"},
        {"null text", [](QZVServiceInParms& p) { p.AddParm(1, nullptr); }, "1=\xFD"},
        {"std string", [](QZVServiceInParms& p) { p.AddStdStringParm(1, "a=b"s); }, "1=a=b\xFD"},
        {"counted 0", [](QZVServiceInParms& p) { p.AddCountedParm(42, "ABCD", 0); }, "42=\xFD"},
        {"counted NULs", [](QZVServiceInParms& p) { p.AddCountedParm(42, "A\0B\0", 4); },
         "42=A\0B\0\xFD"s},
        {"counted null", [](QZVServiceInParms& p) { p.AddCountedParm(42, nullptr, 4); }, "42=\xFD"},
        {"version", [](QZVServiceInParms& p) { p.AddVersionParm(181, 0x12345, 0x10002); },
         "181=140101\xFD"},
        {"version max", [](QZVServiceInParms& p) { p.AddVersionParm(181, 0xFFFF, 0xFFFF); },
         "181=4294967295\xFD"},
        {"path", [](QZVServiceInParms& p) { p.AddPathParm(27, "Root\\Sub", "a.txt"); },
         "27=Root\\Sub\\a.txt\xFD"},
        {"path, folder ends in backslash",
         [](QZVServiceInParms& p) { p.AddPathParm(27, "Root\\", "a.txt"); },
         "27=Root\\\\a.txt\xFD"},
        {"highest table id", [](QZVServiceInParms& p) { p.AddParm(998, "x"); }, "998=x\xFD"},
    };
    for (auto const& c : cases) {
        QZVServiceInParms parms("\xFD", &VERSION_9_80);
        c.write(parms);
        EXPECT_EQ(Text(parms), c.bytes) << c.what;
        EXPECT_EQ(parms.GetPairsCount(), 1) << c.what;
    }
}

TEST_F(QZVServiceInParmsWrite, UnicodeValuesFollowTheVaultsVersion) {
    // "é" is C3 A9 in UTF-8 and E9 in the operative code page (ISO-8859-1).
    CQZGI18NString const text(enEncodingType(2), "caf\xC3\xA9");
    struct {
        BINVERSIONINFO const* vault;
        BINVERSIONINFO const* minimum;
        std::string bytes;
    } const cases[] = {
        {&VERSION_6_00, &VERSION_7_00, "1=caf\xE9\x1F"},
        {&VERSION_7_00, &VERSION_7_00, "1=caf\xC3\xA9\x1F"},
        {&VERSION_9_80, &VERSION_7_00, "1=caf\xC3\xA9\x1F"},
        {&VERSION_3_10, &VERSION_ANY, "1=caf\xC3\xA9\x1F"},
        {&VERSION_5_00, &VERSION_6_00, "1=caf\xE9\x1F"},
    };
    for (auto const& c : cases) {
        QZVServiceInParms parms("\x1F", c.vault);
        parms.AddI18NParm(1, &text, c.minimum);
        EXPECT_EQ(Text(parms), c.bytes);
    }
}

TEST_F(QZVServiceInParmsWrite, UnicodeObjectAndPathWriters) {
    CQZGI18NDestructibleString secret(enEncodingType(2), "p\xC3\xA9");
    CQZGI18NDestructibleString narrow;
    narrow.SetNarrowCopy("abc");
    CQZGI18NString const folder(enEncodingType(2), "Root\\D\xC3\xA9p");
    CQZGI18NString const file(enEncodingType(2), "f.txt");
    for (BINVERSIONINFO const* vault : {&VERSION_4_60, &VERSION_9_80}) {
        QZVServiceInParms parms("\x1F", vault);
        parms.AddI18NObjectParm(65, &narrow, &VERSION_7_00);
        parms.AddI18NObjectParm(65, nullptr, &VERSION_7_00);
        parms.AddI18NPathParm(27, &folder, nullptr, &VERSION_7_00);
        parms.AddI18NParm(22, nullptr, &VERSION_7_00);
        EXPECT_EQ(Text(parms),
                  "65=abc\x1F"
                  "65=\x1F"
                  "27=\x1F"
                  "22=\x1F");
        EXPECT_EQ(parms.GetPairsCount(), 4);
    }
    QZVServiceInParms old("\x1F", &VERSION_6_00);
    old.AddI18NObjectParm(65, &secret, &VERSION_7_00);
    old.AddI18NPathParm(27, &folder, &file, &VERSION_7_00);
    EXPECT_EQ(Text(old),
              "65=p\xE9\x1F"
              "27=Root\\D\xE9p\\f.txt\x1F");
    QZVServiceInParms current("\x1F", &VERSION_7_00);
    current.AddI18NObjectParm(65, &secret, &VERSION_7_00);
    current.AddI18NPathParm(27, &folder, &file, &VERSION_7_00);
    EXPECT_EQ(Text(current),
              "65=p\xC3\xA9\x1F"
              "27=Root\\D\xC3\xA9p\\f.txt\x1F");
}

TEST_F(QZVServiceInParmsWrite, WithoutSeparatorPairsAreCountedButNotSeparated) {
    QZVServiceInParms parms;
    parms.AddParm(0, "Logon");
    parms.AddLongParm(5, 3);
    EXPECT_EQ(Text(parms), "0=Logon5=3");
    EXPECT_EQ(parms.GetPairsCount(), 2);
    parms.SetSeparator("\x1F\x1E\x1D\x1C\x1B\x1A");  // cut to five bytes
    EXPECT_EQ(std::string(parms.GetSeparator()), "\x1F\x1E\x1D\x1C\x1B");
}

TEST_F(QZVServiceInParmsWrite, AValueHoldingTheSeparatorIsRefusedAndLeavesNoTrace) {
    struct {
        char const* separator;
        std::string value;
        bool refused;
    } const cases[] = {
        {"\x1F",
         "evil\x1F"
         "65=x",
         true},
        {"\x1F", "\x1F", true},
        {"\x1F", "\x1E", false},
        {"\xFD", "a\xFD", true},
        {"\x1E\x1F",
         "a\x1E\x1F"
         "b",
         true},
        {"\x1E\x1F",
         "a\x1F"
         "b\x1E",
         false},                       // only parts of the separator
        {"\x1E\x1F", "a\x1E", false},  // the real separator still ends the pair
        {"\xFE\xFE", "x\xFE", true},   // with the separator it reads as one too early
    };
    for (auto const& c : cases) {
        QZVServiceInParms parms(c.separator, &VERSION_9_80);
        parms.AddParm(0, "UserDetails");
        std::string const before = Text(parms);
        if (!c.refused) {
            parms.AddStdStringParm(22, c.value);
            EXPECT_EQ(Text(parms), before + "22=" + c.value + c.separator);
            continue;
        }
        try {
            parms.AddStdStringParm(22, c.value);
            ADD_FAILURE() << "accepted";
        } catch (QZVaultProtocolBaseException const& e) {
            EXPECT_EQ(e.GetMessage(), "OWBCM068S Illegal use of separator in transaction.\n");
            EXPECT_EQ(e.GetCode(), -1);
        }
        EXPECT_EQ(Text(parms), before);
        EXPECT_EQ(parms.GetPairsCount(), 1);
    }
}

TEST_F(QZVServiceInParmsWrite, AUnicodeValueHoldingTheSeparatorIsRefused) {
    CQZGI18NString const value(enEncodingType(2),
                               "a\x1F"
                               "b");
    QZVServiceInParms parms("\x1F", &VERSION_9_80);
    EXPECT_THROW(parms.AddI18NParm(22, &value, &VERSION_7_00), QZVaultInputSendException);
    EXPECT_EQ(Text(parms), "");
    EXPECT_EQ(parms.GetPairsCount(), 0);
}

TEST_F(QZVServiceInParmsWrite, LongValuesGrowTheTextPastTheReserve) {
    QZVServiceInParms parms("\x1F", &VERSION_9_80);
    parms.GetParmsBuffer(QZVServiceInParms::kServiceReserve);
    std::string const big(30000, 'v');
    parms.AddParm(0, "StoreFile");
    parms.AddStdStringParm(31, big);
    parms.AddStdStringParm(31, big);
    EXPECT_EQ(Text(parms),
              "0=StoreFile\x1F"
              "31=" +
                  big +
                  "\x1F"
                  "31=" +
                  big + "\x1F");
    EXPECT_EQ(parms.GetPairsCount(), 3);
}

TEST_F(QZVServiceInParmsWrite, IdsOutsideTheTablesAreRefused) {
    QZVServiceInParms parms("\x1F", &VERSION_9_80);
    EXPECT_THROW(parms.AddParm(999, "x"), QZVaultProtocolAssertionException);
    EXPECT_THROW(parms.AddLongParm(-1, 1), QZVaultProtocolAssertionException);
    EXPECT_EQ(Text(parms), "");
}

TEST_F(QZVServiceInParmsWrite, AUnicodeFailurePassesThroughAndLeavesNoTrace) {
    CQZGI18NString bogus(enEncodingType(2), "x");
    bogus.SetToBogus();
    QZVServiceInParms parms("\x1F", &VERSION_9_80);
    parms.AddParm(0, "Logon");
    EXPECT_THROW(parms.AddI18NParm(22, &bogus, &VERSION_7_00), CQZGI18NBaseException);
    EXPECT_EQ(Text(parms), "0=Logon\x1F");
    EXPECT_EQ(parms.GetPairsCount(), 1);
}

}  // namespace
