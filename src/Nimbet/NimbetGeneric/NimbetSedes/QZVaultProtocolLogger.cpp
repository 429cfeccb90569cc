#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocolLogger.h"

QZVaultProtocolLogger* QZVaultProtocolLogger::s_pLogger = nullptr;

QZVaultProtocolLogger* QZVaultProtocolLogger::Instance() {
    // The guarded local makes a first call from several threads at once safe.
    static QZVaultProtocolLogger* const instance = (s_pLogger = new QZVaultProtocolLogger());
    return instance;
}

QZVaultProtocolLogger::~QZVaultProtocolLogger() = default;
