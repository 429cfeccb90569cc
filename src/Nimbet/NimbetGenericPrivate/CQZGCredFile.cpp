#include "Nimbet/NimbetGenericPrivate/CQZGCredFile.h"

#include <cstring>
#include <typeinfo>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGDestructableBuffer.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionAssertion.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogsMgr.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmValue.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsDescriptor.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsSection.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/destructablestring.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NDestructibleString.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFileStream.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCryptoSvcs.h"
#include "Nimbet/NimbetGenericPrivate/EQZGEnumMap.h"
#include "Nimbet/NimbetGenericPrivate/QZPrivateReport.h"
#include "Nimbet/NimbetStructs/SQZGPasswordPolicy.h"
#include "VQOSLib/xfilesunix.h"
#include "VQOSLib/xstringsunix.h"

namespace {

char const* const kSourceFile = "Nimbet/NimbetGenericPrivate/CQZGCredFile";
char const* const kClassName = "CQZGCredFile";
constexpr unsigned long kTraceCategory = 8;

// The parameter layer's "can't be saved": what Serialize returns for a file
// that the syntax cannot carry.
constexpr long kCannotBeSaved = 41;

char const* Text(char const* text) {
    return text != nullptr ? text : "";
}

// The root's keys whose value enters or records the verification
// attributes, in the order Serialize writes them.
struct AttributeKey {
    char const* path;
    long bit;
};
constexpr AttributeKey kAttributeKeys[] = {
    {"\\ClientApp", CQZGCryptoSvcs::kClientApp},
    {"\\AppPath", CQZGCryptoSvcs::kAppPath},
    {"\\ClientIP", CQZGCryptoSvcs::kClientIP},
    {"\\ClientHostname", CQZGCryptoSvcs::kClientHostname},
    {"\\OSUser", CQZGCryptoSvcs::kOSUser},
};

}  // namespace

CQZGCredFile::CQZGCredFile(CQZGParmsStream* stream) : m_pParmsStream(stream) {}

CQZGCredFile::~CQZGCredFile() {
    delete m_pParmsStream;
    m_pParmsStream = nullptr;
}

bool CQZGCredFile::IsRadius() {
    return false;
}

CQZGCredFileStream* CQZGCredFile::FileStream() const {
    return dynamic_cast<CQZGCredFileStream*>(m_pParmsStream);
}

MuscleString CQZGCredFile::GetFileName() const {
    return m_pParmsStream != nullptr ? MuscleString(m_pParmsStream->GetName()) : MuscleString();
}

char const* CQZGCredFile::VersionText(CQZGI18NString const& text) {
    if (text.IsEmpty())
        return "";
    return Text(IsUTF8Version() ? text.GetUTF8() : text.GetAscii());
}

CQZGI18NString CQZGCredFile::FromVersionText(char const* text) {
    return CQZGI18NString(IsUTF8Version() ? I18N_ENCODING_UTF8 : I18N_ENCODING_ASCII, text);
}

CQZGI18NString CQZGCredFile::ReadVersionText(char const* path) {
    MuscleString text;
    if (ReadText(path, text) != 0)
        return CQZGI18NString();
    return FromVersionText(text.Cstr());
}

long CQZGCredFile::WriteVersionText(char const* path, CQZGI18NString const& text) {
    return WriteText(path, MuscleString(VersionText(text)));
}

bool CQZGCredFile::ReadYesNo(char const* path) const {
    bool on = false;
    if (m_pParmsStream->GetYesNoValue(MuscleString(path), on) != 0)
        return false;
    return on;
}

long CQZGCredFile::WriteYesNo(char const* path, bool on) {
    try {
        m_pParmsStream->SetYesNoValue(MuscleString(path), 1, on, true);
    } catch (CQZGParmsException const& e) {
        QZReportParmsException(kClassName, kSourceFile, __LINE__, e);
        return -1;
    }
    return 0;
}

long CQZGCredFile::ConstKeyDecipher(char const* path, bool legacyFirst,
                                    CQZGDestructableBuffer& plain) {
    plain.Clear();
    destructablestring stored;
    if (long const missing = ReadText(path, stored))
        return missing;
    if (stored.Length() == 0)
        return 0;
    CQZGCryptoSvcs* services = CQZGCryptoSvcs::GetInstance();
    auto legacy = [&] {
        return services->ConstDecryptLegacy(stored.Cstr(), stored.Length(), plain);
    };
    auto current = [&] {
        return services->ConstDecryptBuffer(stored.Cstr(), stored.Length(), plain);
    };
    long rc = legacyFirst ? legacy() : current();
    if (rc != 0)
        rc = legacyFirst ? current() : legacy();
    if (rc != 0)
        return QZReportError(kClassName, kSourceFile, __LINE__, "QZSCF004E", GetFileName().Cstr(),
                             static_cast<int>(rc));
    return 0;
}

