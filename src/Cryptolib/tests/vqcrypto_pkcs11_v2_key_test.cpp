// Token keys and the token's cipher operations, against the software token
// through the test shim module.
#include "Cryptolib/vqcrypto_pkcs11_v2_key.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Cryptolib/tests/vqcrypto_pkcs11_fixture.h"
#include "Cryptolib/vqcrypto_init.h"
#include "Cryptolib/vqcrypto_pkcs11_v2.h"
#include "Cryptolib/vqcrypto_provider.h"
#include "Cryptolib/vqcrypto_registry.h"
#include "Cryptolib/vqcrypto_rng.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Takes two digits at a time, so "8ea2" gives 0x8e and 0xa2. A single digit left at the end is
// dropped, and std::stoi throws when a pair does not start with a hex digit.
Bytes FromHex(const std::string& hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

const std::string kLabel = "vault-key";

// Starts a test with a provider that has a session on the first listed slot and is logged on, plus
// a key handle attached to nothing. Find attaches m_key to a token key, and the cipher tests then
// work through that handle.
class VqcryptoPkcs11V2KeyTest : public Pkcs11TokenFixture {
protected:
    void SetUp() override {
        Pkcs11TokenFixture::SetUp();
        // A failed ASSERT here skips the test body, but TearDown still runs; that is why it tests
        // both pointers for null.
        ASSERT_TRUE(InitToken("alpha", "1234"));
        ASSERT_EQ(vqcrypto_pkcs11_v2_init(m_shim.c_str(), &m_p), 0u);
        // In: the room in m_slots, so it must not exceed that array's size. Out: the number of
        // slots listed.
        CK_ULONG count = 8;
        ASSERT_EQ(vqcrypto_pkcs11_v2_get_slot_list(m_p, m_slots, &count), 0u);
        ASSERT_EQ(vqcrypto_pkcs11_v2_open_session(m_p, m_slots[0]), 0u);
        ASSERT_EQ(vqcrypto_pkcs11_v2_login(m_p, "1234", 4), 0u);
        ASSERT_EQ(vqcrypto_pkcs11_v2_key_init(&m_key), 0u);
    }
    void TearDown() override {
        // The switch takes no handle and outlives the provider. Resetting it here keeps a recovery
        // test that stops half-way from making later tests fail with 1119.
        vqcrypto_pkcs11_v2_set_restore_state(0);
        if (m_key != nullptr)
            vqcrypto_pkcs11_v2_key_free(&m_key);
        if (m_p != nullptr) {
            // Undoes set-up in reverse: logon, then session, then provider. The base class comes
            // last because it deletes the token files.
            vqcrypto_pkcs11_v2_logout(m_p);
            vqcrypto_pkcs11_v2_close_session(m_p);
            vqcrypto_pkcs11_v2_finalize(&m_p);
        }
        Pkcs11TokenFixture::TearDown();
    }
    unsigned Find(const std::string& label, unsigned char generation) {
        return vqcrypto_pkcs11_v2_find_key(m_p, label.data(), label.size(), generation, m_key);
    }
    // The id becomes the key's CKA_ID, and a single byte in it is the generation that Find asks
    // for.
    unsigned Generate(int alg, const std::string& label, Bytes id) {
        return vqcrypto_pkcs11_v2_generatekey(m_p, alg, label.data(), label.size(), id.data(),
                                              id.size());
    }
    // Takes no id, so a loaded key is found under generation 0.
    unsigned Load(const std::string& label, const Bytes& key) {
        return vqcrypto_pkcs11_v2_load_key(m_p, 2, label.data(), label.size(), key.data(),
                                           key.size());
    }
    // The attribute values (one CK_BBOOL each) of every object under the
    // label, read through a session of our own.
    std::vector<std::pair<CK_BBOOL, CK_BBOOL>> SensitiveExtractable(const std::string& label) {
        // The raw function list lets the test read attributes without relying on the library calls
        // it is checking.
        CK_FUNCTION_LIST_PTR f = *vqcrypto_pkcs11_v2_get_dll_address(m_p);
        CK_SESSION_HANDLE s = 0;
        // A separate session leaves the provider's own session undisturbed. PKCS#11 shares the
        // logon between an application's sessions on one token, so private keys are visible here
        // too.
        EXPECT_EQ(f->C_OpenSession(m_slots[0], CKF_SERIAL_SESSION, nullptr, nullptr, &s), CKR_OK);
        CK_ATTRIBUTE tmpl[] = {{CKA_LABEL, const_cast<char*>(label.data()), label.size()}};
        // With an empty label the template has no attributes, and such a search matches any
        // visible object. The wrapped-load test uses this to look for leftovers.
        EXPECT_EQ(f->C_FindObjectsInit(s, tmpl, label.empty() ? 0 : 1), CKR_OK);
        CK_OBJECT_HANDLE objects[16];
        CK_ULONG n = 0;
        EXPECT_EQ(f->C_FindObjects(s, objects, 16, &n), CKR_OK);
        f->C_FindObjectsFinal(s);
        std::vector<std::pair<CK_BBOOL, CK_BBOOL>> out;
        for (CK_ULONG i = 0; i < n; ++i) {
            // 9 is neither CK_TRUE nor CK_FALSE, so an attribute the token did not supply cannot
            // pass for a real value.
            CK_BBOOL sensitive = 9, extractable = 9;
            CK_ATTRIBUTE read[] = {{CKA_SENSITIVE, &sensitive, 1},
                                   {CKA_EXTRACTABLE, &extractable, 1}};
            f->C_GetAttributeValue(s, objects[i], read, 2);
            out.emplace_back(sensitive, extractable);
        }
        f->C_CloseSession(s);
        return out;
    }

    vqcrypto_pkcs11_v2_provider* m_p = nullptr;
    vqcrypto_pkcs11_v2_key* m_key = nullptr;
    CK_SLOT_ID m_slots[8] = {};
};

// FIPS-197 appendix C.3: AES-256 of 00112233...ff under 00010203...1f.
const Bytes kFipsKey = FromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
const Bytes kFipsPlain = FromHex("00112233445566778899aabbccddeeff");
const Bytes kFipsCipher = FromHex("8ea2b7ca516745bfeafc49904b496089");

// Puts generations 3 and 7 under one label and asks for the highest, then deletes 7 and looks for
// it again. The last lines cover handles that are already freed or null.
TEST_F(VqcryptoPkcs11V2KeyTest, GenerationsAndLookupByLabel) {
    unsigned char generation = 99;
    EXPECT_EQ(
        vqcrypto_pkcs11_v2_get_key_last_generation(m_p, kLabel.data(), kLabel.size(), &generation),
        1118u);
    EXPECT_EQ(generation, 99) << "untouched without a key";
    EXPECT_EQ(Find(kLabel, 1), 1118u);
    EXPECT_EQ(vqcrypto_pkcs11_v2_is_valid_key_handle(m_key), 0);

    ASSERT_EQ(Generate(2, kLabel, {3}), 0u);
    ASSERT_EQ(Generate(2, kLabel, {7}), 0u);
    // A higher id under another label: a lookup that ignored the label would answer 9 instead of
    // 7.
    ASSERT_EQ(Generate(2, "other", {9}), 0u);
    EXPECT_EQ(
        vqcrypto_pkcs11_v2_get_key_last_generation(m_p, kLabel.data(), kLabel.size(), &generation),
        0u);
    EXPECT_EQ(generation, 7);

    ASSERT_EQ(Find(kLabel, 7), 0u);
    EXPECT_EQ(vqcrypto_pkcs11_v2_is_valid_key_handle(m_key), 1);
    EXPECT_EQ(vqcrypto_pkcs11_v2_get_key_alg_id(m_key), 2);
    EXPECT_EQ(Find(kLabel, 0), 1118u) << "generation 0 only matches an empty CKA_ID";
    for (auto [sensitive, extractable] : SensitiveExtractable(kLabel)) {
        EXPECT_EQ(sensitive, CK_TRUE);
        EXPECT_EQ(extractable, CK_FALSE);
    }

    ASSERT_EQ(vqcrypto_pkcs11_v2_delete_key(m_p, m_key), 0u);
    // A new handle, so the answer comes from a search of the token and not from what m_key may
    // still hold.
    vqcrypto_pkcs11_v2_key* fresh = nullptr;
    ASSERT_EQ(vqcrypto_pkcs11_v2_key_init(&fresh), 0u);
    EXPECT_EQ(vqcrypto_pkcs11_v2_find_key(m_p, kLabel.data(), kLabel.size(), 7, fresh), 1118u);
    EXPECT_EQ(vqcrypto_pkcs11_v2_key_free(&fresh), 0u);
    EXPECT_EQ(fresh, nullptr);
    // The first free set the pointer to null, so the second gets the code for a bad argument.
    EXPECT_EQ(vqcrypto_pkcs11_v2_key_free(&fresh), 11u);
    // One int carries either the algorithm id or an error; here 11 is the error for a null key,
    // not an algorithm.
    EXPECT_EQ(vqcrypto_pkcs11_v2_get_key_alg_id(nullptr), 11);
}

// Two keys for one label and generation must not leave the handle on either.
TEST_F(VqcryptoPkcs11V2KeyTest, AmbiguousOrUnreadableMatchAttachesNothing) {
    // Generating does not refuse a label and id already in use, so it is the lookup that has to
    // notice the pair.
    ASSERT_EQ(Generate(2, kLabel, {4}), 0u);
    ASSERT_EQ(Generate(2, kLabel, {4}), 0u);
    EXPECT_EQ(Find(kLabel, 4), 1117u);
    EXPECT_EQ(vqcrypto_pkcs11_v2_is_valid_key_handle(m_key), 0);

    // Generation 5 exists once, so the failures below come from the shim's faults and not from an
    // ambiguous match.
    ASSERT_EQ(Generate(2, kLabel, {5}), 0u);
    SetFaults("attr_general");
    EXPECT_EQ(Find(kLabel, 5), 1103u);
    EXPECT_EQ(vqcrypto_pkcs11_v2_is_valid_key_handle(m_key), 0);
    EXPECT_EQ(vqcrypto_pkcs11_v2_general_error(m_p), 1);
    SetFaults("find_general");
    EXPECT_EQ(Find(kLabel, 5), 1103u);
    SetFaults("");
    // The general error recorded earlier does not block the provider: the same lookup works once
    // the fault is gone.
    EXPECT_EQ(Find(kLabel, 5), 0u);
    EXPECT_EQ(vqcrypto_pkcs11_v2_is_valid_key_handle(m_key), 1);
}

// Checks the token's AES against published vectors, which also proves that the loaded bytes
// reached the token unchanged and in order. Single blocks are used, so no chaining hides a
// mistake.
TEST_F(VqcryptoPkcs11V2KeyTest, LoadedKeyEncryptsKnownAnswers) {
    ASSERT_EQ(Load(kLabel, kFipsKey), 0u);
    ASSERT_EQ(Find(kLabel, 0), 0u);
    for (auto [sensitive, extractable] : SensitiveExtractable(kLabel)) {
        EXPECT_EQ(sensitive, CK_TRUE);
        EXPECT_EQ(extractable, CK_FALSE);
    }
    Bytes out(16);
    CK_ULONG out_len = out.size();
    ASSERT_EQ(
        vqcrypto_pkcs11_v2_ebc_encrypt(m_p, m_key, kFipsPlain.data(), 16, out.data(), &out_len),
        0u);
    EXPECT_EQ(out, kFipsCipher);
    Bytes back(16);
    out_len = back.size();
    ASSERT_EQ(
        vqcrypto_pkcs11_v2_ebc_decrypt(m_p, m_key, kFipsCipher.data(), 16, back.data(), &out_len),
        0u);
    EXPECT_EQ(back, kFipsPlain);

    // SP 800-38A F.2.5, CBC-AES256, first block.
    ASSERT_EQ(
        Load("sp800", FromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4")),
        0u);
    // Moves the same handle from the first key to this one; the expected block below would not
    // come out under the old key.
    ASSERT_EQ(Find("sp800", 0), 0u);
    Bytes iv = FromHex("000102030405060708090a0b0c0d0e0f");
    Bytes plain = FromHex("6bc1bee22e409f96e93d7e117393172a");
    out_len = out.size();
    // The 0 after the IV length turns padding off, so 16 bytes stay 16; with 1 in the next call
    // they become 32.
    ASSERT_EQ(vqcrypto_pkcs11_v2_cbc_encrypt(m_p, m_key, iv.data(), 16, 0, plain.data(), 16,
                                             out.data(), &out_len),
              0u);
    EXPECT_EQ(out, FromHex("f58c4c04d6e5f1ba779eabfb5f7bfbd6"));
    Bytes padded(32);
    out_len = padded.size();
    ASSERT_EQ(vqcrypto_pkcs11_v2_cbc_encrypt(m_p, m_key, iv.data(), 16, 1, plain.data(), 16,
                                             padded.data(), &out_len),
              0u);
    EXPECT_EQ(out_len, 32u) << "a full block of padding";
    // Must be set again before the call, as it is the capacity on entry: 16 + 16 = 32. On return
    // it is the unpadded length, 16.
    out_len = back.size() + 16;
    Bytes round(32);
    ASSERT_EQ(vqcrypto_pkcs11_v2_cbc_decrypt(m_p, m_key, iv.data(), 16, 1, padded.data(), 32,
                                             round.data(), &out_len),
              0u);
    // Only the first out_len bytes are plain text; the rest of the 32-byte buffer is not part of
    // the result.
    EXPECT_EQ(Bytes(round.begin(), round.begin() + out_len), plain);
}

// Loads the key by way of wrapping and compares the outcome with a plain load: same cipher text,
// same attributes. The counts then show that the helper objects made on the way are gone.
TEST_F(VqcryptoPkcs11V2KeyTest, WrappedLoadLeavesOnlyTheSensitiveKey) {
    ASSERT_EQ(vqcrypto_pkcs11_v2_load_key_with_wrapping(m_p, 2, kLabel.data(), kLabel.size(),
                                                        kFipsKey.data(), kFipsKey.size()),
              0u);
    ASSERT_EQ(Find(kLabel, 0), 0u);
    Bytes out(16);
    CK_ULONG out_len = out.size();
    ASSERT_EQ(
        vqcrypto_pkcs11_v2_ebc_encrypt(m_p, m_key, kFipsPlain.data(), 16, out.data(), &out_len),
        0u);
    EXPECT_EQ(out, kFipsCipher) << "the token key must be the caller's key";
    auto labelled = SensitiveExtractable(kLabel);
    // Asserted, because the lines below index the first element.
    ASSERT_EQ(labelled.size(), 1u);
    EXPECT_EQ(labelled[0].first, CK_TRUE);
    EXPECT_EQ(labelled[0].second, CK_FALSE);
    // No transport key or RSA pair stays behind, on the token or in the session.
    EXPECT_EQ(SensitiveExtractable("").size(), 1u);
    // Algorithm 1 is refused with the bad-argument code, although label and key are the same as in
    // the call that worked.
    EXPECT_EQ(vqcrypto_pkcs11_v2_load_key_with_wrapping(m_p, 1, kLabel.data(), kLabel.size(),
                                                        kFipsKey.data(), kFipsKey.size()),
              11u);
}

// The output is the IV followed by unpadded blocks: 16 + 48 = 64 bytes. One byte less room in
// either direction must give 8, and the length is set again before each retry because the call may
// change it.
TEST_F(VqcryptoPkcs11V2KeyTest, IvPrefixedCbcHonoursCapacities) {
    ASSERT_EQ(Generate(2, kLabel, {1}), 0u);
    ASSERT_EQ(Find(kLabel, 1), 0u);
    Bytes plain(48, 0x5a);
    Bytes sealed(64);
    CK_ULONG len = 63;
    EXPECT_EQ(vqcrypto_pkcs11_v2_cbc_sym_enc(m_p, m_key, plain.data(), 48, sealed.data(), &len),
              8u);
    len = sealed.size();
    ASSERT_EQ(vqcrypto_pkcs11_v2_cbc_sym_enc(m_p, m_key, plain.data(), 48, sealed.data(), &len),
              0u);
    EXPECT_EQ(len, 64u);

    // The 0xEE fill shows writes past the capacity: with 47 bytes allowed, the byte at index 47
    // must keep it.
    Bytes back(64, 0xEE);
    CK_ULONG back_len = 47;  // one byte short of the plain text
    EXPECT_EQ(vqcrypto_pkcs11_v2_cbc_sym_dec(m_p, m_key, sealed.data(), 64, back.data(), &back_len),
              8u);
    EXPECT_EQ(back[47], 0xEE) << "nothing written past the capacity";
    back_len = 48;
    ASSERT_EQ(vqcrypto_pkcs11_v2_cbc_sym_dec(m_p, m_key, sealed.data(), 64, back.data(), &back_len),
              0u);
    EXPECT_EQ(back_len, 48u);
    EXPECT_EQ(Bytes(back.begin(), back.begin() + 48), plain);
    // Eight bytes cannot even hold the 16-byte IV.
    EXPECT_EQ(vqcrypto_pkcs11_v2_cbc_sym_dec(m_p, m_key, sealed.data(), 8, back.data(), &back_len),
              16u);
}

TEST_F(VqcryptoPkcs11V2KeyTest, TokenSealSizesAndTamperDetection) {
    ASSERT_EQ(Generate(2, kLabel, {1}), 0u);
    ASSERT_EQ(Find(kLabel, 1), 0u);
    // The message and 20 more bytes are padded up to the next full block, then the IV is added. 10
    // + 20 = 30 pads to 32, giving 48. 12 + 20 = 32 is already full and gets a whole block of
    // padding: 48 + 16 = 64. An empty message gives 20, 32, then 48; 100 gives 120, 128, then 144.
    struct Case {
        size_t message;
        CK_ULONG sealed;  // IV + padded (message + 20)
    } cases[] = {{10, 48}, {12, 64}, {0, 48}, {100, 144}};
    for (const Case& c : cases) {
        Bytes message(c.message, 0x41);
        Bytes sealed(256);
        CK_ULONG len = sealed.size();
        ASSERT_EQ(vqcrypto_pkcs11_v2_symseal_message(m_p, m_key, message.data(), message.size(),
                                                     sealed.data(), &len),
                  0u);
        EXPECT_EQ(len, c.sealed) << c.message;
        Bytes back(256);
        CK_ULONG back_len = back.size();
        ASSERT_EQ(vqcrypto_pkcs11_v2_symunseal_message(m_p, m_key, sealed.data(), len, back.data(),
                                                       &back_len),
                  0u);
        EXPECT_EQ(Bytes(back.begin(), back.begin() + back_len), message);
        if (c.message == 100) {
            // One byte less than the message, though the buffer itself is larger: the stated
            // capacity counts.
            back_len = 99;
            EXPECT_EQ(vqcrypto_pkcs11_v2_symunseal_message(m_p, m_key, sealed.data(), len,
                                                           back.data(), &back_len),
                      8u);
            // In CBC a changed IV bit flips the same bit of the first plain block and nothing
            // else. The padding in the last block stays valid, so 1002 has to come from the check
            // of the content.
            sealed[3] ^= 0x01;  // in the IV: changes the first message block only
            back_len = back.size();
            EXPECT_EQ(vqcrypto_pkcs11_v2_symunseal_message(m_p, m_key, sealed.data(), len,
                                                           back.data(), &back_len),
                      1002u);
        }
    }
    Bytes message(10, 1);
    // The smallest sealed form of 10 bytes is 48, so 47 is one short.
    Bytes small(47);
    CK_ULONG len = small.size();
    EXPECT_EQ(
        vqcrypto_pkcs11_v2_symseal_message(m_p, m_key, message.data(), 10, small.data(), &len), 8u);
}

// Triple DES has 8-byte blocks: 24 bytes are three whole blocks, and with the IV the result is 32.
// Code that assumed the AES block size of 16 would fail here.
TEST_F(VqcryptoPkcs11V2KeyTest, TripleDesKeyOnTheToken) {
    ASSERT_EQ(Generate(3, kLabel, {2}), 0u);
    ASSERT_EQ(Find(kLabel, 2), 0u);
    EXPECT_EQ(vqcrypto_pkcs11_v2_get_key_alg_id(m_key), 3);
    Bytes plain(24, 0x33);
    Bytes sealed(32);
    CK_ULONG len = sealed.size();
    ASSERT_EQ(vqcrypto_pkcs11_v2_cbc_sym_enc(m_p, m_key, plain.data(), 24, sealed.data(), &len),
              0u);
    EXPECT_EQ(len, 32u) << "an 8-byte IV in front";
    Bytes back(24);
    CK_ULONG back_len = back.size();
    ASSERT_EQ(
        vqcrypto_pkcs11_v2_cbc_sym_dec(m_p, m_key, sealed.data(), len, back.data(), &back_len), 0u);
    EXPECT_EQ(back, plain);
    EXPECT_EQ(Generate(1, kLabel, {2}), 11u);
}

// A generator that always reports an error; the save must hand this same 100 back to its caller.
int FailingRandomBytes(void*, unsigned, void*) {
    return 100;
}
// Fills the record that registration asks for. The alg_id set here is the number the test later
// passes to vqcrypto_rng_init, so the two must agree. The names are string literals and stay valid
// for the whole run.
int FailingRandomInit(vqcrypto_context*, vqcrypto_rng_prov* record) {
    record->head.alg_id = 77;
    record->head.alg_name = "failing";
    record->head.provider_string = "test";
    record->get_bytes = FailingRandomBytes;
    return 0;
}
int FailingRandomShutdown(void*) {
    return 0;
}

// Saves and reads back random seeds, sealed when a key is given and clear when it is null. After
// that come the files that cannot be used and a generator that fails.
TEST_F(VqcryptoPkcs11V2KeyTest, RandomnessFiles) {
    ASSERT_EQ(Generate(2, kLabel, {1}), 0u);
    ASSERT_EQ(Find(kLabel, 1), 0u);
    vqcrypto_rng_handle* rng = nullptr;
    ASSERT_EQ(vqcrypto_rng_init(VQCRYPTO_RNG_OPENSSL, &rng), 0u);
    std::string sealed_file = m_dir + "/sealed.rnd";
    std::string plain_file = m_dir + "/plain.rnd";
    struct stat st;

    ASSERT_EQ(vqcrypto_pkcs11_v2_io_rng_save_randomness(m_p, rng, m_key, sealed_file.c_str()), 0u);
    ASSERT_EQ(stat(sealed_file.c_str(), &st), 0);
    // 1,024 + 20 = 1,044 bytes pad to 1,056, which is 66 blocks of 16; the IV brings the file to
    // 1,072.
    EXPECT_EQ(st.st_size, 16 + 1056) << "IV and the padded 1,024 + 20 bytes";
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(vqcrypto_pkcs11_v2_io_rng_seed_from_file(m_p, rng, m_key, sealed_file.c_str()), 0u);

    ASSERT_EQ(vqcrypto_pkcs11_v2_io_rng_save_randomness(m_p, rng, nullptr, plain_file.c_str()), 0u);
    ASSERT_EQ(stat(plain_file.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 1024);
    EXPECT_EQ(vqcrypto_pkcs11_v2_io_rng_seed_from_file(m_p, rng, nullptr, plain_file.c_str()), 0u);
    // A longer old content is cut to the new length.
    ASSERT_EQ(vqcrypto_pkcs11_v2_io_rng_save_randomness(m_p, rng, nullptr, sealed_file.c_str()),
              0u);
    // The file held 1,072 bytes from the sealed save, so 1,024 shows that no old tail remains.
    ASSERT_EQ(stat(sealed_file.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 1024);

    std::string empty_file = m_dir + "/empty.rnd";
    std::string short_file = m_dir + "/short.rnd";
    fclose(fopen(empty_file.c_str(), "wb"));
    FILE* f = fopen(short_file.c_str(), "wb");
    fwrite(Bytes(100, 7).data(), 1, 100, f);
    fclose(f);
    EXPECT_EQ(
        vqcrypto_pkcs11_v2_io_rng_seed_from_file(m_p, rng, nullptr, (m_dir + "/missing").c_str()),
        1020u);
    EXPECT_EQ(vqcrypto_pkcs11_v2_io_rng_seed_from_file(m_p, rng, nullptr, empty_file.c_str()),
              1021u);
    EXPECT_EQ(vqcrypto_pkcs11_v2_io_rng_seed_from_file(m_p, rng, nullptr, short_file.c_str()),
              100u);
    // The first 16 random bytes are taken as the IV and the other 1,008 as 63 cipher blocks. They
    // decrypt to noise: usually the padding is wrong and the token reports it (1103), but now and
    // then it looks valid and the content check refuses (1002). The file differs from run to run,
    // so both codes are accepted.
    unsigned clear = vqcrypto_pkcs11_v2_io_rng_seed_from_file(m_p, rng, m_key, plain_file.c_str());
    EXPECT_TRUE(clear == 1002u || clear == 1103u) << "clear bytes do not unseal: " << clear;
    EXPECT_EQ(vqcrypto_pkcs11_v2_io_rng_save_randomness(m_p, rng, nullptr,
                                                        (m_dir + "/no/such/dir").c_str()),
              1020u);
    // Shut down here because rng is used again for the failing generator.
    vqcrypto_rng_shutdown(&rng);

    // A generator that fails writes nothing.
    ASSERT_EQ(vqcrypto_register_rng_prov(FailingRandomInit, FailingRandomShutdown), 0u);
    // 77 is the id that FailingRandomInit put in its record.
    ASSERT_EQ(vqcrypto_rng_init(77, &rng), 0u);
    std::string failed_file = m_dir + "/failed.rnd";
    EXPECT_EQ(vqcrypto_pkcs11_v2_io_rng_save_randomness(m_p, rng, nullptr, failed_file.c_str()),
              100u);
    // stat must fail: not even an empty file may be left behind.
    EXPECT_NE(stat(failed_file.c_str(), &st), 0);
    vqcrypto_rng_shutdown(&rng);
}

TEST_F(VqcryptoPkcs11V2KeyTest, RandomnessFileIsNeverWrittenThroughALink) {
    vqcrypto_rng_handle* rng = nullptr;
    ASSERT_EQ(vqcrypto_rng_init(VQCRYPTO_RNG_OPENSSL, &rng), 0u);
    // A link planted at the path must not make the save write its target:
    // the save is refused and both stay as they were.
    std::string victim = m_dir + "/victim";
    FILE* f = fopen(victim.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("keep me", f);
    fclose(f);
    std::string linked = m_dir + "/linked.rnd";
    ASSERT_EQ(symlink(victim.c_str(), linked.c_str()), 0);
    EXPECT_EQ(vqcrypto_pkcs11_v2_io_rng_save_randomness(m_p, rng, nullptr, linked.c_str()), 1020u);
    struct stat st;
    // lstat looks at the link itself, where stat would follow it to the target.
    ASSERT_EQ(lstat(linked.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(victim.c_str(), &st), 0);
    // The 7 characters of "keep me"; a save through the link would have made it 1,024.
    EXPECT_EQ(st.st_size, 7);

    // An existing file keeps its mode (the administrator's choice), and an
    // open reader keeps the old content whole.
    std::string shared = m_dir + "/shared.rnd";
    f = fopen(shared.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("old seed", f);
    fclose(f);
    // Set explicitly, since the mode fopen gives depends on the umask. 0640 also differs from the
    // 0600 a new file gets, so a replaced mode would show.
    ASSERT_EQ(chmod(shared.c_str(), 0640), 0);
    // Opened before the save and first read after it, so nothing is buffered yet. Reading the old
    // 8 bytes then shows that the save put a new file at the path instead of writing into the old
    // one.
    FILE* reader = fopen(shared.c_str(), "rb");
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(vqcrypto_pkcs11_v2_io_rng_save_randomness(m_p, rng, nullptr, shared.c_str()), 0u);
    char old[16] = {};
    EXPECT_EQ(fread(old, 1, sizeof old, reader), 8u);
    EXPECT_STREQ(old, "old seed");
    fclose(reader);
    ASSERT_EQ(stat(shared.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(st.st_size, 1024);
    vqcrypto_rng_shutdown(&rng);
}

// With the switch on, generate, find, load, encrypt, seal and delete must answer 1119, although
// the provider is logged on and m_key is attached. Switching it off brings the calls back without
// a new logon.
TEST_F(VqcryptoPkcs11V2KeyTest, RecoverySwitchStopsKeyOperations) {
    ASSERT_EQ(Generate(2, kLabel, {1}), 0u);
    ASSERT_EQ(Find(kLabel, 1), 0u);
    vqcrypto_pkcs11_v2_set_restore_state(1);
    // Serves as input and output at once; the contents do not matter because the calls are
    // refused.
    Bytes buf(64);
    CK_ULONG len = buf.size();
    unsigned char generation = 0;
    EXPECT_EQ(Generate(2, kLabel, {2}), 1119u);
    EXPECT_EQ(Find(kLabel, 1), 1119u);
    EXPECT_EQ(Load(kLabel, kFipsKey), 1119u);
    EXPECT_EQ(
        vqcrypto_pkcs11_v2_get_key_last_generation(m_p, kLabel.data(), kLabel.size(), &generation),
        1119u);
    EXPECT_EQ(vqcrypto_pkcs11_v2_ebc_encrypt(m_p, m_key, buf.data(), 16, buf.data(), &len), 1119u);
    EXPECT_EQ(vqcrypto_pkcs11_v2_symseal_message(m_p, m_key, buf.data(), 16, buf.data(), &len),
              1119u);
    EXPECT_EQ(vqcrypto_pkcs11_v2_delete_key(m_p, m_key), 1119u);
    vqcrypto_pkcs11_v2_set_restore_state(0);
    EXPECT_EQ(
        vqcrypto_pkcs11_v2_get_key_last_generation(m_p, kLabel.data(), kLabel.size(), &generation),
        0u);
    // Finding generation 1 also shows that the refused delete left the key on the token.
    EXPECT_EQ(generation, 1) << "nothing was generated during recovery";
    EXPECT_EQ(vqcrypto_pkcs11_v2_ebc_encrypt(nullptr, m_key, buf.data(), 16, buf.data(), &len),
              11u);
}

// The log callback gets no context argument, so the lines reach the test through this global.
// While it is null, lines are dropped.
std::vector<std::string>* g_logLines = nullptr;
int CollectLine(const char* text) {
    if (g_logLines != nullptr)
        g_logLines->push_back(text);
    return 0;
}

// The label has a length and no terminator: the trace must print exactly
// that many characters (ASan reports a read past the heap block otherwise).
TEST_F(VqcryptoPkcs11V2KeyTest, TraceShowsTheCountedLabelAndNoKeyValue) {
    std::vector<std::string> lines;
    g_logLines = &lines;
    ASSERT_NE(vqcrypto_set_log_func(CollectLine, 0), 0);
    std::unique_ptr<char[]> label(new char[5]{'v', 'a', 'u', 'l', 't'});
    EXPECT_EQ(vqcrypto_pkcs11_v2_find_key(m_p, label.get(), 5, 1, m_key), 1118u);
    EXPECT_EQ(vqcrypto_pkcs11_v2_load_key(m_p, 2, label.get(), 5, kFipsKey.data(), kFipsKey.size()),
              0u);
    // Already logged on by SetUp, which counts as success. The call is repeated so that a logon
    // with the PIN passes through the trace.
    EXPECT_EQ(vqcrypto_pkcs11_v2_login(m_p, "1234", 4), 0u);
    // lines is a local, while the callback stays registered. Without this reset, messages logged
    // during TearDown would go into a destroyed vector.
    g_logLines = nullptr;
    bool label_seen = false;
    for (const std::string& line : lines) {
        // The comma straight after "vault" proves that the label stopped at its fifth character.
        if (line.find("CKA_LABEL=vault, CKA_ENCRYPT=1") != std::string::npos)
            label_seen = true;
        EXPECT_EQ(line.find("1234"), std::string::npos) << "PIN in the trace: " << line;
    }
    EXPECT_TRUE(label_seen);
}

}  // namespace
