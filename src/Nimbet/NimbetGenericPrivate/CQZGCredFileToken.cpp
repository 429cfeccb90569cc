#include "Nimbet/NimbetGenericPrivate/CQZGCredFileToken.h"

#include <openssl/crypto.h>
#include <unistd.h>

#include <strings.h>
#include <cstdlib>
#include <cstring>

#include "Cryptolib/vqcrypto_pkcs11_token.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGDestructableBuffer.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsDescriptor.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsStream.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/destructablestring.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NDestructibleString.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCryptoSvcs.h"
#include "Nimbet/NimbetGenericPrivate/EQZGEnumMap.h"
#include "Nimbet/NimbetGenericPrivate/QZPrivateReport.h"
#include "VQOSLib/xtrustedpathunix.h"

namespace {

char const* const kSourceFile = "Nimbet/NimbetGenericPrivate/CQZGCredFileToken";
char const* const kClassName = "CQZGCredFileToken";
constexpr long kModuleWaitMs = 30000;

}  // namespace

bool CQZGCredFileToken::IsTrustedModulePath(char const* path, std::string& resolved,
                                            std::string& reason) {
    // Whoever can change the file, a folder on its way or a link to it
    // chooses what is loaded; this process's own user is trusted beside root.
    return XIsTrustedPath(path != nullptr ? path : "", XTrustedPathKind::kFile, geteuid(),
                          &resolved, &reason);
}

// -------------------------------------------------------------- descriptor

CQZGParmsDescriptor* CQZGCredFileToken::BuildTokenDescriptor() {
    auto* descriptor = new CQZGParmsDescriptor("InternalCredFileDesc");
    descriptor->AddStringParm("DllPath", true);
    descriptor->AddStringParm("Pin", true);
    descriptor->AddStringParm("TokenSerial", true);
    AddPasswordParms(*descriptor);
    BuildBaseDescriptor(*descriptor);
    return descriptor;
}

CQZGParmsDescriptor* CQZGCredFileToken::GetTokenDescriptor() {
    static CQZGParmsDescriptor* const descriptor = BuildTokenDescriptor();
    return descriptor;
}

CQZGCredFileToken::CQZGCredFileToken(CQZGParmsStream* stream, bool tolerant)
    : CQZGCredFilePassword(stream) {
    m_eCredFileType = EQZGCredFileTypes::eToken;
    m_pParmsStream->SetDescriptor(GetTokenDescriptor());
    LoadAndValidate(tolerant);
}

CQZGCredFileToken::~CQZGCredFileToken() {
    CloseToken();
}

// ----------------------------------------------------------- simple values

long CQZGCredFileToken::SetStoredPin(MuscleString const& text) {
    return WriteText("\\Pin", text, true);
}

long CQZGCredFileToken::SetTokenSerial(MuscleString const& serial) {
    return WriteText("\\TokenSerial", serial);
}

long CQZGCredFileToken::SetDllPath(CQZGUnixFSFileName const& path) {
    return WriteText("\\DllPath", path);
}

CQZGUnixFSFileName CQZGCredFileToken::GetDllPath() {
    return CQZGUnixFSFileName(TextAt("\\DllPath"));
}

long CQZGCredFileToken::SetPin(destructablestring const& pin) {
    CQZGDestructableBuffer stored;
    if (long const rc =
            EncipherWithKeyMaterial(pin.Cstr(), pin.Length(), "Failed to set pin", stored))
        return rc;
    return WriteText("\\Pin", MuscleString(stored.GetSize() > 0 ? static_cast<char*>(stored) : ""),
                     true);
}

long CQZGCredFileToken::GetPin(MuscleString& out) {
    out.SetCstr("");
    destructablestring stored;
    long const read = ReadText("\\Pin", stored);
    if (read != 0 || stored.Length() == 0)
        return read;
    CQZGDestructableBuffer plain;
    long const rc =
        DecipherWithKeyMaterial(DecryptStored(stored), "Failed to get pin", nullptr, false, plain);
    if (rc == 0 && plain.GetSize() > 0)
        out.SetCstr(static_cast<char*>(plain));
    return rc;
}

