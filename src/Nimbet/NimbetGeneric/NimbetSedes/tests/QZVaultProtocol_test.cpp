// The protocol layer's start and roles, the object marker and the exception
// family: what a catcher of the base class reads, and where each class logs.

#include <gtest/gtest.h>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessages.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocol.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocolExceptions.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocolLogger.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/tests/SedesTestSupport.h"

namespace {

class QZVaultProtocolTest : public SedesFixture {};

TEST_F(QZVaultProtocolTest, InitSetsTheRoleAndLogsTheStart) {
    struct {
        int mode;
        bool client;
        bool server;
        char const* logged;
    } const cases[] = {
        {1, false, true, "GXFMT010I VaultProtocol is starting on the [Server]."},
        {0, true, false, "GXFMT010I VaultProtocol is starting on the [Client]."},
        {7, false, false, "GXFMT010I VaultProtocol is starting on the [Client]."},
    };
    for (auto const& c : cases) {
        SedesTestLog::Records().clear();
        QZVaultProtocol::Init(c.mode);
        EXPECT_EQ(QZVaultProtocol::s_bClient, c.client);
        EXPECT_EQ(QZVaultProtocol::s_bServer, c.server);
        EXPECT_TRUE(QZVaultProtocol::s_bInitialized);
        ASSERT_EQ(SedesTestLog::Records().size(), 1u);
        EXPECT_EQ(SedesTestLog::Records()[0].text, c.logged);
        EXPECT_EQ(SedesTestLog::Records()[0].requestedMask, QZVaultProtocolLogger::LC_TRACE);
    }
    QZVaultProtocol::Init(0);
}

class Corruptible : public QZVaultProtocol {
public:
    void Corrupt() { m_uiProtocolMarker = 0x12345678; }
};

TEST_F(QZVaultProtocolTest, CheckUsageRefusesAnObjectWithoutTheMarker) {
    Corruptible object;
    EXPECT_NO_THROW(object.CheckUsage());
    object.Corrupt();
    EXPECT_EQ(ThrownText<QZVaultProtocolWrongUsageException>([&] { object.CheckUsage(); }),
              "GXFMT015E Internal error: Did you call TsOutputNG instead of TsOutput!? It looks "
              "like that, "
              "because the output record header doesn't match the VaultProtocol header.");
}

TEST_F(QZVaultProtocolTest, ABaseCatcherReadsNumberTextAndComponent) {
    try {
        RaiseVaultProtocolException<QZVaultOutputSerializationException>(
            "QZVOutputRecordBase", "test", 1, "GXFMT073E", "Rec", "Fld", "no text");
    } catch (QZVaultProtocolBaseException const& e) {
        EXPECT_EQ(e.GetCode(), CQZGMessages::GetCode("GXFMT073E"));
        EXPECT_LT(e.GetCode(), 0);
        EXPECT_EQ(e.GetMessage(),
                  "GXFMT073E VaultProtocol record [Rec] field [Fld] serialization has failed. "
                  "Reason: no text");
        EXPECT_EQ(e.GetComponentPrefix(), "QZVO");
        EXPECT_EQ(e.GetExceptionName(), "QZVaultOutputSerializationException");
        EXPECT_EQ(e.GetClassName(), "QZVOutputRecordBase");
        EXPECT_EQ(e.GetMessageCode(), "GXFMT073E");
        return;
    }
    FAIL() << "not caught as the base class";
}

template <class TException>
SedesLoggedRecord LoggedByRaise() {
    SedesTestLog::Records().clear();
    try {
        RaiseVaultProtocolException<TException>("thrower", "test", 1, "GXFMT102E");
    } catch (QZVaultProtocolBaseException const&) {
    }
    EXPECT_EQ(SedesTestLog::Records().size(), 1u) << "one record per raise, none for the copy";
    return SedesTestLog::Records().empty() ? SedesLoggedRecord{} : SedesTestLog::Records()[0];
}

TEST_F(QZVaultProtocolTest, RequestTextExceptionsLogUnderTheirOwnCategory) {
    struct {
        SedesLoggedRecord record;
        unsigned mask;
        char const* source;
    } const cases[] = {
        {LoggedByRaise<QZVaultProtocolWrongUsageException>(), QZVaultProtocolLogger::LC_ABNORMAL,
         "QZVaultProtocolBaseException"},
        {LoggedByRaise<QZVaultProtocolAssertionException>(), QZVaultProtocolLogger::LC_ABNORMAL,
         "QZVaultProtocolBaseException"},
        {LoggedByRaise<QZVaultOutputSerializationException>(), QZVaultProtocolLogger::LC_ABNORMAL,
         "QZVaultProtocolBaseException"},
        {LoggedByRaise<QZVaultOutputDeserializationException>(), QZVaultProtocolLogger::LC_ABNORMAL,
         "QZVaultProtocolBaseException"},
        {LoggedByRaise<QZVaultInputReceiveException>(), QZVaultProtocolLogger::LC_INPARMS_ERROR,
         "QZVaultInputReceiveException"},
        {LoggedByRaise<QZVaultInputSendException>(), QZVaultProtocolLogger::LC_INPARMS_ERROR,
         "QZVaultInputSendException"},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(c.record.requestedMask, c.mask) << c.source;
        EXPECT_EQ(c.record.sourceClass, c.source);
        EXPECT_EQ(c.record.text, "GXFMT102E Input parameters buffer is empty.");
    }
}

}  // namespace
