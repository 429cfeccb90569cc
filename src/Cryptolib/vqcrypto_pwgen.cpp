// Password generation by a password policy.
#include "Cryptolib/vqcrypto_pwgen.h"

#include "Cryptolib/vqcrypto_rng.h"

#include <openssl/crypto.h>

#include <cctype>
#include <cstring>
#include <string>

namespace {

constexpr char kFullSet[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/*!$%()=?{[]}\\+#-.,<'_:;>~|@";
constexpr char kLower[] = "abcdefghijklmnopqrstuvwxyz";
constexpr char kUpper[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr char kDigits[] = "0123456789";
constexpr char kSpecial[] = "/*!$%()=?{[]}\\+#-.,<'_:;>~|@";
constexpr int kPoolSize = 100;
constexpr int kMaxRetries = 10000;
constexpr int kAttempts = 5;

// Position classes.
enum : int {
    kAny = 0,
    kDigit = 1,
    kUpperCls = 2,
    kLowerCls = 3,
    kSpecialCls = 4,
    kEdge = 5,
    kClassCount = 6
};

enum class Step { Ok, AttemptFailed, GeneratorFailed };

int Lower(char c) {
    return std::tolower(static_cast<unsigned char>(c));
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

struct Generator {
    vqcrypto_rng_handle* rng;
    unsigned char pool[kPoolSize];
    int poolPos = kPoolSize;  // empty: the first draw fills it
    VQCRYPTO_STATUS rngStatus = VQCRYPTO_OK;
    std::string classChars[kClassCount];

    ~Generator() { OPENSSL_cleanse(pool, sizeof(pool)); }

    // A uniform value in 0..n-1 (1 <= n <= 256) by rejection of the top bytes.
    Step RandInt(int n, int* value) {
        if (n < 1 || n > 256) {
            return Step::AttemptFailed;  // "iTopLimit <= 256"
        }
        const int limit = 256 / n * n;
        for (int tries = 0; tries < kMaxRetries; ++tries) {
            if (poolPos == kPoolSize) {
                rngStatus = vqcrypto_rng_get_random_bytes(rng, kPoolSize, pool);
                if (rngStatus != VQCRYPTO_OK) {
                    return Step::GeneratorFailed;
                }
                poolPos = 0;
            }
            const int v = pool[poolPos++];
            if (v < limit) {
                *value = v % n;
                return Step::Ok;
            }
        }
        return Step::AttemptFailed;
    }
};

// True when the password ending at `last` repeats: the last two characters
// are equal, or the last two-character sequence occurred before.
bool EndsInRepetition(const char* password, int last) {
    if (last < 1) {
        return false;
    }
    if (password[last] == password[last - 1]) {
        return true;
    }
    for (int i = 0; i + 1 < last; ++i) {
        if (password[i] == password[last - 1] && password[i + 1] == password[last]) {
            return true;
        }
    }
    return false;
}

// The lower-case characters a position may not take. It holds characters of
// the new and the previous password, so it lives on the stack and is wiped.
class Exclusion {
public:
    ~Exclusion() { OPENSSL_cleanse(m_chars, sizeof(m_chars)); }
    bool Has(char c) const { return std::memchr(m_chars, c, m_count) != nullptr; }
    void Add(char c) {
        if (m_count < sizeof(m_chars)) {
            m_chars[m_count++] = c;
        }
    }

private:
    char m_chars[256] = {};
    size_t m_count = 0;
};

struct Placement {
    int count;
    int cls;
    int first;
    int last;
};

Step Attempt(Generator& gen, const vqcrypto_pwgen_policy& policy, const Placement (&placements)[4],
             char* out) {
    const int length = policy.length;
    int posClass[VQCRYPTO_PWGEN_MAX_LENGTH];
    bool placed[VQCRYPTO_PWGEN_MAX_LENGTH];
    for (int j = 0; j < length; ++j) {
        posClass[j] = kAny;
        placed[j] = false;
    }
    if ((policy.flags & VQCRYPTO_PWGEN_DIGITS_AT_EDGES) == 0) {
        posClass[0] = kEdge;
        posClass[length - 1] = kEdge;
    }
    for (const Placement& p : placements) {
        const int range = p.last - p.first + 1;
        for (int i = 0; i < p.count; ++i) {
            if (range < 1) {
                return Step::AttemptFailed;
            }
            int tries = 0;
            int pos = 0;
            do {
                if (++tries > kMaxRetries) {
                    return Step::AttemptFailed;
                }
                const Step s = gen.RandInt(range, &pos);
                if (s != Step::Ok) {
                    return s;
                }
                pos += p.first;
            } while (placed[pos]);
            placed[pos] = true;
            posClass[pos] = p.cls;
        }
    }
    const size_t previousLen = policy.previous != nullptr ? std::strlen(policy.previous) : 0;
    Exclusion exclusion;
    for (int j = 0; j < length; ++j) {
        const bool differ = (policy.flags & VQCRYPTO_PWGEN_DIFFER_FROM_PREVIOUS) != 0 &&
                            static_cast<size_t>(j) < previousLen;
        const char previousChar = differ ? static_cast<char>(Lower(policy.previous[j])) : '\0';
        const std::string& chars = gen.classChars[posClass[j]];
        const int size = static_cast<int>(chars.size());
        if (size == 0) {
            return Step::AttemptFailed;
        }
        int picks = 0;
        do {
            if (++picks > kMaxRetries) {
                return Step::AttemptFailed;
            }
            int r = 0;
            const Step s = gen.RandInt(size, &r);
            if (s != Step::Ok) {
                return s;
            }
            bool found = false;
            for (int k = 0; k < size && !found; ++k) {
                const char c = chars[static_cast<size_t>((r + k) % size)];
                const auto lower = static_cast<char>(Lower(c));
                if (!exclusion.Has(lower) && !(differ && lower == previousChar)) {
                    out[j] = c;
                    found = true;
                }
            }
            if (!found) {
                return Step::AttemptFailed;
            }
        } while (EndsInRepetition(out, j));
        if ((policy.flags & VQCRYPTO_PWGEN_NO_REPEAT) != 0) {
            exclusion.Add(static_cast<char>(Lower(out[j])));
        }
    }
    out[length] = '\0';
    return Step::Ok;
}

}  // namespace

VQCRYPTO_STATUS vqcrypto_pwgen_generate(vqcrypto_rng_handle* rng,
                                        const vqcrypto_pwgen_policy* policy, unsigned out_size,
                                        char* out) {
    if (rng == nullptr || policy == nullptr || out == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    const vqcrypto_pwgen_policy& p = *policy;
    // The position tables hold at most 170 characters.
    if (p.length < 1 || p.length > VQCRYPTO_PWGEN_MAX_LENGTH) {
        return VQCRYPTO_ERR_PWGEN_POLICY;
    }
    if (p.effective_length < p.min_digits + p.min_lower + p.min_upper + p.min_special) {
        return VQCRYPTO_ERR_PWGEN_POLICY;
    }
    if (p.effective_length > p.length) {
        return VQCRYPTO_ERR_PWGEN_EFFECTIVE_LENGTH;
    }
    if (out_size < static_cast<unsigned>(p.length) + 1) {
        return VQCRYPTO_ERR_PWGEN_OUTPUT_SIZE;
    }
    const bool digitsAtEdges = (p.flags & VQCRYPTO_PWGEN_DIGITS_AT_EDGES) != 0;
    int digitFirst = 0;
    int digitLast = p.length - 1;
    if (!digitsAtEdges) {
        digitFirst = 1;
        digitLast =
            p.effective_length == p.length ? p.effective_length - 2 : p.effective_length - 1;
        if (p.min_digits == 0) {
            digitLast = p.length - 1;
        }
    }
    if (digitLast < p.min_digits) {
        return VQCRYPTO_ERR_PWGEN_DIGIT_RANGE;
    }

    // The forbidden list: the caller's characters and every class that may
    // not occur.
    std::string forbidden = p.forbidden != nullptr ? p.forbidden : "";
    if (forbidden.size() > static_cast<size_t>(VQCRYPTO_PWGEN_MAX_FORBIDDEN)) {
        return VQCRYPTO_ERR_PWGEN_POLICY;
    }
    const struct {
        int minimum;
        const char* chars;
    } kBanned[] = {{p.min_lower, kLower},
                   {p.min_upper, kUpper},
                   {p.min_digits, kDigits},
                   {p.min_special, kSpecial}};
    for (const auto& banned : kBanned) {
        if (banned.minimum == -1) {
            const size_t room = VQCRYPTO_PWGEN_MAX_FORBIDDEN - forbidden.size();
            if (room <= std::strlen(banned.chars)) {
                return VQCRYPTO_ERR_PWGEN_POLICY;
            }
            forbidden += banned.chars;
        }
    }
    std::string full = kFullSet;
    for (const char c : forbidden) {
        const size_t at = full.find(c);
        if (at != std::string::npos) {
            full.erase(at, 1);
        }
    }
    Generator gen{};
    gen.rng = rng;
    for (const char c : full) {
        gen.classChars[kAny].push_back(c);
        if (IsDigit(c)) {
            gen.classChars[kDigit].push_back(c);
        } else {
            gen.classChars[kEdge].push_back(c);
            if (std::isupper(static_cast<unsigned char>(c)) != 0) {
                gen.classChars[kUpperCls].push_back(c);
            } else if (std::islower(static_cast<unsigned char>(c)) != 0) {
                gen.classChars[kLowerCls].push_back(c);
            } else {
                gen.classChars[kSpecialCls].push_back(c);
            }
        }
    }
    const auto left = [&gen](int cls) { return static_cast<int>(gen.classChars[cls].size()); };
    if (p.min_digits >= 2 * left(kDigit) || p.min_upper >= 2 * left(kUpperCls) ||
        p.min_lower >= 2 * left(kLowerCls) || p.min_special >= 2 * left(kSpecialCls) ||
        p.length - (p.min_digits + p.min_upper + p.min_lower + p.min_special) >= 2 * left(kAny) ||
        (!digitsAtEdges && left(kEdge) <= 1)) {
        return VQCRYPTO_ERR_PWGEN_POLICY;
    }

    const Placement placements[4] = {
        {p.min_digits, kDigit, digitFirst, digitLast},
        {p.min_upper, kUpperCls, 0, p.effective_length - 1},
        {p.min_lower, kLowerCls, 0, p.effective_length - 1},
        {p.min_special, kSpecialCls, 0, p.effective_length - 1},
    };
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const Step s = Attempt(gen, p, placements, out);
        if (s == Step::Ok) {
            return VQCRYPTO_OK;
        }
        if (s == Step::GeneratorFailed) {
            OPENSSL_cleanse(out, static_cast<size_t>(p.length) + 1);
            return gen.rngStatus;
        }
    }
    OPENSSL_cleanse(out, static_cast<size_t>(p.length) + 1);
    return VQCRYPTO_ERR_PWGEN_POLICY;
}
