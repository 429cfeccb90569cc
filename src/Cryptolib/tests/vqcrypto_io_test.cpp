#include "Cryptolib/vqcrypto_io.h"

#include "Cryptolib/vqcrypto_asym.h"
#include "Cryptolib/vqcrypto_internal.h"
#include "Cryptolib/vqcrypto_provider.h"
#include "Cryptolib/vqcrypto_rng.h"
#include "Cryptolib/vqcrypto_sym.h"
#include "Cryptolib/vqcrypto_symseal.h"

#include "VqcryptoFileSizeLimit.h"
#include "VqcryptoTestLibrary.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// A generator that records every seed it is given, over the real one.
struct RecordingRandom {
    std::vector<Bytes> seeds;
    bool failBytes = false;
    vqcrypto_rng_prov prov{};
    vqcrypto_rng_handle handle{&prov};
    RecordingRandom() {
        prov.head.alg_id = VQCRYPTO_RNG_OPENSSL;
        prov.user_data = this;
        prov.get_bytes = [](void* user, unsigned len, void* out) -> int {
            if (static_cast<RecordingRandom*>(user)->failBytes)
                return -1;
            std::memset(out, 0xA5, len);
            return 0;
        };
        prov.add_seed = [](void* user, unsigned len, const void* data) -> int {
            const auto* p = static_cast<const unsigned char*>(data);
            static_cast<RecordingRandom*>(user)->seeds.emplace_back(p, p + len);
            return 0;
        };
    }
};

