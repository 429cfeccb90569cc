/*
 * Checks the password generator from both sides: policies it must refuse, each with its own
 * status, and accepted policies whose passwords are examined character by character. The fixture
 * opens random generator 1 after the base fixture is up and closes it before the base goes down.
 * Policy builds the input, while Count and HasRepetition work out the rules again from the
 * finished string, so a password is judged by its content and not by the status alone. The last
 * test swaps in a generator that fails and then queries the working one.
 */
#include "Cryptolib/vqcrypto_pwgen.h"
#include "Cryptolib/vqcrypto_registry.h"
#include "Cryptolib/vqcrypto_rng.h"
#include "VqcryptoTestLibrary.h"

#include <cctype>
#include <cstring>
#include <set>
#include <string>

namespace {

// Together with letters and digits this is the whole alphabet a password may use. The double
// backslash is one character.
const std::string kSpecials = "/*!$%()=?{[]}\\+#-.,<'_:;>~|@";

class VqcryptoPwgenTest : public VqcryptoLibraryTest {
protected:
    void SetUp() override {
        VqcryptoLibraryTest::SetUp();
        ASSERT_EQ(vqcrypto_rng_init(1, &rng_), VQCRYPTO_OK);
    }
    void TearDown() override {
        vqcrypto_rng_shutdown(&rng_);
        VqcryptoLibraryTest::TearDown();
    }
    vqcrypto_rng_handle* rng_ = nullptr;
};

// The effective length comes second here but sixth in the structure, next to the pointer and the
// flags. The initialiser goes by position, so a change in the order of the structure's integer
// fields would compile and quietly mix up the minimums.
vqcrypto_pwgen_policy Policy(int length, int effective, int upper, int lower, int digits,
                             int special, uint64_t flags = 0, const char* forbidden = nullptr,
                             const char* previous = nullptr) {
    return vqcrypto_pwgen_policy{length,    upper,     lower, digits,  special,
                                 effective, forbidden, flags, previous};
}

struct Counts {
    int upper = 0;
    int lower = 0;
    int digits = 0;
    int special = 0;
};

// The limit lets one function count either the effective part or the whole password: "Ab1!" with a
// limit of 2 gives one upper and one lower case letter and nothing else. The cast is needed
// because the character tests are undefined for negative values, which a plain char can hold.
Counts Count(const std::string& pw, size_t upTo) {
    Counts c;
    for (size_t i = 0; i < upTo && i < pw.size(); ++i) {
        const auto ch = static_cast<unsigned char>(pw[i]);
        if (std::isupper(ch))
            ++c.upper;
        else if (std::islower(ch))
            ++c.lower;
        else if (std::isdigit(ch))
            ++c.digits;
        else
            ++c.special;
    }
    return c;
}

// Two rules are tested: no character may follow itself, and no pair of neighbours may occur twice.
// "abcab" fails on its second "ab". The first loop is not covered by the second, since "aa" holds
// a single pair and would pass there. Case counts, and a password of one character has no
// repetition.
bool HasRepetition(const std::string& pw) {
    for (size_t i = 1; i < pw.size(); ++i) {
        if (pw[i] == pw[i - 1])
            return true;
    }
    std::set<std::string> pairs;
    for (size_t i = 0; i + 1 < pw.size(); ++i) {
        if (!pairs.insert(pw.substr(i, 2)).second)
            return true;
    }
    return false;
}

TEST_F(VqcryptoPwgenTest, PolicyRefusalsComeBeforeAnyRandomByte) {
    char out[256];
    // The policies keep bare pointers to these strings, so both must live until the loop ends.
    // Each bars just one letter however long it is, so the refusals show that repeats in a
    // forbidden list are not collapsed before the check.
    const std::string long160(160, 'x');
    const std::string long180(180, 'y');
    // Several rows miss a limit by one. Four minimums of 2 need 8 characters where 7 count, an
    // effective length of 13 exceeds a length of 12, and a buffer of 12 has no room for the NUL
    // after 12 characters.
    const struct {
        vqcrypto_pwgen_policy policy;
        unsigned outSize;
        VQCRYPTO_STATUS expected;
    } cases[] = {
        {Policy(12, 7, 2, 2, 2, 2), 256,
         VQCRYPTO_ERR_PWGEN_POLICY},  // minimums above the effective length
        {Policy(12, 13, 2, 2, 2, 2), 256, VQCRYPTO_ERR_PWGEN_EFFECTIVE_LENGTH},
        {Policy(12, 12, 2, 2, 2, 2), 12, VQCRYPTO_ERR_PWGEN_OUTPUT_SIZE},
        {Policy(3, 3, 0, 0, 2, 0), 256,
         VQCRYPTO_ERR_PWGEN_DIGIT_RANGE},  // digits only at position 1
        {Policy(171, 12, 2, 2, 2, 2), 256,
         VQCRYPTO_ERR_PWGEN_POLICY},  // beyond the position tables
        {Policy(0, 0, 0, 0, 0, 0), 256, VQCRYPTO_ERR_PWGEN_POLICY},
        {Policy(12, 12, 2, -1, 2, 2, 0, long160.c_str()), 256, VQCRYPTO_ERR_PWGEN_POLICY},
        {Policy(12, 12, 2, 2, 0, 2, 0, "0123456789"), 256,
         VQCRYPTO_ERR_PWGEN_POLICY},  // 0 against twice 0 digits
        {Policy(12, 12, 0, 0, 0, 0, 0, long180.c_str()), 256, VQCRYPTO_ERR_PWGEN_POLICY},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vqcrypto_pwgen_generate(rng_, &c.policy, c.outSize, out), c.expected)
            << c.policy.length << "/" << c.policy.effective_length;
    }
}

