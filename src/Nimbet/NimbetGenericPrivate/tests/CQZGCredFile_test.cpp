// Credential files of every kind against files written by hand from the
// format: reading them, the rules of writing them back, and what a write
// refuses before anything reaches the disk.

#include "Nimbet/NimbetGenericPrivate/CQZGCredFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsStream.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/destructablestring.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NDestructibleString.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFileEnhancedPwd.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFileFactory.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFileProxy.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFileRegularPwd.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFileToken.h"
#include "Nimbet/NimbetGenericPrivate/EQZGEnumMap.h"
#include "Nimbet/NimbetGenericPrivate/tests/CredFileTestKit.h"

namespace {

// Forty hex digits, the length the creation service writes too. Tests put this both in the
// AdditionalInformation line and in the key list given to credkit::Seal; the two must agree or the
// sealed value will not open.
std::string const kInfo = "00112233445566778899AABBCCDDEEFF00112233";

// Fixture for files whose text the tests write themselves, so that reading is checked against the
// format and not against the program's own writer. A test usually writes a file, loads it through
// Load, narrows it to its kind with As, loads the verification attributes and then reads or
// changes values. Changes live in memory until Serialize, after which the tests compare the file's
// lines or open the sealed values with credkit.
class CredFiles : public CredFileFixture {
protected:
    // Loads through the factory; null (with the result) when it fails.
    std::unique_ptr<CQZGCredFile> Load(std::string const& path, long* result = nullptr) {
        CQZGCredFileFactory factory;
        CQZGCredFile* file = nullptr;
        long const rc = factory.LoadCredFile(CQZGUnixFSFileName(path.c_str()), file, true);
        if (result != nullptr)
            *result = rc;
        // A failed load must leave the pointer null; otherwise the caller would be handed a
        // half-read file along with an error.
        EXPECT_TRUE(rc == 0 || file == nullptr);
        // The caller owns the object. Attributes are not loaded here, so tests can choose which
        // ones to set first.
        return std::unique_ptr<CQZGCredFile>(file);
    }
    template <typename Kind>
    static Kind& As(std::unique_ptr<CQZGCredFile> const& file) {
        // A wrong kind throws std::bad_cast here. The reference is valid only as long as the
        // unique_ptr holds the object.
        return dynamic_cast<Kind&>(*file);
    }
    // Sets just the client application and then loads the attributes. The empty
    // AdditionalInformation in this struct does not displace the one from the file, which is still
    // needed to open the password.
    static void Bind(CQZGCredFile& file, char const* app) {
        CredFileVerificationAttributes attributes;
        attributes.ClientApp = app;
        file.SetVerificationAttributes(attributes);
        file.LoadVerificationAttributes();
    }
    // An empty return means either a failure or an empty password; the result code tells them
    // apart.
    static std::string Password(CQZGCredFilePassword& file, long* result = nullptr) {
        CQZGI18NDestructibleString out;
        long const rc = file.GetPassword(out);
        if (result != nullptr)
            *result = rc;
        return out.IsEmpty() ? "" : out.GetUTF8();
    }
    // Writes a version 2 file bound to two attributes: flag 17 is 16 + 1, the bits for
    // AdditionalInformation and ClientApp. The password is therefore sealed under the
    // application's identifier followed by kInfo, in that order. Changing the flag, either
    // attribute line or the key list alone makes the file impossible to open.
    std::string PasswordFile(std::string const& name, std::string const& password) {
        return Write(name,
                     "# written by hand\n"
                     "CredFileType=Password\n"
                     "CredFileVersion=2\n"
                     "Username=\"John Smith\"\n"
                     "VerificationsFlag=17\n"
                     "ClientApp=MyApp\n"
                     "AdditionalInformation=" +
                         kInfo + "\n" + "Password=" +
                         credkit::Seal(password, {credkit::ApplicationId("MyApp"), kInfo}) + "\n" +
                         "ExternalAuthentication=LDAP\n" + "Radius=Yes\n" +
                         "DisableSyncPasswordToDR=Yes\n");
    }
};

TEST_F(CredFiles, HandWrittenPasswordFileReadsBack) {
    // A hex escape runs on through every hex digit after it. It ends here because "s" is not one;
    // a following letter from a to f would become part of the escape.
    std::string const path = PasswordFile("user.cred", "p\xC3\xA4ss word");
    std::unique_ptr<CQZGCredFile> file = Load(path);
    ASSERT_TRUE(file);
    auto& password = As<CQZGCredFileRegularPwd>(file);
    EXPECT_EQ(file->GetCredFileType(), 0u);
    EXPECT_EQ(file->GetLogonType(), 0);
    EXPECT_EQ(file->GetCredFileVersion(), 2);
    Bind(*file, "MYAPP");  // the identifier ignores case
    EXPECT_EQ(file->GetVerificationsFlag(), 17);
    EXPECT_TRUE(file->GetStoreVerificationAttributes());
    EXPECT_EQ(Password(password), "p\xC3\xA4ss word");
    EXPECT_STREQ(password.GetUserName().GetUTF8(), "John Smith");
    EXPECT_TRUE(password.IsRadius());
    EXPECT_STREQ(password.GetExternalAuthentication().Cstr(), "LDAP");
    EXPECT_TRUE(password.GetDisableSyncPasswordToDR());
}

TEST_F(CredFiles, WrongAttributesAreReportedAndAlternateOnesTried) {
    std::string const path = PasswordFile("user.cred", "secret");
    std::unique_ptr<CQZGCredFile> file = Load(path);
    ASSERT_TRUE(file);
    auto& password = As<CQZGCredFileRegularPwd>(file);
    // The key material now differs from that used for sealing, so opening must fail with a
    // negative result and an error that names the file.
    Bind(*file, "OtherApp");
    long rc = 0;
    EXPECT_EQ(Password(password, &rc), "");
    EXPECT_LT(rc, 0);
    EXPECT_EQ(LastCode(), "QZSCF034E");
    EXPECT_NE(LastError().find(path), std::string::npos);
    CredFileVerificationAttributes alternate;
    alternate.ClientApp = "myapp";
    // The main attributes still say OtherApp, so the success below can come only from the
    // alternate set. They are loaded again after being set, as in Bind.
    file->SetAlternateVerificationAttributes(alternate);
    file->LoadVerificationAttributes();
    EXPECT_EQ(Password(password, &rc), "secret");
    EXPECT_EQ(rc, 0);
}

TEST_F(CredFiles, AttributesSetAfterLoadingKeepTheFilesInformation) {
    std::string const path = PasswordFile("user.cred", "secret");
    std::unique_ptr<CQZGCredFile> file = Load(path);
    ASSERT_TRUE(file);
    // The order matters for what is tested: the file's information is loaded first, and the set
    // that follows carries none. Flag 17 needs both values, so the password opens only if the
    // earlier information survives.
    file->LoadVerificationAttributes();
    CredFileVerificationAttributes attributes;
    attributes.ClientApp = "MyApp";
    file->SetVerificationAttributes(attributes);  // no AdditionalInformation of its own
    EXPECT_EQ(Password(As<CQZGCredFileRegularPwd>(file)), "secret");
}

TEST_F(CredFiles, VersionOneKeepsCodePageText) {
    // ISO-8859-1 is the operative code page of these tests: 0xE4 is a-umlaut.
    std::string const path =
        Write("v1.cred",
              "CredFileType=Password\nUsername=J\xF6rg\nVerificationsFlag=16\n"
              "AdditionalInformation=" +
                  kInfo + "\nPassword=" + credkit::Seal("p\xE4ss", {kInfo}) + "\n");
    // The text has no CredFileVersion line, which makes it version 1. The single byte 0xE4 in the
    // sealed password must come out as the two UTF-8 bytes C3 A4.
    std::unique_ptr<CQZGCredFile> file = Load(path);
    ASSERT_TRUE(file);
    auto& password = As<CQZGCredFileRegularPwd>(file);
    file->LoadVerificationAttributes();
    EXPECT_EQ(file->GetCredFileVersion(), 1);
    EXPECT_EQ(Password(password), "p\xC3\xA4ss");
    EXPECT_STREQ(password.GetUserName().GetUTF8(), "J\xC3\xB6rg");
    // Written back as version 1: code-page bytes, no version key.
    CQZGI18NDestructibleString next;
    // Given as UTF-8, but a version 1 file stores code-page bytes, so C3 A4 has to be turned back
    // into E4 before sealing.
    next.SetUTF8("n\xC3\xA4u", -2);
    ASSERT_EQ(password.SetPassword(next), 0);
    ASSERT_EQ(file->Serialize(), 0);
    EXPECT_EQ(credkit::Open(ValueOf(path, "Password"), {kInfo}), "n\xE4u");
    EXPECT_EQ(ValueOf(path, "CredFileVersion"), "");
    EXPECT_EQ(ValueOf(path, "Username"), "J\xF6rg");
}

TEST_F(CredFiles, HandWrittenProxyAndTokenFilesReadBack) {
    // Flag 16 alone binds the file to AdditionalInformation, so kInfo is the whole key list here
    // and in the token file below.
    std::string const proxyPath =
        Write("proxy.cred",
              "CredFileType=Proxy\nCredFileVersion=2\nProxyUser=\"proxy user\"\n"
              "ProxyPassword=" +
                  credkit::Seal("proxy secret", {kInfo}) +
                  "\nProxyAuthDomain=\"DOM AIN\"\nVerificationsFlag=16\n"
                  "AdditionalInformation=" +
                  kInfo + "\n");
    std::unique_ptr<CQZGCredFile> proxyFile = Load(proxyPath);
    ASSERT_TRUE(proxyFile);
    auto& proxy = As<CQZGCredFileProxy>(proxyFile);
    proxyFile->LoadVerificationAttributes();
    EXPECT_EQ(proxyFile->GetLogonType(), -1);
    EXPECT_STREQ(proxy.GetLogonUserName().Cstr(), "proxy user");
    EXPECT_STREQ(proxy.GetProxyAuthDomain().Cstr(), "DOM AIN");
    destructablestring secret;
    EXPECT_EQ(proxy.GetProxyPassword(secret), 0);
    EXPECT_STREQ(secret.Cstr(), "proxy secret");

    // Nothing here asks for the token's password, so 00FF need not be a real block. The PIN is
    // opened from the attributes alone.
    std::string const tokenPath =
        Write("token.cred",
              "CredFileType=Token\nCredFileVersion=2\nDllPath=/opt/lib/module.so\n"
              "Pin=" +
                  credkit::Seal("1234", {kInfo}) +
                  "\nTokenSerial=ABC\nUsername=tokenuser\nPassword=00FF\n"
                  "VerificationsFlag=16\nAdditionalInformation=" +
                  kInfo + "\n");
    std::unique_ptr<CQZGCredFile> tokenFile = Load(tokenPath);
    ASSERT_TRUE(tokenFile);
    auto& token = As<CQZGCredFileToken>(tokenFile);
    tokenFile->LoadVerificationAttributes();
    EXPECT_EQ(tokenFile->GetLogonType(), 2);
    EXPECT_STREQ(token.GetDllPath().Cstr(), "/opt/lib/module.so");
    destructablestring pin;
    EXPECT_EQ(token.GetPin(pin), 0);
    EXPECT_STREQ(pin.Cstr(), "1234");
}

TEST_F(CredFiles, EnhancedFilesLoadButCannotUseTheirPasswordsHere) {
    std::string const path = Write("enh.cred",
                                   "CredFileType=EnhancedPasswordUser\nCredFileVersion=2\n"
                                   "Username=alice\nPassword=0011AABB\nRadius=Yes\n"
                                   "VerificationsFlag=16\nAdditionalInformation=" +
                                       kInfo + "\n");
    std::unique_ptr<CQZGCredFile> file = Load(path);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->GetCredFileType(), 2u);
    auto& enhanced = As<CQZGCredFileEnhancedPwd>(file);
    file->LoadVerificationAttributes();
    EXPECT_STREQ(enhanced.GetUserName().GetUTF8(), "alice");
    EXPECT_TRUE(enhanced.IsRadius());
    // Loading and the plain fields work for this kind; what fails is opening the password, and
    // later setting one.
    EXPECT_EQ(Password(enhanced), "");
    std::vector<std::string> const codes = ErrorCodes();
    EXPECT_EQ(codes.front(), "QZSCF034E");
    EXPECT_TRUE(HasError("QZSCF004E"));
    EXPECT_NE(std::string(g_ThreadError.GetRef().GetErrorMessage(1).Cstr())
                  .find("cannot be used under this platform"),
              std::string::npos);
    CQZGI18NDestructibleString value;
    value.SetUTF8("new", -2);
    EXPECT_LT(enhanced.SetPassword(value), 0);
    EXPECT_EQ(LastCode(), "QZSCF005E");
    // Neither failed call may disturb the stored value: the sealed text is written back as it was
    // read.
    ASSERT_EQ(file->Serialize(), 0);
    EXPECT_EQ(ValueOf(path, "Password"), "0011AABB");
}

