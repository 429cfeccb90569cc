#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessagesGenPrivate.h"

namespace {

// Each text is a printf pattern; the raising code fills its placeholders in
// the order shown. The registry stores it behind the code and one blank.
constexpr CQZGMessagesLoader::SRow kRows[] = {
    {"QZSGE003E", "Communication error."},
    {"QZSGE004E",
     "Cryptography error: Cannot generate key: Failed to encode generated encryption key (code "
     "%d)."},
    {"QZSGE005E", "Cryptography error: Failed to encode buffer (code %d)"},
    {"QZSGE006E", "Cryptography error: Failed to decode buffer (code %d)"},
    {"QZSGE007E", "Cryptography error: Failed to decrypt buffer (code %d, reason: %s)"},
    {"QZSGE008E", "Cryptography error: Failed to encrypt buffer (code %d, reason: %s)"},
    {"QZSGE009E",
     "Cryptography error: Cannot generate encryption key materials (code %d, reason: %s)"},
    {"QZSGE010E",
     "Cryptography error: Cannot get materials data for key generation (code %d, reason: %s)"},
    {"QZSGE011E", "Cryptography error: Failed to encode buffer to Hex (code %d)"},
    {"QZSGE012E", "Cryptography error: Failed to decode buffer from Hex (code %d)"},
    {"QZSGE013E",
     "Cryptography error: Error generating encryption key materials (code %d, reason: %s)"},
    {"QZSGP001E",
     "Password Generation error: Password length according to policy must be between %d and %d "
     "characters."},
    {"QZSGP007E",
     "Password Generation error: Password policy defines effective length shorter than sum of "
     "required password components (Diagnostic information: %d, %d)."},
    {"QZSGP008E",
     "Password Generation error: The effective length should be smaller or equal to the Password "
     "length (Diagnostic information: %d, %d)."},
    {"QZSGP009E",
     "Password Generation error: Password policy requires more digits than password length can "
     "contain (Diagnostic information: %d, %d, %d)."},
    {"QZSGP010E",
     "Password Generation error: Internal error - buffer used too small for password policy length "
     "requirements (Diagnostic information: %d)."},
    {"QZSGP011E", "Password Generation generic error (Code %d)."},
    {"QZSGS001E", "Failed to open file [%s] for secure removal (Code %d)."},
    {"QZSGS002E", "Failed to get details of file [%s] for secure removal (Code %d)."},
    {"QZSGS014E", "Failed to initialize digital signatures engine (Code: %d)."},
    {"QZSGS015E", "Signed File Verification internal error (Diagnostic information: %s, %d, %d)."},
    {"QZSGS016E",
     "Signed File Verification Certificate validity error (Diagnostic information: %s, %d, %d)."},
    {"QZSGS017E", "Signed File Verification Decoding error (Diagnostic information: %s, %d, %d)."},
    {"QZSGS018E", "Cannot Create Credential File, Reason(%ld)."},
    {"QZSGS019E", "Could not set verification flags, Reason(%ld)."},
    {"QZSGS020E", "Could not set decrypted password, Reason(%ld)."},
    {"QZSGS021E", "Problem Creating / Getting certificate information, Reason(%ld, %s)."},
    {"QZSGS022E", "Cannot generate random, Reason(%ld)."},
    {"QZSGS023E", "Problem HEX encoding random data, Reason(%ld)."},
    {"QZSGS024E", "Problem getting IP address, Reason(%ld)."},
    {"QZSGS025E", "Parameter %s is invalid."},
    {"QZSGS026E", "Failed to decode buffer from Base64 (code %d)."},
    {"QZSGS027E", "Failed to decode certificate (code %d)."},
    {"QZSGS028E", "Cred File %s was not found."},
    {"QZSGS029E", "Failed Loading %s cred file, Reason: %s."},
    {"QZSGS030E", "Cred file type %s is not supported."},
    {"QZSGS031E", "Cred file logon type %s is not supported."},
    {"QZSGS032E", "Failed loading key, Code: %d."},
    {"QZSGS033E", "Failed generating initial session key, Code: %d."},
    {"QZSGS034E", "Request NT Auth Ticket failed, Code: %d."},
    {"QZSGS035E", "Faild destroying key handle, Code: %d."},
    {"QZSGS036E", "Problem getting hostname, Reason(%ld)."},
    {"QZSGS037E",
     "Problem reading certificate Subject Alternative Name Extension, Reason(%ld, %ld)."},
};

}  // namespace

std::span<CQZGMessagesLoader::SRow const> CQZGMessagesGenPrivate::Rows() {
    return kRows;
}
