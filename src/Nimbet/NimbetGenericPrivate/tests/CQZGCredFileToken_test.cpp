// Token credential files against the software token (SoftHSM2 behind the
// cryptography library's test shim, which adds the hardware flags the token
// search asks for).

#include "Nimbet/NimbetGenericPrivate/CQZGCredFileToken.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NDestructibleString.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFileCreators.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFileFactory.h"
#include "Nimbet/NimbetGenericPrivate/tests/CredFileTestKit.h"
#include "Nimbet/NimbetStructs/SQZG_ag_CredFiles.h"

namespace {

// Fixture for tests that run a token file through its whole life: Create seals a password through
// the creation service, Load reads the file back through the factory, and Unseal asks the token to
// open the password. Replace edits the file on disk between two loads, which is how a test makes a
// serial or an attribute stop matching. An object already loaded does not see such an edit, so the
// tests load again after it.
class TokenFiles : public TokenFileFixture {
protected:
    // Creates a token file through the creation service.
    long Create(std::string const& path, char const* password, bool init, std::string const& module,
                char const* pin = "1234") {
        SQZGMintcardParms parms;
        parms.CredFileName = path.c_str();
        parms.CredFileType = 4;
        parms.TokenParms.Username = CQZGI18NString(I18N_ENCODING_UTF8, "tokenuser");
        parms.TokenParms.Password = password;
        parms.TokenParms.Pin = pin;
        parms.TokenParms.DllPath = module.c_str();
        // Decides whether a new token is prepared during creation; with false, creation on a fresh
        // token fails and leaves no file.
        parms.TokenParms.InitToken = init;
        return CreateTokenCredFile(parms);
    }
    // Hands the caller ownership. The result is null when the load failed or gave another kind of
    // file; a failed load is recorded with EXPECT, since ASSERT cannot be used in a function that
    // returns a value. The verification attributes are loaded here because the PIN is sealed under
    // them and must be opened before the token can be used.
    std::unique_ptr<CQZGCredFileToken> Load(std::string const& path) {
        CQZGCredFileFactory factory;
        CQZGCredFile* file = nullptr;
        EXPECT_EQ(factory.LoadCredFile(CQZGUnixFSFileName(path.c_str()), file, true), 0)
            << LastError();
        std::unique_ptr<CQZGCredFileToken> token(dynamic_cast<CQZGCredFileToken*>(file));
        if (token)
            token->LoadVerificationAttributes();
        return token;
    }
    // Returns an empty string both for a failure and for an empty password, so a test that expects
    // a failure passes result to tell the two apart.
    static std::string Unseal(CQZGCredFileToken& file, long* result = nullptr) {
        CQZGI18NDestructibleString out;
        long const rc = file.GetPassword(out);
        if (result != nullptr)
            *result = rc;
        return out.IsEmpty() ? "" : out.GetAscii();
    }
    // Swaps the value on lines that begin with the key and "=", and keeps the others. The match is
    // anchored at the start, so "Password" does not touch a "NewPassword=" line. A key that is not
    // in the file is not added.
    void Replace(std::string const& path, std::string const& key, std::string const& value) {
        std::string text;
        for (std::string const& line : Lines(path))
            text += (line.rfind(key + "=", 0) == 0 ? key + "=" + value : line) + "\n";
        // The loop has read the old lines before this truncates the file. The temporary stream
        // closes at the end of the statement, so the next load sees the full text.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }
};

TEST_F(TokenFiles, CreatedWithInitialisationAndReadBack) {
    ASSERT_TRUE(InitToken("first", "1234"));
    std::string const path = Path("token.cred");
    ASSERT_EQ(Create(path, "vault password", true, m_shim), 0) << LastError();
    EXPECT_EQ(ValueOf(path, "CredFileType"), "Token");
    EXPECT_EQ(ValueOf(path, "DllPath"), m_shim);
    std::string const info = ValueOf(path, "AdditionalInformation");
    EXPECT_EQ(info.size(), 40u);
    // The PIN under the key material of the one attribute, opened here.
    EXPECT_EQ(credkit::Open(ValueOf(path, "Pin"), {info}), "1234");
    std::string const serial = ValueOf(path, "TokenSerial");
    EXPECT_FALSE(serial.empty());
    // One RSA-2048 block as hex digits.
    std::string const sealed = ValueOf(path, "Password");
    // 2048 bits are 256 bytes, and two hex digits for each byte give 512 characters.
    EXPECT_EQ(sealed.size(), 512u);
    EXPECT_EQ(sealed.find_first_not_of("0123456789ABCDEF"), std::string::npos);

    std::unique_ptr<CQZGCredFileToken> file = Load(path);
    ASSERT_TRUE(file);
    EXPECT_EQ(Unseal(*file), "vault password");

    // The serial is compared without regard to case.
    std::string lowered = serial;
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, which a plain char may hold.
    for (char& c : lowered)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // One extra character makes this a different serial, so the token is present but must not be
    // accepted. The error is expected to name the token that was found by its label.
    Replace(path, "TokenSerial", lowered + "x");
    file = Load(path);
    long rc = 0;
    EXPECT_EQ(Unseal(*file, &rc), "");
    EXPECT_EQ(LastCode(), "QZSGN004E");
    EXPECT_NE(LastError().find("Label=first"), std::string::npos) << LastError();
    // Now nothing but letter case differs from the stored serial, so success here shows that the
    // refusal above came from the extra character.
    Replace(path, "TokenSerial", lowered);
    file = Load(path);
    EXPECT_EQ(Unseal(*file), "vault password");
}

TEST_F(TokenFiles, AFreshTokenNeedsInitialisation) {
    ASSERT_TRUE(InitToken("fresh", "1234"));
    std::string const path = Path("fresh.cred");
    EXPECT_NE(Create(path, "pw", false, m_shim), 0);
    EXPECT_TRUE(HasError("QZSGN004E"));
    EXPECT_TRUE(HasError("QZSGS020E"));
    std::string const message = g_ThreadError.GetRef().GetErrorMessage(1).Cstr();
    EXPECT_NE(message.find("Error using token. Use /InitToken option. Token Info: Label=fresh ; "
                           "Model="),
              std::string::npos)
        << message;
    // A refused creation must not leave a partial credential file behind.
    EXPECT_NE(access(path.c_str(), F_OK), 0);
}

TEST_F(TokenFiles, ModulesAreLoadedOnlyFromTrustedPlaces) {
    ASSERT_TRUE(InitToken("trusted", "1234"));
    // Folders the tests control, whatever the folder the build lies in.
    std::string const trusted =
        std::string(KEYWARD_BINARY_DIR) + "/p11modules_" + std::to_string(getpid());
    // The process id keeps runs that share the build folder apart; a folder left over under the
    // same name fails this check.
    ASSERT_EQ(mkdir(trusted.c_str(), 0755), 0);
    std::string const open = trusted + "/open";
    ASSERT_EQ(mkdir(open.c_str(), 0755), 0);
    // mkdir's mode is cut by the umask (0777 under 022 becomes 0755), so the write bits for others
    // have to be set with chmod.
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    std::string const copy = open + "/module.so";
    {
        // The inner block closes both streams, so the whole module is on disk before anything
        // tries to load it.
        std::ifstream in(m_shim, std::ios::binary);
        std::ofstream out(copy, std::ios::binary);
        out << in.rdbuf();
    }
    // A sticky folder open to all (as /tmp is): what root owns in it is
    // safe, what another user owns is not.
    std::string const sticky = trusted + "/sticky";
    ASSERT_EQ(mkdir(sticky.c_str(), 0755), 0);
    // This mode differs from that of the open folder by the sticky bit alone, yet a module here is
    // accepted further down while the one in the open folder is refused.
    ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
    std::string const stickyCopy = sticky + "/module.so";
    std::filesystem::copy_file(m_shim, stickyCopy);
    std::string const foreign = sticky + "/foreign";
    ASSERT_EQ(mkdir(foreign.c_str(), 0755), 0);
    std::filesystem::copy_file(m_shim, foreign + "/module.so");
    // The folder changes owner but the module inside does not, so the refusal expected below is
    // about the folder. Without root the chown is not tried and the case is skipped.
    bool const canGiveAway = geteuid() == 0 && chown(foreign.c_str(), 65534, 65534) == 0;
    std::string const link = trusted + "/module-link.so";
    ASSERT_EQ(symlink(m_shim.c_str(), link.c_str()), 0);
    std::string const openLink = open + "/link.so";
    ASSERT_EQ(symlink(m_shim.c_str(), openLink.c_str()), 0);
    struct Case {
        std::string module;
        std::string reason;
    } const cases[] = {
        {"libp11testshim.so", "it is not an absolute path"},
        {copy, "[" + open + "] is owned by another user or writable by others"},
        // The folder holding a link counts: whoever writes it picks the module.
        {openLink, "[" + open + "] is owned by another user or writable by others"},
        {trusted + "/missing.so", "cannot be examined"},
        {foreign + "/module.so",
         "[" + foreign + "] is owned by another user or writable by others"},
    };
    for (Case const& c : cases) {
        if (c.module.rfind(foreign, 0) == 0 && !canGiveAway)
            continue;  // only root can hand the folder to another user
        // Errors pile up in the thread's list; clearing it makes message 1 below belong to this
        // case and not to an earlier one.
        g_ThreadError.GetRef().ClearError();
        EXPECT_NE(Create(Path("refused.cred"), "pw", true, c.module), 0) << c.module;
        std::string const refusal = g_ThreadError.GetRef().GetErrorMessage(1).Cstr();
        EXPECT_NE(refusal.find("PKCS#11 module [" + c.module + "] refused: "), std::string::npos)
            << refusal;
        EXPECT_NE(refusal.find(c.reason), std::string::npos) << refusal;
        EXPECT_NE(refusal.find("owned by root"), std::string::npos) << refusal;
    }
    // A link in a trusted folder to a trusted module is followed.
    g_ThreadError.GetRef().ClearError();
    EXPECT_EQ(Create(Path("linked.cred"), "pw", true, link), 0) << LastError();
    g_ThreadError.GetRef().ClearError();
    EXPECT_EQ(Create(Path("sticky.cred"), "pw", true, stickyCopy), 0) << LastError();
    std::error_code ignored;
    // remove_all deletes the links themselves and not the module they point to. The error_code
    // overload keeps a failed cleanup from throwing.
    std::filesystem::remove_all(trusted, ignored);
}

TEST_F(TokenFiles, PasswordChangeThroughTheToken) {
    ASSERT_TRUE(InitToken("change", "1234"));
    std::string const path = Path("change.cred");
    ASSERT_EQ(Create(path, "first", true, m_shim), 0) << LastError();
    std::unique_ptr<CQZGCredFileToken> file = Load(path);
    ASSERT_TRUE(file);
    CQZGI18NDestructibleString next;
    next.SetAscii("second", -2);
    ASSERT_EQ(file->SetNewPassword(next), 0) << LastError();
    CQZGI18NDestructibleString out;
    ASSERT_EQ(file->GetNewPassword(out), 0);
    EXPECT_STREQ(out.GetAscii(), "second");
    ASSERT_EQ(file->Serialize(), 0);
    // Kept to show that the commit moves the sealed text as it is: Password must later equal this
    // exact string.
    std::string const sealed = ValueOf(path, "NewPassword");
    // The commit needs no token: it works with the module gone.
    ASSERT_EQ(file->SetDllPath(CQZGUnixFSFileName(Path("gone.so").c_str())), 0);
    ASSERT_EQ(file->SaveNewPassword(), 0);
    // An empty next password is no pending change, as in the other kinds.
    ASSERT_EQ(file->SetNewPassword(next), -1);  // the module is gone
    // Clearing needs no encryption, so it succeeds while the module path is still wrong, just
    // after setting a real password failed with -1.
    ASSERT_EQ(file->SetNewPassword(CQZGI18NDestructibleString()), 0);
    // The path is restored before the file is written, because the load at the end has to reach
    // the token through it.
    ASSERT_EQ(file->SetDllPath(CQZGUnixFSFileName(m_shim.c_str())), 0);
    ASSERT_EQ(file->Serialize(), 0);
    EXPECT_EQ(ValueOf(path, "Password"), sealed);
    EXPECT_EQ(ValueOf(path, "NewPassword"), "");
    // The temporary pointer from Load lives until the end of the full expression, so the reference
    // passed to Unseal stays valid.
    EXPECT_EQ(Unseal(*Load(path)), "second");
}

TEST_F(TokenFiles, OtherAttributesNeverReachTheToken) {
    ASSERT_TRUE(InitToken("bound", "1234"));
    std::string const path = Path("bound.cred");
    ASSERT_EQ(Create(path, "pw", true, m_shim), 0) << LastError();
    // Same length as a real value (40 characters) but different key material, so the stored PIN
    // can no longer be opened.
    Replace(path, "AdditionalInformation", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF");
    std::unique_ptr<CQZGCredFileToken> file = Load(path);
    ASSERT_TRUE(file);
    g_ThreadError.GetRef().ClearError();
    long rc = 0;
    EXPECT_EQ(Unseal(*file, &rc), "");
    EXPECT_LT(rc, 0);
    EXPECT_EQ(LastCode(), "QZSCF034E");
    // The failure must come from opening the PIN and stop there. A wrong PIN handed to a token can
    // count towards locking it.
    EXPECT_FALSE(HasError("QZSGN003E"));
}

}  // namespace