long CQZGCredFileToken::GetConstKeyPin(destructablestring& out) {
    out.Clear();
    CQZGDestructableBuffer plain;
    if (long const rc = ConstKeyDecipher("\\Pin", false, plain))
        return rc;
    out = plain.GetSize() > 0 ? static_cast<char*>(plain) : "";
    return 0;
}

destructablestring CQZGCredFileToken::GetConstKeyPin() {
    destructablestring out;
    GetConstKeyPin(out);
    return out;
}

// ------------------------------------------------------------------ token

long CQZGCredFileToken::Pkcs11Failure(long rc, int line) {
    int const lastRv =
        m_pToken != nullptr ? static_cast<int>(vqcrypto_pkcs11_get_last_rv(m_pToken)) : 0;
    return QZReportError(kClassName, kSourceFile, line, "QZSGN003E", static_cast<int>(rc), lastRv);
}

long CQZGCredFileToken::CloseToken() {
    if (m_pToken == nullptr)
        return 0;
    long const rc = vqcrypto_pkcs11_close_token(&m_pToken);
    m_pToken = nullptr;
    if (rc != 0)
        return QZReportError(kClassName, kSourceFile, __LINE__, "QZSGN003E", static_cast<int>(rc),
                             0);
    return 0;
}

long CQZGCredFileToken::OpenToken(bool initToken, bool storeSerial) {
    CloseToken();
    if (CQZGCryptoSvcs::GetInstance() == nullptr)
        return -1;
    destructablestring storedPin;
    if (ReadText("\\Pin", storedPin) != 0)
        return -1;
    CQZGDestructableBuffer plain;
    if (long const rc = DecipherWithKeyMaterial(DecryptStored(storedPin), "Failed to open token",
                                                nullptr, false, plain))
        return rc;
    // The PIN lives in this wiped working area until the token is open.
    char pin[kWorkSize] = {};
    struct Wipe {
        char* p;
        ~Wipe() { OPENSSL_cleanse(p, kWorkSize); }
    } const wipe{pin};
    size_t const pinLength = plain.GetSize() > 0 ? std::strlen(static_cast<char*>(plain)) : 0;
    if (pinLength >= kWorkSize)
        return QZReportError(kClassName, kSourceFile, __LINE__, "QZSCF002E", GetFileName().Cstr(),
                             "the token PIN is longer than 2499 bytes");
    if (pinLength > 0)
        std::memcpy(pin, static_cast<char*>(plain), pinLength);
    plain.Clear();

    MuscleString modulePath;
    if (ReadText("\\DllPath", modulePath) != 0)
        return -1;
    std::string resolved;
    std::string reason;
    if (!IsTrustedModulePath(modulePath.Cstr(), resolved, reason)) {
        std::string const text =
            "PKCS#11 module [" + std::string(modulePath.Cstr()) + "] refused: " + reason +
            "; a module is loaded only from an absolute path whose file and folders are owned "
            "by root and writable by no group or other user";
        return QZReportError(kClassName, kSourceFile, __LINE__, "QZSCF002E", GetFileName().Cstr(),
                             text.c_str());
    }
    long rc = vqcrypto_pkcs11_open_token(resolved.c_str(), kModuleWaitMs, &m_pToken);
    if (rc != 0) {
        m_pToken = nullptr;
        return QZReportError(kClassName, kSourceFile, __LINE__, "QZSGN003E", static_cast<int>(rc),
                             0);
    }
    auto fail = [&](long result) {
        CloseToken();
        return result;
    };
    vqcrypto_pkcs11_token_info info{};
    rc = vqcrypto_pkcs11_find_token(m_pToken, kTokenLabel, &info);
    if (rc != 0)
        return fail(Pkcs11Failure(rc, __LINE__));
    if (info.marker_found != 0) {
        rc = vqcrypto_pkcs11_use_token(m_pToken, pin);
        if (rc != 0)
            return fail(Pkcs11Failure(rc, __LINE__));
    } else if (!initToken) {
        return fail(QZReportError(kClassName, kSourceFile, __LINE__, "QZSGN004E", info.token_label,
                                  info.token_model, info.token_serial_number));
    } else {
        rc = vqcrypto_pkcs11_init_token(m_pToken, pin);
        if (rc != 0)
            return fail(Pkcs11Failure(rc, __LINE__));
    }
    MuscleString serial;
    if (ReadText("\\TokenSerial", serial) != 0) {
        if (!storeSerial)
            return fail(-1);
        serial = info.token_serial_number;
        if (SetTokenSerial(serial) != 0)
            return fail(-1);
    }
    if (strcasecmp(serial.Cstr(), info.token_serial_number) != 0)
        return fail(QZReportError(kClassName, kSourceFile, __LINE__, "QZSGN004E", info.token_label,
                                  info.token_model, info.token_serial_number));
    return 0;
}

