// The protocol's exceptions: message form, the one 501E line each writes,
// and the family caught through its bases.

#include "KeywardProtocol/CKWDMessage.h"
#include "KeywardProtocol/CKWDProtocolExceptions.h"
#include "KeywardProtocol/tests/KWDTestSupport.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGProductPrefix.h"

namespace {

constexpr char kUnit[] = "test";

class CKWDProtocolExceptionBaseTest : public KWDTest {};

TEST_F(CKWDProtocolExceptionBaseTest, MessageIsPrefixComponentAndTextAndIsLoggedOnce) {
    KWDLogCapture capture;
    CKWDMessage message;
    auto e = KWDThrown<CKWDProtocolInvalidXMLException>(
        [&] { message.LoadMessageHeaderFromXmlStr("<Message/>"); });
    EXPECT_EQ("UNKNOWNPR003E Expected XML key [Header] does not exist or exists more than once",
              e.GetMessage());
    EXPECT_EQ(-1, e.GetCode());
    EXPECT_EQ(-1, e.GetCodeEx());
    EXPECT_EQ("CKWDProtocolInvalidXMLException", e.GetExceptionName());
    ASSERT_EQ(1u, capture.Records().size());
    EXPECT_EQ(4u, capture.Records()[0].category);
    // The logger puts its own product and component prefixes in front.
    EXPECT_EQ("TSTPR501E Protocol exception was thrown. Message: " + e.GetMessage(),
              capture.Records()[0].text);
    EXPECT_EQ("CKWDProtocolExceptionBase", capture.Records()[0].sourceClass);
}

TEST_F(CKWDProtocolExceptionBaseTest, WithoutAnInitialisedLoggerNothingIsWrittenAndItStillRaises) {
    EXPECT_THROW(KWD_RAISE(CKWDProtocolInternalException, kKWDStaticClass, -1, KWD_MSG_016E),
                 CKWDProtocolInternalException);
}

TEST_F(CKWDProtocolExceptionBaseTest, LongArgumentsAreCutBeforeThePrefixes) {
    std::string const name(5000, 'n');
    auto e = KWDThrown<CKWDProtocolUnknownMessageElementTypeException>(
        [&] { CKWDMessageElement::CreateMessageElement(name.c_str()); });
    EXPECT_EQ(std::string("UNKNOWNPR").size() + 2046, e.GetMessage().size());
}

TEST_F(CKWDProtocolExceptionBaseTest, EveryClassOfTheFamilyIsCaughtThroughItsBases) {
    auto check = [](auto raise) {
        try {
            raise();
        } catch (CQZGException const& e) {
            EXPECT_NE(nullptr, dynamic_cast<CKWDProtocolExceptionBase const*>(&e));
            EXPECT_NE(nullptr, dynamic_cast<CQZGComponentException const*>(&e));
            return;
        }
        ADD_FAILURE();
    };
    check([] { KWD_RAISE(CKWDProtocolInvalidXMLException, "C", -1, KWD_MSG_016E); });
    check([] { KWD_RAISE(CKWDProtocolFailEncryptDecrypt, "C", -1, KWD_MSG_016E); });
    check([] { KWD_RAISE(CKWDProtocolUnknownMessageElementTypeException, "C", -1, KWD_MSG_016E); });
    check([] { KWD_RAISE(CKWDProtocolAttrNameNotExistsException, "C", -1, KWD_MSG_016E); });
    check([] { KWD_RAISE(CKWDAppDescriptorNotExistsException, "C", -1, KWD_MSG_016E); });
    check([] { KWD_RAISE(CKWDPasswordQueryInvalidException, "C", -1, KWD_MSG_016E); });
    check([] { KWD_RAISE(CKWDProtocolInternalException, "C", -1, KWD_MSG_016E); });
    check([] { KWD_RAISE(CKWDProtocolInvalidAttrValException, "C", -1, KWD_MSG_016E); });
    check([] { KWD_RAISE(CKWDProtocolFailedToAllocateMemoryException, "C", -1, KWD_MSG_508E); });
}

}  // namespace
