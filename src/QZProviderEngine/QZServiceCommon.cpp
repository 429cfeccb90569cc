#include "QZProviderEngine/QZServiceCommon.h"

#include "QZProviderEngine/CKWDExceptions.h"
#include "QZProviderEngine/CKWDKeyward.h"
#include "QZProviderEngine/IKWDVaultSessionSupplier.h"

namespace {
constexpr char kUnit[] = "QZServiceCommon";
}

void QZServiceCommon::CheckVaultConnection() {
    CheckVaultConnection(CKWDKeyward::GetInstance()->GetSessionSupplier());
}

void QZServiceCommon::CheckVaultConnection(IKWDVaultSessionSupplier* supplier) {
    if (supplier == nullptr || supplier->IsVaultConnectionAvailable())
        return;
    KWD_THROW(CKWDKeywardErrorConnectionToVaultException, kKWDStaticSource, -1,
              "007E Connection to the Vault has failed (Error: %s, Diagnostic Info: %d)",
              "a previous timeout has occurred", 13);
}

int QZServiceCommon::CountCharOccurrences(MuscleString const& text, char ch) {
    int count = 0;
    char const* p = text.Cstr();
    for (unsigned i = 1; i < text.Length(); ++i)
        count += p[i] == ch ? 1 : 0;
    return count;
}