// ------------------------------------------------------------ descriptors

void CQZGCredFile::BuildBaseDescriptor(CQZGParmsDescriptor& descriptor) {
    descriptor.AddChoiceParm("CredFileType", true,
                             "Password,PKI,Token,Proxy,EnhancedPasswordMachine,"
                             "EnhancedPasswordUser");
    BuildBaseDescriptorTail(descriptor);
}

void CQZGCredFile::BuildBaseDescriptorTail(CQZGParmsDescriptor& descriptor) {
    descriptor.AddNumericParm("VerificationsFlag", false, 0, 63);
    descriptor.AddStringParm("ClientApp", false);
    descriptor.AddStringParm("AppPath", false)->SetAllowSpaces();
    descriptor.AddIPParm("ClientIP", false, false);
    descriptor.AddStringParm("ClientHostname", false);
    descriptor.AddStringParm("OSUser", false)->SetAllowSpaces();
    descriptor.AddStringParm("AdditionalInformation", false);
    descriptor.AddNumericParm("CredFileVersion", false, 1, 1000, 1);
}

// --------------------------------------------------------- single values

long CQZGCredFile::ReadText(char const* path, MuscleString& out) const {
    return m_pParmsStream->GetStringValue(MuscleString(path), out);
}

MuscleString CQZGCredFile::TextAt(char const* path) const {
    MuscleString text;
    ReadText(path, text);
    return text;
}

long CQZGCredFile::WriteText(char const* path, MuscleString const& text, bool exceptionCode) {
    try {
        m_pParmsStream->SetValue(MuscleString(path), 1, Stringic(text), true);
    } catch (CQZGParmsException const& e) {
        QZReportParmsException(kClassName, kSourceFile, __LINE__, e);
        return exceptionCode ? e.GetCode() : -1;
    }
    return 0;
}

long CQZGCredFile::RemoveKey(char const* path) {
    m_pParmsStream->RemoveValue(Stringic(path));
    return 0;
}

// ------------------------------------------------------ loading a stream

void CQZGCredFile::DropUndeclaredValues() {
    CQZGParmsSection* root = m_pParmsStream->GetRootSection();
    for (unsigned long i = root->GetValuesCount(); i >= 1; --i) {
        CQZGParmValue const* value = root->GetValue(i);
        if (!value->IsRawLine() && value->GetAttribute() == nullptr)
            root->RemoveValueAt(i - 1);
    }
}

long CQZGCredFile::LoadAndValidate(bool tolerant) {
    long result = 0;
    MuscleString const name = GetFileName();
    auto fail = [&](CQZGParmsException const& e) {
        QZReportParmsException(kClassName, kSourceFile, __LINE__, e, !tolerant);
        if (!tolerant)
            throw CQZGExceptionAssertion(&g_ThreadError.GetRef(), MuscleString(kClassName),
                                         MuscleString("Nimb"), CQZGUnixFSFileName(kSourceFile),
                                         __LINE__);
        return static_cast<long>(e.GetCode());
    };
    if (name.Length() > 0 && !(tolerant && !XFileExists(name.Cstr()))) {
        try {
            result = m_pParmsStream->Load();
        } catch (CQZGParmsException const& e) {
            result = fail(e);
        }
        if (tolerant)
            DropUndeclaredValues();
    }
    try {
        long const checked = m_pParmsStream->CheckValid();
        if (result == 0)
            result = checked;
    } catch (CQZGParmsException const& e) {
        result = fail(e);
    }
    if (result < 0 && !tolerant)
        throw CQZGExceptionAssertion(&g_ThreadError.GetRef(), MuscleString(kClassName),
                                     MuscleString("Nimb"), CQZGUnixFSFileName(kSourceFile),
                                     __LINE__);
    return result;
}

// ------------------------------------------------------ writing the file

