#include "Nimbet/NimbetGenericPrivate/CQZGCredFileProxy.h"

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGDestructableBuffer.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsDescriptor.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsStream.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/destructablestring.h"
#include "Nimbet/NimbetGenericPrivate/EQZGEnumMap.h"

namespace {

CQZGParmsDescriptor* BuildProxyDescriptor() {
    auto* descriptor = new CQZGParmsDescriptor("InternalCredFileDesc");
    descriptor->AddStringParm("ProxyUser", true)->SetAllowSpaces();
    descriptor->AddStringParm("ProxyPassword", true);
    descriptor->AddStringParm("ProxyAuthDomain", false)->SetAllowSpaces();
    CQZGCredFile::BuildBaseDescriptor(*descriptor);
    return descriptor;
}

}  // namespace

CQZGParmsDescriptor* CQZGCredFileProxy::GetProxyDescriptor() {
    static CQZGParmsDescriptor* const descriptor = BuildProxyDescriptor();
    return descriptor;
}

CQZGCredFileProxy::CQZGCredFileProxy(CQZGParmsStream* stream, bool newFile) : CQZGCredFile(stream) {
    m_eCredFileType = EQZGCredFileTypes::eProxy;
    m_pParmsStream->SetDescriptor(GetProxyDescriptor());
    LoadAndValidate(newFile);
}

CQZGCredFileProxy::~CQZGCredFileProxy() = default;

Stringic CQZGCredFileProxy::GetLogonUserName() {
    CQZGI18NString const user = GetProxyUser();
    char const* text = user.IsEmpty() ? "" : user.GetAscii();
    return Stringic(text != nullptr ? text : "");
}

CQZGI18NString CQZGCredFileProxy::GetLogonUserNameI18N() {
    return GetProxyUser();
}

CQZGI18NString CQZGCredFileProxy::GetProxyUser() {
    return ReadVersionText("\\ProxyUser");
}

long CQZGCredFileProxy::SetProxyUser(CQZGI18NString const& user) {
    return WriteVersionText("\\ProxyUser", user);
}

Stringic CQZGCredFileProxy::GetProxyAuthDomain() {
    return Stringic(TextAt("\\ProxyAuthDomain"));
}

long CQZGCredFileProxy::SetProxyAuthDomain(MuscleString const& domain) {
    return WriteText("\\ProxyAuthDomain", domain);
}

long CQZGCredFileProxy::GetProxyPassword(MuscleString& out) {
    out.SetCstr("");
    destructablestring stored;
    if (long const missing = ReadText("\\ProxyPassword", stored))
        return missing;
    CQZGDestructableBuffer plain;
    long const rc = DecipherWithKeyMaterial(DecryptStored(stored), "Failed to get password",
                                            "Password", true, plain);
    if (rc == 0 && plain.GetSize() > 0)
        out.SetCstr(static_cast<char*>(plain));
    return rc;
}

long CQZGCredFileProxy::SetProxyPassword(MuscleString const& password) {
    CQZGDestructableBuffer stored;
    if (long const rc = EncipherWithKeyMaterial(password.Cstr(), password.Length(),
                                                "Failed to set password", stored))
        return rc;
    return WriteText("\\ProxyPassword",
                     MuscleString(stored.GetSize() > 0 ? static_cast<char*>(stored) : ""));
}
