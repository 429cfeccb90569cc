// One element over a real loopback connection: a client that seals its
// messages with the key of its own local port sends what it likes to the
// daemon's end, which receives one request or one response, or refuses the
// message with its text; and what the daemon's end sends, the client opens.

#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KeywardProtocol/CKWDEncDecVarKey.h"
#include "KeywardProtocol/CKWDMaintenanceRequest.h"
#include "KeywardProtocol/CKWDMaintenanceResponse.h"
#include "KeywardProtocol/CKWDMessage.h"
#include "KeywardProtocol/tests/PortMaterial.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"
#include "OSObjects/CQZGOSOSocket.h"
#include "QZCallerFacts/tests/PeerProcessKit.h"
#include "QZProviderEngine/CKWDCommunicationServices.h"
#include "QZXML/CQZXMLLib.h"

namespace {

using testing::HasSubstr;

enum class Part { Request, Response };

std::unique_ptr<CKWDMessageElement> Element(Part part) {
    if (part == Part::Request)
        return std::make_unique<CKWDMaintenanceRequest>(
            CKWDMaintenanceRequest::OPERATION_SHOW_PARMS);
    return std::make_unique<CKWDMaintenanceResponse>(0, true, CKWDStringList{"[Main]", "Port=1"});
}

class CommunicationServices : public ::testing::Test {
protected:
    void SetUp() override {
        m_client = m_listener.Connect();
        m_daemon = m_listener.Accept();
    }
    void TearDown() override {
        if (m_client >= 0)
            ::close(m_client);
        m_client = -1;
    }

    // The client's material, filled (the encryptor does not fill it).
    IKWDMaterial* ClientMaterial() const {
        auto* material = new PortMaterial(peerkit::LocalPort(m_client));
        material->generateFromMaterial();
        return material;
    }
    // The client sends a message of `parts` at `version` and `info`.
    void ClientSends(std::vector<Part> const& parts,
                     int version = CKWDHeader::GetCurrentVersionNumber(), int info = 3) {
        CKWDEncDecVarKey sealer(ClientMaterial());
        CKWDMessage message;
        message.SetHeader(CKWDHeader(version, info));
        for (Part part : parts)
            message.AddMessageElement(Element(part));
        message.SetEncryptorDecryptor(&sealer);
        destructablestring const text = message.WriteMessageToXmlStr();
        ASSERT_EQ(::send(m_client, text.Cstr(), text.Length() + 1, MSG_NOSIGNAL),
                  static_cast<ssize_t>(text.Length() + 1));
    }
    // The message the client receives, opened with its own key.
    std::unique_ptr<CKWDMessage> ClientReceives() {
        Stringic text;
        CQZGOSOSocket::RecieveString(m_client, text, 10, 0);
        m_received = text.Cstr();
        CKWDEncDecVarKey opener(ClientMaterial());
        auto message = std::make_unique<CKWDMessage>();
        message->LoadMessageFromXmlStr(text, [&](CKWDMessage const&) { return &opener; });
        return message;
    }
    template <class Call>
    std::string Refusal(Call&& call) {
        try {
            call();
        } catch (CQZGException const& e) {
            return e.GetExceptionName() + ": " + e.GetMessage();
        }
        return "no exception";
    }

    CQZXMLLib m_xml{true};
    peerkit::LoopbackListener m_listener;
    int m_client = -1;
    int m_daemon = -1;
    std::string m_received;  // the last text the client received
    CKWDCommunicationServices* m_services = CKWDCommunicationServices::GetInstance();
};

TEST_F(CommunicationServices, MessagesThatHoldNoSingleElementOfTheKindAreRefused) {
    struct Case {
        Part wanted;
        std::vector<Part> sent;
        char const* refusal;
    } const cases[] = {
        {Part::Request, {}, "079E Request Message contains more than one message element"},
        {Part::Request,
         {Part::Request, Part::Request},
         "079E Request Message contains more than one message element"},
        {Part::Request,
         {Part::Response},
         "082E Request Message does not contain a valid request element"},
        {Part::Response, {}, "196E Response Message contains more than one message element"},
        {Part::Response,
         {Part::Response, Part::Response},
         "196E Response Message contains more than one message element"},
        {Part::Response,
         {Part::Request},
         "197E Response Message does not contain a valid response element"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.refusal);
        SetUp();
        ClientSends(c.sent);
        int version = -1;
        std::string const refusal = Refusal([&] {
            if (c.wanted == Part::Request)
                delete m_services->ReceiveRequest(m_daemon, 10, version);
            else
                delete m_services->ReceiveResponse(m_daemon, 10, version);
        });
        EXPECT_THAT(refusal, HasSubstr(c.refusal));
        EXPECT_THAT(refusal, HasSubstr(c.wanted == Part::Request
                                           ? "CKWDCommServicesInvalidRequestMessageException"
                                           : "CKWDCommServicesInvalidResponseMessageException"));
        EXPECT_EQ(version, CKWDHeader::GetCurrentVersionNumber());
        TearDown();
    }
}

TEST_F(CommunicationServices, TheSingleElementIsReceivedAsACopyWithItsVersion) {
    ClientSends({Part::Request});
    int version = -1;
    std::unique_ptr<CKWDRequestBase> request(m_services->ReceiveRequest(m_daemon, 10, version));
    auto const* maintenance = dynamic_cast<CKWDMaintenanceRequest const*>(request.get());
    ASSERT_NE(maintenance, nullptr);
    EXPECT_EQ(maintenance->GetOperationType(), CKWDMaintenanceRequest::OPERATION_SHOW_PARMS);
    EXPECT_EQ(version, CKWDHeader::GetCurrentVersionNumber());

    ClientSends({Part::Response});
    std::unique_ptr<CKWDResponseBase> response(m_services->ReceiveResponse(m_daemon, 10, version));
    auto const* answer = dynamic_cast<CKWDMaintenanceResponse const*>(response.get());
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->GetParmsDesc().size(), 2u);
}

TEST_F(CommunicationServices, AHeaderWithoutAnEncryptorIsRefusedWith300E) {
    ClientSends({Part::Request}, CKWDHeader::GetCurrentVersionNumber(), 0);
    int version = -1;
    EXPECT_THAT(Refusal([&] { delete m_services->ReceiveRequest(m_daemon, 10, version); }),
                HasSubstr("300E Failed to retrieve encryption and decryption information"));
}

TEST_F(CommunicationServices, ASentElementReachesTheClientWholeAndSealed) {
    EXPECT_EQ(m_services->SendMessageElement(Element(Part::Response).release(), m_daemon, 10), 0);
    std::unique_ptr<CKWDMessage> received = ClientReceives();
    EXPECT_EQ(received->GetProtocolVersion(), CKWDHeader::GetCurrentVersionNumber());
    EXPECT_EQ(received->GetProtocolInfo(), 3);
    ASSERT_EQ(received->GetMessageElementsList().size(), 1u);
    auto const* answer = dynamic_cast<CKWDMaintenanceResponse const*>(
        received->GetMessageElementsList().front().get());
    ASSERT_NE(answer, nullptr);
    CKWDStringList const lines = answer->GetParmsDesc();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_STREQ(lines.back().Cstr(), "Port=1");
    EXPECT_THAT(m_received, testing::Not(HasSubstr("Port=1")));
    // A peer that has gone: the send fails, it does not report success.
    TearDown();
    std::string const refusal = Refusal([&] {
        for (int i = 0; i < 3; ++i)
            m_services->SendMessageElement(Element(Part::Response).release(), m_daemon, 10);
    });
    EXPECT_NE(refusal, "no exception");
}

}  // namespace