long CQZGCredFile::Serialize() {
    MuscleString const path = GetFileName();
    CQZGLogsMgr::GetInstance()->Write(kTraceCategory, "Serializing credential file [%s]",
                                      path.Cstr());
    long result = 0;
    auto refuse = [&](char const* reason) {
        QZReportError(kClassName, kSourceFile, __LINE__, "QZSCF001E", path.Cstr(), reason);
        return kCannotBeSaved;
    };
    auto set = [&](char const* key, MuscleString const& text) {
        try {
            m_pParmsStream->SetValue(MuscleString(key), 1, Stringic(text), true);
        } catch (CQZGParmsException const& e) {
            QZReportParmsException(kClassName, kSourceFile, __LINE__, e);
            QZReportError(kClassName, kSourceFile, __LINE__, "QZSCF001E", path.Cstr(),
                          QZLastErrorText());
            result = e.GetCode();
        }
    };

    long const flag = m_lVerificationsFlag;
    MuscleString additional = m_Attributes.AdditionalInformation;
    if (additional.Length() == 0)
        additional = m_strFileAdditionalInformation;
    // The reader refuses "Key=": such a file could never be loaded again.
    if ((flag & CQZGCryptoSvcs::kAdditionalInformation) != 0 && additional.Length() == 0)
        return refuse(
            "AdditionalInformation is empty while VerificationsFlag names it (bit 16); an "
            "empty value cannot be stored in a credential file");
    if (m_bStoreVerificationAttributes && (flag & CQZGCryptoSvcs::kClientApp) != 0 &&
        m_Attributes.ClientApp.Length() == 0)
        return refuse(
            "ClientApp is empty while VerificationsFlag names it (bit 1) and the attributes are "
            "stored; an empty value cannot be stored in a credential file");

    if ((flag & CQZGCryptoSvcs::kAdditionalInformation) != 0)
        set("\\AdditionalInformation", additional);
    else
        RemoveKey("\\AdditionalInformation");

    for (AttributeKey const& key : kAttributeKeys) {
        if (!m_bStoreVerificationAttributes || (flag & key.bit) == 0) {
            RemoveKey(key.path);
            continue;
        }
        MuscleString value;
        switch (key.bit) {
            case CQZGCryptoSvcs::kClientApp:
                value = m_Attributes.ClientApp;
                break;
            case CQZGCryptoSvcs::kAppPath:
                value = m_Attributes.AppPath;
                break;
            case CQZGCryptoSvcs::kClientIP:
                value = m_Attributes.ClientIP.GetValue();
                break;
            case CQZGCryptoSvcs::kClientHostname:
                // Always in the operative code page.
                if (!m_Attributes.ClientHostname.IsEmpty())
                    value = Text(m_Attributes.ClientHostname.GetAscii());
                break;
            case CQZGCryptoSvcs::kOSUser:
                value = m_Attributes.OSUser;
                break;
        }
        // An empty value leaves a line the file already holds as it is.
        if (value.Length() > 0 || key.bit == CQZGCryptoSvcs::kClientApp)
            set(key.path, value);
    }
    if (flag == 0)
        RemoveKey("\\VerificationsFlag");
    if (GetCredFileVersion() == 1)
        RemoveKey("\\CredFileVersion");

    // Nothing is written after a failed step: the file keeps its content.
    if (result != 0)
        return result;
    try {
        m_pParmsStream->CheckValid();
        if (CQZGCredFileStream* stream = FileStream())
            stream->SetOutputString(m_pOutputText);
        m_pParmsStream->Save();
    } catch (CQZGParmsException const& e) {
        QZReportParmsException(kClassName, kSourceFile, __LINE__, e);
        QZReportError(kClassName, kSourceFile, __LINE__, "QZSCF001E", path.Cstr(),
                      QZLastErrorText());
        return e.GetCode();
    }
    return 0;
}

long CQZGCredFile::Deserialize() {
    MuscleString const path = GetFileName();
    CQZGLogsMgr::GetInstance()->Write(kTraceCategory, "Deserializing credential file [%s]",
                                      path.Cstr());
    // Reading, then checking against the kind's descriptor.
    for (int step = 0; step < 2; ++step) {
        long result = 0;
        try {
            result = step == 0 ? m_pParmsStream->Load() : m_pParmsStream->CheckValid();
        } catch (CQZGParmsException const& e) {
            QZReportParmsException(kClassName, kSourceFile, __LINE__, e, false);
            result = -1;
        }
        if (result < 0) {
            QZReportError(kClassName, kSourceFile, __LINE__, "QZSCF002E", path.Cstr(),
                          QZLastErrorText());
            return result;
        }
    }
    return 0;
}

