#include "Nimbet/NimbetGenericPrivate/CQZGCredFileFactory.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <typeinfo>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionAssertion.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogsMgr.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsDescriptor.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/destructablestring.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NDestructibleString.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFileEnhancedPwd.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFileProxy.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFileRegularPwd.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFileStream.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFileToken.h"
#include "Nimbet/NimbetGenericPrivate/EQZGEnumMap.h"
#include "Nimbet/NimbetGenericPrivate/QZPrivateReport.h"
#include "VQOSLib/xreplacefileunix.h"

namespace {

char const* const kSourceFile = "Nimbet/NimbetGenericPrivate/CQZGCredFileFactory";
char const* const kClassName = "CQZGCredFileFactory";
constexpr unsigned long kTraceCategory = 8;
// The parameter-file error of a key the descriptor does not know: the sign
// of the legacy form.
constexpr long kUnknownKey = 23;
// A credential file is a few lines; anything larger is no credential file.
constexpr size_t kMaxCredFileSize = 1 << 20;

// The legacy form's keys (no key is mandatory).
CQZGParmsDescriptor* BuildLegacyDescriptor() {
    auto* descriptor = new CQZGParmsDescriptor("InternalCredFileDesc");
    descriptor->AddNumericParm("AuthType", false, 1, 3);
    descriptor->AddStringParm("PIN", false);
    descriptor->AddStringParm("Password", false);
    descriptor->AddStringParm("NewPassword", false);
    descriptor->AddStringParm("LogonUser", false)->SetAllowSpaces();
    descriptor->AddStringParm("PKI", false);
    descriptor->AddStringParm("DllPath", false)->SetAllowSpaces();
    descriptor->AddStringParm("TokenSerial", false);
    // Read as the new file's version when the legacy file has it.
    descriptor->AddNumericParm("CredFileVersion", false, 1, 1000);
    return descriptor;
}

// The kind's class over the stream; null for a kind without a class. The
// PKI kind is refused by an exception before the stream is used.
CQZGCredFile* NewKind(unsigned kind, CQZGParmsStream* stream, bool tolerant) {
    switch (kind) {
        case EQZGCredFileTypes::ePassword:
            return new CQZGCredFileRegularPwd(stream, tolerant);
        case EQZGCredFileTypes::eEnhancedPasswordMachine:
            return new CQZGCredFileEnhancedPwdMachine(stream, tolerant);
        case EQZGCredFileTypes::eEnhancedPasswordUser:
            return new CQZGCredFileEnhancedPwdUser(stream, tolerant);
        case EQZGCredFileTypes::eToken:
            return new CQZGCredFileToken(stream, tolerant);
        case EQZGCredFileTypes::eProxy:
            return new CQZGCredFileProxy(stream, tolerant);
        case EQZGCredFileTypes::ePKI:
            throw CQZGExceptionAssertion(MuscleString("PkiLogon is implemented only on Windows "
                                                      "platform."),
                                         0, 0, MuscleString(kClassName), MuscleString("Nimb"),
                                         CQZGUnixFSFileName(kSourceFile), __LINE__);
        default:
            return nullptr;
    }
}

// The whole content of a regular file that is no link; false with errno.
bool ReadWholeFile(char const* path, std::string& content) {
    int const fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[4096];
    bool ok = true;
    for (;;) {
        ssize_t const n = read(fd, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        content.append(buffer, static_cast<size_t>(n));
        if (content.size() > kMaxCredFileSize) {
            errno = EFBIG;
            ok = false;
            break;
        }
    }
    int const error = errno;
    OPENSSL_cleanse(buffer, sizeof buffer);
    close(fd);
    errno = error;
    return ok;
}

}  // namespace

CQZGCredFileFactory::CQZGCredFileFactory() = default;

CQZGCredFileFactory::~CQZGCredFileFactory() {
    delete m_pStream;
}

char const* CQZGCredFileFactory::GetCredFileTypeName(unsigned const& kind) {
    return EQZGCredFileTypes::ToString(static_cast<int>(kind));
}

CQZGParmsDescriptor* CQZGCredFileFactory::BuildInternalCredFileDescriptor() {
    auto* descriptor = new CQZGParmsDescriptor("InternalCredFileDesc");
    descriptor->AddChoiceParm("CredFileType", true,
                              "Password,PKI,Token,Proxy,EnhancedPasswordMachine,"
                              "EnhancedPasswordUser");
    // The user names and the domain take blanks as the kinds' descriptors
    // do; a file the kinds accept must not be refused before its kind is read.
    descriptor->AddStringParm("Username", false)->SetAllowSpaces();
    descriptor->AddStringParm("Password", false);
    descriptor->AddStringParm("NewPassword", false);
    descriptor->AddStringParm("DisableSyncPasswordToDR", false);
    descriptor->AddYesNoParm("Radius", false);
    descriptor->AddStringParm("PKI", false);
    descriptor->AddStringParm("Pin", false);
    descriptor->AddStringParm("DllPath", false);
    descriptor->AddStringParm("TokenSerial", false);
    descriptor->AddStringParm("ProxyUser", false)->SetAllowSpaces();
    descriptor->AddStringParm("ProxyPassword", false);
    descriptor->AddStringParm("ProxyAuthDomain", false)->SetAllowSpaces();
    descriptor->AddChoiceParm("ExternalAuthentication", false, "LDAP,Radius,No");
    CQZGCredFile::BuildBaseDescriptorTail(*descriptor);
    return descriptor;
}

CQZGParmsDescriptor* CQZGCredFileFactory::GetBaseCredFileDescriptor() {
    static CQZGParmsDescriptor* const descriptor = BuildInternalCredFileDescriptor();
    return descriptor;
}

void CQZGCredFileFactory::OpenStream(CQZGUnixFSFileName const& path) {
    delete m_pStream;
    m_pStream = nullptr;
    m_pStream = new CQZGCredFileStream(path);
    m_pStream->SetDescriptor(GetBaseCredFileDescriptor());
}

// ------------------------------------------------------------------ opening

long CQZGCredFileFactory::LoadCredFile(CQZGUnixFSFileName const& path, CQZGCredFile*& out,
                                       bool locked, CQZGFileLock* lock, bool convertLegacy) {
    out = nullptr;
    if (!locked)
        CQZGLogsMgr::GetInstance()->Write(
            kTraceCategory, "%s",
            "Credential file was not locked. If any concurrent changes will be made to this "
            "credential file, behavior is unpredectable. ");
    OpenStream(path);
    long code = 0;
    try {
        m_pStream->Load();
        m_pStream->CheckValid();
    } catch (CQZGParmsException const& e) {
        code = e.GetCode();
        if (code != kUnknownKey) {
            QZReportParmsException(kClassName, kSourceFile, __LINE__, e);
            return code;
        }
    }
    if (code == kUnknownKey) {
        if (!convertLegacy)
            return kUnknownKey;
        return ConvertLegacy(path, out, lock);
    }

    MuscleString kindText;
    m_pStream->GetStringValue(MuscleString("\\CredFileType"), kindText);
    SQZGEnumMapRow const* row = EQZGCredFileTypes::FromString(kindText.Cstr());
    if (row == nullptr)
        return QZReportError(kClassName, kSourceFile, __LINE__, "QZSTM007E");
    unsigned const kind = static_cast<unsigned>(row->value);

    CQZGParmsStream* stream = m_pStream;
    m_pStream = nullptr;
    CQZGCredFile* object = nullptr;
    try {
        object = NewKind(kind, stream, false);
    } catch (...) {
        // A kind's constructor has disposed of the stream; the PKI refusal
        // came before any object took it.
        if (kind == EQZGCredFileTypes::ePKI)
            delete stream;
        return QZReportError(kClassName, kSourceFile, __LINE__, "QZSTM029E", path.Cstr());
    }
    if (object == nullptr) {
        m_pStream = stream;
        return QZReportError(kClassName, kSourceFile, __LINE__, "QZSTM007E");
    }
    object->SetFileLock(lock);
    out = object;
    return 0;
}

// ----------------------------------------------------------------- creating

long CQZGCredFileFactory::CredFileFromFactory(CQZGUnixFSFileName const& path, unsigned const& kind,
                                              long version, CQZGCredFile*& out) {
    return Build(path, kind, version, true, out);
}

long CQZGCredFileFactory::Build(CQZGUnixFSFileName const& path, unsigned kind, long version,
                                bool readExisting, CQZGCredFile*& out) {
    out = nullptr;
    if (version != 1)
        version = 2;
    // A stream without a name reads nothing; it gets its path afterwards.
    OpenStream(readExisting ? path : CQZGUnixFSFileName());
    CQZGParmsStream* stream = m_pStream;
    m_pStream = nullptr;
    CQZGCredFile* object = nullptr;
    try {
        object = NewKind(kind, stream, true);
        if (object == nullptr) {
            m_pStream = stream;
            return QZReportError(kClassName, kSourceFile, __LINE__, "QZSTM007E");
        }
        if (!readExisting)
            static_cast<CQZGCredFileStream*>(stream)->SetPath(path);
        stream->SetValue(MuscleString("\\CredFileType"), 1, GetCredFileTypeName(kind), true);
        if (version == 1)
            stream->RemoveValue(Stringic("\\CredFileVersion"));
        else
            stream->SetValue(MuscleString("\\CredFileVersion"), 1, "2", true);
    } catch (...) {
        if (object != nullptr)
            delete object;
        else if (kind == EQZGCredFileTypes::ePKI)
            delete stream;
        return QZReportError(kClassName, kSourceFile, __LINE__, "QZSTM029E", path.Cstr());
    }
    out = object;
    return 0;
}

// --------------------------------------------------------------- converting

long CQZGCredFileFactory::ConvertLegacy(CQZGUnixFSFileName const& path, CQZGCredFile*& out,
                                        CQZGFileLock* lock) {
    CQZGLogsMgr::GetInstance()->Write(kTraceCategory, "%s",
                                      "Attempting to convert old credential file.");
    delete m_pStream;
    m_pStream = nullptr;
    std::unique_ptr<CQZGParmsDescriptor> const descriptor(BuildLegacyDescriptor());
    CQZGCredFileStream legacy(path, CQZGCredFileStream::Form::kLegacy);
    legacy.SetDescriptor(descriptor.get());
    try {
        legacy.Load();
        legacy.CheckValid();
    } catch (CQZGParmsException const& e) {
        QZReportParmsException(kClassName, kSourceFile, __LINE__, e);
        return kUnknownKey;
    }
    auto text = [&](char const* key) {
        destructablestring value;
        legacy.GetStringValue(MuscleString(key), value);
        return value;
    };
    auto refuse = [&](CQZGCredFile* object) {
        delete object;
        return QZReportError(kClassName, kSourceFile, __LINE__, "QZSTM027E");
    };

    // A PKI file is refused before anything is touched.
    if (text("\\PKI").Length() > 0)
        return refuse(nullptr);
    int64_t version = 1;
    if (legacy.GetNumericValue(MuscleString("\\CredFileVersion"), version) != 0)
        version = 1;
    destructablestring const modulePath = text("\\DLLPATH");
    unsigned const kind =
        modulePath.Length() > 0 ? EQZGCredFileTypes::eToken : EQZGCredFileTypes::ePassword;

    // The new file is made in memory, from a stream that reads nothing.
    CQZGCredFile* made = nullptr;
    if (Build(path, kind, static_cast<long>(version), false, made) != 0)
        return refuse(made);
    auto* file = static_cast<CQZGCredFilePassword*>(made);
    file->SetVerificationAttributes(CredFileVerificationAttributes());
    bool ok =
        file->SetVerificationsFlag(0) == 0 && file->SetStoreVerificationAttributes(false) == 0;
    auto storeUnchanged = [&](char const* key, MuscleString const& value) {
        try {
            file->GetParmsStream()->SetValue(MuscleString(key), 1, Stringic(value), true);
            return true;
        } catch (CQZGParmsException const& e) {
            QZReportParmsException(kClassName, kSourceFile, __LINE__, e);
            return false;
        }
    };

    if (kind == EQZGCredFileTypes::eToken) {
        auto* token = static_cast<CQZGCredFileToken*>(file);
        ok = ok && token->SetDllPath(CQZGUnixFSFileName(modulePath)) == 0;
        destructablestring const oldPin = text("\\PIN");
        if (ok && oldPin.Length() > 0) {
            destructablestring pin;
            ok = token->SetStoredPin(oldPin) == 0 && token->GetConstKeyPin(pin) == 0 &&
                 pin.Length() > 0 && token->SetPin(pin) == 0;
        }
        destructablestring const serial = text("\\TOKENSERIAL");
        if (ok && serial.Length() > 0)
            ok = token->SetTokenSerial(serial) == 0;
    } else {
        ok = ok && file->SetDisableSyncPasswordToDR(false) == 0;
    }

    destructablestring const user = text("\\LogonUser");
    if (ok && user.Length() > 0)
        ok = file->SetUserName(CQZGI18NString(I18N_ENCODING_UTF8, user.Cstr())) == 0;
    // A password that cannot be deciphered ends the conversion: it would
    // otherwise be stored empty.
    struct Secret {
        char const* legacyKey;
        char const* key;
        bool next;
    };
    static constexpr Secret kSecrets[] = {{"\\Password", "\\Password", false},
                                          {"\\NewPassword", "\\NewPassword", true}};
    for (Secret const& secret : kSecrets) {
        destructablestring const stored = text(secret.legacyKey);
        if (!ok || stored.Length() == 0)
            continue;
        if (kind == EQZGCredFileTypes::eToken) {
            ok = storeUnchanged(secret.key, stored);
            continue;
        }
        auto* regular = static_cast<CQZGCredFileRegularPwd*>(file);
        CQZGI18NDestructibleString plain;
        ok = (secret.next ? regular->SetStoredNewPassword(stored)
                          : regular->SetStoredPassword(stored)) == 0 &&
             regular->ConstDecryptValue(secret.key, plain) == 0 && !plain.IsEmpty() &&
             (secret.next ? regular->SetNewPassword(plain) : regular->SetPassword(plain)) == 0;
    }
    int64_t authType = 0;
    if (ok && legacy.GetNumericValue(MuscleString("\\AuthType"), authType) == 0 && authType == 3)
        ok = file->SetRadius(true) == 0;
    if (!ok)
        return refuse(file);

    // Keep the legacy file beside the new one, never through a link.
    CQZGUnixFSFileName old(path);
    old += MuscleString(".old");
    std::string content;
    bool const kept = CQZGCredFileStream::CheckPath(old.Cstr()) == 0 &&
                      ReadWholeFile(path.Cstr(), content) &&
                      XReplaceFile(old.Cstr(), content.data(), content.size()) == 0;
    OPENSSL_cleanse(content.data(), content.size());
    if (!kept) {
        delete file;
        return QZReportError(kClassName, kSourceFile, __LINE__, "QZSTM026E");
    }
    file->SetFileLock(lock);
    if (file->Serialize() != 0)
        return refuse(file);
    out = file;
    return 0;
}