TEST_F(CredFiles, WritingAppliesTheAttributeRules) {
    // Flag 27 is 16 + 8 + 2 + 1: AdditionalInformation, OSUser, AppPath and ClientApp, with bit 4
    // clear. The password is never opened in this test, so AA is enough.
    std::string const path = Write("rules.cred",
                                   "CredFileType=Password\nCredFileVersion=2\nUsername=u\n"
                                   "Password=AA\nVerificationsFlag=27\nClientApp=app\n"
                                   "AppPath=/old/path\nOSUser=bob\nAdditionalInformation=" +
                                       kInfo + "\n");
    std::unique_ptr<CQZGCredFile> file = Load(path);
    ASSERT_TRUE(file);
    file->LoadVerificationAttributes();
    EXPECT_TRUE(file->GetStoreVerificationAttributes());
    // Bit 2 with an empty value leaves the file's AppPath; bit 4 clear
    // removes nothing that is not there; ClientApp and OSUser are set.
    CredFileVerificationAttributes attributes;
    attributes.ClientApp = "newapp";
    attributes.OSUser = "carol";
    file->SetVerificationAttributes(attributes);
    ASSERT_EQ(file->Serialize(), 0);
    // The whole list is compared, so order counts as well: changed values stay on their old lines
    // and the flag keeps its value.
    EXPECT_EQ(Lines(path),
              (std::vector<std::string>{"CredFileType=Password", "CredFileVersion=2", "Username=u",
                                        "Password=AA", "VerificationsFlag=27", "ClientApp=newapp",
                                        "AppPath=/old/path", "OSUser=carol",
                                        "AdditionalInformation=" + kInfo}));
    // The store flag clear removes the five attributes, not the information.
    file->SetStoreVerificationAttributes(false);
    ASSERT_EQ(file->Serialize(), 0);
    EXPECT_EQ(Lines(path),
              (std::vector<std::string>{"CredFileType=Password", "CredFileVersion=2", "Username=u",
                                        "Password=AA", "VerificationsFlag=27",
                                        "AdditionalInformation=" + kInfo}));
    // Flag 0 writes neither the flag nor the information.
    ASSERT_EQ(file->SetVerificationsFlag(0), 0);
    ASSERT_EQ(file->Serialize(), 0);
    EXPECT_EQ(Lines(path), (std::vector<std::string>{"CredFileType=Password", "CredFileVersion=2",
                                                     "Username=u", "Password=AA"}));
    // Into a text: the same lines ended by CR LF, the file untouched.
    std::string const before = Read(path);
    MuscleString text;
    // The object is given the address of text, which therefore has to outlive the Serialize call
    // below.
    file->SetOutputText(&text);
    ASSERT_EQ(file->Serialize(), 0);
    EXPECT_STREQ(text.Cstr(),
                 "CredFileType=Password\r\nCredFileVersion=2\r\nUsername=u\r\nPassword=AA\r\n");
    EXPECT_EQ(Read(path), before);
}