// ------------------------------------------------- attributes and key material

long CQZGCredFile::GetLogonType() const {
    switch (m_eCredFileType) {
        case EQZGCredFileTypes::ePassword:
        case EQZGCredFileTypes::eEnhancedPasswordMachine:
        case EQZGCredFileTypes::eEnhancedPasswordUser:
            return EQZGLogonTypes::ePassword;
        case EQZGCredFileTypes::ePKI:
            return EQZGLogonTypes::ePKI;
        case EQZGCredFileTypes::eToken:
            return EQZGLogonTypes::eToken;
        default:
            return -1;
    }
}

long CQZGCredFile::SetVerificationsFlag(long flag) {
    m_lVerificationsFlag = flag;
    char text[12];
    Xitoa(static_cast<int>(flag), text, 10);
    return WriteText("\\VerificationsFlag", MuscleString(text));
}

void CQZGCredFile::SetVerificationAttributes(CredFileVerificationAttributes const& attributes) {
    m_Attributes = attributes;
}

void CQZGCredFile::SetAlternateVerificationAttributes(
    CredFileVerificationAttributes const& attributes) {
    m_AlternateAttributes = attributes;
    m_bAlternateSet = true;
}

void CQZGCredFile::LoadVerificationAttributes() {
    int64_t flag = 0;
    if (m_pParmsStream->GetNumericValue(MuscleString("\\VerificationsFlag"), flag) != 0)
        flag = 0;
    m_lVerificationsFlag = flag;
    MuscleString additional;
    ReadText("\\AdditionalInformation", additional);
    m_strFileAdditionalInformation = additional;
    m_Attributes.AdditionalInformation = additional;
    m_AlternateAttributes.AdditionalInformation = additional;
    bool stored = false;
    for (AttributeKey const& key : kAttributeKeys) {
        MuscleString value;
        ReadText(key.path, value);
        if (value.Length() > 0)
            stored = true;
    }
    m_bStoreVerificationAttributes = stored;
}

long CQZGCredFile::KeyMaterialOf(CredFileVerificationAttributes const& attributes, char const* what,
                                 SQZGKeyMaterialElement*& elements, int& count) {
    elements = nullptr;
    count = 0;
    CQZGCryptoSvcs* services = CQZGCryptoSvcs::GetInstance();
    long rc = -1;
    if (services != nullptr) {
        MuscleString additional = attributes.AdditionalInformation;
        if (additional.Length() == 0)
            additional = m_strFileAdditionalInformation;
        Stringic const ip = attributes.ClientIP.GetValue();
        char const* host =
            attributes.ClientHostname.IsEmpty() ? "" : Text(attributes.ClientHostname.GetAscii());
        rc = services->GenerateKeyMaterialFromAttributes(
            m_lVerificationsFlag, attributes.ClientApp.Cstr(), attributes.AppPath.Cstr(), ip.Cstr(),
            host, attributes.OSUser.Cstr(), additional.Cstr(), elements, count);
        if (rc == 0)
            return 0;
    }
    return QZReportError(kClassName, kSourceFile, __LINE__, "QZSCF006E", what, static_cast<int>(rc),
                         QZLastErrorText());
}

long CQZGCredFile::GenerateKeyMaterial(SQZGKeyMaterialElement*& elements, int& count) {
    return KeyMaterialOf(m_Attributes, "Failed to generate from validation attributes", elements,
                         count);
}

long CQZGCredFile::GenerateAlternateKeyMaterial(SQZGKeyMaterialElement*& elements, int& count) {
    return KeyMaterialOf(m_AlternateAttributes,
                         "Failed to generate from alternate validation attributes", elements,
                         count);
}

void CQZGCredFile::CheckVerificationAttributes() {
    CQZGCryptoSvcs* services = CQZGCryptoSvcs::GetInstance();
    if (services == nullptr)
        return;
    MuscleString const path = GetFileName();
    if ((m_lVerificationsFlag & CQZGCryptoSvcs::kAppPath) != 0) {
        char exe[2049] = {};
        if (services->GetCurrentExecutablePath(exe, sizeof exe) == 0)
            QZReportError(kClassName, kSourceFile, __LINE__, "QZSCF035E", path.Cstr(), exe);
    }
    if ((m_lVerificationsFlag & CQZGCryptoSvcs::kOSUser) != 0) {
        char user[261] = {};
        if (services->GetCurrentOSUser(user, sizeof user) == 0)
            QZReportError(kClassName, kSourceFile, __LINE__, "QZSCF036E", path.Cstr(), user);
    }
}

