/*
 * These tests run both ends of an SRP password exchange and compare what they compute with known
 * answers, then feed in wrong-order calls and bad peer values. A scripted generator replaces
 * random bytes, so the public values, proofs and keys come out the same on each run. The exchange
 * has a fixed order: credentials or verifier first, then a side's own public value, then the
 * peer's, and after that the secret, proofs and keys. The refusal tests check both the status and
 * whether the context can still be used afterwards. One test registers a hash of its own to force
 * a zero scrambler.
 */
#include "Cryptolib/vqcrypto_srp.h"

#include "Cryptolib/vqcrypto_hash.h"
#include "Cryptolib/vqcrypto_internal.h"
#include "Cryptolib/vqcrypto_provider.h"
#include "Cryptolib/vqcrypto_registry.h"
#include "Cryptolib/vqcrypto_rng.h"
#include "Cryptolib/vqcrypto_sym.h"

#include "VqcryptoTestLibrary.h"

#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// The known answers of data/srp_vectors.py (Python's own big integers).
std::map<std::string, Bytes> Vectors(int alg) {
    // Each line holds a hash number, a name and hex digits, separated by blanks. Lines for another
    // hash are passed over. A file that can't be opened gives an empty map, not an error, so the
    // caller has to check the size.
    std::ifstream in(std::string(KEYWARD_TEST_DATA_DIR) + "/srp_vectors.txt");
    std::map<std::string, Bytes> out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        int a = 0;
        std::string name, hex;
        fields >> a >> name >> hex;
        if (a == alg)
            out[name] = VqcryptoFromHex(hex);
    }
    return out;
}