TEST_F(CredFiles, VersionFiveIsReadAsUtf8AndKept) {
    std::string const path =
        Write("v5.cred",
              "CredFileType=Password\nCredFileVersion=5\nUsername=J\xC3\xB6rg\n"
              "Password=AA\n");
    std::unique_ptr<CQZGCredFile> file = Load(path);
    ASSERT_TRUE(file);
    // Any failure to treat 5 as a UTF-8 version would read the two bytes C3 B6 as two code-page
    // characters in the name below.
    EXPECT_TRUE(file->IsUTF8Version());
    EXPECT_STREQ(As<CQZGCredFilePassword>(file).GetUserName().GetUTF8(), "J\xC3\xB6rg");
    ASSERT_EQ(file->Serialize(), 0);
    // The version is written back as read, not lowered to the 2 used by the other files here.
    EXPECT_EQ(ValueOf(path, "CredFileVersion"), "5");
}

TEST_F(CredFiles, AFileTheReaderWouldRefuseIsNeverWritten) {
    std::string const original =
        "CredFileType=Password\nCredFileVersion=2\nUsername=u\nPassword=AA\n";
    std::string const path = Write("refused.cred", original);
    std::unique_ptr<CQZGCredFile> file = Load(path);
    ASSERT_TRUE(file);
    // Bit 16 without its value: "AdditionalInformation=" could never load.
    ASSERT_EQ(file->SetVerificationsFlag(16), 0);
    // Setting the flag was accepted; the missing value is found when the file is written. The
    // check has to come before the disk is touched, as the unchanged text below shows.
    EXPECT_EQ(file->Serialize(), 41);
    EXPECT_EQ(LastCode(), "QZSCF001E");
    EXPECT_NE(LastError().find("AdditionalInformation is empty"), std::string::npos);
    EXPECT_EQ(Read(path), original);
    // A step that fails stops the write: a client application with a blank.
    CredFileVerificationAttributes attributes;
    attributes.ClientApp = "two words";
    // Supplies the value that was missing, so the first refusal cannot occur again. With flag 17
    // (16 + 1) the blank in ClientApp is the one thing left to object to.
    attributes.AdditionalInformation = kInfo.c_str();
    file->SetVerificationAttributes(attributes);
    ASSERT_EQ(file->SetVerificationsFlag(17), 0);
    // ClientApp is written only while this is set; with it clear the attribute would be removed
    // and the blank never checked.
    file->SetStoreVerificationAttributes(true);
    EXPECT_EQ(file->Serialize(), 28);  // "mustn't contain blanks"
    EXPECT_TRUE(HasError("QZSPR001E"));
    EXPECT_EQ(Read(path), original);
}

