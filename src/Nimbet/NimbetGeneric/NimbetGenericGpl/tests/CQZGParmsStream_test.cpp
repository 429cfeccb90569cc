#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmValue.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsDescriptor.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsSection.h"
#include "ParmsTestFolder.h"

namespace {

// A descriptor in the manner of the Vault definition file.
class CQZGParmsStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_root.AddStringParm(Stringic("VaultName"), true)->SetMaxLength(255);
        m_root.AddIPParm(Stringic("Address"), false, true)->SetMaxValues(32);
        m_root.AddNumericParm(Stringic("Port"), false, 1, 65535, 1858);
        m_root.AddYesNoParm(Stringic("Debug"), false, false);
        m_root.AddNumericParmFlagged(Stringic("Offset"), false, std::numeric_limits<int64_t>::min(),
                                     std::numeric_limits<int64_t>::max());
        auto* main = new CQZGParmsDescriptor(Stringic("Main"), Stringic("Main"), 1);
        main->AddStringParm(Stringic("User"), true);
        main->AddNumericParm(Stringic("Timeout"), false, 1, 3600, 30);
        m_root.AddSectionDescriptor(main);
        auto* extra = new CQZGParmsDescriptor(Stringic("Extra"), Stringic("Extra"), 1);
        extra->AddYesNoParm(Stringic("Trace"), false, true);
        extra->AddStringParm(Stringic("Label"), false, Stringic("none"));
        m_root.AddSectionDescriptor(extra);
    }

    std::unique_ptr<CQZGParmsStreamFile> Open(std::string const& text) {
        auto stream = ParmsTestFolder::Stream(m_folder.Write("vault.ini", text), true);
        stream->SetDescriptor(&m_root);
        stream->Load();
        return stream;
    }

    static std::string Text(CQZGParmsStream const& s, char const* path, unsigned long index = 1) {
        Stringic out;
        long const r = s.GetStringValue(MuscleString(path), index, out);
        return r == 0 ? std::string(out.Cstr()) : "<" + std::to_string(r) + ">";
    }

    ParmsTestFolder m_folder;
    CQZGParmsDescriptor m_root{Stringic("Vault.conf")};
    char const* const kFile =
        "VaultName=Prod\n"
        "Address=10.0.0.1,db-host\n"
        "Offset=-9223372036854775808\n"
        "[Main]\n"
        "User=app\n"
        "User=second\n";
};

