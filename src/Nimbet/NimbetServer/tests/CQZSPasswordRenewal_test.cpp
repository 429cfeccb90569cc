// The password change from a credential file over real credential files and
// a scripted Vault: file state x DR protection x Vault answers -> the file's
// content, the Vault calls and the result.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGFileLock.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessages.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NDestructibleString.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFileFactory.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFilePassword.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCryptoSvcs.h"
#include "Nimbet/NimbetGenericPrivate/EQZGEnumMap.h"
#include "Nimbet/NimbetServer/CQZSPasswordRenewal.h"

namespace {

long Code(char const* text) {
    return CQZGMessages::GetCode(MuscleString(text));
}

std::string ReadAll(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The two passwords of a file as its own reader gives them ("" for none).
struct Passwords {
    std::string password, newPassword;
    bool loaded = false;
};
Passwords ReadPasswords(std::string const& path) {
    Passwords out;
    CQZGCredFileFactory factory;
    CQZGCredFile* raw = nullptr;
    factory.LoadCredFile(CQZGUnixFSFileName(path.c_str()), raw, false);
    std::unique_ptr<CQZGCredFile> file(raw);
    auto* password = dynamic_cast<CQZGCredFilePassword*>(file.get());
    if (password == nullptr)
        return out;
    file->LoadVerificationAttributes();
    CQZGI18NDestructibleString text;
    out.loaded = password->GetPassword(text) == 0;
    out.password = text.IsEmpty() ? "" : text.GetUTF8();
    text.Wipe();
    if (password->GetNewPassword(text) == 0 && !text.IsEmpty())
        out.newPassword = text.GetUTF8();
    g_ThreadError.GetRef().ClearError();
    return out;
}

// A Vault that answers as the row says and records the password change.
class ScriptedSession : public IQZSPasswordRenewalSteps {
public:
    std::string path;
    bool vault550 = true;
    bool protectionOption = true;
    bool twoPasswords = false;
    long replicationResult = 0;
    bool replicated = true;
    bool expired = false;
    long setPassResult = 0;
    // After the Vault took the password, the path becomes a link (the
    // credential-file layer never writes through one): the last write fails.
    bool breakLastWrite = false;

    int replicationChecks = 0;
    int keepAlives = 0;
    std::vector<std::pair<std::string, std::string>> changes;  // (current, new)
    bool lockHeldDuringChange = false;
    bool inChangeAtEnd = false;

    void PrepareLog(int) override {}
    bool GetCredFilePath(MuscleString& out) override {
        out = path.c_str();
        return !path.empty();
    }
    MuscleString GetClientApp() override { return MuscleString("Keywd"); }
    MuscleString GetAdditionalVerificationValue() override { return MuscleString(); }
    bool IsVault550OrLater() override { return vault550; }
    bool IsDRProtectionOption() override { return protectionOption; }
    bool IsTwoPasswordsInCredFile() override { return twoPasswords; }
    void SetTwoPasswordsInCredFile(bool on) override { twoPasswords = on; }
    void SetInPasswordChange(CQZGFileLock* lock) override {
        m_pLock = lock;
        inChangeAtEnd = lock != nullptr;
    }
    long WasPasswordReplicated(bool& out) override {
        ++replicationChecks;
        out = replicated;
        if (replicationResult != 0)
            return g_ThreadError.GetRef().SetError("QZSTM003E", "no answer");
        return 0;
    }
    long IAmAliveExpectingExpiry() override {
        ++keepAlives;
        return expired ? Code("OWBTS972E") : 0;
    }
    long SetVaultPassword(CQZGI18NDestructibleString const& current,
                          CQZGI18NDestructibleString const& next) override {
        changes.emplace_back(current.GetUTF8(), next.GetUTF8());
        // The file is locked against every other stream while the Vault is
        // asked.
        CQZGFileLock other{MuscleString(path.c_str())};
        lockHeldDuringChange = m_pLock != nullptr && other.Lock() != 0;
        g_ThreadError.GetRef().ClearError();
        if (setPassResult != 0)
            return setPassResult;
        if (breakLastWrite) {
            std::string const copy = path + ".real";
            std::filesystem::rename(path, copy);
            std::filesystem::create_symlink(copy, path);
        }
        return 0;
    }

private:
    CQZGFileLock* m_pLock = nullptr;
};

class PasswordRenewal : public ::testing::Test {
protected:
    void SetUp() override {
        CQZGCryptoSvcs::SetFIPSMode(false);
        ASSERT_NE(CQZGCryptoSvcs::GetInstance(), nullptr);
        char folder[] = "/tmp/renewal_test_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_folder = folder;
        g_ThreadError.GetRef().ClearError();
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
        g_ThreadError.GetRef().ClearError();
    }
    // A password file of user "prov" (no verification restrictions).
    std::string MakeFile(std::string const& name, char const* password, char const* newPassword,
                         bool disableSync = false) {
        std::string const path = m_folder + "/" + name;
        CQZGCredFileFactory factory;
        CQZGCredFile* raw = nullptr;
        unsigned const kind = EQZGCredFileTypes::ePassword;
        EXPECT_EQ(factory.CredFileFromFactory(CQZGUnixFSFileName(path.c_str()), kind, 2, raw), 0);
        std::unique_ptr<CQZGCredFile> file(raw);
        auto& pw = dynamic_cast<CQZGCredFilePassword&>(*file);
        pw.SetUserName(CQZGI18NString(I18N_ENCODING_UTF8, "prov"));
        EXPECT_EQ(pw.SetPassword(CQZGI18NDestructibleString(I18N_ENCODING_UTF8, password)), 0);
        if (newPassword != nullptr) {
            EXPECT_EQ(
                pw.SetNewPassword(CQZGI18NDestructibleString(I18N_ENCODING_UTF8, newPassword)), 0);
        }
        if (disableSync)
            pw.SetDisableSyncPasswordToDR(true);
        EXPECT_EQ(file->Serialize(), 0);
        return path;
    }

    std::string m_folder;
};

// Stands for "the generated password" in the expectations below.
constexpr char kNew[] = "<new>";

TEST_F(PasswordRenewal, FileStateProtectionAndVaultAnswersGiveTheFileContent) {
    struct Row {
        char const* name;
        char const* password;
        char const* newPassword;  // null: none in the file
        bool twoPasswords;        // the session's mark
        bool protection;          // option 0x8000 (the Vault is 5.50)
        bool disableSync;         // the file opts out
        bool replicated, expired;
        long setPass;  // the Vault's answer to the change
        bool breakLastWrite;
        // Expected.
        char const* result;        // code text, "" for 0
        bool changeAsked;          // SetPass sent
        char const* sentCurrent;   // the password it names as current
        char const* filePassword;  // kNew: the generated one
        char const* fileNew;       // null: none
        bool markAfter;
    } const rows[] = {
        {"settled, no protection: the new password is the only one", "old", nullptr, false, false,
         false, true, false, 0, false, "", true, "old", kNew, nullptr, true},
        {"settled, protection, replicated: both kept, marked", "old", nullptr, false, true, false,
         true, false, 0, false, "", true, "old", "old", kNew, true},
        {"settled, protection, not replicated: nothing changes", "old", nullptr, false, true, false,
         false, false, 0, false, "QZSTM057E", false, nullptr, "old", nullptr, false},
        {"not replicated but expired: forced", "old", nullptr, false, true, false, false, true, 0,
         false, "", true, "old", "old", kNew, true},
        {"file opts out of the protection", "old", nullptr, false, true, true, false, false, 0,
         false, "", true, "old", kNew, nullptr, true},
        {"marked pair: the older one dropped first", "old", "cur", true, true, false, true, false,
         0, false, "", true, "cur", "cur", kNew, true},
        {"unmarked pair: the pending one replaced", "old", "pending", false, false, false, true,
         false, 0, false, "", true, "old", kNew, nullptr, true},
        {"the Vault refuses: both stay for the next run", "old", nullptr, false, false, false, true,
         false, Code("OWBTS096E"), false, "OWBTS096E", true, "old", "old", kNew, false},
        {"the Vault took it, the last write failed: a warning", "old", nullptr, false, false, false,
         true, false, 0, true, "QZSTM069W", true, "old", "old", kNew, true},
    };
    int n = 0;
    for (Row const& row : rows) {
        std::string const path = MakeFile("prov" + std::to_string(++n) + ".cred", row.password,
                                          row.newPassword, row.disableSync);
        std::string const before = ReadAll(path);
        ScriptedSession session;
        session.path = path;
        session.protectionOption = row.protection;
        session.twoPasswords = row.twoPasswords;
        session.replicated = row.replicated;
        session.expired = row.expired;
        session.setPassResult = row.setPass;
        session.breakLastWrite = row.breakLastWrite;
        g_ThreadError.GetRef().ClearError();

        long const result = CQZSPasswordRenewal::Run(session);
        long const expected = row.result[0] == '\0' ? 0 : Code(row.result);
        EXPECT_EQ(result, expected) << row.name;
        if (row.result[0] != '\0' && row.setPass == 0) {
            EXPECT_STREQ(g_ThreadError.GetRef().GetLastErrorStrCode(), row.result) << row.name;
        }
        EXPECT_EQ(session.twoPasswords, row.markAfter) << row.name;
        EXPECT_FALSE(session.inChangeAtEnd) << row.name;

        ASSERT_EQ(session.changes.size(), row.changeAsked ? 1u : 0u) << row.name;
        std::string generated;
        if (row.changeAsked) {
            EXPECT_EQ(session.changes[0].first, row.sentCurrent) << row.name;
            generated = session.changes[0].second;
            EXPECT_EQ(generated.size(), 39u) << row.name;
            EXPECT_TRUE(session.lockHeldDuringChange) << row.name;
        } else {
            // Nothing asked, nothing written.
            EXPECT_EQ(ReadAll(path), before) << row.name;
        }
        // A broken last write left the file behind the link.
        Passwords const file = ReadPasswords(row.breakLastWrite ? path + ".real" : path);
        ASSERT_TRUE(file.loaded) << row.name;
        auto const want = [&](char const* text) {
            return text == nullptr ? std::string() : text == kNew ? generated : std::string(text);
        };
        EXPECT_EQ(file.password, want(row.filePassword)) << row.name;
        EXPECT_EQ(file.newPassword, want(row.fileNew)) << row.name;
        EXPECT_EQ(session.replicationChecks, row.protection && !row.disableSync ? 1 : 0)
            << row.name;
        EXPECT_EQ(session.keepAlives, row.protection && !row.disableSync && !row.replicated ? 1 : 0)
            << row.name;
    }
}

TEST_F(PasswordRenewal, RefusalsTouchNothing) {
    // No credential file.
    ScriptedSession none;
    EXPECT_EQ(CQZSPasswordRenewal::Run(none), Code("QZSTM051E"));
    EXPECT_TRUE(none.changes.empty());

    // A Vault older than 5.50 never checks replication.
    std::string const path = MakeFile("old.cred", "old", nullptr);
    ScriptedSession old;
    old.path = path;
    old.vault550 = false;
    EXPECT_EQ(CQZSPasswordRenewal::Run(old), 0);
    EXPECT_EQ(old.replicationChecks, 0);

    // The replication check fails: QZSTM053E naming it, the file as it was.
    std::string const other = MakeFile("fail.cred", "old", nullptr);
    std::string const before = ReadAll(other);
    ScriptedSession failing;
    failing.path = other;
    failing.replicationResult = -1;
    EXPECT_EQ(CQZSPasswordRenewal::Run(failing), Code("QZSTM053E"));
    EXPECT_NE(std::string(g_ThreadError.GetRef().GetLastErrorMessage().Cstr())
                  .find("Replication status of current password could not be determined"),
              std::string::npos);
    EXPECT_EQ(ReadAll(other), before);

    // A file held by another stream: the bounded wait gives up with the
    // lock's error and no Vault call is made.
    CQZGFileLock holder{MuscleString(other.c_str())};
    ASSERT_EQ(holder.Lock(), 0);
    ScriptedSession locked;
    locked.path = other;
    EXPECT_EQ(CQZSPasswordRenewal::Run(locked), Code("QZSTM058E"));
    EXPECT_EQ(locked.replicationChecks, 0);
    EXPECT_TRUE(locked.changes.empty());
}

}  // namespace
