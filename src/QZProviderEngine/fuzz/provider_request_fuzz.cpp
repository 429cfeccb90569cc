// Fuzz target of a provider request as the daemon reads it, end to end: the
// bytes arrive on a connection, the per-connection job reads the text up to
// its NUL (within the size bound), parses the readable header, chooses the
// decryptor from it (the daemon's rule and key material classes, over a
// fixed test port and host name instead of the connection's), decrypts and
// parses the elements, dispatches the one request and sends the answer.
//
// Byte 0: bits 0-1 how the rest is sent (0: as it stands; 1-3: as the
// decrypted elements part of a message whose header byte 1 picks, sealed
// here with that header's encryptor and ended by a NUL), bits 2-3 the
// request length bound. Every request type has a handler that answers with
// a fixed response, so that both the handled and the refused paths send.
// Whatever the job sends back must be one message that the same material
// opens, holding exactly one response (for a client before encryption: a
// readable message).

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "Cryptolib/vqcpdef.h"
#include "Cryptolib/vqcrypto_init.h"
#include "KeywardProtocol/CKWDEncDecConstKey.h"
#include "KeywardProtocol/CKWDEncDecVarKey.h"
#include "KeywardProtocol/CKWDErrorResponse.h"
#include "KeywardProtocol/CKWDHeader.h"
#include "KeywardProtocol/CKWDMessage.h"
#include "KeywardProtocol/CKWDRequestBase.h"
#include "KeywardProtocol/CKWDResponseBase.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"
#include "QZProviderEngine/CKWDAppJob.h"
#include "QZProviderEngine/CKWDMaterialSocket.h"
#include "QZProviderEngine/IServiceHandler.h"
#include "QZProviderEngine/QZServiceManager.h"
#include "QZXML/CQZXMLLib.h"

