#include "QZZELLib/QZZELConfSupplier.h"

#include <atomic>
#include <mutex>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmValue.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsStream.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGRWHold.h"
#include "QZProviderEngine/QZConfSingleton.h"
#include "QZProviderEngine/QZEngineConfLoader.h"
#include "QZProviderEngine/QZEngineDaemonServices.h"
#include "QZZELLib/QZZELConfLoader.h"

Stringic const QZZELConfSupplier::COLLECTION_TITLE("ZEL Parameters: ");
char const* const QZZELConfSupplier::BUILT_IN_TRUSTED_SHELLS[10] = {
    "/bin/bash",     "/bin/csh",     "/bin/tcsh",     "/bin/ksh",     "/bin/sh",
    "/usr/bin/bash", "/usr/bin/csh", "/usr/bin/tcsh", "/usr/bin/ksh", "/usr/bin/sh"};

namespace {

using L = QZZELConfLoader;
std::atomic<QZZELConfSupplier*> g_instance{nullptr};
std::mutex g_creation;

}  // namespace

QZZELConfSupplier* QZZELConfSupplier::GetInstance() {
    return QZCreateOnce(g_instance, g_creation, []() { return new QZZELConfSupplier(); });
}

bool QZZELConfSupplier::ReadParameters(CQZGParmsStream* stream, bool) {
    ReadMainParameters(stream);
    ReadTrustedWrappers(stream);
    return true;
}

void QZZELConfSupplier::ReadMainParameters(CQZGParmsStream* stream) {
    bool block = false;
    if (stream->GetYesNoValue(
            QZEngineConfLoader::Path(L::SECTION_NAME_MAIN,
                                     L::PARM_NAME_BLOCK_REQUEST_ON_PASSWORD_CHANGE),
            block) == 0) {
        std::unique_lock hold(m_valuesLock);
        m_bBlockRequestOnPasswordChange = block;
    }
    int64_t interval = 0;
    if (stream->GetNumericValue(
            QZEngineConfLoader::Path(L::SECTION_NAME_MAIN,
                                     L::PARM_NAME_PASSWORD_CHANGE_CHECK_INTERVAL),
            interval) == 0) {
        std::unique_lock hold(m_valuesLock);
        m_nPasswordChangeCheckInterval = static_cast<int>(interval);
    }
    ReadTrustedShells(stream);
}

void QZZELConfSupplier::ReadTrustedWrappers(CQZGParmsStream* stream) {
    std::unique_lock hold(m_wrappersLock);
    m_trustedWrappers.clear();
    for (int i = 1; i <= L::MAX_TRUSTED_WRAPPERS_ALLOWED; ++i) {
        MuscleString hash;
        stream->GetStringValue(QZEngineConfLoader::Path(
                                   L::SECTION_NAME_PROVIDER_TRUSTED_CLI_WRAPPERS, L::WrapperKey(i)),
                               hash);
        if (hash.Length() == 0)
            continue;
        QZEngineLog(QZEngineDaemonServices::LOG_CATEGORY_TRACE, true, "STATIC", __FILE__, __LINE__,
                    "296I Adding %s to the TrustedCliWrappers list", hash.Cstr());
        m_trustedWrappers.insert(Stringic(hash));
    }
}

void QZZELConfSupplier::ReadTrustedShells(CQZGParmsStream* stream) {
    CQZGRWHold hold(m_shellsLock, CQZGRWHold::kWrite);
    m_trustedShells.clear();
    CQZGParmValue const* const value = stream->FindValue(
        QZEngineConfLoader::Path(L::SECTION_NAME_MAIN, L::PARM_NAME_TRUSTED_SHELLS));
    if (value != nullptr && value->GetValuesCount() > 0) {
        for (unsigned long i = 1; i <= value->GetValuesCount(); ++i) {
            MuscleString shell;
            if (value->GetStringValue(i, shell) == 0)
                m_trustedShells.insert(Stringic(shell));
        }
        return;
    }
    for (char const* shell : BUILT_IN_TRUSTED_SHELLS)
        m_trustedShells.insert(Stringic(shell));
}

void QZZELConfSupplier::PrintParameters(StringList& lines) {
    if (QZEngineDaemonServices::Get()->IsZELMode())
        lines.push_back(COLLECTION_TITLE);
}

bool QZZELConfSupplier::GetBlockRequestOnPasswordChange() const {
    std::shared_lock hold(m_valuesLock);
    return m_bBlockRequestOnPasswordChange;
}

int QZZELConfSupplier::GetPasswordChangeCheckInterval() const {
    std::shared_lock hold(m_valuesLock);
    return m_nPasswordChangeCheckInterval;
}

bool QZZELConfSupplier::IsTrustedWrapper(Stringic const& hash) const {
    std::shared_lock hold(m_wrappersLock);
    return m_trustedWrappers.count(hash) != 0;
}

bool QZZELConfSupplier::IsTrustedWrapperListEmpty() const {
    std::shared_lock hold(m_wrappersLock);
    return m_trustedWrappers.empty();
}
