/*
 * Reads the seed file into the test Vault's profile, users, Safes, objects, faults and scripted
 * answers, and answers the look-ups, access and password checks made on them. Load works in a
 * fixed order: the profile, since verifiers depend on it, then the other sections, the object
 * index and the groups, and last the state file, whose values replace the seed's. Passwords are
 * kept as salt and verifier, and a check computes the verifier again and compares. Edits of the
 * users run under m_mutex, and SaveState rewrites the whole state file from memory, the Safe and
 * group state included.
 */
#include "testvault/VaultSeed.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "Cryptolib/vqcrypto_srp.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmValue.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsSection.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsStreamFile.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Owbglbl/BinVersionInfoText.h"
#include "Owbglbl/HexConversion.h"
#include "testvault/VaultCrypto.h"
#include "testvault/VaultSafes.h"

namespace testvault {

namespace {

// The name as strcasecmp compares it.
std::string LowerName(std::string name) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 127 have where char is signed.
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// Sizes in bytes. The state file holds them as hex, so FromHex expects exactly 20 digits for a
// salt and 512 for a verifier.
constexpr std::size_t kSaltSize = 10;
constexpr std::size_t kVerifierSize = 256;
// The client cuts a code-page user name to this many characters.
constexpr std::size_t kNarrowNameLimit = 28;
// A clock offset stays within a hundred years either way.
constexpr std::int64_t kMaxClockOffset = 100ll * 366 * 86400;

// One section's parameters: name -> texts, in file order.
struct SectionValues {
    std::string name;
    std::vector<std::pair<std::string, std::vector<std::string>>> values;

