// The encryptor of a message by its header, and the key material of the
// daemon's end of a real loopback connection, checked against a client that
// builds its material from its own local port.

#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KeywardProtocol/CKWDEncDecConstKey.h"
#include "KeywardProtocol/CKWDEncDecVarKey.h"
#include "KeywardProtocol/tests/PortMaterial.h"
#include "QZCallerFacts/tests/PeerProcessKit.h"
#include "QZProviderEngine/KWDEncDecChoice.h"
#include "QZXML/CQZXMLLib.h"

namespace {

enum class Kind { Plain, ConstKey, VarKeyHost, VarKeyPort, None };

Kind KindOf(CKWDEncDecBase const* encryptor) {
    if (encryptor == nullptr)
        return Kind::None;
    if (dynamic_cast<CKWDEncDecPlain const*>(encryptor) != nullptr)
        return Kind::Plain;
    if (dynamic_cast<CKWDEncDecConstKey const*>(encryptor) != nullptr)
        return Kind::ConstKey;
    return Kind::VarKeyPort;  // told apart below by the material
}

// The texts of a material's slots.
std::vector<std::string> Texts(IKWDMaterial const& material) {
    std::vector<std::string> texts;
    for (int i = 0; i < material.GetSize(); ++i)
        texts.emplace_back(material.GetMaterialArray()[i]);
    return texts;
}

class HostLess : public CKWDMaterialHostSocket {
public:
    using CKWDMaterialHostSocket::CKWDMaterialHostSocket;
    MuscleString getHostName() override {
        throw CQZGException("NetworkGetHostNameException", "test", "no name", -1, -1, "test", 1);
    }
};

class KWDEncDecChoice : public ::testing::Test {
protected:
    CQZXMLLib m_xml{true};
    peerkit::LoopbackListener m_listener;
};

TEST_F(KWDEncDecChoice, TheHeaderChoosesTheEncryptor) {
    int const client = m_listener.Connect();
    int const socket = m_listener.Accept();
    struct Case {
        int version;
        int info;
        Kind kind;
    } const cases[] = {
        {0, 0, Kind::Plain},          {-5, 3, Kind::Plain},         {500, 0, Kind::Plain},
        {501, 3, Kind::ConstKey},     {501, 7, Kind::ConstKey},     {501, 1, Kind::None},
        {501, 2, Kind::None},         {720, 3, Kind::ConstKey},     {721, 3, Kind::VarKeyHost},
        {72020, 3, Kind::VarKeyHost}, {72021, 3, Kind::VarKeyPort}, {980000, 3, Kind::VarKeyPort},
        {980000, 0, Kind::None},
    };
    for (Case const& c : cases) {
        std::unique_ptr<CKWDEncDecBase> encryptor =
            CreateEncDecForVersion(c.version, c.info, socket);
        Kind kind = KindOf(encryptor.get());
        if (kind == Kind::VarKeyPort) {
            // Two slots (host name and port) for the older variable key.
            std::unique_ptr<CKWDMaterialHostSocket> probe = NewMaterialHostSocket(socket);
            probe->generateFromMaterial();
            CKWDEncDecVarKey* varKey = dynamic_cast<CKWDEncDecVarKey*>(encryptor.get());
            ASSERT_NE(nullptr, varKey);
            destructablestring text("<Elements/>");
            Stringic const sealed = varKey->EncryptMessage(text);
            CKWDEncDecVarKey hostAndPort(probe.release());
            bool const opensWithHost = [&] {
                try {
                    hostAndPort.Decrypt(std::string_view(sealed.Cstr(), sealed.Length()));
                    return true;
                } catch (CQZGException const&) {
                    return false;
                }
            }();
            if (opensWithHost)
                kind = Kind::VarKeyHost;
        }
        EXPECT_EQ(c.kind, kind) << c.version << " " << c.info;
    }
    close(client);
}

TEST_F(KWDEncDecChoice, TheDaemonsKeyIsTheOneTheClientBuildsFromItsLocalPort) {
    int const client = m_listener.Connect();
    int const socket = m_listener.Accept();
    std::unique_ptr<CKWDEncDecBase> daemon = CreateEncDecForVersion(980000, 3, socket);
    ASSERT_NE(nullptr, daemon);
    CKWDEncDecVarKey clientSide(new PortMaterial(peerkit::LocalPort(client)));
    destructablestring const secret("<Elements><Password>S3cr3t</Password></Elements>");
    EXPECT_EQ(std::string(secret.Cstr()),
              clientSide.DecryptMessage(daemon->EncryptMessage(secret)).Cstr());
    EXPECT_EQ(std::string(secret.Cstr()),
              daemon->DecryptMessage(clientSide.EncryptMessage(secret)).Cstr());
    close(client);
}

TEST_F(KWDEncDecChoice, TheMaterialOfEachClassHoldsItsTextsInOrder) {
    int const client = m_listener.Connect();
    int const socket = m_listener.Accept();
    std::string const port = std::to_string(peerkit::LocalPort(client));
    EXPECT_EQ(19u, CKWDMaterialHostSocket::FAILED_TO_GET_HOSTNAME.Length());
    std::string const substitute = Stringic(CKWDMaterialHostSocket::FAILED_TO_GET_HOSTNAME)
                                       .ToLowerCase()
                                       .Cstr();  // slots are stored lower-cased

    std::unique_ptr<CKWDMaterialSocket> portOnly = NewMaterialSocket(socket);
    portOnly->generateFromMaterial();
    EXPECT_EQ(std::vector<std::string>{port}, Texts(*portOnly));
    portOnly->ErrorRebuild();
    EXPECT_EQ(std::vector<std::string>{port}, Texts(*portOnly));

    HostLess hostLess(socket);
    hostLess.generateFromMaterial();
    EXPECT_EQ((std::vector<std::string>{substitute, port}), Texts(hostLess));
    hostLess.ErrorRebuild();
    EXPECT_EQ((std::vector<std::string>{substitute, port}), Texts(hostLess));

    std::unique_ptr<CKWDMaterialHostSocket> withHost = NewMaterialHostSocket(socket);
    withHost->generateFromMaterial();
    std::vector<std::string> const texts = Texts(*withHost);
    ASSERT_EQ(2u, texts.size());
    EXPECT_EQ(std::string(withHost->getHostName().ToLowerCase().Cstr()), texts[0]);
    EXPECT_EQ(port, texts[1]);
    close(client);
}

}  // namespace