template <typename Work>
long CQZGCredFileToken::WithOpenToken(bool initToken, bool storeSerial, long openFailure,
                                      Work work) {
    long const opened = OpenToken(initToken, storeSerial);
    if (opened != 0)
        return openFailure != 0 ? openFailure : opened;
    long const result = work();
    CloseToken();
    return result;
}

long CQZGCredFileToken::SealInto(CQZGI18NDestructibleString const& value, char const* path) {
    char const* text = value.IsEmpty() ? "" : value.GetAscii();
    text = text != nullptr ? text : "";
    CQZGDestructableBuffer sealed(kWorkSize);
    unsigned length = 0;
    long const rc = vqcrypto_pkcs11_seal(m_pToken, static_cast<unsigned>(std::strlen(text)), text,
                                         kWorkSize, &length, static_cast<char*>(sealed));
    if (rc != 0)
        return Pkcs11Failure(rc, __LINE__);
    return WriteText(path, MuscleString(static_cast<char*>(sealed)));
}

long CQZGCredFileToken::UnsealText(destructablestring const& stored,
                                   CQZGI18NDestructibleString& out) {
    CQZGDestructableBuffer plain(kWorkSize);
    unsigned length = 0;
    long const rc = vqcrypto_pkcs11_unseal(m_pToken, stored.Length(), stored.Cstr(), kWorkSize - 1,
                                           &length, static_cast<char*>(plain));
    if (rc != 0)
        return Pkcs11Failure(rc, __LINE__);
    *plain[static_cast<long>(length)] = '\0';
    out.SetAscii(static_cast<char*>(plain), -2);
    return 0;
}

long CQZGCredFileToken::SetTokenPassword(CQZGI18NDestructibleString const& password,
                                         bool setPinAndPath, bool initToken, char const* pin,
                                         char const* modulePath) {
    if (setPinAndPath) {
        if (long const rc = SetPin(destructablestring(pin != nullptr ? pin : "")))
            return rc;
        if (long const rc = SetDllPath(CQZGUnixFSFileName(modulePath != nullptr ? modulePath : "")))
            return rc;
        // TokenSerial and Password may still be missing here.
        try {
            m_pParmsStream->CheckValid();
        } catch (CQZGParmsException const&) {
        }
    }
    return WithOpenToken(initToken, setPinAndPath, -1,
                         [&] { return SealInto(password, "\\Password"); });
}

long CQZGCredFileToken::GetPassword(CQZGI18NDestructibleString& out) {
    out.Wipe();
    destructablestring stored;
    if (long const read = ReadText("\\Password", stored))
        return read;
    return WithOpenToken(false, false, 0, [&] { return UnsealText(stored, out); });
}

long CQZGCredFileToken::GetNewPassword(CQZGI18NDestructibleString& out) {
    destructablestring stored;
    if (ReadText("\\NewPassword", stored) != 0)
        return -1;
    if (stored.Length() == 0)
        return 0;
    return WithOpenToken(false, false, 0, [&] {
        CQZGI18NDestructibleString unsealed;
        long const rc = UnsealText(stored, unsealed);
        if (rc == 0)
            out = unsealed;
        return rc;
    });
}

long CQZGCredFileToken::SetPassword(CQZGI18NDestructibleString const& value) {
    return SetTokenPassword(value, false, false, nullptr, nullptr);
}

long CQZGCredFileToken::SetNewPassword(CQZGI18NDestructibleString const& value) {
    // A pending change to an empty password would later be committed.
    if (value.IsEmpty())
        return ClearNewPassword();
    return WithOpenToken(false, false, -1, [&] { return SealInto(value, "\\NewPassword"); });
}