namespace {

constexpr int kPort = 18923;
constexpr unsigned kLimits[] = {64, 4096, 64 * 1024, 1024 * 1024};
// Headers: plain (500), constant key (720), host name and port (72020),
// port (current), and one that allows no encryptor.
constexpr int kHeaders[][2] = {{500, 0}, {720, 3}, {72020, 3}, {980000, 3}, {980000, 1}};
// Below the socket pair's buffer: the whole request is written before the
// job reads.
constexpr std::size_t kMaxInput = 32 * 1024;

// The daemon's material classes, over a fixed port and host name.
class FixedPort : public CKWDMaterialSocket {
public:
    FixedPort() : CKWDMaterialSocket(-1) {}
    int getSocketPortNumber() override { return kPort; }
};
class FixedHostAndPort : public CKWDMaterialHostSocket {
public:
    FixedHostAndPort() : CKWDMaterialHostSocket(-1) {}
    int getSocketPortNumber() override { return kPort; }
    MuscleString getHostName() override { return MuscleString("fuzzhost"); }
};

// The daemon's choice (KWDEncDecChoice) with the fixed material.
CKWDEncDecBase* Encryptor(int version, int info, int) {
    std::unique_ptr<CKWDMaterialSocket> material;
    switch (CKWDEncDecBase::SelectEncryptor(version, info)) {
        case CKWDEncDecBase::EKind::kPlain:
            return new CKWDEncDecPlain();
        case CKWDEncDecBase::EKind::kConstKey:
            return new CKWDEncDecConstKey();
        case CKWDEncDecBase::EKind::kVarKeyHostAndPort:
            material = std::make_unique<FixedHostAndPort>();
            break;
        case CKWDEncDecBase::EKind::kVarKeyPort:
            material = std::make_unique<FixedPort>();
            break;
        case CKWDEncDecBase::EKind::kNone:
            return nullptr;
    }
    material->generateFromMaterial();
    return new CKWDEncDecVarKey(material.release());
}

// Answers every request of its type with a fixed response.
class FixedAnswer : public IServiceHandler {
public:
    explicit FixedAnswer(char const* type) : m_type(type) {}
    Stringic GetServiceName() override { return Stringic(m_type); }
    IServiceHandler* CreateHandler(CKWDRequestBase*, int) override {
        return new FixedAnswer(m_type);
    }
    CKWDResponseBase* HandleRequest() override {
        return new CKWDErrorResponse(7, 0, Stringic("handled"));
    }

private:
    char const* m_type;
};

void Check(bool condition) {
    if (!condition)
        std::abort();
}

bool WriteAll(int fd, char const* data, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
        ssize_t const put = ::send(fd, data + done, size - done, MSG_NOSIGNAL);
        if (put <= 0)
            return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

std::string Header(int version, int info) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?><Message><Header>"
           "<ProtocolVersion>" +
           std::to_string(version) + "</ProtocolVersion><ProtocolInfo>" + std::to_string(info) +
           "</ProtocolInfo></Header>";
}

// The answer as a client reads it: one message, one response.
void CheckAnswer(std::string const& answer) {
    Check(!answer.empty() && answer.back() == '\0');
    MuscleString const text(answer.c_str());
    CKWDMessage header;
    header.LoadMessageHeaderFromXmlStr(text);
    // Clients before encryption are answered in their own clear form, which
    // this system's reader refuses to load: the readable document is all.
    if (header.GetProtocolVersion() <= CKWDHeader::PROTOCOL_VERSION_BEFORE_ENCRYPTION)
        return;
    std::unique_ptr<CKWDEncDecBase> decryptor(
        Encryptor(header.GetProtocolVersion(), header.GetProtocolInfo(), -1));
    Check(decryptor != nullptr);
    CKWDMessage message;
    message.SetEncryptorDecryptor(decryptor.get());
    message.LoadMessageFromXmlStr(text);
    Check(message.GetMessageElementsList().size() == 1);
    Check(dynamic_cast<CKWDResponseBase const*>(message.GetMessageElementsList().front().get()) !=
          nullptr);
}

// The daemon's start-up, once: the XML library, the cryptography library,
// the encryptor choice and the handlers.
bool Start() {
    static CQZXMLLib xml(true);
    vqcrypto_init_ex(0);
    vqcpdef_register_all_algs();
    CKWDAppJob::SetEncryptorFactory(&Encryptor);
    for (char const* type : {"PasswordRequest", "PasswordProxyRequest", "PasswordWebserviceRequest",
                             "ExecCmdRequest", "MaintenanceRequest", "PamNssRequest"})
        QZServiceManager::GetInstance()->RegisterServiceHandler(new FixedAnswer(type));
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static bool const started = Start();
    return started ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    LLVMFuzzerInitialize(nullptr, nullptr);
    if (size < 2 || size > kMaxInput)
        return 0;
    unsigned const limit = kLimits[(data[0] >> 2) & 3];
    std::string request;
    if ((data[0] & 3) == 0) {
        request.assign(reinterpret_cast<char const*>(data) + 1, size - 1);
    } else {
        int const* header = kHeaders[data[1] % std::size(kHeaders)];
        std::string const elements(reinterpret_cast<char const*>(data) + 2, size - 2);
        std::string sealed;
        std::unique_ptr<CKWDEncDecBase> sealer(Encryptor(header[0], header[1], -1));
        if (sealer != nullptr)
            sealed = sealer->EncryptMessage(destructablestring(elements.c_str())).Cstr();
        request = Header(header[0], header[1]) + "<Elements>" + sealed + "</Elements></Message>";
        request.push_back('\0');
    }

    int pair[2];
    Check(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0);
    Check(WriteAll(pair[1], request.data(), request.size()));
    ::shutdown(pair[1], SHUT_WR);
    CKWDAppJob job(pair[0], 10, kPort, limit);
    job.Execute();  // closes its end

    std::string answer;
    char buffer[4096];
    for (ssize_t got; (got = ::recv(pair[1], buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, static_cast<std::size_t>(got));
    ::close(pair[1]);
    if (!answer.empty())
        CheckAnswer(answer);
    return 0;
}
