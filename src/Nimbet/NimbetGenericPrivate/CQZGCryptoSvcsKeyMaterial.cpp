// The verification attributes of the crypto services: which values enter the
// key material of a credential file's secrets, how this machine's values are
// found and normalised, and the application identifier.

#include <openssl/crypto.h>

#include <cctype>
#include <cstring>
#include <new>

#include "Cryptolib/vqcrypto_encoding.h"
#include "Cryptolib/vqcrypto_hash.h"
#include "Cryptolib/vqcrypto_provider.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCryptoSvcs.h"
#include "Nimbet/NimbetGenericPrivate/QZPrivateReport.h"
#include "VQOSLib/xenvunix.h"
#include "VQOSLib/xhostunix.h"

namespace {

// Turns a set of verification flag bits into the ordered texts from which a key is derived.
// GenerateKeyMaterialFromAttributes gathers the caller's values, GetLocalAttributeValues completes
// them from this machine and normalises them, and the finished records are copied into elements
// for the caller. Both sides must normalise alike: any change to order, letter case or the
// application identifier yields another key, and secrets stored earlier no longer decipher. Values
// pass through temporary arrays that are wiped before they are given up.
char const* const kSourceFile = "Nimbet/NimbetGenericPrivate/CQZGCryptoSvcsKeyMaterial";
char const* const kClassName = "CQZGCryptoSvcs";

// This machine's values are read with this limit (a value and its NUL).
constexpr unsigned kLocalValueSize = 2049;

// The order in which the attributes are looked at, filled and concatenated.
// Part of the key derivation of every stored file: 32 comes before 8.
constexpr int kElementOrder[] = {
    CQZGCryptoSvcs::kClientApp, CQZGCryptoSvcs::kAppPath,
    CQZGCryptoSvcs::kClientIP,  CQZGCryptoSvcs::kClientHostname,
    CQZGCryptoSvcs::kOSUser,    CQZGCryptoSvcs::kAdditionalInformation,
};

// Works in place, byte by byte, by the process's C locale. The cast to unsigned char is required:
// std::tolower is undefined for negative values, which bytes above 127 would be where char is
// signed.
void LowerCase(char* text) {
    for (; *text != '\0'; ++text)
        *text = static_cast<char>(std::tolower(static_cast<unsigned char>(*text)));
}

// QZSGE013E with the reason; the result of the operations is then -1.
long KeyMaterialError(int line, char const* reason) {
    QZReportError(kClassName, kSourceFile, line, "QZSGE013E", -1, reason);
    return -1;
}

// Counts only the six known bits, so the number matches the records the fill loop produces. Flag
// 41 (1 + 8 + 32) gives 3; flag 64 gives 0.
int CountBits(long flag) {
    int count = 0;
    for (int bit : kElementOrder)
        if ((flag & bit) != 0)
            ++count;
    return count;
}

// Copies a value into a record's or element's text; false when it is too
// long to fit with its NUL.
bool CopyValue(char (&text)[2052], char const* value) {
    // Null counts as an empty text. A value of 2047 bytes is accepted, one of 2048 is refused and
    // leaves the target untouched.
    size_t const length = value != nullptr ? std::strlen(value) : 0;
    if (length > CQZGCryptoSvcs::kMaxAttributeText)
        return false;
    if (length > 0)
        std::memcpy(text, value, length);
    text[length] = '\0';
    return true;
}

}  // namespace

