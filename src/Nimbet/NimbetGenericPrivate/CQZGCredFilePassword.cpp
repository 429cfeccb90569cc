#include "Nimbet/NimbetGenericPrivate/CQZGCredFilePassword.h"

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGDestructableBuffer.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsDescriptor.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsStream.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/destructablestring.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NDestructibleString.h"
#include "Nimbet/NimbetGenericPrivate/QZPrivateReport.h"

#include <cstring>

namespace {

char const* const kSourceFile = "Nimbet/NimbetGenericPrivate/CQZGCredFilePassword";
char const* const kClassName = "CQZGCredFilePassword";

char const* Text(char const* text) {
    return text != nullptr ? text : "";
}

}  // namespace

CQZGCredFilePassword::CQZGCredFilePassword(CQZGParmsStream* stream) : CQZGCredFile(stream) {}

CQZGCredFilePassword::~CQZGCredFilePassword() = default;

void CQZGCredFilePassword::AddPasswordParms(CQZGParmsDescriptor& descriptor) {
    descriptor.AddChoiceParm("ExternalAuthentication", false, "LDAP,Radius,No");
    descriptor.AddStringParm("Username", true)->SetAllowSpaces();
    descriptor.AddStringParm("Password", true);
    descriptor.AddStringParm("NewPassword", false);
    descriptor.AddYesNoParm("Radius", false, false);
    descriptor.AddYesNoParm("DisableSyncPasswordToDR", false, false);
}

CQZGParmsDescriptor* CQZGCredFilePassword::BuildPasswordDescriptor() {
    auto* descriptor = new CQZGParmsDescriptor("InternalCredFileDesc");
    AddPasswordParms(*descriptor);
    BuildBaseDescriptor(*descriptor);
    return descriptor;
}

CQZGI18NString CQZGCredFilePassword::GetUserName() {
    return ReadVersionText("\\Username");
}

long CQZGCredFilePassword::SetUserName(CQZGI18NString const& name) {
    return WriteVersionText("\\Username", name);
}

Stringic CQZGCredFilePassword::GetLogonUserName() {
    CQZGI18NString const name = GetUserName();
    return Stringic(name.IsEmpty() ? "" : Text(name.GetAscii()));
}

CQZGI18NString CQZGCredFilePassword::GetLogonUserNameI18N() {
    return GetUserName();
}

bool CQZGCredFilePassword::IsRadius() {
    return ReadYesNo("\\Radius");
}

long CQZGCredFilePassword::SetRadius(bool on) {
    return WriteYesNo("\\Radius", on);
}

bool CQZGCredFilePassword::GetDisableSyncPasswordToDR() {
    return ReadYesNo("\\DisableSyncPasswordToDR");
}

long CQZGCredFilePassword::SetDisableSyncPasswordToDR(bool on) {
    // false is stored as the key's absence.
    if (!on)
        return RemoveKey("\\DisableSyncPasswordToDR");
    return WriteYesNo("\\DisableSyncPasswordToDR", true);
}

Stringic CQZGCredFilePassword::GetExternalAuthentication() {
    return Stringic(TextAt("\\ExternalAuthentication"));
}

long CQZGCredFilePassword::SetExternalAuthentication(MuscleString const& text) {
    return WriteText("\\ExternalAuthentication", text);
}

long CQZGCredFilePassword::ClearNewPassword() {
    return RemoveKey("\\NewPassword");
}

long CQZGCredFilePassword::SaveNewPassword() {
    destructablestring next;
    if (ReadText("\\NewPassword", next) != 0)
        return 0;  // nothing pending: Password stays as it is
    try {
        m_pParmsStream->SetValue(MuscleString("\\Password"), 1, Stringic(next), true);
        m_pParmsStream->RemoveValue(Stringic("\\NewPassword"));
    } catch (CQZGParmsException const& e) {
        QZReportParmsException(kClassName, kSourceFile, __LINE__, e);
        CQZGI18NString const name = GetUserName();
        QZReportError(kClassName, kSourceFile, __LINE__, "QZSCF003E",
                      name.IsEmpty() ? "" : Text(name.GetAscii()), QZLastErrorText());
        return -1;
    }
    return 0;
}

// ------------------------------------------------------ the stored secret

CQZGCredFile::Decipher CQZGCredFilePassword::SecretDecipher(destructablestring const& stored) {
    return DecryptStored(stored);
}

bool CQZGCredFilePassword::SecretAlwaysUTF8() {
    return false;
}

long CQZGCredFilePassword::SecretEncipher(CQZGI18NDestructibleString const& value,
                                          CQZGDestructableBuffer& stored) {
    // A version-1 file keeps the bytes as they were read, when there are any.
    char const* plain = nullptr;
    if (IsUTF8Version())
        plain = value.IsEmpty() ? "" : Text(value.GetUTF8());
    else
        plain = value.GetNarrowCopy() != nullptr ? value.GetNarrowCopy()
                                                 : (value.IsEmpty() ? "" : Text(value.GetAscii()));
    return EncipherWithKeyMaterial(plain, static_cast<unsigned>(std::strlen(plain)),
                                   "Failed to set password", stored);
}

long CQZGCredFilePassword::ReadPasswordValue(CQZGI18NDestructibleString& out, bool next) {
    out.Wipe();
    destructablestring stored;
    if (long const missing = ReadText(next ? "\\NewPassword" : "\\Password", stored))
        return missing;
    CQZGDestructableBuffer plain;
    long const rc = DecipherWithKeyMaterial(SecretDecipher(stored), "Failed to get password",
                                            next ? "New Password" : "Password", true, plain);
    if (rc != 0)
        return rc;
    char const* text = plain.GetSize() > 0 ? static_cast<char*>(plain) : "";
    if (SecretAlwaysUTF8() || IsUTF8Version()) {
        out.SetUTF8(text, -2);
    } else {
        out.SetAscii(text, -2);
        out.SetNarrowCopy(text);
    }
    return 0;
}

long CQZGCredFilePassword::WritePasswordValue(CQZGI18NDestructibleString const& value, bool next) {
    CQZGDestructableBuffer stored;
    if (long const rc = SecretEncipher(value, stored))
        return rc;
    return WriteText(next ? "\\NewPassword" : "\\Password",
                     MuscleString(stored.GetSize() > 0 ? static_cast<char*>(stored) : ""));
}
