// The credential-file services of the crypto services: creating, describing
// and testing credential files, describing certificates, and the initial
// session key of the key-file logon.

#include "Cryptolib/vqcrypto_asym.h"
#include "Cryptolib/vqcrypto_io.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGDestructableBuffer.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCryptoSvcs.h"
#include "Nimbet/NimbetGenericPrivate/QZPrivateReport.h"

namespace {

char const* const kSourceFile = "Nimbet/NimbetGenericPrivate/CQZGCryptoSvcsCredFile";
char const* const kClassName = "CQZGCryptoSvcs";
constexpr unsigned kSessionKeySize = 80;

}  // namespace

long CQZGCryptoSvcs::GenerateInitialSessionKey(char const* keyFilePath, char const*, unsigned,
                                               CQZGDestructableBuffer& sessionKey, CQZGBuffer&) {
    vqcrypto_asym_key* key = nullptr;
    long result = 0;
    VQCRYPTO_STATUS const loaded = vqcrypto_io_asym_key_load(keyFilePath, nullptr, &key);
    if (loaded != VQCRYPTO_OK) {
        key = nullptr;
        result =
            QZReportError(kClassName, kSourceFile, __LINE__, "QZSGS032E", static_cast<int>(loaded));
    }
    if (result == 0) {
        sessionKey.ReallocSize(kSessionKeySize, false);
        long const drawn = GetRandomBytes(static_cast<char*>(sessionKey), kSessionKeySize);
        if (drawn != 0)
            result = QZReportError(kClassName, kSourceFile, __LINE__, "QZSGS033E",
                                   static_cast<int>(drawn));
    }
    // The NT authentication ticket of this logon does not exist on Linux.
    if (result == 0)
        result = QZReportError(kClassName, kSourceFile, __LINE__, "QZSGS034E", -1);
    if (key != nullptr) {
        VQCRYPTO_STATUS const destroyed = vqcrypto_asym_destroy_key(&key);
        if (destroyed != VQCRYPTO_OK) {
            long const number = QZReportError(kClassName, kSourceFile, __LINE__, "QZSGS035E",
                                              static_cast<int>(destroyed));
            if (result == 0)
                result = number;
        }
    }
    return result;
}