TEST_F(VqcryptoPwgenTest, GeneratedPasswordsMeetTheirPolicies) {
    // It has 40 characters, 26 letters, 10 digits and 4 specials, the length of the password
    // compared with it, so no position goes unchecked.
    const std::string previous = "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789!$%(";
    // A negative minimum bans the class altogether, whereas 0 merely asks for none. The row of 20
    // with an effective length of 10 must fit its 9 required characters into the first half, and
    // 170 is the longest length accepted, as 171 is refused above.
    const struct {
        vqcrypto_pwgen_policy policy;
    } cases[] = {
        {Policy(12, 12, 2, 2, 2, 2)},
        {Policy(8, 8, 1, 1, 1, 1, VQCRYPTO_PWGEN_DIGITS_AT_EDGES)},
        {Policy(20, 10, 3, 3, 3, 0)},
        {Policy(16, 16, 2, 2, -1, 2)},   // no digits at all
        {Policy(16, 16, -1, 4, 4, -1)},  // no upper case, no specials
        {Policy(40, 40, 5, 5, 5, 5, VQCRYPTO_PWGEN_NO_REPEAT)},
        {Policy(40, 40, 2, 2, 2, 2, VQCRYPTO_PWGEN_DIFFER_FROM_PREVIOUS, nullptr,
                previous.c_str())},
        {Policy(24, 24, 2, 2, 2, 2, 0, "aeiouAEIOU01")},
        {Policy(170, 170, 10, 10, 10, 10)},
        {Policy(1, 1, 0, 0, 0, 0, VQCRYPTO_PWGEN_DIGITS_AT_EDGES)},
    };
    for (const auto& c : cases) {
        const vqcrypto_pwgen_policy& p = c.policy;
        // The output is random, so one password could keep a rule by luck; repeating makes a
        // broken rule more likely to show.
        for (int round = 0; round < 20; ++round) {
            char out[256];
            // Filling the buffer with a letter makes a missing terminator visible: the string
            // would run on past the requested length and fail the size check.
            std::memset(out, 'Z', sizeof(out));
            ASSERT_EQ(vqcrypto_pwgen_generate(rng_, &p, sizeof(out), out), VQCRYPTO_OK) << p.length;
            const std::string pw(out);
            ASSERT_EQ(pw.size(), static_cast<size_t>(p.length));
            // Minimums must be met within the effective part, but a ban holds for the whole
            // password, hence two counts. For a banned class the minimum check is trivially true,
            // as 0 is above -1, so the bans get their own checks.
            const Counts within = Count(pw, static_cast<size_t>(p.effective_length));
            const Counts all = Count(pw, pw.size());
            EXPECT_GE(within.upper, p.min_upper) << pw;
            EXPECT_GE(within.lower, p.min_lower) << pw;
            EXPECT_GE(within.digits, p.min_digits) << pw;
            EXPECT_GE(within.special, p.min_special) << pw;
            if (p.min_upper < 0) {
                EXPECT_EQ(all.upper, 0) << pw;
            }
            if (p.min_lower < 0) {
                EXPECT_EQ(all.lower, 0) << pw;
            }
            if (p.min_digits < 0) {
                EXPECT_EQ(all.digits, 0) << pw;
            }
            if (p.min_special < 0) {
                EXPECT_EQ(all.special, 0) << pw;
            }
            if ((p.flags & VQCRYPTO_PWGEN_DIGITS_AT_EDGES) == 0) {
                EXPECT_FALSE(std::isdigit(static_cast<unsigned char>(pw.front()))) << pw;
                EXPECT_FALSE(std::isdigit(static_cast<unsigned char>(pw.back()))) << pw;
            }
            // This holds for every policy here, not just those with the no-repeat flag, which asks
            // for more.
            EXPECT_FALSE(HasRepetition(pw)) << pw;
            for (const char c : pw) {
                EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) ||
                            kSpecials.find(c) != std::string::npos);
                if (p.forbidden != nullptr) {
                    EXPECT_EQ(std::strchr(p.forbidden, c), nullptr) << pw;
                }
            }
            // With this flag no character may come back anywhere, and "a" and "A" count as the
            // same one.
            if ((p.flags & VQCRYPTO_PWGEN_NO_REPEAT) != 0) {
                std::set<int> seen;
                for (const char c : pw) {
                    EXPECT_TRUE(seen.insert(std::tolower(static_cast<unsigned char>(c))).second)
                        << pw;
                }
            }
            // The comparison goes position by position and ignores case. The previous password
            // starts with "A", so the new one may start with neither "A" nor "a", but may use them
            // elsewhere.
            if ((p.flags & VQCRYPTO_PWGEN_DIFFER_FROM_PREVIOUS) != 0) {
                for (size_t i = 0; i < pw.size() && i < previous.size(); ++i) {
                    EXPECT_NE(std::tolower(static_cast<unsigned char>(pw[i])),
                              std::tolower(static_cast<unsigned char>(previous[i])))
                        << pw << " at " << i;
                }
            }
        }
    }
}