TEST_F(CQZGParmsStreamTest, PathsFindParametersOnly) {
    auto stream = Open(kFile);
    stream->CheckValid();
    struct {
        char const* path;
        char const* text;
    } const cases[] = {
        {"\\VaultName", "Prod"},
        {"\\vaultname", "Prod"},
        {"\\main\\user", "app"},
        {"VaultName", "<-8>"},      // no leading backslash
        {"\\", "<-8>"},             // a lone backslash
        {"\\\\VaultName", "<-8>"},  // an empty element
        {"\\Main\\", "<-8>"},       // a trailing backslash
        {"\\Main", "<-8>"},         // a section, not a parameter
        {"\\Other\\User", "<-8>"},
        {"\\Main\\Missing", "<-8>"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(Text(*stream, c.path), c.text) << c.path;
    EXPECT_EQ(Text(*stream, "\\Address", 2), "db-host");
    EXPECT_EQ(Text(*stream, "\\Address", 3), "<-16>");
    EXPECT_EQ(Text(*stream, "\\Address", 0), "<-16>");

    // Nested sections made in code resolve level by level.
    CQZGParmsSection* outer = stream->GetRootSection()->AddSubSection(Stringic("Outer"));
    CQZGParmsSection* inner = outer->AddSubSection(Stringic("Inner"));
    inner->AddValue(Stringic("N"))->AddStringValue(MuscleString("deep"));
    EXPECT_EQ(Text(*stream, "\\Outer\\Inner\\N"), "<-4>");  // found, not validated
    EXPECT_EQ(Text(*stream, "\\Inner\\N"), "<-8>");
}

TEST_F(CQZGParmsStreamTest, TypedGettersAndDefaults) {
    auto stream = Open(kFile);
    int64_t number = 0;
    bool flag = true;
    EXPECT_EQ(stream->GetNumericValue(MuscleString("\\Port"), number), -8);  // before CheckValid
    EXPECT_EQ(Text(*stream, "\\VaultName"), "<-4>");                         // not validated yet
    EXPECT_FALSE(stream->IsValidated());

    EXPECT_EQ(stream->CheckValid(), 0);
    EXPECT_TRUE(stream->IsValidated());
    EXPECT_EQ(stream->GetNumericValue(MuscleString("\\Port"), number), 0);
    EXPECT_EQ(number, 1858);
    EXPECT_EQ(stream->GetYesNoValue(MuscleString("\\Debug"), flag), 0);
    EXPECT_FALSE(flag);
    EXPECT_EQ(stream->GetNumericValue(MuscleString("\\Main\\Timeout"), number), 0);
    EXPECT_EQ(number, 30);
    // The optional section the file leaves out is made for its defaults.
    EXPECT_EQ(stream->GetYesNoValue(MuscleString("\\Extra\\Trace"), flag), 0);
    EXPECT_TRUE(flag);
    EXPECT_EQ(Text(*stream, "\\Extra\\Label"), "none");

    EXPECT_EQ(stream->GetNumericValue(MuscleString("\\Offset"), number), 0);
    EXPECT_EQ(number, std::numeric_limits<int64_t>::min());
    CQZGIP address;
    EXPECT_EQ(stream->GetIPValue(MuscleString("\\Address"), 2, address), 0);
    EXPECT_TRUE(address.IsHostName());
    // A getter of another type than the parameter's answers -4.
    EXPECT_EQ(stream->GetNumericValue(MuscleString("\\VaultName"), number), -4);
}

TEST_F(CQZGParmsStreamTest, MandatorySectionsAndParameters) {
    struct {
        char const* file;
        int code;
        char const* message;
    } const cases[] = {
        {"VaultName=x\n", 34,
         "line [1]: Section [Main] which contains mandatory parameters is missing"},
        {"VaultName=x\n[Main]\nTimeout=5\n", 35,
         "line [3]: Section [Main]: Mandatory parameter <User> is missing"},
        {"[Main]\nUser=u\n", 35,
         "line [2]: Section []: Mandatory parameter <VaultName> is missing"},
        {"VaultName=x\n[Main]\nUser=u\n[Nope]\nA=1\n", 36, "Section [Nope] is not recognized"},
        {"VaultName=x\n[Main]\nUser=u\nPort=1\n", 23, "Parameter <Port> is unknown or obsolete"},
    };
    for (auto const& c : cases) {
        auto stream = Open(c.file);
        try {
            stream->CheckValid();
            ADD_FAILURE() << c.file;
        } catch (CQZGParmsException const& e) {
            EXPECT_EQ(e.GetCode(), c.code) << c.file;
            EXPECT_NE(e.GetMessage().find(c.message), std::string::npos) << e.GetMessage();
        }
        EXPECT_FALSE(stream->IsValidated());
    }
}

TEST_F(CQZGParmsStreamTest, SetValueReplacesAddsAndRefuses) {
    auto stream = Open(kFile);
    stream->CheckValid();
    int64_t number = 0;

    stream->SetValue(MuscleString("\\Port"), 1, "8080", true);  // the default value, now set
    EXPECT_EQ(stream->GetNumericValue(MuscleString("\\Port"), number), 0);
    EXPECT_EQ(number, 8080);
    stream->SetYesNoValue(MuscleString("\\Debug"), 1, true, false);
    bool flag = false;
    EXPECT_EQ(stream->GetYesNoValue(MuscleString("\\Debug"), flag), 0);
    EXPECT_TRUE(flag);

    std::string const path = stream->GetName().Cstr();
    try {
        stream->SetValue(MuscleString("\\Main\\Missing"), 1, "x", false);
        FAIL();
    } catch (CQZGParmsException const& e) {
        EXPECT_EQ(e.GetCode(), 51);
        EXPECT_EQ(e.GetMessage(), "Failed updating parameter [\\Main\\Missing] in file [" + path +
                                      "], parameter does not exist");
    }
    EXPECT_EQ(
        ParmsErrorCode([&] { stream->SetValue(MuscleString("\\Other\\Name"), 1, "x", true); }), 52);
    EXPECT_EQ(ParmsErrorCode([&] { stream->SetValue(MuscleString("\\Main\\"), 1, "x", true); }),
              52);
    EXPECT_EQ(ParmsErrorCode([&] { stream->SetValue(MuscleString("\\VaultName"), 2, "x", false); }),
              53);
    EXPECT_EQ(ParmsErrorCode([&] { stream->SetValue(MuscleString("\\VaultName"), 0, "x", false); }),
              53);
    EXPECT_EQ(stream->FindValue(MuscleString("\\VaultName"))->GetValuesCount(), 1u);

    // A refused text leaves the old one answering, and a refused new
    // parameter leaves nothing behind.
    EXPECT_EQ(ParmsErrorCode([&] { stream->SetValue(MuscleString("\\Port"), 1, "70000", false); }),
              32);
    EXPECT_EQ(stream->GetNumericValue(MuscleString("\\Port"), number), 0);
    EXPECT_EQ(number, 8080);
    stream->RemoveValue(Stringic("\\Main\\Timeout"));
    EXPECT_EQ(
        ParmsErrorCode([&] { stream->SetValue(MuscleString("\\Main\\Timeout"), 1, "0", true); }),
        32);
    EXPECT_EQ(stream->FindValue(MuscleString("\\Main\\Timeout")), nullptr);
    stream->SetValue(MuscleString("\\Main\\Timeout"), 1, "60", true);
    EXPECT_EQ(stream->GetNumericValue(MuscleString("\\Main\\Timeout"), number), 0);
    EXPECT_EQ(number, 60);
}

TEST_F(CQZGParmsStreamTest, RemoveValueActsOnTheFirstOfTwo) {
    auto stream = Open(kFile);
    stream->CheckValid();
    EXPECT_EQ(Text(*stream, "\\Main\\User"), "app");
    EXPECT_EQ(stream->RemoveValue(Stringic("\\Main\\User")), 0);
    EXPECT_EQ(Text(*stream, "\\Main\\User"), "second");
    EXPECT_EQ(stream->RemoveValue(Stringic("\\Main\\Nobody")), -1);
    EXPECT_EQ(stream->RemoveValue(Stringic("Main\\User")), -1);
    EXPECT_EQ(Text(*stream, "\\Main\\User"), "second");
}

TEST_F(CQZGParmsStreamTest, ReloadStartsAgainAndIsNotValidated) {
    auto stream = Open(kFile);
    stream->CheckValid();
    m_folder.Write("vault.ini", "VaultName=Other\n[Main]\nUser=u\n");
    stream->Load();
    EXPECT_FALSE(stream->IsValidated());
    EXPECT_EQ(stream->GetRootSection()->GetValuesCount(), 1u);
    stream->CheckValid();
    EXPECT_EQ(Text(*stream, "\\VaultName"), "Other");
    EXPECT_EQ(Text(*stream, "\\Main\\User"), "u");
}

}  // namespace
