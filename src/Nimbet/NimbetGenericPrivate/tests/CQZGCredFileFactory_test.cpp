// The factory: the class of each kind, new objects, and the conversion of
// legacy files written by hand (secrets under the built-in constant key with
// the older 3DES algorithm).

#include "Nimbet/NimbetGenericPrivate/CQZGCredFileFactory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NDestructibleString.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFileEnhancedPwd.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFileProxy.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFileRegularPwd.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFileToken.h"
#include "Nimbet/NimbetGenericPrivate/tests/CredFileTestKit.h"

namespace {

class Factory : public CredFileFixture {
protected:
    // Loads through a factory that dies on return, while the object lives on in out. Ownership is
    // taken whatever the code, so a test of a failure can also check that no object came back.
    long Load(std::string const& path, std::unique_ptr<CQZGCredFile>& out) {
        CQZGCredFileFactory factory;
        CQZGCredFile* file = nullptr;
        long const rc = factory.LoadCredFile(CQZGUnixFSFileName(path.c_str()), file, true);
        out.reset(file);
        // The object owns the stream it was built over.
        if (rc == 0) {
            EXPECT_EQ(factory.GetParmsStream(), nullptr);
        }
        return rc;
    }
};

// One minimal file per kind. The second row differs from the first only in the case of the type
// name, which must not matter. The value AA is enough because loading alone is not expected to
// decipher it.
TEST_F(Factory, EachKindBecomesItsClass) {
    struct Case {
        char const* text;
        std::type_info const& kind;
    } const cases[] = {
        {"CredFileType=Password\nUsername=u\nPassword=AA\n", typeid(CQZGCredFileRegularPwd)},
        {"CredFileType=password\nUsername=u\nPassword=AA\n", typeid(CQZGCredFileRegularPwd)},
        {"CredFileType=EnhancedPasswordMachine\nUsername=u\nPassword=AA\n",
         typeid(CQZGCredFileEnhancedPwdMachine)},
        {"CredFileType=EnhancedPasswordUser\nUsername=u\nPassword=AA\n",
         typeid(CQZGCredFileEnhancedPwdUser)},
        {"CredFileType=Token\nDllPath=/m.so\nPin=AA\nTokenSerial=S\nUsername=u\nPassword=AA\n",
         typeid(CQZGCredFileToken)},
        {"CredFileType=Proxy\nProxyUser=p\nProxyPassword=AA\n", typeid(CQZGCredFileProxy)},
    };
    for (Case const& c : cases) {
        std::unique_ptr<CQZGCredFile> file;
        EXPECT_EQ(Load(Write("kind.cred", c.text), file), 0) << c.text;
        // Must stop the test here: typeid on a dereferenced null pointer would throw
        // std::bad_typeid.
        ASSERT_TRUE(file) << c.text;
        // Compares the exact class; a dynamic_cast would also accept a class derived from the
        // expected one.
        EXPECT_EQ(typeid(*file), c.kind) << c.text;
    }
}

// PKI is refused with a code of its own, while an unknown or absent type already fails as a
// parameter error. In each case no object may be handed out.
TEST_F(Factory, RefusedKindsAndMissingFiles) {
    struct Case {
        char const* text;
        char const* code;
    } const cases[] = {
        {"CredFileType=PKI\nPKI=abc\n", "QZSTM029E"},
        {"CredFileType=Bogus\n", "QZSPR001E"},  // not among the descriptor's choices
        {"Username=u\n", "QZSPR001E"},          // CredFileType is mandatory
    };
    for (Case const& c : cases) {
        // The error stack belongs to the thread and outlives a round, so it is emptied to make
        // LastCode speak of this load alone.
        g_ThreadError.GetRef().ClearError();
        std::unique_ptr<CQZGCredFile> file;
        EXPECT_NE(Load(Write("refused.cred", c.text), file), 0) << c.text;
        EXPECT_FALSE(file);
        EXPECT_EQ(LastCode(), c.code) << c.text;
    }
    g_ThreadError.GetRef().ClearError();
    std::unique_ptr<CQZGCredFile> file;
    // A file that cannot be opened gives a plain positive 3, unlike the negative message numbers;
    // the path is checked in the error text.
    EXPECT_EQ(Load(Path("none.cred"), file), 3);
    EXPECT_NE(LastError().find("Parms file [" + Path("none.cred") + "] open failed"),
              std::string::npos)
        << LastError();
}

// Version 1 leaves the CredFileVersion value empty, and the higher versions tried are all written
// as 2: asking for 7 still gives "2".
TEST_F(Factory, NewObjectsCarryKindAndVersion) {
    struct Case {
        long version;
        char const* written;
    } const cases[] = {{1, ""}, {2, "2"}, {3, "2"}, {7, "2"}};
    for (Case const& c : cases) {
        CQZGCredFileFactory factory;
        CQZGCredFile* made = nullptr;
        std::string const path = Path("new" + std::to_string(c.version) + ".cred");
        // 5 is EQZGCredFileTypes::eProxy. The path names a file that Serialize creates further
        // down.
        ASSERT_EQ(factory.CredFileFromFactory(CQZGUnixFSFileName(path.c_str()), 5, c.version, made),
                  0);
        std::unique_ptr<CQZGCredFile> const file(made);
        // A cast to a reference throws std::bad_cast if the factory made another class, so a wrong
        // kind cannot go unnoticed.
        auto& proxy = dynamic_cast<CQZGCredFileProxy&>(*made);
        proxy.SetProxyUser(CQZGI18NString(I18N_ENCODING_UTF8, "p"));
        CredFileVerificationAttributes attributes;
        attributes.AdditionalInformation = "AB";
        made->SetVerificationAttributes(attributes);
        ASSERT_EQ(made->SetVerificationsFlag(16), 0);
        ASSERT_EQ(proxy.SetProxyPassword(MuscleString("pw")), 0);
        ASSERT_EQ(made->Serialize(), 0);
        EXPECT_EQ(ValueOf(path, "CredFileType"), "Proxy");
        EXPECT_EQ(ValueOf(path, "CredFileVersion"), c.written);
        struct stat status {};
        ASSERT_EQ(stat(path.c_str(), &status), 0);
        // The mask drops the file type bits; what remains must be read and write for the owner
        // alone, as the file holds a secret.
        EXPECT_EQ(status.st_mode & 0777, 0600u);
    }
}

// Follows a legacy file through the conversion: LogonUser becomes Username with its quotes kept,
// AuthType=3 becomes Radius=Yes, the password is sealed anew, and the comment line is gone.
TEST_F(Factory, LegacyPasswordFileIsConvertedAndKept) {
    std::string const legacy =
        "# legacy form\n"
        "LogonUser=\"John Smith\"\n"
        "Password=" +
        credkit::Seal("legacy pw", {}, 3) +
        "\n"
        "AuthType=3\n";
    std::string const path = Write("old.cred", legacy);
    // A copy from before is already in place, so the later comparison proves that the conversion
    // replaces it with the file just converted.
    Write("old.cred.old", "an earlier copy\n");
    std::unique_ptr<CQZGCredFile> file;
    ASSERT_EQ(Load(path, file), 0) << LastError();
    ASSERT_TRUE(file);
    EXPECT_EQ(Read(path + ".old"), legacy);
    // Flag 0: the password is under the constant key, now with AES-256.
    std::vector<std::string> const lines = Lines(path);
    // Fatal on a mismatch, because the lines are indexed below. The count also shows that no
    // comment or version line was written.
    ASSERT_EQ(lines.size(), 4u) << Read(path);
    EXPECT_EQ(lines[0], "CredFileType=Password");
    EXPECT_EQ(lines[1], "Username=\"John Smith\"");
    // Searching backwards from position 0 matches only at the start of the line. Once this holds,
    // substr(9) skips exactly the nine characters of "Password=" and cannot throw.
    ASSERT_EQ(lines[2].rfind("Password=", 0), 0u);
    EXPECT_EQ(credkit::Open(lines[2].substr(9), {}), "legacy pw");
    EXPECT_EQ(lines[3], "Radius=Yes");
    // The object handed out is the new file.
    auto& password = dynamic_cast<CQZGCredFileRegularPwd&>(*file);
    file->LoadVerificationAttributes();
    CQZGI18NDestructibleString out;
    EXPECT_EQ(password.GetPassword(out), 0);
    EXPECT_STREQ(out.GetUTF8(), "legacy pw");
}

// The file has no CredFileType line, so the token kind must be recognised from its other keys. The
// PIN key comes back as Pin, and its value must open again under the constant key.
TEST_F(Factory, LegacyTokenFileIsConverted) {
    std::string const path = Write("token.cred",
                                   "DllPath=/opt/tok/module.so\n"
                                   "PIN=" +
                                       credkit::Seal("4321", {}, 3) +
                                       "\nTokenSerial=SER1\nLogonUser=tok\n"
                                       "Password=00AABB\n");
    std::unique_ptr<CQZGCredFile> file;
    ASSERT_EQ(Load(path, file), 0) << LastError();
    EXPECT_EQ(ValueOf(path, "CredFileType"), "Token");
    EXPECT_EQ(ValueOf(path, "DllPath"), "/opt/tok/module.so");
    EXPECT_EQ(credkit::Open(ValueOf(path, "Pin"), {}), "4321");
    EXPECT_EQ(ValueOf(path, "TokenSerial"), "SER1");
    EXPECT_EQ(ValueOf(path, "Password"), "00AABB");  // sealed by the token: kept as it is
    EXPECT_EQ(ValueOf(path, "Username"), "tok");
}

// Each text fails for a different reason: a kind that is not converted, a password that does not
// decipher, and a key the reader does not know. Whatever the reason, the file must keep its exact
// text and no ".old" copy may remain.
TEST_F(Factory, AFailedConversionLeavesTheFileAsItWas) {
    struct Case {
        char const* what;
        std::string text;
        char const* code;
    } const cases[] = {
        {"PKI", "PKI=certificate\nLogonUser=u\n", "QZSTM027E"},
        {"undecipherable", "LogonUser=u\nPassword=00112233445566778899\n", "QZSTM027E"},
        {"unknown key", "LogonUser=u\nColour=blue\n", "QZSPR001E"},
    };
    for (Case const& c : cases) {
        g_ThreadError.GetRef().ClearError();
        // A separate name for each case keeps the check for an ".old" copy from seeing one that
        // another case left.
        std::string const path = Write(std::string("fail_") + c.what, c.text);
        std::unique_ptr<CQZGCredFile> file;
        long const rc = Load(path, file);
        EXPECT_NE(rc, 0) << c.what;
        EXPECT_FALSE(file) << c.what;
        EXPECT_TRUE(HasError(c.code)) << c.what;
        EXPECT_EQ(Read(path), c.text) << c.what;
        // A nonzero result from access with F_OK is the expected one here: the copy must not
        // exist.
        EXPECT_NE(access((path + ".old").c_str(), F_OK), 0) << c.what;
    }
    // The legacy reading that fails gives the parameter layer's 23.
    std::unique_ptr<CQZGCredFile> file;
    EXPECT_EQ(Load(Write("unknown.cred", "LogonUser=u\nColour=blue\n"), file), 23);
}

// The ".old" name is a link to another file. The conversion has to fail with a negative message
// number, leaving both the link's target and the legacy file as they were.
TEST_F(Factory, TheOldCopyIsNeverWrittenThroughALink) {
    std::string const victim = Write("victim", "keep me\n");
    // The password is properly sealed, so the link is the only thing that can make this conversion
    // fail.
    std::string const path =
        Write("link.cred", "LogonUser=u\nPassword=" + credkit::Seal("pw", {}, 3) + "\n");
    ASSERT_EQ(symlink(victim.c_str(), (path + ".old").c_str()), 0);
    std::string const before = Read(path);
    std::unique_ptr<CQZGCredFile> file;
    EXPECT_LT(Load(path, file), 0);
    EXPECT_EQ(LastCode(), "QZSTM026E");
    EXPECT_EQ(Read(victim), "keep me\n");
    EXPECT_EQ(Read(path), before);
}

}  // namespace