const char kUser[] = "Alice.Example";
const char kPassword[] = "correct horse battery";
const unsigned char kSalt[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

// A fixed 256-byte string that stands in for a random secret. Pattern(7, 3) begins 3, 10, 17; at i
// = 36 the byte is 255, and at i = 37 the sum 262 is masked to 6.
Bytes Pattern(int mul, int add) {
    Bytes b(256);
    for (int i = 0; i < 256; ++i)
        b[i] = static_cast<unsigned char>((i * mul + add) & 0xFF);
    return b;
}

// A generator that hands out queued byte strings, as the vectors assume.
struct ScriptedRandom {
    std::deque<Bytes> queue;
    // The braces zero the entries that the constructor does not set. The handle points at prov and
    // user_data points at the whole object, so a ScriptedRandom must stay where it was built; a
    // copy would still lead back to the first one.
    vqcrypto_rng_prov prov{};
    vqcrypto_rng_handle handle{&prov};
    ScriptedRandom() {
        prov.head.alg_id = VQCRYPTO_RNG_OPENSSL;
        prov.user_data = this;
        // The lambda captures nothing and reaches its queue through the user pointer, which must
        // be the user_data set just above.
        prov.get_bytes = [](void* user, unsigned len, void* out) -> int {
            auto* self = static_cast<ScriptedRandom*>(user);
            // A request must match the front entry's length exactly. A mismatch or an empty queue
            // fails without writing or removing anything, so code that drew a different amount or
            // once too often would fail here instead of shifting later answers.
            if (self->queue.empty() || self->queue.front().size() != len)
                return -1;
            std::memcpy(out, self->queue.front().data(), len);
            self->queue.pop_front();
            return 0;
        };
    }
};

// Drops leading zero bytes only: {0, 0, 5, 0} becomes {5, 0}, and an all-zero input becomes empty.
// The public values and the verifier fill fixed 256-byte fields, while the vectors are written
// without leading zeros.
Bytes Strip(const Bytes& b) {
    size_t i = 0;
    while (i < b.size() && b[i] == 0)
        ++i;
    return Bytes(b.begin() + static_cast<long>(i), b.end());
}

class SrpTest : public VqcryptoLibraryTest {
protected:
    // Owns both contexts, so they are released even when an ASSERT leaves the test early.
    struct Pair {
        vqcrypto_srp_context* client = nullptr;
        vqcrypto_srp_context* server = nullptr;
        ~Pair() {
            vqcrypto_srp_destroy(&client);
            vqcrypto_srp_destroy(&server);
        }
    };

    // Client and server through the whole exchange with scripted secrets.
    void Exchange(int alg, Pair& p, Bytes& A, Bytes& B) {
        // Entries are handed out in request order: the first draw gets Pattern(7, 3), the second
        // Pattern(13, 101). The client makes its public value before the server below, and
        // swapping those calls would swap the secrets and miss the vectors.
        m_random.queue = {Pattern(7, 3), Pattern(13, 101)};
        ASSERT_EQ(vqcrypto_srp_create(&m_random.handle, alg, &p.client), VQCRYPTO_OK);
        ASSERT_EQ(vqcrypto_srp_create(&m_random.handle, alg, &p.server), VQCRYPTO_OK);
        // The sizes leave out the terminating zero of the two strings, which would otherwise be
        // hashed as part of the name and password.
        ASSERT_EQ(
            vqcrypto_srp_set_credentials(p.client, sizeof kUser - 1, kUser, sizeof kPassword - 1,
                                         kPassword, sizeof kSalt, kSalt),
            VQCRYPTO_OK);
        Bytes v(256);
        // The server never sees the password here; it is given only the verifier the client
        // derived from it.
        ASSERT_EQ(vqcrypto_srp_get_verifier(p.client, 256, v.data()), VQCRYPTO_OK);
        ASSERT_EQ(vqcrypto_srp_set_verifier(p.server, 256, v.data()), VQCRYPTO_OK);
        // The 0xEE filling makes bytes that were left unwritten show up in the comparison, where
        // zeros could pass for leading zeros.
        A.assign(256, 0xEE);
        B.assign(256, 0xEE);
        ASSERT_EQ(vqcrypto_srp_client_make_public(p.client, 256, A.data()), VQCRYPTO_OK);
        ASSERT_EQ(vqcrypto_srp_server_make_public(p.server, 256, B.data()), VQCRYPTO_OK);
        ASSERT_EQ(vqcrypto_srp_client_take_public(p.client, 256, B.data()), VQCRYPTO_OK);
        ASSERT_EQ(vqcrypto_srp_server_take_public(p.server, 256, A.data()), VQCRYPTO_OK);
    }

    ScriptedRandom m_random;
};

TEST_F(SrpTest, BothRolesMatchTheIndependentVectors) {
    for (int alg : {VQCRYPTO_HASH_SHA1, VQCRYPTO_HASH_SHA2_256}) {
        SCOPED_TRACE(alg);
        std::map<std::string, Bytes> want = Vectors(alg);
        // The seven are v, A, B, S, M1, M2 and K_AES256. Checking the count first keeps want[...]
        // from quietly inserting an empty value for a name that is absent.
        ASSERT_EQ(want.size(), 7u);
        Pair p;
        Bytes A, B;
        Exchange(alg, p, A, B);
        Bytes v(256);
        ASSERT_EQ(vqcrypto_srp_get_verifier(p.client, 256, v.data()), VQCRYPTO_OK);
        EXPECT_EQ(VqcryptoToHex(Strip(v)), VqcryptoToHex(want["v"]));
        EXPECT_EQ(VqcryptoToHex(Strip(A)), VqcryptoToHex(want["A"]));
        EXPECT_EQ(VqcryptoToHex(Strip(B)), VqcryptoToHex(want["B"]));

        // Both roles must arrive at the same secret, proofs and key, so one set of vectors serves
        // for the two.
        for (vqcrypto_srp_context* side : {p.client, p.server}) {
            Bytes S(256);
            unsigned len = 0;
            ASSERT_EQ(vqcrypto_srp_export_secret(side, VQCRYPTO_SYM_AES_256,
                                                 VQCRYPTO_SRP_EXPORT_SECRET, 256, S.data(), &len),
                      VQCRYPTO_OK);
            // S is cut to the length the export reports and not stripped, so that length is under
            // test as well.
            S.resize(len);
            EXPECT_EQ(VqcryptoToHex(S), VqcryptoToHex(want["S"]));
            Bytes m1(64), m2(64);
            unsigned m1Len = 0, m2Len = 0;
            ASSERT_EQ(vqcrypto_srp_get_proof(side, 64, &m1Len, m1.data()), VQCRYPTO_OK);
            // This has to follow get_proof: the server proof is refused until M1 has been made.
            ASSERT_EQ(vqcrypto_srp_get_server_proof(side, 64, &m2Len, m2.data()), VQCRYPTO_OK);
            m1.resize(m1Len);
            m2.resize(m2Len);
            EXPECT_EQ(VqcryptoToHex(m1), VqcryptoToHex(want["M1"]));
            EXPECT_EQ(VqcryptoToHex(m2), VqcryptoToHex(want["M2"]));
            Bytes key(256);
            ASSERT_EQ(vqcrypto_srp_export_secret(side, VQCRYPTO_SYM_AES_256,
                                                 VQCRYPTO_SRP_EXPORT_KEY, 256, key.data(), &len),
                      VQCRYPTO_OK);
            // The key export reports the length of the secret, not the 32 bytes of an AES-256 key;
            // only the first 32 bytes are then compared.
            EXPECT_EQ(len, want["S"].size());
            key.resize(32);
            EXPECT_EQ(VqcryptoToHex(key), VqcryptoToHex(want["K_AES256"]));
        }
        vqcrypto_sym_key* session = nullptr;
        // The ready-made session key must hold the same 32 bytes as the exported key.
        ASSERT_EQ(vqcrypto_srp_create_session_key(p.server, VQCRYPTO_SYM_AES_256, &session),
                  VQCRYPTO_OK);
        Bytes material(32);
        ASSERT_EQ(vqcrypto_sym_get_key_material(session, 32, material.data()), VQCRYPTO_OK);
        EXPECT_EQ(VqcryptoToHex(material), VqcryptoToHex(want["K_AES256"]));
        vqcrypto_sym_destroy_key(&session);
    }
}

TEST_F(SrpTest, UserNameCaseDoesNotMatter) {
    Bytes v1(256), v2(256);
    vqcrypto_srp_context *a = nullptr, *b = nullptr;
    // No generator is given, as deriving a verifier draws no random bytes.
    ASSERT_EQ(vqcrypto_srp_create(nullptr, VQCRYPTO_HASH_SHA1, &a), VQCRYPTO_OK);
    ASSERT_EQ(vqcrypto_srp_create(nullptr, VQCRYPTO_HASH_SHA1, &b), VQCRYPTO_OK);
    ASSERT_EQ(vqcrypto_srp_set_credentials(a, 5, "ALICE", 2, "pw", 10, kSalt), VQCRYPTO_OK);
    ASSERT_EQ(vqcrypto_srp_set_credentials(b, 5, "alice", 2, "pw", 10, kSalt), VQCRYPTO_OK);
    // Credentials can be set only once per context, even when they are the same ones.
    EXPECT_EQ(vqcrypto_srp_set_credentials(b, 5, "alice", 2, "pw", 10, kSalt),
              VQCRYPTO_ERR_SRP_ORDER);
    ASSERT_EQ(vqcrypto_srp_get_verifier(a, 256, v1.data()), VQCRYPTO_OK);
    ASSERT_EQ(vqcrypto_srp_get_verifier(b, 256, v2.data()), VQCRYPTO_OK);
    EXPECT_EQ(v1, v2);
    EXPECT_EQ(vqcrypto_srp_get_verifier(a, 10, v1.data()), VQCRYPTO_ERR_BUFFER_TOO_SMALL);
    vqcrypto_srp_destroy(&a);
    vqcrypto_srp_destroy(&b);
    EXPECT_EQ(a, nullptr);
}

TEST_F(SrpTest, OrderAndPeerValueChecks) {
    vqcrypto_rng_handle* rng = nullptr;
    ASSERT_EQ(vqcrypto_rng_init(VQCRYPTO_RNG_OPENSSL, &rng), VQCRYPTO_OK);
    vqcrypto_srp_context* c = nullptr;
    ASSERT_EQ(vqcrypto_srp_create(rng, VQCRYPTO_HASH_SHA1, &c), VQCRYPTO_OK);
    ASSERT_EQ(vqcrypto_srp_set_credentials(c, 3, "bob", 3, "pwd", 10, kSalt), VQCRYPTO_OK);
    Bytes A(256), out(64);
    unsigned len = 0;
    // The short buffer is refused without using up the step, so the full-size call succeeds next.
    // Once that has succeeded, making a second public value is an order error, and so are the
    // proof and the export while the peer's value is still missing.
    EXPECT_EQ(vqcrypto_srp_client_make_public(c, 100, A.data()), VQCRYPTO_ERR_BUFFER_TOO_SMALL);
    ASSERT_EQ(vqcrypto_srp_client_make_public(c, 256, A.data()), VQCRYPTO_OK);
    EXPECT_EQ(vqcrypto_srp_client_make_public(c, 256, A.data()), VQCRYPTO_ERR_SRP_ORDER);
    EXPECT_EQ(vqcrypto_srp_get_proof(c, 64, &len, out.data()), VQCRYPTO_ERR_SRP_ORDER);
    EXPECT_EQ(vqcrypto_srp_export_secret(c, VQCRYPTO_SYM_AES_128, 1, 256, A.data(), &len),
              VQCRYPTO_ERR_SRP_ORDER);

    Bytes N = VqcryptoFromHex(
        "AC6BDB41324A9A9BF166DE5E1389582FAF72B6651987EE07FC3192943DB56050A37329CBB4A099ED8193E07577"
        "67A13DD52312AB4B0331"
        "0DCD7F48A9DA04FD50E8083969EDB767B0CF6095179A163AB3661A05FBD5FAAAE82918A9962F0B93B855F97993"
        "EC975EEAA80D740ADBF4"
        "FF747359D041D5C33EA71D281E446B14773BCA97B43A23FB801676BD207A436C6481F1D2B9078717461A5B9D32"
        "E688F87748544523B524"
        "B0D57D5EA77A2775D2ECFA032CFBDBF52FB3786160279004E57AE6AF874E7303CE53299CCC041C7BC308D82A56"
        "98F3A8D0C38271AE35F8"
        "E9DBFBB694B5C803D89F7AE435DE236D525F54759B65E372FCD68EF20FA7111F9E4AFF73");
    ASSERT_EQ(N.size(), 256u);
    Bytes zero(256, 0), big(257, 1);
    // N is zero modulo N, so it is refused just as a plain zero is; a check for zero bytes alone
    // would let it through. The 257-byte value gets a range error instead.
    EXPECT_EQ(vqcrypto_srp_client_take_public(c, 256, N.data()), VQCRYPTO_ERR_SRP_PEER_VALUE);
    EXPECT_EQ(vqcrypto_srp_client_take_public(c, 256, zero.data()), VQCRYPTO_ERR_SRP_PEER_VALUE);
    EXPECT_EQ(vqcrypto_srp_client_take_public(c, 257, big.data()), VQCRYPTO_ERR_RANGE);
    // After the refusals the exchange can still go on with a proper B.
    Bytes two(256, 0);
    // Numbers are stored most significant byte first, so setting the last byte gives the value 2.
    two[255] = 2;
    EXPECT_EQ(vqcrypto_srp_client_take_public(c, 256, two.data()), VQCRYPTO_OK);
    // A SHA-1 proof takes 20 bytes and 19 is one short. The refused call does not count as making
    // M1, which is why the server proof is still out of order.
    EXPECT_EQ(vqcrypto_srp_get_proof(c, 19, &len, out.data()), VQCRYPTO_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(vqcrypto_srp_get_server_proof(c, 64, &len, out.data()),
              VQCRYPTO_ERR_SRP_ORDER);  // M1 not made yet
    vqcrypto_srp_destroy(&c);

    // The server refuses an A that makes A v^u mod N zero, and a verifier that is too short or too
    // big.
    vqcrypto_srp_context* s = nullptr;
    ASSERT_EQ(vqcrypto_srp_create(rng, VQCRYPTO_HASH_SHA1, &s), VQCRYPTO_OK);
    EXPECT_EQ(vqcrypto_srp_set_verifier(s, 3, N.data()), VQCRYPTO_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(vqcrypto_srp_server_make_public(s, 256, A.data()),
              VQCRYPTO_ERR_SRP_ORDER);  // no verifier
    // A verifier must be below N, so N itself is the smallest value out of range.
    EXPECT_EQ(vqcrypto_srp_set_verifier(s, 256, N.data()), VQCRYPTO_ERR_RANGE);
    vqcrypto_srp_destroy(&s);
    ASSERT_EQ(vqcrypto_srp_create(rng, VQCRYPTO_HASH_SHA1, &s), VQCRYPTO_OK);
    Bytes v(256, 0);
    v[255] = 5;
    ASSERT_EQ(vqcrypto_srp_set_verifier(s, 256, v.data()), VQCRYPTO_OK);
    ASSERT_EQ(vqcrypto_srp_server_make_public(s, 256, A.data()), VQCRYPTO_OK);
    EXPECT_EQ(vqcrypto_srp_server_take_public(s, 256, N.data()), VQCRYPTO_ERR_SRP_PEER_VALUE);
    vqcrypto_srp_destroy(&s);
    vqcrypto_rng_shutdown(&rng);
}

// A hash whose every digest is zero: it makes u = H(A | B) zero, which must
// abort the exchange rather than give a secret that does not depend on the
// password.
constexpr int kZeroHash = 99;
// Fills in a hash record whose final step ignores all input. digest_len and the number of bytes
// cleared in final must stay equal, both 20.
int ZeroHashInit(vqcrypto_context*, vqcrypto_hash_prov* record) {
    record->head.alg_id = kZeroHash;
    record->head.alg_name = "zero";
    record->head.provider_string = "test";
    record->digest_len = 20;
    record->init = [](void** state) -> int {
        *state = new char(0);
        return 0;
    };
    record->update = [](void*, unsigned, const void*) -> int { return 0; };
    record->final = [](void*, unsigned char* out) -> int {
        std::memset(out, 0, 20);
        return 0;
    };
    record->release = [](void** state) -> int {
        // The cast back to char matters: the state was made with new char, and deleting through a
        // void pointer is undefined.
        delete static_cast<char*>(*state);
        *state = nullptr;
        return 0;
    };
    return 0;
}

TEST_F(SrpTest, AZeroScramblerAbortsTheClient) {
    // Registered before the context is created, since the context is asked for this hash by its
    // number.
    ASSERT_EQ(vqcrypto_register_hash_prov(ZeroHashInit, [] { return 0; }), VQCRYPTO_OK);
    vqcrypto_rng_handle* rng = nullptr;
    ASSERT_EQ(vqcrypto_rng_init(VQCRYPTO_RNG_OPENSSL, &rng), VQCRYPTO_OK);
    vqcrypto_srp_context* c = nullptr;
    ASSERT_EQ(vqcrypto_srp_create(rng, kZeroHash, &c), VQCRYPTO_OK);
    ASSERT_EQ(vqcrypto_srp_set_credentials(c, 3, "bob", 3, "pwd", 10, kSalt), VQCRYPTO_OK);
    Bytes A(256), B(256, 0);
    ASSERT_EQ(vqcrypto_srp_client_make_public(c, 256, A.data()), VQCRYPTO_OK);
    // B = 7 is an acceptable value in itself, so the refusal can only come from the zero u.
    B[255] = 7;
    EXPECT_EQ(vqcrypto_srp_client_take_public(c, 256, B.data()), VQCRYPTO_ERR_SRP_PEER_VALUE);
    Bytes S(256);
    unsigned len = 0;
    // The failed step leaves no secret behind, and an export is still an order error.
    EXPECT_EQ(vqcrypto_srp_export_secret(c, VQCRYPTO_SYM_AES_128, 2, 256, S.data(), &len),
              VQCRYPTO_ERR_SRP_ORDER);
    vqcrypto_srp_destroy(&c);
    vqcrypto_rng_shutdown(&rng);
}

}  // namespace