class KeyFileTest : public VqcryptoLibraryTest {
protected:
    void SetUp() override {
        VqcryptoLibraryTest::SetUp();
        char tmpl[] = "/tmp/vqcrypto_io_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        Bytes key(16);
        for (int i = 0; i < 16; ++i)
            key[i] = static_cast<unsigned char>(i * 11 + 1);
        ASSERT_EQ(vqcrypto_symseal_create_handle_from_key_material(VQCRYPTO_SYM_AES_128, 16,
                                                                   key.data(), VQCRYPTO_RNG_OPENSSL,
                                                                   VQCRYPTO_HASH_SHA1, 0, &m_seal),
                  VQCRYPTO_OK);
        key[0] ^= 1;
        ASSERT_EQ(vqcrypto_symseal_create_handle_from_key_material(
                      VQCRYPTO_SYM_AES_128, 16, key.data(), VQCRYPTO_RNG_OPENSSL,
                      VQCRYPTO_HASH_SHA1, 0, &m_otherSeal),
                  VQCRYPTO_OK);
    }
    void TearDown() override {
        vqcrypto_symseal_destroy_handle(&m_seal);
        vqcrypto_symseal_destroy_handle(&m_otherSeal);
        std::filesystem::remove_all(m_dir);
        VqcryptoLibraryTest::TearDown();
    }
    std::string Path(const std::string& name) const { return m_dir + "/" + name; }
    void Write(const std::string& name, const Bytes& bytes) {
        std::ofstream(Path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    uintmax_t Size(const std::string& name) const { return std::filesystem::file_size(Path(name)); }

    vqcrypto_sym_key* MakeKey(int alg, unsigned char seed) {
        unsigned size = 0;
        vqcrypto_sym_get_key_size_in_bytes(alg, &size);
        Bytes bytes(size);
        for (unsigned i = 0; i < size; ++i)
            bytes[i] = static_cast<unsigned char>(seed + i * 3);
        vqcrypto_sym_key* key = nullptr;
        EXPECT_EQ(vqcrypto_sym_create_key(alg, size, bytes.data(), &key), VQCRYPTO_OK);
        return key;
    }
    static Bytes Material(vqcrypto_sym_key* key) {
        unsigned size = 0;
        vqcrypto_sym_key_get_key_size_in_bytes(key, &size);
        Bytes b(size);
        vqcrypto_sym_get_key_material(key, size, b.data());
        return b;
    }

    std::string m_dir;
    vqcrypto_symseal_handle* m_seal = nullptr;
    vqcrypto_symseal_handle* m_otherSeal = nullptr;
};

TEST_F(KeyFileTest, SymmetricKeyRoundTripsSealedAndPlain) {
    vqcrypto_sym_key* key = MakeKey(VQCRYPTO_SYM_AES_256, 7);
    vqcrypto_sym_key* back = nullptr;
    // A key is never written in clear unless that is asked for explicitly.
    EXPECT_EQ(vqcrypto_io_sym_key_save(key, nullptr, Path("plain").c_str()),
              VQCRYPTO_ERR_INVALID_ARGUMENT);
    EXPECT_FALSE(std::filesystem::exists(Path("plain")));
    ASSERT_EQ(vqcrypto_io_sym_key_save_unsealed(key, Path("plain").c_str()), VQCRYPTO_OK);
    EXPECT_EQ(Size("plain"), 4u + 32u + 4u);  // algorithm number, key bytes, 4 zero bytes
    ASSERT_EQ(vqcrypto_io_sym_key_load(Path("plain").c_str(), nullptr, &back), VQCRYPTO_OK);
    EXPECT_EQ(Material(back), Material(key));
    vqcrypto_sym_destroy_key(&back);

    ASSERT_EQ(vqcrypto_io_sym_key_save(key, m_seal, Path("sealed").c_str()), VQCRYPTO_OK);
    struct stat st {};
    ASSERT_EQ(stat(Path("sealed").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(vqcrypto_io_sym_key_load(Path("sealed").c_str(), m_seal, &back), VQCRYPTO_OK);
    EXPECT_EQ(Material(back), Material(key));
    vqcrypto_sym_destroy_key(&back);
    EXPECT_NE(vqcrypto_io_sym_key_load(Path("sealed").c_str(), m_otherSeal, &back), VQCRYPTO_OK);
    EXPECT_NE(vqcrypto_io_sym_key_load(Path("sealed").c_str(), nullptr, &back), VQCRYPTO_OK);
    EXPECT_EQ(back, nullptr);
    vqcrypto_sym_destroy_key(&key);
}

TEST_F(KeyFileTest, ASaveReplacesTheWholeFile) {
    Write("k", Bytes(500, 0x33));
    vqcrypto_sym_key* key = MakeKey(VQCRYPTO_SYM_AES_128, 1);
    ASSERT_EQ(vqcrypto_io_sym_key_save_unsealed(key, Path("k").c_str()), VQCRYPTO_OK);
    EXPECT_EQ(Size("k"), 24u);
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir), {}), 1);
    // A folder that does not exist: the old state is untouched and the error reported.
    EXPECT_EQ(vqcrypto_io_sym_key_save_unsealed(key, Path("nodir/k").c_str()),
              VQCRYPTO_ERR_FILE_OPEN);
    vqcrypto_sym_destroy_key(&key);
}

TEST_F(KeyFileTest, LoadFailureCodes) {
    vqcrypto_sym_key* key = nullptr;
    EXPECT_EQ(vqcrypto_io_sym_key_load(Path("missing").c_str(), nullptr, &key),
              VQCRYPTO_ERR_FILE_OPEN);
    Write("empty", {});
    EXPECT_EQ(vqcrypto_io_sym_key_load(Path("empty").c_str(), nullptr, &key),
              VQCRYPTO_ERR_FILE_READ);
    EXPECT_EQ(vqcrypto_io_sym_key_load(Path("empty").c_str(), m_seal, &key),
              VQCRYPTO_ERR_FILE_READ);
    vqcrypto_asym_key* akey = nullptr;
    EXPECT_EQ(vqcrypto_io_asym_key_load(Path("empty").c_str(), nullptr, &akey),
              VQCRYPTO_ERR_FILE_READ);
}

TEST_F(KeyFileTest, AsymmetricKeyRoundTrip) {
    vqcrypto_asym_key* key = nullptr;
    ASSERT_EQ(vqcrypto_asym_create_private_key(VQCRYPTO_ASYM_RSA_2048, VQCRYPTO_RNG_OPENSSL,
                                               nullptr, nullptr, &key),
              VQCRYPTO_OK);
    EXPECT_EQ(vqcrypto_io_asym_key_save(key, nullptr, Path("rsa").c_str()),
              VQCRYPTO_ERR_INVALID_ARGUMENT);
    ASSERT_EQ(vqcrypto_io_asym_key_save(key, m_seal, Path("rsa").c_str()), VQCRYPTO_OK);
    vqcrypto_asym_key* back = nullptr;
    ASSERT_EQ(vqcrypto_io_asym_key_load(Path("rsa").c_str(), m_seal, &back), VQCRYPTO_OK);
    unsigned a = 0, b = 0;
    vqcrypto_asym_get_encode_buffer_size(key, &a);
    vqcrypto_asym_get_encode_buffer_size(back, &b);
    ASSERT_EQ(a, b);
    std::vector<char> ea(a), eb(b);
    vqcrypto_asym_encode(key, a, ea.data());
    vqcrypto_asym_encode(back, b, eb.data());
    EXPECT_EQ(ea, eb);
    vqcrypto_asym_destroy_key(&back);
    ASSERT_EQ(vqcrypto_io_asym_key_save_unsealed(key, Path("rsa-plain").c_str()), VQCRYPTO_OK);
    ASSERT_EQ(vqcrypto_io_asym_key_load(Path("rsa-plain").c_str(), nullptr, &back), VQCRYPTO_OK);
    vqcrypto_asym_destroy_key(&back);
    vqcrypto_asym_destroy_key(&key);
}

TEST_F(KeyFileTest, RandomnessFiles) {
    RecordingRandom rng;
    // Missing file: the status record is still fed, then 1020.
    EXPECT_EQ(vqcrypto_io_rng_seed_from_file(&rng.handle, nullptr, Path("missing").c_str()),
              VQCRYPTO_ERR_FILE_OPEN);
    ASSERT_EQ(rng.seeds.size(), 1u);
    EXPECT_EQ(rng.seeds[0].size(), sizeof(struct stat));

    rng.seeds.clear();
    Write("short", Bytes(1000, 1));
    EXPECT_EQ(vqcrypto_io_rng_seed_from_file(&rng.handle, nullptr, Path("short").c_str()),
              VQCRYPTO_ERR_RANDOM_FAILED);
    EXPECT_EQ(rng.seeds.size(), 1u);  // the status record only
    Write("empty", {});
    EXPECT_EQ(vqcrypto_io_rng_seed_from_file(&rng.handle, nullptr, Path("empty").c_str()),
              VQCRYPTO_ERR_FILE_READ);

    ASSERT_EQ(vqcrypto_io_rng_save_randomness(&rng.handle, nullptr, Path("seed").c_str()),
              VQCRYPTO_OK);
    EXPECT_EQ(Size("seed"), 1024u);
    rng.seeds.clear();
    ASSERT_EQ(vqcrypto_io_rng_seed_from_file(&rng.handle, nullptr, Path("seed").c_str()),
              VQCRYPTO_OK);
    ASSERT_EQ(rng.seeds.size(), 2u);
    EXPECT_EQ(rng.seeds[1], Bytes(1024, 0xA5));

    ASSERT_EQ(vqcrypto_io_rng_save_randomness(&rng.handle, m_seal, Path("sealed-seed").c_str()),
              VQCRYPTO_OK);
    EXPECT_GT(Size("sealed-seed"), 1024u);
    rng.seeds.clear();
    ASSERT_EQ(vqcrypto_io_rng_seed_from_file(&rng.handle, m_seal, Path("sealed-seed").c_str()),
              VQCRYPTO_OK);
    EXPECT_EQ(rng.seeds.back(), Bytes(1024, 0xA5));

    // A failing generator writes nothing.
    rng.failBytes = true;
    EXPECT_NE(vqcrypto_io_rng_save_randomness(&rng.handle, nullptr, Path("bad-seed").c_str()),
              VQCRYPTO_OK);
    EXPECT_FALSE(std::filesystem::exists(Path("bad-seed")));
}

// A key file that exists keeps its mode, owner and group across a save: an
// administrator who let a service's group read it (0640) must not find it
// private again, nor a file of another user handed to the writer.
TEST_F(KeyFileTest, ASaveKeepsTheModeOwnerAndGroupOfTheFile) {
    vqcrypto_sym_key* key = MakeKey(VQCRYPTO_SYM_AES_128, 5);
    Write("shared", Bytes(40, 0x11));
    ASSERT_EQ(chmod(Path("shared").c_str(), 0640), 0);
    ASSERT_EQ(vqcrypto_io_sym_key_save(key, m_seal, Path("shared").c_str()), VQCRYPTO_OK);
    struct stat st {};
    ASSERT_EQ(stat(Path("shared").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    vqcrypto_sym_key* back = nullptr;
    ASSERT_EQ(vqcrypto_io_sym_key_load(Path("shared").c_str(), m_seal, &back), VQCRYPTO_OK);
    EXPECT_EQ(Material(back), Material(key));
    vqcrypto_sym_destroy_key(&back);

    // A new file is private.
    ASSERT_EQ(vqcrypto_io_sym_key_save_unsealed(key, Path("new").c_str()), VQCRYPTO_OK);
    ASSERT_EQ(stat(Path("new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    if (geteuid() == 0) {
        // Saved by root, the file of user and group 65534 stays theirs.
        ASSERT_EQ(chown(Path("shared").c_str(), 65534, 65534), 0);
        RecordingRandom rng;
        ASSERT_EQ(vqcrypto_io_rng_save_randomness(&rng.handle, nullptr, Path("shared").c_str()),
                  VQCRYPTO_OK);
        ASSERT_EQ(stat(Path("shared").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(st.st_size, 1024);
    }
    vqcrypto_sym_destroy_key(&key);
}

// A save whose bytes cannot be written leaves the old file whole and no
// temporary file behind.
TEST_F(KeyFileTest, AFailedWriteLeavesTheOldFile) {
    vqcrypto_sym_key* key = MakeKey(VQCRYPTO_SYM_AES_256, 9);
    Write("k", Bytes(10, 0x77));
    {
        // Writing the 40-byte key fails.
        VqcryptoFileSizeLimit limit(16);
        ASSERT_TRUE(limit.Set());
        EXPECT_EQ(vqcrypto_io_sym_key_save_unsealed(key, Path("k").c_str()),
                  VQCRYPTO_ERR_FILE_WRITE);
    }
    std::ifstream in(Path("k"), std::ios::binary);
    const Bytes content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, Bytes(10, 0x77));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir), {}), 1);
    vqcrypto_sym_destroy_key(&key);
}

}  // namespace
