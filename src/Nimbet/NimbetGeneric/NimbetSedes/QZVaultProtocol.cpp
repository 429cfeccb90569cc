#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocol.h"

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogMessageInfo.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocolExceptions.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocolLogger.h"

bool QZVaultProtocol::s_bClient = false;
bool QZVaultProtocol::s_bServer = false;
bool QZVaultProtocol::s_bInitialized = false;

void QZVaultProtocol::Init(int mode) {
    s_bClient = mode == 0;
    s_bServer = mode == 1;
    CQZGLogMessageInfo record(nullptr, QZVaultProtocolLogger::LC_TRACE);
    record.MessagePrintf("GXFMT010I", s_bServer ? "Server" : "Client");
    record.SetSourceInfo("QZVaultProtocol", "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocol",
                         __LINE__);
    QZVaultProtocolLogger::Instance()->LogMessage(record);
    s_bInitialized = true;
}

void QZVaultProtocol::CheckUsage() const {
    if (m_uiProtocolMarker != kProtocolMarker) {
        RaiseVaultProtocolException<QZVaultProtocolWrongUsageException>(
            "QZVaultProtocol", "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocol", __LINE__,
            "GXFMT015E");
    }
}