TEST_F(CredFiles, LinksAreNeverFollowed) {
    std::string const target =
        Write("target.cred", "CredFileType=Password\nUsername=u\nPassword=AA\n");
    std::string const link = Path("link.cred");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    long rc = 0;
    // The target is a complete file that loads by its own name, so the refusal is due to the link
    // alone.
    EXPECT_FALSE(Load(link, &rc));
    EXPECT_EQ(rc, 3);
    EXPECT_NE(LastError().find("symbolic link"), std::string::npos) << LastError();
    // A file made for a path where a link appeared is not written through it.
    std::unique_ptr<CQZGCredFile> file = Load(target);
    ASSERT_TRUE(file);
    CQZGCredFileFactory factory;
    CQZGCredFile* made = nullptr;
    // This object is made for the path and not loaded from it, which gets past the refusal above
    // and leaves the write itself to be tested.
    ASSERT_EQ(factory.CredFileFromFactory(CQZGUnixFSFileName(link.c_str()),
                                          EQZGCredFileTypes::ePassword, 2, made),
              0);
    // Takes ownership as soon as creation is known to have worked; made stays in use as a plain
    // pointer to the same object.
    std::unique_ptr<CQZGCredFile> const created(made);
    auto& password = dynamic_cast<CQZGCredFilePassword&>(*made);
    password.SetUserName(CQZGI18NString(I18N_ENCODING_UTF8, "x"));
    // The sealed value is put straight into the parameter stream, so no key material is needed and
    // the link is the obstacle that Serialize meets.
    password.GetParmsStream()->SetValue(MuscleString("\\Password"), 1, "BB", true);
    EXPECT_EQ(made->Serialize(), 4);
    EXPECT_EQ(Read(target), "CredFileType=Password\nUsername=u\nPassword=AA\n");
    struct stat status {};
    // lstat looks at the link itself. stat would follow it and report the regular target, and so
    // could not show that the link was left in place and not replaced by a new file.
    ASSERT_EQ(lstat(link.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
}

TEST_F(CredFiles, StrictLoadingRefusesIncompleteFiles) {
    // Each text breaks one rule: a required value is absent in the first three, and the last has
    // all it needs but gives ExternalAuthentication a value outside its choices.
    struct Case {
        char const* name;
        char const* text;
    } const cases[] = {
        {"no proxy password", "CredFileType=Proxy\nProxyUser=p\n"},
        {"no password", "CredFileType=Password\nUsername=u\n"},
        {"no token serial", "CredFileType=Token\nDllPath=/m.so\nPin=AA\nUsername=u\nPassword=AA\n"},
        {"bad choice",
         "CredFileType=Password\nUsername=u\nPassword=AA\nExternalAuthentication=X\n"},
    };
    for (Case const& c : cases) {
        // Without this, the QZSPR001E left by one case would satisfy the check of the next.
        g_ThreadError.GetRef().ClearError();
        long rc = 0;
        EXPECT_FALSE(Load(Write("strict.cred", c.text), &rc)) << c.name;
        EXPECT_NE(rc, 0) << c.name;
        EXPECT_TRUE(HasError("QZSPR001E")) << c.name;
    }
    // What the kinds allow, the first reading allows too.
    g_ThreadError.GetRef().ClearError();
    // A quoted user name may hold a blank, unlike ClientApp, which is refused for one when a file
    // is written.
    EXPECT_TRUE(
        Load(Write("blank.cred", "CredFileType=Password\nUsername=\"a b\"\nPassword=AA\n")));
}

TEST_F(CredFiles, PasswordChangeInTwoSteps) {
    std::string const path = PasswordFile("change.cred", "old");
    std::unique_ptr<CQZGCredFile> file = Load(path);
    ASSERT_TRUE(file);
    auto& password = As<CQZGCredFileRegularPwd>(file);
    Bind(*file, "MyApp");
    CQZGI18NDestructibleString next;
    next.SetUTF8("new", -2);
    ASSERT_EQ(password.SetNewPassword(next), 0);
    // Step one: the new password is stored beside the old one, which stays in Password until the
    // commit.
    ASSERT_EQ(file->Serialize(), 0);
    std::string const stored = ValueOf(path, "NewPassword");
    // The pending password is sealed under the same attributes as the current one. The identifier
    // made from "myapp" equals that from "MyApp", since case is ignored.
    EXPECT_EQ(credkit::Open(stored, {credkit::ApplicationId("myapp"), kInfo}), "new");
    CQZGI18NDestructibleString out;
    ASSERT_EQ(password.GetNewPassword(out), 0);
    EXPECT_STREQ(out.GetUTF8(), "new");
    // Step two: the pending value takes the place of the current one in memory, and Serialize then
    // brings the file into line. The sealed text is moved, not sealed again, so it must equal the
    // stored string exactly.
    ASSERT_EQ(password.SaveNewPassword(), 0);
    ASSERT_EQ(file->Serialize(), 0);
    EXPECT_EQ(ValueOf(path, "Password"), stored);
    EXPECT_EQ(ValueOf(path, "NewPassword"), "");
    // With nothing pending the password stays.
    ASSERT_EQ(password.SaveNewPassword(), 0);
    EXPECT_EQ(Password(password), "new");
    // An empty next password clears a pending one.
    ASSERT_EQ(password.SetNewPassword(next), 0);
    ASSERT_EQ(password.SetNewPassword(CQZGI18NDestructibleString()), 0);
    // With nothing pending, reading the next password gives -8 and not an empty success, while
    // SaveNewPassword above treats the same state as nothing to do and returns 0.
    EXPECT_EQ(password.GetNewPassword(out), -8);
}

}  // namespace
