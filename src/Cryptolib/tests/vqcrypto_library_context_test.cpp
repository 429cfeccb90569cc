#include "Cryptolib/vqcrypto_library_context.h"
#include "Cryptolib/vqcpdef.h"
#include "Cryptolib/vqcrypto_hash.h"
#include "Cryptolib/vqcrypto_init.h"
#include "VqcryptoTestLibrary.h"

#include <openssl/evp.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// What a process started with OPENSSL_CONF naming a configuration whose
// default properties no provider meets finds, in a fresh process (the
// configuration is read once a process): 0 when the library, working in a
// context of its own, hashes "abc" right while the program's own fetch in
// the default context finds nothing; 1 when the library fails, 2 when the
// default context ignored the file.
int StartedWithAnUnmetConfiguration(bool ownContext) {
    char path[] = "/tmp/vqcrypto-conf-XXXXXX";
    int const fd = ::mkstemp(path);
    std::string const text =
        "openssl_conf = init\n[init]\nalg_section = algorithms\n[algorithms]\n"
        "default_properties = provider=none\n";
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        return 3;
    ::close(fd);
    ::setenv("OPENSSL_CONF", path, 1);
    if (ownContext && vqcrypto_use_own_library_context() != 0)
        return 3;
    unsigned char out[20];
    unsigned len = 0;
    bool const hashed = vqcrypto_init_ex(0) == VQCRYPTO_OK &&
                        vqcpdef_register_all_algs() == VQCRYPTO_OK &&
                        vqcrypto_hash_message(1, 3, "abc", sizeof out, &len, out) == VQCRYPTO_OK &&
                        VqcryptoToHex(out, len) == "a9993e364706816aba3e25717850c26c9cd0d89d";
    EVP_MD* const own = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    EVP_MD_free(own);
    ::unlink(path);
    return !hashed ? 1 : own != nullptr ? 2 : 0;
}

TEST(VqcryptoLibraryContext, TheEnvironmentsConfigurationSteersOnlyTheDefaultContext) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(StartedWithAnUnmetConfiguration(true)), testing::ExitedWithCode(0), "");
    // The default context, as the daemon keeps it: the file is read for the
    // library's own work too.
    EXPECT_EXIT(std::_Exit(StartedWithAnUnmetConfiguration(false)), testing::ExitedWithCode(1), "");
}

}  // namespace
