/*
 * Sends what the generic logger emits into one static vector that tests read back, and prepares
 * the layer's static settings around each fixture test. SetUp pins the code-page name and then
 * starts the capture, StartLayer initialises the layer when a test asks for it, and TearDown stops
 * it and puts default settings back.
 */
#include "Nimbet/NimbetGeneric/NimbetI18N/tests/I18NLayerTestLog.h"

#include <map>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogMessageInfo.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGenGplLogger.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NDataProbe.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"

namespace {

void Capture(CQZGLogMessageInfo& record) {
    I18NLayerTestLog::Records().push_back({record.GetRequestedLogCategoryMask(),
                                           record.GetLogMessage(), record.GetSourceClassName(),
                                           record.GetSourceFileName()});
}

}  // namespace

std::vector<I18NLoggedRecord>& I18NLayerTestLog::Records() {
    static std::vector<I18NLoggedRecord> records;
    return records;
}

void I18NLayerTestLog::Start() {
    std::map<unsigned int, unsigned int> map = {{CQZGenGplLogger::LC_I18N_ABNORMAL, 1},
                                                {CQZGenGplLogger::LC_I18N_TRACE, 2}};
    CQZGenGplLogger::Instance()->InitLogger(Capture, map, "", "");
    // Cleared after InitLogger, so records captured while the logger starts are dropped along with
    // those of an earlier test.
    Records().clear();
}

std::vector<std::string> I18NLayerTestLog::WithCode(std::string const& code) {
    std::vector<std::string> texts;
    // rfind with position 0 matches at the start of the text and nowhere else; an empty code
    // matches every record.
    for (I18NLoggedRecord const& record : Records())
        if (record.text.rfind(code, 0) == 0)
            texts.push_back(record.text);
    return texts;
}

void I18NLayerFixture::SetUp() {
    // This ICU keeps UTF-8 as its default converter: the code page is pinned
    // through the settings' code-page name, which the converters honour.
    CQZGI18NString::s_I18NGlobal = SQZGI18NGlobal();
    CQZGI18NString::s_I18NGlobal.m_strCodepageName = "ISO-8859-1";
    I18NLayerTestLog::Start();
}

void I18NLayerFixture::TearDown() {
    // Tests that never called StartLayer have nothing to terminate.
    if (CQZGI18NString::s_bInitialized)
        CQZGI18NString::Term();
    SetI18NDataProbe(nullptr);
    CQZGI18NString::s_I18NGlobal = SQZGI18NGlobal();
}

void I18NLayerFixture::StartLayer(int codepageId) {
    SQZGI18NGlobal settings;
    settings.m_iCodepageId = codepageId;
    settings.m_strCodepageName = "ISO-8859-1";
    CQZGI18NString::Init(settings);
}
