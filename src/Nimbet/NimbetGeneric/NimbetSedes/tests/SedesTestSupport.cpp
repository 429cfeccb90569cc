#include "Nimbet/NimbetGeneric/NimbetSedes/tests/SedesTestSupport.h"

#include <map>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogMessageInfo.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocol.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocolLogger.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"

namespace {

void Capture(CQZGLogMessageInfo& record) {
    SedesTestLog::Records().push_back({record.GetRequestedLogCategoryMask(), record.GetLogMessage(),
                                       record.GetSourceClassName()});
}

}  // namespace

std::vector<SedesLoggedRecord>& SedesTestLog::Records() {
    static std::vector<SedesLoggedRecord> records;
    return records;
}

void SedesTestLog::Start() {
    std::map<unsigned int, unsigned int> map = {{0xFF, 1}};
    QZVaultProtocolLogger::Instance()->InitLogger(Capture, map, "", "");
    Records().clear();
}

void SedesFixture::SetUp() {
    SedesTestLog::Start();
    SQZGI18NGlobal settings;
    settings.m_strCodepageName = "ISO-8859-1";
    CQZGI18NString::s_I18NGlobal = settings;
    CQZGI18NString::Init(settings);
    QZVaultProtocol::Init(0);
    VQSVCKeyWordsInit();
    SedesTestLog::Records().clear();
}

void SedesFixture::TearDown() {
    if (CQZGI18NString::s_bInitialized) {
        CQZGI18NString::Term();
    }
    CQZGI18NString::s_I18NGlobal = SQZGI18NGlobal();
}