// With no known bit set it succeeds with a null array and a count of 0. For flag 41 the elements
// are application identifier, host name, OS user, in that order. The outputs are reset first, so
// they are null and 0 after each failure.
long CQZGCryptoSvcs::GenerateKeyMaterialFromAttributes(
    long flag, char const* clientApp, char const* appPath, char const* clientIP,
    char const* clientHostname, char const* osUser, char const* additionalInformation,
    SQZGKeyMaterialElement*& elements, int& count) {
    elements = nullptr;
    count = 0;
    // Runs parallel to kElementOrder: the same index must mean the same attribute in both, so the
    // host name stands before the OS user here too. A change to one needs the same change to the
    // other.
    char const* const byBit[] = {clientApp,      appPath, clientIP,
                                 clientHostname, osUser,  additionalInformation};
    SQZGAttributeRecord given[6] = {};
    int givenCount = 0;
    for (int i = 0; i < 6; ++i) {
        if ((flag & kElementOrder[i]) == 0)
            continue;
        given[givenCount].bit = kElementOrder[i];
        if (!CopyValue(given[givenCount].text, byBit[i])) {
            OPENSSL_cleanse(given, sizeof given);
            return KeyMaterialError(__LINE__, "Verification attribute value is too long");
        }
        ++givenCount;
    }
    SQZGAttributeRecord* records = nullptr;
    int recordCount = 0;
    long const rc = GetLocalAttributeValues(flag, given, givenCount, records, recordCount);
    // Wiped before the result is checked, so the copies of the caller's values are gone on both
    // paths.
    OPENSSL_cleanse(given, sizeof given);
    if (rc != 0)
        return KeyMaterialError(__LINE__, "Failed getting materials for key generation");
    if (recordCount > 0) {
        elements = new (std::nothrow) SQZGKeyMaterialElement[recordCount]();
        if (elements == nullptr) {
            ReleaseAttributeRecords(records, recordCount);
            return KeyMaterialError(__LINE__,
                                    "Could not allocate memory for encryption key materials");
        }
        // The result of CopyValue is not needed, as each record was already held to the same
        // length limit. The trailing integers keep the 0 from the array's value-initialisation.
        for (int i = 0; i < recordCount; ++i)
            CopyValue(elements[i].text, records[i].text);
    }
    ReleaseAttributeRecords(records, recordCount);
    count = recordCount;
    return 0;
}

// Fills one record for each known bit, taking the given value if there is one and this machine's
// value otherwise. The application name and the additional information have no local substitute,
// so their absence is an error. On success the caller owns the records.
long CQZGCryptoSvcs::GetLocalAttributeValues(long flag, SQZGAttributeRecord* given, int givenCount,
                                             SQZGAttributeRecord*& records, int& count) {
    count = CountBits(flag);
    if (count == 0)
        return 0;
    records = new (std::nothrow) SQZGAttributeRecord[count]();
    if (records == nullptr)
        return KeyMaterialError(__LINE__, "Cannot allocate memory for key materials data");

    char const* failure = nullptr;
    char idError[kErrorTextSize] = {};
    int filled = 0;
    for (int bit : kElementOrder) {
        if ((flag & bit) == 0)
            continue;
        SQZGAttributeRecord& record = records[filled++];
        record.bit = bit;
        // An empty given value comes back as null, the same as a missing one, so both lead to the
        // local value or to the error.
        char const* const value = FindAttributeValue(bit, given, givenCount);
        bool const haveValue = value != nullptr;
        if (haveValue && !CopyValue(record.text, value)) {
            failure = "Verification attribute value is too long";
            break;
        }
        switch (bit) {
            case kClientApp: {
                if (!haveValue) {
                    failure = "Cannot find client application name to generate material from";
                    // Leaves only the switch; the check of `failure` at the end of the loop body
                    // is what stops the loop.
                    break;
                }
                // The identifier does not depend on the case of the name.
                for (int i = 0; i < givenCount; ++i)
                    if (given[i].bit == kClientApp)
                        LowerCase(given[i].text);
                // The name needs a copy of its own because record.text is also the output: the
                // identifier overwrites the name there. The copy is wiped once the identifier is
                // made.
                char lowered[2052];
                CopyValue(lowered, record.text);
                LowerCase(lowered);
                if (GetApplicationID(lowered, kLocalValueSize, record.text, kErrorTextSize,
                                     idError) != 0)
                    failure = idError;
                OPENSSL_cleanse(lowered, sizeof lowered);
                break;
            }
            // The path keeps its letter case, so /opt/App and /opt/app give different keys.
            case kAppPath:
                if (!haveValue && !XGetCurrentExecutablePath(record.text, kLocalValueSize))
                    failure = "Cannot find current executable path";
                break;
            // The address is compared as text, not as a number: another spelling of the same
            // address gives another key.
            case kClientIP:
                if (!haveValue && !XGetFirstLocalIPAddress(record.text, kLocalValueSize))
                    failure = "Cannot find current machine IP Address";
                break;
            case kClientHostname:
                // An empty host name from the system counts as a failure, so that no key is made
                // from a blank attribute.
                if (!haveValue &&
                    (!XGetHostname(record.text, kLocalValueSize) || record.text[0] == '\0'))
                    failure = "Cannot find current machine hostname";
                // Applies to given and local names alike, so HOST1 and host1 lead to the same key.
                LowerCase(record.text);
                break;
            case kOSUser:
                if (!haveValue && !XGetCurrentUserName(nullptr, record.text, kLocalValueSize))
                    failure = "Cannot find current user name";
                LowerCase(record.text);
                break;
            case kAdditionalInformation:
                if (!haveValue)
                    failure = "Cannot find additional info to generate material from";
                break;
        }
        // Local values are read with room for 2048 bytes and a NUL, one byte more than an element
        // accepts, so such a value is caught here.
        if (failure == nullptr && std::strlen(record.text) > kMaxAttributeText)
            failure = "Verification attribute value is too long";
        if (failure != nullptr)
            break;
    }
    if (failure != nullptr) {
        // The count is that of the whole allocation, not of the records filled so far, so the wipe
        // covers the full array. `failure` does not point into the records and can still be
        // reported afterwards.
        ReleaseAttributeRecords(records, count);
        count = 0;
        return KeyMaterialError(__LINE__, failure);
    }
    return 0;
}