    // Keys compare without regard to case and the first one in file order wins. The pointer leads
    // into `values`, so it holds only while the section lives unchanged.
    std::vector<std::string> const* Find(char const* key) const {
        for (auto const& [k, texts] : values)
            if (strcasecmp(k.c_str(), key) == 0)
                return &texts;
        return nullptr;
    }
    // The texts joined with ", " (a value that the syntax split at a separator).
    std::string Text(char const* key, std::string const& fallback = "") const {
        // The texts "a" and "b" come back as "a, b", whichever separator stood between them. The
        // fallback serves an absent key only: a key that is present without texts gives "".
        std::vector<std::string> const* texts = Find(key);
        if (texts == nullptr)
            return fallback;
        std::string out;
        for (std::size_t i = 0; i < texts->size(); ++i)
            out += (i == 0 ? "" : ", ") + (*texts)[i];
        return out;
    }
};

// OPENSSL_cleanse is used because the compiler may drop a plain memset of memory that is not read
// again; clear() alone would leave the characters in the buffer.
void Wipe(std::string& text) {
    if (!text.empty())
        OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

bool ReadSections(std::string const& path, std::vector<SectionValues>& out, std::string& error) {
    // Sets the syntax of both the seed and the state file: "=" after a name, "," or ";" between
    // texts, "#" for comments and brackets around section names. What SaveState writes has to stay
    // readable under these settings.
    CQZGParmsStreamFile stream(MuscleString("testvault"), MuscleString(path.c_str()),
                               MuscleString("="), MuscleString(",;"), MuscleString("#"),
                               MuscleString("["), MuscleString("]"), MuscleString(""),
                               MuscleString(""), false, false);
    try {
        stream.Load();
    } catch (CQZGParmsException const& e) {
        error = "cannot read " + path + ": " + e.GetMessage();
        return false;
    }
    CQZGParmsSection const* root = stream.GetRootSection();
    // Sections and values are counted from 1 in this interface, so the loops include the count
    // itself.
    for (unsigned long s = 1; s <= root->GetSubSectionsCount(); ++s) {
        CQZGParmsSection const* section = root->GetSubSection(s);
        SectionValues values;
        values.name = section->GetName().Cstr();
        for (unsigned long v = 1; v <= section->GetValuesCount(); ++v) {
            CQZGParmValue const* value = section->GetValue(v);
            if (value->IsRawLine())
                continue;
            std::vector<std::string> texts;
            for (Stringic const& t : value->GetTexts())
                texts.emplace_back(t.Cstr());
            values.values.emplace_back(value->GetName().Cstr(), std::move(texts));
        }
        out.push_back(std::move(values));
    }
    return true;
}

// An empty text reads as false, so a flag whose key is absent is off. For an unknown word the
// function returns false and leaves `out` as it was.
bool ReadFlag(std::string const& text, bool& out) {
    char const* t = text.c_str();
    if (strcasecmp(t, "yes") == 0 || strcasecmp(t, "y") == 0 || strcasecmp(t, "true") == 0 ||
        strcmp(t, "1") == 0) {
        out = true;
        return true;
    }
    if (strcasecmp(t, "no") == 0 || strcasecmp(t, "n") == 0 || strcasecmp(t, "false") == 0 ||
        strcmp(t, "0") == 0 || text.empty()) {
        out = false;
        return true;
    }
    return false;
}

// Without regard to case. A text shorter than the prefix does not match, so after a true result
// the caller may cut the prefix off with substr.
bool StartsWith(std::string const& text, char const* prefix) {
    return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

// [Answer.<service>.<n>] and [Push.<service>.<n>]: Rc, Text, Raw (hex bytes
// after the records), Record.<k> and Record.<k>.<Field>.
bool ReadAnswer(SectionValues const& section, std::vector<SeedAnswer>& answers,
                std::string& error) {
    SeedAnswer answer;
    answer.push = StartsWith(section.name, "Push.");
    // The service name may hold dots itself, as the number is split off at the last one:
    // "Answer.a.b.2" is the second answer of service "a.b".
    std::string const rest = section.name.substr(section.name.find('.') + 1);
    std::size_t const dot = rest.rfind('.');
    std::int64_t number = 0;
    if (dot == std::string::npos || dot == 0 || !ReadInteger(rest.substr(dot + 1), number) ||
        number < 1) {
        error = "bad answer section " + section.name;
        return false;
    }
    answer.service = rest.substr(0, dot);
    answer.n = static_cast<int>(number);
    // Ordered by record number, so the records are sent by their <k> and not by their place in the
    // file. Gaps do no harm: Record.5 written before Record.2 gives 2, then 5.
    std::map<std::int64_t, SeedAnswerRecord> records;
    for (auto const& [key, texts] : section.values) {
        std::string const value = section.Text(key.c_str());
        if (strcasecmp(key.c_str(), "Rc") == 0) {
            if (!ReadInteger(value, answer.rc)) {
                error = section.name + ": bad Rc " + value;
                return false;
            }
            continue;
        }
        if (strcasecmp(key.c_str(), "Text") == 0) {
            answer.text = value;
            continue;
        }
        if (strcasecmp(key.c_str(), "Raw") == 0) {
            // Two digits make one byte, so an odd count is refused before anything is decoded.
            // Hex2Vec returns 0 on success.
            std::vector<unsigned char> bytes(value.size() / 2);
            if (value.size() % 2 != 0 ||
                Hex2Vec(value.c_str(), bytes.data(), static_cast<int>(bytes.size())) != 0) {
                error = section.name + ": bad Raw " + value;
                return false;
            }
            answer.raw.assign(bytes.begin(), bytes.end());
            continue;
        }
        // "Record." has 7 characters, so the search starts behind it. "Record.2.Name" has its dot
        // at 8: the number is "2" and the field "Name". "Record.2" has no further dot, and its
        // value is the record's type. The prefix is tested before substr(7), which would throw on
        // a shorter key.
        std::size_t const field = key.find('.', 7);
        std::int64_t k = 0;
        if (!StartsWith(key, "Record.") ||
            !ReadInteger(key.substr(7, field == std::string::npos ? std::string::npos : field - 7),
                         k) ||
            k < 1) {
            error = section.name + ": unknown key " + key;
            return false;
        }
        // Creates the record on its first mention, so field lines may stand before the line that
        // gives the type.
        SeedAnswerRecord& record = records[k];
        std::int64_t type = 0;
        if (field != std::string::npos)
            record.fields.emplace_back(key.substr(field + 1), value);
        else if (ReadInteger(value, type))
            record.type = static_cast<int>(type);
        else {
            error = section.name + ": bad record type " + value;
            return false;
        }
    }
    for (auto& [k, record] : records) {
        // 0 marks a type that was not given, so a record written with type 0 is refused as well.
        if (record.type == 0) {
            error = section.name + ": record " + std::to_string(k) + " without its type";
            return false;
        }
        answer.records.push_back(std::move(record));
    }
    answers.push_back(std::move(answer));
    return true;
}

std::string ToHex(std::vector<unsigned char> const& bytes) {
    std::string hex(bytes.size() * 2, '0');
    Vec2Hex(bytes.data(), hex.data(), static_cast<int>(bytes.size()));
    return hex;
}

// `out` is overwritten even when a digit is bad, so a caller should decode into a local and move
// it over after success, as LoadState does.
bool FromHex(std::string const& hex, std::size_t size, std::vector<unsigned char>& out) {
    if (hex.size() != size * 2)
        return false;
    out.assign(size, 0);
    return Hex2Vec(hex.c_str(), out.data(), static_cast<int>(size)) == 0;
}

// The result comes without its slash, and callers add one: "/a/seed" gives "/a", "seed" gives ".",
// and "/seed" gives "", which becomes "/" again once the slash is added.
std::string SeedFolder(std::string const& path) {
    std::size_t const slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The whole of the file that `key` of `section` names (relative to the
// seed's folder unless absolute): for texts longer than a parameter line.
bool ReadNamedFile(SectionValues const& section, char const* key, std::string const& seedPath,
                   std::string& out, std::string& error) {
    std::string file = section.Text(key);
    if (file.empty() || file[0] != '/')
        file = SeedFolder(seedPath) + "/" + file;
    // Read as binary, so the bytes arrive unchanged; a newline at the end of the file becomes part
    // of the value.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = std::string("cannot read ") + key + " " + file + " of " + section.name;
        return false;
    }
    std::ostringstream content;
    content << in.rdbuf();
    out = content.str();
    return true;
}

}  // namespace

// Both conditions are needed: a version of 7.00 or later, and capabilities that begin with 'U'.
// Otherwise names and passwords go through the code page in CredentialForm, which changes the
// verifiers.
bool SeedProfile::UnicodeCredentials() const {
    return BinVersionIsLess(&version, &VERSION_7_00) == 0 && !capabilities.empty() &&
           capabilities[0] == 'U';
}

// A ClockOffset of -3600 lets the Vault run one hour behind the machine's clock.
std::int64_t SeedProfile::Now() const {
    return static_cast<std::int64_t>(std::time(nullptr)) + clockOffset;
}

std::string SeedProfile::Separator() const {
    return BinVersionIsLess(&version, &VERSION_3_10) != 0 ? std::string(1, '\xFD')
                                                          : std::string(1, '\x1F');
}

// Gives the bytes that the verifier is computed over, so they must equal what the client uses for
// the same profile. Only names are cut, after the conversion: a name of 30 ASCII letters counts
// with its first 28, while a password keeps its full length.
std::string VaultSeed::CredentialForm(std::string const& text, bool name) const {
    if (m_Profile.UnicodeCredentials())
        return text;
    CQZGI18NString unicode;
    unicode.SetUTF8(text.c_str(), static_cast<int>(text.size()));
    std::string narrow = unicode.GetAscii();
    if (name && narrow.size() > kNarrowNameLimit)
        narrow.resize(kNarrowNameLimit);
    return narrow;
}

// Computes the SRP verifier of a name and password for a given salt. The same inputs give the same
// verifier, which is what CheckPassword and CheckRadiusAnswer build on; the profile must therefore
// be settled before the first call and stay as it is.
bool VaultSeed::MakeVerifier(std::string const& name, std::string const& password,
                             std::vector<unsigned char> const& salt,
                             std::vector<unsigned char>& verifier) const {
    vqcrypto_srp_context* context = nullptr;
    if (vqcrypto_srp_create(VaultCrypto::Rng(), m_Profile.hashAlgorithm, &context) != 0)
        return false;
    std::string user = CredentialForm(name, true);
    std::string secret = CredentialForm(password, false);
    verifier.assign(kVerifierSize, 0);
    bool const ok =
        vqcrypto_srp_set_credentials(context, static_cast<unsigned>(user.size()), user.data(),
                                     static_cast<int>(secret.size()), secret.data(),
                                     static_cast<int>(salt.size()), salt.data()) == 0 &&
        vqcrypto_srp_get_verifier(context, kVerifierSize, verifier.data()) == 0;
    // Clears the converted copy only; the caller's own password string is left to the caller. The
    // result is held in `ok` so that the wipe and the destroy also run after a failure.
    Wipe(secret);
    vqcrypto_srp_destroy(&context);
    return ok;
}

// Sections are stored as they are read, so after a false return the seed may be partly filled and
// should not be used. `error` then names the section or value that was refused.
bool VaultSeed::Load(std::string const& path, std::string const& statePath, std::string& error) {
    std::vector<SectionValues> sections;
    if (!ReadSections(path, sections, error))
        return false;
    m_strStatePath = statePath;

    // A pass of its own for [Vault], which may stand anywhere in the file: the verifiers need its
    // version, capabilities and hash algorithm, and the objects need its ChangeDates. Without such
    // a section the profile keeps its defaults.
    for (SectionValues const& section : sections) {
        if (strcasecmp(section.name.c_str(), "Vault") != 0)
            continue;
        BinVersionInfoText version{};
        std::string const text = section.Text("Version", "9.80.0.0");
        BinVersionInfoTextFromText(&version, text.c_str());
        if (IsValidVersionText(text.c_str()) != 0) {
            error = "bad Vault Version " + text;
            return false;
        }
        m_Profile.version = version.version;
        std::int64_t n = 0;
        struct {
            char const* key;
            int* target;
        } numbers[] = {{"SealKind", &m_Profile.sealKind},
                       {"SymmetricAlgorithm", &m_Profile.symmetricAlgorithm},
                       {"HashAlgorithm", &m_Profile.hashAlgorithm}};
        // An absent key keeps the profile's default. The number is checked as 64 bits first, so
        // 256 is refused and not cut down to 0.
        for (auto const& number : numbers) {
            if (section.Find(number.key) == nullptr)
                continue;
            if (!ReadInteger(section.Text(number.key), n) || n < 0 || n > 255) {
                error = std::string("bad Vault ") + number.key;
                return false;
            }
            *number.target = static_cast<int>(n);
        }
        // The session record carries the cipher suite byte from 9.80 on; a
        // client compares it with the session information's, so an older
        // profile announces 0 unless the seed says otherwise.
        if (section.Find("SealKind") == nullptr &&
            BinVersionIsLess(&m_Profile.version, &VERSION_9_80) != 0)
            m_Profile.sealKind = 0;
        // Both spellings are accepted. VaultId wins over Vault_Id, and the profile's own id stands
        // when neither is given.
        m_Profile.vaultId = section.Text("VaultId", section.Text("Vault_Id", m_Profile.vaultId));
        m_Profile.capabilities = section.Text("Capabilities", m_Profile.capabilities);
        // The pre-authenticated session's certificate and key (relative to the seed's folder).
        for (auto [key, target] :
             {std::pair{"CertificateFile", &m_Profile.certificateFile},
              std::pair{"CertificateKeyFile", &m_Profile.certificateKeyFile}}) {
            std::string const file = section.Text(key);
            if (!file.empty())
                *target = file[0] == '/' ? file : SeedFolder(path) + "/" + file;
        }
        // Read as 64 bits so that the range check sees the full number: 4294967295 passes, while
        // 4294967296 is refused before the cast could turn it into 0.
        if (section.Find("Replicated") != nullptr) {
            if (!ReadInteger(section.Text("Replicated"), n) || n < 0 || n > 0xFFFFFFFFll) {
                error = "bad Vault Replicated (a 32-bit word)";
                return false;
            }
            m_Profile.replicated = static_cast<std::uint32_t>(n);
        }
        // Both ends are allowed: the limit is 100 * 366 * 86400 = 3162240000 seconds, which is
        // more than 32 bits with a sign can hold.
        if (section.Find("ClockOffset") != nullptr &&
            (!ReadInteger(section.Text("ClockOffset"), m_Profile.clockOffset) ||
             m_Profile.clockOffset < -kMaxClockOffset || m_Profile.clockOffset > kMaxClockOffset)) {
            error = "bad Vault ClockOffset (seconds)";
            return false;
        }
        if (section.Find("NotificationStamp") != nullptr &&
            (!ReadInteger(section.Text("NotificationStamp"), m_Profile.notificationStamp) ||
             m_Profile.notificationStamp < 0)) {
            error = "bad Vault NotificationStamp";
            return false;
        }
        // The keys of two words: the first (the default) leaves the flag
        // false, the second sets it.
        struct {
            char const* key;
            char const* usual;
            char const* other;
            bool* target;
        } const choices[] = {
            {"MissingFile", "NotFound", "Empty", &m_Profile.missingFileEmpty},
            {"SealChain", "Exchange", "Session", &m_Profile.sessionSealChain},
        };
        // An absent key takes the usual word and so leaves the flag false. A word that is neither
        // of the two stops the load, so a misspelt choice does not pass for the default.
        for (auto const& choice : choices) {
            std::string const word = section.Text(choice.key, choice.usual);
            *choice.target = strcasecmp(word.c_str(), choice.other) == 0;
            if (!*choice.target && strcasecmp(word.c_str(), choice.usual) != 0) {
                error = std::string("bad Vault ") + choice.key + " " + word + " (" + choice.usual +
                        " or " + choice.other + ")";
                return false;
            }
        }
        struct {
            char const* word;
            SeedProfile::ChangeDates dates;
        } const dating[] = {{"Later", SeedProfile::ChangeDates::Later},
                            {"Second", SeedProfile::ChangeDates::Second},
                            {"Same", SeedProfile::ChangeDates::Same}};
        std::string const dates = section.Text("ChangeDates", "Later");
        bool known = false;
        for (auto const& choice : dating)
            if (strcasecmp(dates.c_str(), choice.word) == 0) {
                m_Profile.changeDates = choice.dates;
                known = true;
            }
        if (!known) {
            error = "bad Vault ChangeDates " + dates + " (Later, Second or Same)";
            return false;
        }
        if (m_Profile.vaultId.size() > 39 || m_Profile.capabilities.size() > 34) {
            error = "Vault VaultId or Capabilities too long";
            return false;
        }
    }

    // Verifier() gives this pair for a name it does not know, so that such a name gets a salt and
    // verifier of the usual sizes too. It is made after the [Vault] pass, because MakeVerifier
    // reads the profile.
    m_UnknownSalt.assign(kSaltSize, 0);
    std::string unknownPassword(32, '\0');
    if (!VaultCrypto::Random(m_UnknownSalt.data(), kSaltSize) ||
        !VaultCrypto::Random(unknownPassword.data(), unknownPassword.size())) {
        error = "random generator failed";
        return false;
    }
    // Turns the random bytes into plain letters, which come out the same in either credential form
    // and hold no null byte: 200 % 26 = 18 gives 's'.
    for (char& c : unknownPassword)
        c = static_cast<char>('a' + (static_cast<unsigned char>(c) % 26));
    bool const unknownMade =
        MakeVerifier("\x01nobody", unknownPassword, m_UnknownSalt, m_UnknownVerifier);
    Wipe(unknownPassword);
    if (!unknownMade) {
        error = "cannot make a verifier";
        return false;
    }

    // Safes and objects draw from one counter in file order: a Safe followed by two objects gets
    // 1000, 1001 and 1002. A section inserted before others shifts the ids of those behind it.
    std::int64_t nextObjectId = 1000;
    for (SectionValues const& section : sections) {
        std::string const& name = section.name;
        if (StartsWith(name, "User.")) {
            SeedUser user;
            user.name = name.substr(5);
            // The index is the user's place in m_Users counted from 1; FindUserByIndex and the
            // state file rely on that. Users are therefore marked as removed and not erased.
            user.index = static_cast<int>(m_Users.size()) + 1;
            std::int64_t type = 1;
            if (section.Find("Type") != nullptr && !ReadInteger(section.Text("Type"), type)) {
                error = "bad Type of " + name;
                return false;
            }
            user.type = static_cast<int>(type);
            if (!ReadFlag(section.Text("Locked"), user.locked) ||
                !ReadFlag(section.Text("Expired"), user.expired)) {
                error = "bad Locked or Expired of " + name;
                return false;
            }
            // The groups stay separate texts, as the syntax split them; Text() would join them
            // into one.
            if (std::vector<std::string> const* groups = section.Find("Groups"))
                user.groups = *groups;
            if (std::vector<std::string> const* questions = section.Find("SecurityQuestions")) {
                for (std::string const& text : *questions) {
                    std::int64_t question = 0;
                    if (!ReadInteger(text, question) || question < 0) {
                        error = "bad SecurityQuestions of " + name;
                        return false;
                    }
                    user.securityQuestions.push_back(question);
                }
            }
            // MetadataFile wins when both keys are present, and Metadata is then ignored.
            // ContentFile and Content of an object work the same way.
            if (section.Find("MetadataFile") != nullptr) {
                if (!ReadNamedFile(section, "MetadataFile", path, user.metadata, error))
                    return false;
            } else {
                user.metadata = section.Text("Metadata");
            }
            // The RADIUS verifier is made even for a user without a RadiusChallenge;
            // CheckRadiusAnswer turns such a user away before it looks at the verifier. The
            // password and the RADIUS answer have a salt each.
            std::string password = section.Text("Password");
            std::string radiusAnswer = section.Text("RadiusAnswer");
            user.radiusChallenge = section.Text("RadiusChallenge");
            user.salt.assign(kSaltSize, 0);
            user.radiusSalt.assign(kSaltSize, 0);
            bool const made =
                VaultCrypto::Random(user.salt.data(), kSaltSize) &&
                VaultCrypto::Random(user.radiusSalt.data(), kSaltSize) &&
                MakeVerifier(user.name, password, user.salt, user.verifier) &&
                MakeVerifier(user.name, radiusAnswer, user.radiusSalt, user.radiusVerifier);
            // Cleared before the result is tested, so that the failure path does not leave them in
            // memory either.
            Wipe(password);
            Wipe(radiusAnswer);
            if (!made) {
                error = "cannot make the verifier of " + name;
                return false;
            }
            // FindUser ignores case, so [User.ann] and [User.ANN] count as the same user and stop
            // the load.
            if (FindUser(user.name) != nullptr || user.name.empty()) {
                error = "repeated or empty user " + name;
                return false;
            }
            m_Users.push_back(std::move(user));
        } else if (StartsWith(name, "Safe.")) {
            SeedSafe safe;
            safe.name = name.substr(5);
            safe.objectId = nextObjectId++;
            if (section.Find("Options") != nullptr &&
                !ReadInteger(section.Text("Options"), safe.options)) {
                error = "bad Options of " + name;
                return false;
            }
            for (auto const& [key, texts] : section.values) {
                if (!StartsWith(key, "Member."))
                    continue;
                SeedMember member;
                member.user = key.substr(7);
                // Rights add up: "Member.ann = list, retrieve" sets both bits. A member without
                // rights has access 0, which Access() cannot tell from a user who is no member.
                for (std::string const& right : texts) {
                    char const* r = right.c_str();
                    if (strcasecmp(r, "list") == 0)
                        member.access |= kAccessList;
                    else if (strcasecmp(r, "retrieve") == 0)
                        member.access |= kAccessRetrieve;
                    else if (strcasecmp(r, "store") == 0)
                        member.access |= kAccessStore;
                    else if (strcasecmp(r, "owner") == 0)
                        member.access |= kAccessOwner;
                    else {
                        error = "unknown right " + right + " in " + name;
                        return false;
                    }
                }
                safe.members.push_back(std::move(member));
            }
            m_Safes.push_back(std::move(safe));
        } else if (StartsWith(name, "Object.")) {
            // Split at the last dot, so a Safe name may hold dots: "Object.my.safe.3" lies in Safe
            // "my.safe". The part after that dot only keeps section names apart; it is not read as
            // a number.
            std::string const rest = name.substr(7);
            std::size_t const dot = rest.rfind('.');
            if (dot == std::string::npos || dot == 0) {
                error = "object section without Safe and number: " + name;
                return false;
            }
            SeedObject object;
            object.safe = rest.substr(0, dot);
            object.folder = section.Text("Folder", "Root");
            object.name = section.Text("Name");
            std::string const kind = section.Text("Kind", "password");
            if (strcasecmp(kind.c_str(), "password") == 0)
                object.password = true;
            else if (strcasecmp(kind.c_str(), "file") == 0)
                object.password = false;
            else {
                error = "unknown Kind " + kind + " of " + name;
                return false;
            }
            if (section.Find("ContentFile") != nullptr) {
                if (!ReadNamedFile(section, "ContentFile", path, object.content, error))
                    return false;
            } else {
                object.content = section.Text("Content");
            }
            if (section.Find("CreationDate") != nullptr &&
                !ReadInteger(section.Text("CreationDate"), object.creationDate)) {
                error = "bad CreationDate of " + name;
                return false;
            }
            if (section.Find("ObjectVersionId") != nullptr &&
                !ReadInteger(section.Text("ObjectVersionId"), object.versionId)) {
                error = "bad ObjectVersionId of " + name;
                return false;
            }
            // A Vault whose records carry no version number sends none.
            if (m_Profile.changeDates != SeedProfile::ChangeDates::Later)
                object.versionId = 0;
            // What follows the 9 characters of "Category." is the category's name, spelling kept,
            // and the list stays in file order. A category that repeats is added again, which the
            // category filter allows for.
            for (auto const& [key, texts] : section.values) {
                if (StartsWith(key, "Category."))
                    object.categories.emplace_back(key.substr(9), section.Text(key.c_str()));
            }
            if (std::vector<std::string> const* denied = section.Find("DeniedApplications"))
                object.deniedApplications = *denied;
            if (object.name.empty()) {
                error = "object without Name: " + name;
                return false;
            }
            object.fileId = nextObjectId++;
            m_Objects.push_back(std::move(object));
        } else if (StartsWith(name, "Fault.")) {
            Fault fault;
            std::int64_t number = 0;
            if (!ReadInteger(name.substr(6), number) || number < 1 || number > 100000) {
                error = "bad fault section " + name;
                return false;
            }
            fault.n = static_cast<int>(number);
            std::map<std::string, std::string> keys;
            for (auto const& [key, texts] : section.values)
                keys[key] = section.Text(key.c_str());
            std::string faultError;
            // The keys go on with their values joined to one text each. FaultList::Parse judges
            // them, and its reason is reported behind the section's name.
            if (!FaultList::Parse(keys, fault, faultError)) {
                error = name + ": " + faultError;
                return false;
            }
            m_Faults.push_back(std::move(fault));
        } else if (StartsWith(name, "Answer.") || StartsWith(name, "Push.")) {
            if (!ReadAnswer(section, m_Answers, error))
                return false;
        } else if (strcasecmp(name.c_str(), "Vault") != 0) {
            // [Vault] was read in the first pass. Any other name is refused, so a misspelt section
            // stops the load instead of being left out unnoticed.
            error = "unknown seed section " + name;
            return false;
        }
    }
    // Checked only after the loop, because an object's section may stand before that of its Safe.
    // The state file is read later, so an object of the seed needs its Safe in the seed.
    for (SeedObject const& object : m_Objects) {
        if (FindSafe(object.safe) == nullptr) {
            error = "object " + object.name + " in unknown Safe " + object.safe;
            return false;
        }
    }
    // The index holds the addresses of the objects, so it is built once the last one has been
    // added.
    IndexObjects();
    // A group comes into being when the first user names it; later users join the one that
    // FindGroup returns.
    for (SeedUser const& user : m_Users)
        for (std::string const& group : user.groups) {
            SeedGroup* found = m_UsersState.FindGroup(group);
            m_UsersState.AddMember(found != nullptr ? *found : m_UsersState.AddGroup(group),
                                   user.name);
        }
    // A missing state file is normal, as on a first start: the seed then stands alone. It is read
    // last because its users, salts and verifiers replace those of the seed.
    if (!m_strStatePath.empty() && ::access(m_strStatePath.c_str(), F_OK) == 0)
        return LoadState(error);
    return true;
}

// Offers each section to the Safe state first, then hands those that are not users to the users'
// state, and applies the [User.<name>] sections itself.
bool VaultSeed::LoadState(std::string& error) {
    std::vector<SectionValues> sections;
    if (!ReadSections(m_strStatePath, sections, error))
        return false;
    for (SectionValues const& section : sections) {
        std::vector<std::pair<std::string, std::string>> values;
        for (auto const& [key, texts] : section.values)
            values.emplace_back(key, section.Text(key.c_str()));
        // True means that the section belongs to the Safe state, not that it was good: only a text
        // in `error` tells a refused section from one that was read.
        if (m_pSafeState->Load(section.name, values, error)) {
            if (!error.empty())
                return false;
            continue;
        }
        if (!StartsWith(section.name, "User.")) {
            bool taken = false;
            if (!m_UsersState.LoadSection(section.name, values, taken, error))
                return false;
            continue;
        }
        std::string const name = section.name.substr(5);
        // Renames or adds the user first, so that the loop below finds an entry with the section's
        // index.
        if (!TakeStateUser(name, section.Text("Index"), section.Text("Type", "1"), error))
            return false;
        // A section with its index is that user's (names repeat once a
        // removed user's name is given again).
        std::int64_t stateIndex = 0;
        bool const byIndex = ReadInteger(section.Text("Index"), stateIndex);
        for (SeedUser& user : m_Users) {
            if (byIndex ? user.index != stateIndex
                        : strcasecmp(user.name.c_str(), name.c_str()) != 0)
                continue;
            // Salt and verifier go into locals and are stored after the whole section has been
            // read, so a bad section cannot leave a new salt beside an old verifier, a pair that
            // would match no password.
            std::vector<unsigned char> salt, verifier;
            if (!FromHex(section.Text("Salt"), kSaltSize, salt) ||
                !FromHex(section.Text("Verifier"), kVerifierSize, verifier)) {
                error = "bad state of user " + name;
                return false;
            }
            // The two flags differ when their key is absent: Expired keeps the value the user has,
            // while Removed becomes false, since ReadFlag takes an empty text for "no".
            bool expired = user.expired;
            if (section.Find("Expired") != nullptr && !ReadFlag(section.Text("Expired"), expired)) {
                error = "bad state of user " + name;
                return false;
            }
            bool removed = false;
            if (!ReadFlag(section.Text("Removed"), removed)) {
                error = "bad state of user " + name;
                return false;
            }
            user.salt = std::move(salt);
            user.verifier = std::move(verifier);
            user.expired = expired;
            user.removed = removed;
        }
    }
    return true;
}

// The caller must hold m_mutex, as AddUser, ChangePassword, SaveChanges and SaveSafeState do. The
// Safe state takes its own lock inside Text(), so the order is m_mutex first and that lock second.
bool VaultSeed::SaveState(std::string& error) const {
    // Without a state path the changes live in memory only, and that counts as success.
    if (m_strStatePath.empty())
        return true;
    std::string text = "# testvault state: verifiers changed while the Vault ran\n";
    // Removed users are written too. TakeStateUser accepts an index of at most one past the users
    // it has, so a gap in the numbers would make the next start refuse the file.
    for (SeedUser const& user : m_Users) {
        text += "[User." + user.name + "]\n";
        text += "Salt = " + ToHex(user.salt) + "\n";
        text += "Verifier = " + ToHex(user.verifier) + "\n";
        text += std::string("Expired = ") + (user.expired ? "Yes" : "No") + "\n";
        text += "Index = " + std::to_string(user.index) + "\n";
        text += "Type = " + std::to_string(user.type) + "\n";
        if (user.removed)
            text += "Removed = Yes\n";
    }
    text += m_pSafeState->Text();
    text += m_UsersState.StateText();
    // The new text goes to a file beside the old one and then takes its name. The rename replaces
    // the old file in one step, so a stop halfway leaves the previous state readable.
    std::string const temporary = m_strStatePath + ".new";
    // Mode 0600 lets only the file's owner read it, as it holds salts and verifiers.
    int const fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot write " + temporary + ": " + std::strerror(errno);
        return false;
    }
    // A short write counts as a failure. The fsync comes before the rename, so that the name does
    // not come to stand for data that has not reached the disk.
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
              ::fsync(fd) == 0;
    // close() stands first in the condition so that it runs even after a failed write; its own
    // error also keeps the old file in place.
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temporary.c_str(), m_strStatePath.c_str()) != 0) {
        error = "cannot replace " + m_strStatePath + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// Rebuilds both maps from nothing. Keys are lower case, as names compare without regard to case,
// and each list keeps the order of m_Objects. It must run again after any edit that adds, moves or
// renames objects, or the pointers and keys go stale.
void VaultSeed::IndexObjects() {
    m_ObjectsByName.clear();
    m_ObjectsBySafe.clear();
    for (SeedObject const& object : m_Objects) {
        m_ObjectsByName[LowerName(object.name)].push_back(&object);
        m_ObjectsBySafe[LowerName(object.safe)].push_back(&object);
    }
}

// Runs the edit with both locks held, the data lock first. The edit must not call a member that
// locks m_mutex, such as Verifier or SaveChanges: the mutex is not recursive. The index is rebuilt
// even when the edit returns an error text, since it may have touched the objects before it gave
// up.
std::string VaultSeed::Change(std::function<std::string(SeedData const&)> const& edit) {
    std::unique_lock<std::shared_mutex> const data(m_dataMutex);
    std::lock_guard<std::mutex> const users(m_mutex);
    std::string const why = edit(SeedData{m_Users, m_Objects, m_Profile});
    IndexObjects();
    return why;
}

bool VaultSeed::TakeStateUser(std::string const& name, std::string const& indexText,
                              std::string const& typeText, std::string& error) {
    std::int64_t index = 0;
    std::int64_t type = 1;
    // Without an index there is nothing to rename or add; LoadState then looks for the user by
    // name.
    if (indexText.empty())
        return true;
    // An index must name a present user or the next free place. With three users, 1 to 3 rename, 4
    // adds one and 5 is refused, because the index has to equal the place in m_Users.
    if (!ReadInteger(indexText, index) || index < 1 ||
        index > static_cast<std::int64_t>(m_Users.size()) + 1 || !ReadInteger(typeText, type)) {
        error = "bad state of user " + name;
        return false;
    }
    // A seeded user renamed, or a user added, while the Vault ran.
    if (index <= static_cast<std::int64_t>(m_Users.size())) {
        m_Users[index - 1].name = name;
        return true;
    }
    // The new user has no salt or verifier yet; LoadState fills them from the same section right
    // after this call.
    SeedUser user;
    user.name = name;
    user.index = static_cast<int>(index);
    user.type = static_cast<int>(type);
    m_Users.push_back(std::move(user));
    return true;
}

// Computes the verifier before it takes the lock, so other users of the seed do not wait for it.
// The caller's password string is wiped whether or not that worked.
bool VaultSeed::AddUser(std::string const& name, std::string& password, int type,
                        std::string& error) {
    SeedUser user;
    user.name = name;
    user.type = type;
    user.salt.assign(kSaltSize, 0);
    bool const made = VaultCrypto::Random(user.salt.data(), kSaltSize) &&
                      MakeVerifier(user.name, password, user.salt, user.verifier);
    Wipe(password);
    if (!made) {
        error = "cannot make the verifier of " + name;
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // Set under the lock: another thread may have added a user since the call began, and the index
    // must match the place that push_back fills.
    user.index = static_cast<int>(m_Users.size()) + 1;
    m_Users.push_back(std::move(user));
    return SaveState(error);
}

// Changes memory only; SaveChanges writes the file. An index out of range does nothing.
void VaultSeed::RenameUser(int index, std::string const& name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (index >= 1 && index <= static_cast<int>(m_Users.size())) {
        // The memberships move first, because RenameMember needs the old name, which the next line
        // overwrites.
        m_UsersState.RenameMember(m_Users[index - 1].name, name);
        m_Users[index - 1].name = name;
    }
}

// Only marks the user, so that the indexes of the others stay as they are. FindUser passes over
// the entry from then on, and SaveChanges puts the mark into the state file.
void VaultSeed::RemoveUser(int index) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (index >= 1 && index <= static_cast<int>(m_Users.size()))
        m_Users[index - 1].removed = true;
}

// For edits that do not write the file themselves, such as RenameUser and RemoveUser.
bool VaultSeed::SaveChanges(std::string& error) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return SaveState(error);
}

// Takes no lock itself, because callers such as Verifier and PasswordExpired already hold m_mutex.
// Removed users are skipped, which frees their names for new users.
SeedUser const* VaultSeed::FindUser(std::string const& name) const {
    for (SeedUser const& user : m_Users)
        if (!user.removed && strcasecmp(user.name.c_str(), name.c_str()) == 0)
            return &user;
    return nullptr;
}

// Takes the index counted from 1, and also returns users marked as removed; a caller to whom that
// matters must look at the flag.
SeedUser const* VaultSeed::FindUserByIndex(int index) const {
    return index >= 1 && index <= static_cast<int>(m_Users.size()) ? &m_Users[index - 1] : nullptr;
}

// Returns a reference, to a shared empty list when the name is unknown. It leads into the index,
// so it holds only until Change() rebuilds that. Objects of the same name in different Safes or
// folders come back together.
std::vector<SeedObject const*> const& VaultSeed::ObjectsNamed(std::string const& name) const {
    static std::vector<SeedObject const*> const none;
    auto const found = m_ObjectsByName.find(LowerName(name));
    return found == m_ObjectsByName.end() ? none : found->second;
}

std::vector<SeedObject const*> const& VaultSeed::ObjectsOfSafe(std::string const& safe) const {
    static std::vector<SeedObject const*> const none;
    auto const found = m_ObjectsBySafe.find(LowerName(safe));
    return found == m_ObjectsBySafe.end() ? none : found->second;
}

// Seeded Safes come first, so one of them hides a Safe of the same name made while the Vault runs.
SeedSafe const* VaultSeed::FindSafe(std::string const& name) const {
    for (SeedSafe const& safe : m_Safes)
        if (strcasecmp(safe.name.c_str(), name.c_str()) == 0)
            return &safe;
    return m_pSafeState->FindSafe(name);
}

// Takes m_mutex although it is the Safes that changed: the file is written as a whole, with the
// users' verifiers in it.
bool VaultSeed::SaveSafeState(std::string& error) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return SaveState(error);
}

std::uint32_t VaultSeed::MemberAccess(SeedSafe const& safe, std::string const& user) const {
    for (SeedMember const& member : safe.members)
        if (strcasecmp(member.user.c_str(), user.c_str()) == 0)
            return member.access;
    return 0;
}

// Starts with the seed's member rights, and turns to the owners table only when those are 0.
// Owners added while the Vault runs get their access from there.
std::uint32_t VaultSeed::Access(SeedSafe const& safe, std::string const& user) const {
    std::uint32_t access = MemberAccess(safe, user);
    // A seeded member's rights are the seed's.
    if (access != 0)
        return access;
    // Authorizations of 0x403 give retrieve, store and list; other bits grant nothing here, and
    // kAccessOwner does not come from this table. If a user has several entries, their rights add
    // up.
    static constexpr std::pair<std::int64_t, std::uint32_t> kOwnerBits[] = {
        {0x1, kAccessRetrieve}, {0x2, kAccessStore}, {0x400, kAccessList}};
    for (AdminOwner const& owner : m_pSafeState->Owners(safe.name))
        if (strcasecmp(owner.user.c_str(), user.c_str()) == 0)
            for (auto const& [mask, bit] : kOwnerBits)
                if ((owner.authorizations & mask) != 0)
                    access |= bit;
    return access;
}

// Hands out copies, so the caller can go on without the lock while another thread changes the
// password. Unknown names share the one random pair that Load made, whose password was not kept.
void VaultSeed::Verifier(std::string const& name, std::vector<unsigned char>& salt,
                         std::vector<unsigned char>& verifier) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    SeedUser const* user = FindUser(name);
    salt = user != nullptr ? user->salt : m_UnknownSalt;
    verifier = user != nullptr ? user->verifier : m_UnknownVerifier;
}

