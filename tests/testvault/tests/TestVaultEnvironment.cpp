// Starts, once for the test program, the layers the in-process tests use:
// the cryptography library, the Unicode string, the XML layer, the protocol
// layer in the server role and the keyword table.

#include <gtest/gtest.h>

#include <string>

#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocol.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"
#include "QZXML/CQZXMLLib.h"
#include "testvault/VaultCrypto.h"

namespace {

class Layers : public ::testing::Environment {
public:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(testvault::VaultCrypto::Start(error)) << error;
        SQZGI18NGlobal unicode;
        unicode.m_strCodepageName = "ISO-8859-1";
        CQZGI18NString::s_I18NGlobal = unicode;
        CQZGI18NString::Init(unicode);
        CQZXMLLib::Init();
        QZVaultProtocol::Init(1);
        VQSVCKeyWordsInit();
    }
};

::testing::Environment* const g_Layers = ::testing::AddGlobalTestEnvironment(new Layers);

}  // namespace