// The first record with the bit decides: if its text is empty the answer is null, even if a later
// record has the same bit. The pointer refers into the given array and lives only as long as that
// does.
char const* CQZGCryptoSvcs::FindAttributeValue(int bit, SQZGAttributeRecord const* records,
                                               int count) {
    for (int i = 0; records != nullptr && i < count; ++i)
        if (records[i].bit == bit)
            return records[i].text[0] != '\0' ? records[i].text : nullptr;
    return nullptr;
}

// Hashes the name exactly as given, so a caller who wants letter case ignored must lower it first.
// The 20 bytes of SHA-1 become 28 Base64 characters, and `out` needs room for the NUL as well.
long CQZGCryptoSvcs::GetApplicationID(char const* name, unsigned outSize, char* out,
                                      unsigned errorSize, char* errorText) {
    // Records how far the work got for the error text: 1 start, 2 update, 3 finish, 4 Base64. A
    // failed encoding reads as diagnostics -1, 4.
    int step = 1;
    long code = 0;
    vqcrypto_hash_handle* hash = nullptr;
    unsigned char digest[64] = {};
    unsigned digestLength = 0;
    code = vqcrypto_hash_init(VQCRYPTO_HASH_SHA1, &hash);
    if (code == 0) {
        step = 2;
        code = vqcrypto_hash_update(hash, static_cast<unsigned>(std::strlen(name)), name);
    }
    if (code == 0) {
        step = 3;
        code = vqcrypto_hash_final(&hash, sizeof digest, &digestLength, digest);
    }
    if (code == 0) {
        step = 4;
        if (vqcrypto_base64_encode(digest, static_cast<int>(digestLength), out,
                                   static_cast<int>(outSize)) > 0)
            return 0;
        code = -1;
    }
    if (hash != nullptr)
        vqcrypto_hash_shutdown(&hash);
    FormatMessage(errorText, errorSize, "Failed to get application ID (diagnostics: %d, %d)",
                  static_cast<int>(code), step);
    return -1;
}

long CQZGCryptoSvcs::GetCurrentExecutablePath(char* buffer, unsigned size) {
    if (!XGetCurrentExecutablePath(buffer, size)) {
        KeyMaterialError(__LINE__, "Cannot find current executable path");
        return -1;
    }
    return 0;
}

long CQZGCryptoSvcs::GetCurrentOSUser(char* buffer, unsigned size) {
    if (!XGetCurrentUserName(nullptr, buffer, size)) {
        KeyMaterialError(__LINE__, "Cannot find current user name");
        return -1;
    }
    // The same lowering as for the OS user attribute, so a name obtained here matches the one that
    // enters the key material.
    LowerCase(buffer);
    return 0;
}

namespace {

template <typename Record>
void WipeAndDelete(Record*& records, int count) {
    if (records == nullptr)
        return;
    OPENSSL_cleanse(records, sizeof(Record) * static_cast<size_t>(count));
    delete[] records;
    records = nullptr;
}

}  // namespace

void CQZGCryptoSvcs::ReleaseKeyMaterial(SQZGKeyMaterialElement*& elements, int count) {
    WipeAndDelete(elements, count);
}

void CQZGCryptoSvcs::ReleaseAttributeRecords(SQZGAttributeRecord*& records, int count) {
    WipeAndDelete(records, count);
}