// A generator that cannot produce bytes stops the generation with its status.
TEST_F(VqcryptoPwgenTest, GeneratorFailureAndTrueRandomEngine) {
    ASSERT_EQ(VqcryptoRegisterFailingRng(8, true), VQCRYPTO_OK);
    vqcrypto_rng_handle* broken = nullptr;
    ASSERT_EQ(vqcrypto_rng_init(8, &broken), VQCRYPTO_OK);
    char out[32];
    // The policy is one that the working generator fulfils in the test above, so the failure can
    // come only from the random bytes.
    const vqcrypto_pwgen_policy p = Policy(12, 12, 2, 2, 2, 2);
    EXPECT_EQ(vqcrypto_pwgen_generate(broken, &p, sizeof(out), out), VQCRYPTO_ERR_RANDOM_FAILED);
    unsigned entropy = 0;
    EXPECT_EQ(vqcrypto_rng_get_engine_max_entropy_in_bytes(broken, &entropy),
              VQCRYPTO_ERR_TRUE_RANDOM_ENTROPY);
    vqcrypto_rng_shutdown(&broken);

    // The ordinary engine answers the same question with success and 0, where the true random one
    // returned an error status. It also turns down new random material but accepts seeding from
    // the time.
    EXPECT_EQ(vqcrypto_rng_get_engine_max_entropy_in_bytes(rng_, &entropy), VQCRYPTO_OK);
    EXPECT_EQ(entropy, 0u);
    EXPECT_EQ(vqcrypto_rng_load_new_random_material(rng_, 1, 2), VQCRYPTO_ERR_NOT_SUPPORTED);
    EXPECT_EQ(vqcrypto_rng_seed_time(rng_), VQCRYPTO_OK);
    int alg = 0;
    EXPECT_EQ(vqcrypto_rng_get_alg_id(rng_, &alg), VQCRYPTO_OK);
    EXPECT_EQ(alg, 1);
    vqcrypto_rng_handle* none = nullptr;
    // Number 3 has no generator behind it, while 8 became usable only through the registration at
    // the top of this test.
    EXPECT_EQ(vqcrypto_rng_init(3, &none), VQCRYPTO_ERR_UNKNOWN_ALG);
}

}  // namespace
