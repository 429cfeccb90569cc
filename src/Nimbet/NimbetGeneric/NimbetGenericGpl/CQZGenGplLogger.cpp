#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGenGplLogger.h"

CQZGenGplLogger* CQZGenGplLogger::s_pLogger = nullptr;

CQZGenGplLogger* CQZGenGplLogger::Instance() {
    // Programs set the logger up before their threads run; the guarded local
    // makes a concurrent first call safe as well.
    static CQZGenGplLogger* const instance = (s_pLogger = new CQZGenGplLogger());
    return instance;
}

CQZGenGplLogger::~CQZGenGplLogger() = default;
