#include "Nimbet/NimbetGenericPrivate/CQZGCredFileRegularPwd.h"

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGDestructableBuffer.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsStream.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/destructablestring.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NDestructibleString.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCryptoSvcs.h"
#include "Nimbet/NimbetGenericPrivate/EQZGEnumMap.h"
#include "Nimbet/NimbetGenericPrivate/QZPrivateReport.h"

namespace {

char const* const kSourceFile = "Nimbet/NimbetGenericPrivate/CQZGCredFileRegularPwd";
char const* const kClassName = "CQZGCredFileRegularPwd";

}  // namespace

CQZGParmsDescriptor* CQZGCredFileRegularPwd::GetPasswordDescriptor() {
    static CQZGParmsDescriptor* const descriptor = BuildPasswordDescriptor();
    return descriptor;
}

CQZGCredFileRegularPwd::CQZGCredFileRegularPwd(CQZGParmsStream* stream, bool tolerant)
    : CQZGCredFilePassword(stream) {
    m_pParmsStream->SetDescriptor(GetPasswordDescriptor());
    m_eCredFileType = EQZGCredFileTypes::ePassword;
    LoadAndValidate(tolerant);
}

CQZGCredFileRegularPwd::~CQZGCredFileRegularPwd() = default;

long CQZGCredFileRegularPwd::GetPassword(CQZGI18NDestructibleString& out) {
    return GetPasswordValue(out, false);
}

long CQZGCredFileRegularPwd::GetNewPassword(CQZGI18NDestructibleString& out) {
    return GetPasswordValue(out, true);
}

long CQZGCredFileRegularPwd::SetPassword(CQZGI18NDestructibleString const& value) {
    return SetPasswordValue(value, false);
}

long CQZGCredFileRegularPwd::SetNewPassword(CQZGI18NDestructibleString const& value) {
    if (value.IsEmpty())
        return ClearNewPassword();
    return SetPasswordValue(value, true);
}

long CQZGCredFileRegularPwd::SetPasswordValue(CQZGI18NDestructibleString const& value, bool next) {
    return WritePasswordValue(value, next);
}

long CQZGCredFileRegularPwd::GetPasswordValue(CQZGI18NDestructibleString& out, bool next) {
    return ReadPasswordValue(out, next);
}

long CQZGCredFileRegularPwd::SetStoredPassword(MuscleString const& text) {
    return WriteText("\\Password", text);
}

long CQZGCredFileRegularPwd::SetStoredNewPassword(MuscleString const& text) {
    return WriteText("\\NewPassword", text);
}

long CQZGCredFileRegularPwd::ConstDecryptValue(char const* path, CQZGI18NDestructibleString& out) {
    out.Wipe();
    CQZGDestructableBuffer plain;
    if (long const rc = ConstKeyDecipher(path, true, plain))
        return rc;
    char const* text = plain.GetSize() > 0 ? static_cast<char*>(plain) : "";
    if (IsUTF8Version()) {
        out.SetUTF8(text, -2);
    } else {
        out.SetAscii(text, -2);
        out.SetNarrowCopy(text);
    }
    return 0;
}

CQZGI18NDestructibleString CQZGCredFileRegularPwd::ConstDecryptValue(char const* path) {
    CQZGI18NDestructibleString out;
    ConstDecryptValue(path, out);
    return out;
}
