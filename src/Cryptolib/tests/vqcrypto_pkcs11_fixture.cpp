/*
 * Gives a test a software token store of its own and puts TMPDIR back afterwards. Set-up makes a
 * folder, writes the SoftHSM configuration into it, points SOFTHSM2_CONF and TMPDIR there, and
 * then starts the library with its preferred algorithms and providers. Tokens are made by running
 * softhsm2-util, which finds the same store through the inherited environment. The environment and
 * the saved TMPDIR are process-wide, so two of these fixtures cannot be live at once in one
 * process.
 */
#include "Cryptolib/tests/vqcrypto_pkcs11_fixture.h"

#include <fcntl.h>
#include <ftw.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <string>

#include "Cryptolib/vqcpdef.h"
#include "Cryptolib/vqcrypto_init.h"
#include "Cryptolib/vqcrypto_provider.h"
#include "Cryptolib/vqcrypto_registry.h"

extern char** environ;

namespace {

// remove() takes files and empty folders alike; a non-zero result ends the nftw walk early.
int removeEntry(const char* path, const struct stat*, int, struct FTW*) {
    return remove(path);
}

// The caller's TMPDIR, put back when the fixture ends.
std::string g_savedTmpdir;
bool g_hadTmpdir = false;

}  // namespace

void Pkcs11TokenFixture::SetUp() {
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/vqcrypto_p11_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    m_dir = tmpl;
    ASSERT_EQ(mkdir((m_dir + "/tokens").c_str(), 0700), 0);
    std::ofstream conf(m_dir + "/softhsm2.conf");
    conf << "directories.tokendir = " << m_dir << "/tokens\n"
         << "objectstore.backend = file\n"
         << "log.level = ERROR\n";
    // Flushes the file now: softhsm2-util is another process and must find it complete.
    conf.close();
    setenv("SOFTHSM2_CONF", (m_dir + "/softhsm2.conf").c_str(), 1);
    const char* tmpdir = getenv("TMPDIR");
    g_hadTmpdir = tmpdir != nullptr;
    // Copied, since the setenv below may invalidate the pointer getenv returned.
    g_savedTmpdir = tmpdir != nullptr ? tmpdir : "";
    setenv("TMPDIR", m_dir.c_str(), 1);  // the module lock files go here
    SetFaults("");
    m_shim = P11_TEST_SHIM_PATH;
    ASSERT_EQ(vqcrypto_init_ex(0), 0u);
    vqcrypto_set_prefered_alg(VQCRYPTO_CLASS_SYM, VQCRYPTO_SYM_AES_256);
    vqcrypto_set_prefered_alg(VQCRYPTO_CLASS_RNG, VQCRYPTO_RNG_OPENSSL);
    vqcrypto_set_prefered_alg(VQCRYPTO_CLASS_HASH, VQCRYPTO_HASH_SHA1);
    vqcrypto_set_prefered_alg(VQCRYPTO_CLASS_ASYM, VQCRYPTO_ASYM_RSA_2048);
    vqcpdef_init_openssl();
    ASSERT_EQ(vqcpdef_register_all_algs(), 0u);
}

void Pkcs11TokenFixture::TearDown() {
    SetFaults("");
    vqcrypto_shutdown();
    vqcpdef_shutdown_openssl();
    // m_dir stays empty when mkdtemp failed. FTW_DEPTH visits a folder after its contents, so it
    // is empty when removed; FTW_PHYS keeps the walk from following links out of the folder.
    if (!m_dir.empty())
        nftw(m_dir.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    unsetenv("SOFTHSM2_CONF");
    if (g_hadTmpdir) {
        setenv("TMPDIR", g_savedTmpdir.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
}

bool Pkcs11TokenFixture::InitToken(const std::string& label, const std::string& pin,
                                   const std::string& so_pin) {
    // The arguments go to the tool without a shell, so labels and PINs need no quoting.
    const char* argv[] = {"softhsm2-util", "--init-token", "--free",    "--label",
                          label.c_str(),   "--pin",        pin.c_str(), "--so-pin",
                          so_pin.c_str(),  nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int r =
        posix_spawnp(&pid, "softhsm2-util", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(r, 0);
    // Without a child there is no pid to wait for.
    if (r != 0)
        return false;
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "softhsm2-util failed";
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Pkcs11TokenFixture::SetFaults(const std::string& faults) {
    setenv("P11SHIM_FAULTS", faults.c_str(), 1);
}

std::string Pkcs11TokenFixture::PrivateShimCopy() {
    std::string copy = m_dir + "/libp11shim_" + std::to_string(getpid()) + ".so";
    std::ifstream in(m_shim, std::ios::binary);
    std::ofstream out(copy, std::ios::binary);
    out << in.rdbuf();
    return copy;
}