// Computes a verifier from the given password and the stored salt and compares it with the stored
// one. An unknown name is refused before that computation.
bool VaultSeed::CheckPassword(std::string const& name, std::string const& password) const {
    std::vector<unsigned char> salt, verifier, candidate;
    Verifier(name, salt, verifier);
    if (FindUser(name) == nullptr || !MakeVerifier(name, password, salt, candidate))
        return false;
    // CRYPTO_memcmp takes the same time wherever the bytes differ. Both sides are kVerifierSize
    // long, as MakeVerifier and FromHex make them.
    return CRYPTO_memcmp(candidate.data(), verifier.data(), kVerifierSize) == 0;
}

bool VaultSeed::CheckRadiusAnswer(std::string const& name, std::string const& answer) const {
    std::vector<unsigned char> salt, verifier, candidate;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        SeedUser const* user = FindUser(name);
        // A user without a challenge has no RADIUS step, so no answer is accepted, not even an
        // empty one.
        if (user == nullptr || user->radiusChallenge.empty())
            return false;
        // Copied so that the verifier of the answer is computed after the lock is released.
        salt = user->radiusSalt;
        verifier = user->radiusVerifier;
    }
    return MakeVerifier(name, answer, salt, candidate) &&
           CRYPTO_memcmp(candidate.data(), verifier.data(), kVerifierSize) == 0;
}

// An unknown user counts as not expired, so false does not show that the user exists.
bool VaultSeed::PasswordExpired(std::string const& name) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    SeedUser const* user = FindUser(name);
    return user != nullptr && user->expired;
}

// Draws a new salt for each change, so setting the same password again still gives another
// verifier. Both are made before the lock is taken.
bool VaultSeed::ChangePassword(std::string const& name, std::string const& password,
                               std::string& error) {
    std::vector<unsigned char> salt(kSaltSize, 0), verifier;
    if (!VaultCrypto::Random(salt.data(), kSaltSize) ||
        !MakeVerifier(name, password, salt, verifier)) {
        error = "cannot make a verifier";
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    for (SeedUser& user : m_Users) {
        if (strcasecmp(user.name.c_str(), name.c_str()) == 0) {
            user.salt = std::move(salt);
            user.verifier = std::move(verifier);
            // A new password ends the expiry. Memory and state file change under the same lock, so
            // no other save can come between them.
            user.expired = false;
            return SaveState(error);
        }
    }
    error = "unknown user " + name;
    return false;
}

}  // namespace testvault
