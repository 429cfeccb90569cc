// Mintcard's Token command against the software token, and the secrets given
// on its command line leaving the process's argument memory once parsed.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "Cryptolib/vqcrypto_pkcs11_lock.h"
#include "Nimbet/Apps/Mintcard/tests/MintcardRunner.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NDestructibleString.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFileFactory.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFileToken.h"
#include "Nimbet/NimbetGenericPrivate/tests/CredFileTestKit.h"

namespace {

using MintcardToken = TokenFileFixture;

std::string CommandLine(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(MintcardToken, TokenFileFromTheCommandLine) {
    ASSERT_TRUE(InitToken("mint", "1234"));
    // Holding the module's lock makes the run wait once it has parsed its
    // command line, so its argument memory can be looked at.
    vqcrypto_pkcs11_lock lock;
    int error = 0;
    ASSERT_EQ(vqcrypto_pkcs11_lock_take(&lock, "libp11testshim.so", 5000, &error), 0u);
    std::string const secret = "argv-secret-42";
    pid_t const pid = StartMintcard({"tok.cred", "Token", "-Username", "tu", "-Password", secret,
                                     "-Pin", "1234", "-DllPath", m_shim, "-InitToken"},
                                    m_folder);
    ASSERT_GT(pid, 0);
    bool started = false;
    bool wiped = false;
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!wiped && std::chrono::steady_clock::now() < deadline) {
        std::string const line = CommandLine(pid);
        started = started || line.rfind(MINTCARD_PROGRAM, 0) == 0;
        wiped = started && line.find(secret) == std::string::npos &&
                line.find("-Password") != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(wiped) << "the password stayed in the argument memory";
    std::string const line = CommandLine(pid);
    EXPECT_EQ(line.find("1234"), std::string::npos);  // the PIN too
    vqcrypto_pkcs11_lock_give(&lock);
    ASSERT_EQ(WaitMintcard(pid), 0);

    CQZGCredFileFactory factory;
    CQZGCredFile* loaded = nullptr;
    ASSERT_EQ(factory.LoadCredFile(CQZGUnixFSFileName(Path("tok.cred").c_str()), loaded, true), 0);
    std::unique_ptr<CQZGCredFile> const file(loaded);
    file->LoadVerificationAttributes();
    CQZGI18NDestructibleString password;
    ASSERT_EQ(dynamic_cast<CQZGCredFileToken&>(*file).GetPassword(password), 0) << LastError();
    EXPECT_EQ(std::string(password.GetAscii()), secret);
}

TEST_F(MintcardToken, AFreshTokenWithoutInitialisation) {
    ASSERT_TRUE(InitToken("fresh", "1234"));
    MintcardRun const run = RunMintcard({"fresh.cred", "Token", "-Username", "tu", "-Password",
                                         "pw", "-Pin", "1234", "-DllPath", m_shim},
                                        m_folder);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err.rfind("error QZSGN004E Error using token. Use /InitToken option. Token "
                            "Info: Label=fresh ; Model=",
                            0),
              0u)
        << run.err;
    std::string const tail = "\nFailed to create credentials file\n";
    ASSERT_GE(run.err.size(), tail.size());
    EXPECT_EQ(run.err.substr(run.err.size() - tail.size()), tail);
    EXPECT_NE(access(Path("fresh.cred").c_str(), F_OK), 0);
}

}  // namespace