long CQZGCredFile::EncipherWithKeyMaterial(void const* data, unsigned length, char const* what,
                                           CQZGDestructableBuffer& stored) {
    CQZGKeyMaterial material;
    if (long const failed = GenerateKeyMaterial(material.Elements(), material.Count()))
        return QZReportError(kClassName, kSourceFile, __LINE__, "QZSCF006E", what,
                             static_cast<int>(failed), QZLastErrorText());
    long const rc = CQZGCryptoSvcs::GetInstance()->EncryptBuffer(data, length, material.Elements(),
                                                                 material.Count(), stored);
    if (rc != 0)
        return QZReportError(kClassName, kSourceFile, __LINE__, "QZSCF005E", static_cast<int>(rc),
                             QZLastErrorText());
    return 0;
}

CQZGCredFile::Decipher CQZGCredFile::DecryptStored(destructablestring const& stored) {
    return [&stored](SQZGKeyMaterialElement const* elements, int count,
                     CQZGDestructableBuffer& plain) {
        return CQZGCryptoSvcs::GetInstance()->DecryptBuffer(stored.Cstr(), stored.Length(),
                                                            elements, count, plain, true);
    };
}

long CQZGCredFile::DecipherWithKeyMaterial(Decipher const& decipher, char const* what,
                                           char const* label, bool alternate,
                                           CQZGDestructableBuffer& plain) {
    MuscleString const path = GetFileName();
    CQZGLogsMgr* logs = CQZGLogsMgr::GetInstance();
    CQZGKeyMaterial material;
    if (long const failed = GenerateKeyMaterial(material.Elements(), material.Count()))
        return QZReportError(kClassName, kSourceFile, __LINE__, "QZSCF006E", what,
                             static_cast<int>(failed), QZLastErrorText());
    if (label != nullptr)
        logs->Write(kTraceCategory, "Getting %s from cred file %s", label, path.Cstr());
    long rc = decipher(material.Elements(), material.Count(), plain);
    if (rc != 0 && alternate && m_bAlternateSet) {
        material.Release();
        if (long const failed = GenerateAlternateKeyMaterial(material.Elements(), material.Count()))
            return QZReportError(kClassName, kSourceFile, __LINE__, "QZSCF006E", what,
                                 static_cast<int>(failed), QZLastErrorText());
        if (label != nullptr)
            logs->Write(kTraceCategory, "Getting %s from cred file %s using alternate information",
                        label, path.Cstr());
        rc = decipher(material.Elements(), material.Count(), plain);
    }
    if (rc != 0) {
        plain.Clear();
        CheckVerificationAttributes();
        return QZReportError(kClassName, kSourceFile, __LINE__, "QZSCF034E", path.Cstr(),
                             static_cast<int>(rc));
    }
    return 0;
}

// ---------------------------------------------------------- other settings

long CQZGCredFile::SetStoreVerificationAttributes(bool store) {
    m_bStoreVerificationAttributes = store;
    return 0;
}

void CQZGCredFile::SetOutputText(MuscleString* text) {
    m_pOutputText = text;
}

void CQZGCredFile::SetFileLock(CQZGFileLock* lock) {
    if (CQZGCredFileStream* stream = FileStream())
        stream->SetFileLock(lock);
}

long CQZGCredFile::GetCredFileVersion() {
    if (m_lCredFileVersion == -1) {
        int64_t version = 0;
        if (m_pParmsStream->GetNumericValue(MuscleString("\\CredFileVersion"), version) != 0)
            version = 1;
        m_lCredFileVersion = version;
    }
    return static_cast<long>(m_lCredFileVersion);
}

long CQZGCredFile::GenerateRandomPassword(CQZGI18NDestructibleString& out) {
    SQZGPasswordPolicy policy;
    policy.PasswordLength = 39;
    destructablestring password;
    CQZGCryptoSvcs* services = CQZGCryptoSvcs::GetInstance();
    long const rc = services != nullptr ? services->GeneratePassword(policy, password) : -1;
    out.SetAscii(password.Cstr(), -2);
    return rc;
}

bool CQZGCredFile::operator==(CQZGCredFile const& other) const {
    return GetFileName() == other.GetFileName();
}
