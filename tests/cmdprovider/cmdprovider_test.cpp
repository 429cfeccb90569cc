// The test provider itself, driven by a hand-made client: what the su front
// end's tests rely on (the scripted answers, the hand-over steps and the
// log) holds before any front end talks to it.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Cryptolib/vqcpdef.h"
#include "Cryptolib/vqcrypto_init.h"
#include "KeywardProtocol/CKWDEncDecVarKey.h"
#include "KeywardProtocol/CKWDErrorResponse.h"
#include "KeywardProtocol/CKWDExecCmdRequest.h"
#include "KeywardProtocol/CKWDExecCmdResponses.h"
#include "KeywardProtocol/CKWDListACLsResponse.h"
#include "KeywardProtocol/CKWDMessage.h"
#include "KeywardProtocol/IKWDMaterial.h"
#include "KeywardProtocol/tests/PortMaterial.h"
#include "OSObjects/CQZGOSOSocket.h"
#include "OSObjects/CQZGOSOUnixCommonUtils.h"
#include "cmdprovider/CmdProviderKit.h"

namespace {

// The provider as a child process, ready once it printed "ready".
class Provider : public cmdprovider_kit::Provider {
public:
    Provider(std::vector<std::string> args, std::string const& folder)
        : cmdprovider_kit::Provider(CMDPROVIDER_PATH, std::move(args), folder) {
        EXPECT_TRUE(Ready());
    }
    int Port() const { return PortNumber(); }
};

// The client side: one connection, messages keyed by its own port.
class Client {
public:
    explicit Client(int port) {
        if (vqcrypto_is_initialized() == 0) {
            vqcrypto_init_ex(0);
            vqcpdef_register_all_algs();
        }
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        EXPECT_EQ(::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        auto* material = new PortMaterial(CQZGOSOSocket::GetSocketPortNumber(m_fd));
        material->generateFromMaterial();
        m_crypto = std::make_unique<CKWDEncDecVarKey>(material);
    }
    ~Client() { ::close(m_fd); }

    void Send(std::unique_ptr<CKWDMessageElement> element) {
        CKWDMessage message;
        message.SetHeader(CKWDHeader(CKWDHeader::GetCurrentVersionNumber(),
                                     CKWDHeader::ENCRYPTION_ALGO_AES | CKWDHeader::KEY_SIZE_128));
        message.AddMessageElement(std::move(element));
        message.SetEncryptorDecryptor(m_crypto.get());
        CQZGOSOSocket::SendString(m_fd, Stringic(message.WriteMessageToXmlStr()), 10, 0);
    }
    // The type of the answer's one element; `keep` gets a copy of it.
    std::string Receive(std::unique_ptr<CKWDResponseBase>* keep = nullptr) {
        Stringic text;
        CQZGOSOSocket::RecieveString(m_fd, text, 10, 0);
        CKWDMessage message;
        message.SetEncryptorDecryptor(m_crypto.get());
        message.LoadMessageFromXmlStr(text);
        auto const* response =
            dynamic_cast<CKWDResponseBase const*>(message.GetMessageElementsList().front().get());
        if (response == nullptr)
            return "not a response";
        if (keep != nullptr)
            keep->reset(response->Clone());
        return response->GetMessageElementType().Cstr();
    }

private:
    int m_fd = -1;
    std::unique_ptr<CKWDEncDecVarKey> m_crypto;
};

std::unique_ptr<CKWDExecCmdRequest> Request(CKWDExecCmdRequest::ERUXRequestType type,
                                            CKWDStringMap info, bool withPassword) {
    CKWDSecretMap options;
    options[MuscleString("u")] = destructablestring("root");
    if (withPassword)
        options[MuscleString("p")] = destructablestring("Vault-S3cr3t");
    return std::make_unique<CKWDExecCmdRequest>(
        CKWDMapList{}, MuscleString("/usr/bin/id"), CKWDStringList{Stringic("-u")}, options, info,
        CKWDStringList{Stringic("HOME=/root"), Stringic("TERM=xterm")}, type);
}

class TempFolder {
public:
    TempFolder() {
        char pattern[] = "/tmp/cmdprovider-XXXXXX";
        m_path = ::mkdtemp(pattern);
    }
    ~TempFolder() { std::system(("rm -rf " + m_path).c_str()); }
    std::string const& Path() const { return m_path; }

private:
    std::string m_path;
};

TEST(CmdProviderTest, PasswordDemandThenAccessListAndTheLogMasksThePassword) {
    TempFolder folder;
    Provider provider({"--script", "error123,acls"}, folder.Path());
    {
        Client client(provider.Port());
        client.Send(Request(CKWDExecCmdRequest::RUX_REQUEST_LIST_ACLS, {}, false));
        std::unique_ptr<CKWDResponseBase> answer;
        ASSERT_EQ(client.Receive(&answer), "ErrorResponse");
        EXPECT_EQ(dynamic_cast<CKWDErrorResponse&>(*answer).GetErrorCode(), 123);
        client.Send(Request(CKWDExecCmdRequest::RUX_REQUEST_LIST_ACLS, {}, true));
        EXPECT_EQ(client.Receive(), "ListACLsResponse");
    }
    EXPECT_EQ(provider.Wait(), 0);
    std::string const log = provider.Log();
    EXPECT_NE(log.find("request type=3 command=/usr/bin/id\narg -u\noption u=root\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("option p=****"), std::string::npos) << log;
    EXPECT_EQ(log.find("Vault-S3cr3t"), std::string::npos) << log;
    EXPECT_NE(log.find("env HOME\nenv TERM\n"), std::string::npos) << log;
    EXPECT_NE(log.find("answer error123\n"), std::string::npos) << log;
}

TEST(CmdProviderTest, RunRequestOpensTheFifoWritesToTheSlaveReadsControlAndEnds) {
    TempFolder folder;
    std::string const uuid = "0f0e0d0c-0b0a-0908-0706-050403020100";
    std::string const fifo = folder.Path() + "/" + uuid;
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    char slaveName[128] = {};
    ASSERT_EQ(::ttyname_r(slave, slaveName, sizeof slaveName), 0);
    ::setenv("ZEL_TEMP_FOLDER", folder.Path().c_str(), 1);
    Provider provider({"--script", "ack", "--rc", "3", "--output", "hello", "--records", "1"},
                      folder.Path());
    ::unsetenv("ZEL_TEMP_FOLDER");
    Client client(provider.Port());
    client.Send(Request(CKWDExecCmdRequest::RUX_REQUEST_EXEC_CMD,
                        {{Stringic("DAXSU_UUID"), Stringic(uuid.c_str())},
                         {Stringic("DAXSU_STDIO_OPTIONS"), Stringic("0")},
                         {Stringic("DAXSU_SLAVE_NAME"), Stringic(slaveName)}},
                        false));
    ASSERT_EQ(client.Receive(), "AckResponse");
    // The provider holds the FIFO open for reading: a non-blocking writer opens.
    int const writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    client.Send(std::make_unique<CKWDAckResponse>(0));
    CQZGOSOUnixCommonUtils::WriteWithLength(writer, MuscleString("1,2,0,0"));
    std::unique_ptr<CKWDResponseBase> end;
    ASSERT_EQ(client.Receive(&end), "ExecCmdResponse");
    auto const& done = dynamic_cast<CKWDExecCmdResponse&>(*end);
    EXPECT_EQ(done.GetCommandRc(), 3);
    EXPECT_EQ(done.GetCommandOutputLength(), 5);
    char out[16] = {};
    EXPECT_EQ(::read(master, out, sizeof out), 5);
    EXPECT_STREQ(out, "hello");
    EXPECT_EQ(provider.Wait(), 0);
    std::string const log = provider.Log();
    EXPECT_NE(log.find("fifo mode=600\n"), std::string::npos) << log;
    EXPECT_NE(log.find("front end sent AckResponse\n"), std::string::npos) << log;
    EXPECT_NE(log.find("control 1,2,0,0\n"), std::string::npos) << log;
    EXPECT_NE(log.find("done rc=3\n"), std::string::npos) << log;
    ::close(writer);
    ::close(master);
    ::close(slave);
}

}  // namespace

namespace {

// The command guard's side: each connection gets the answer of the next line,
// an ExecRSCmdResponse holding exactly the fields the line names, and a
// field the line leaves out reads as an attribute without values.
TEST(CmdProviderTest, GuardAnswersCarryExactlyTheFieldsTheirLineNames) {
    TempFolder folder;
    char const* const fields[] = {"Rc",          "ErrorMessage",      "CmdBitLevel",
                                  "PreloadType", "AllowWritablePath", "DenyWritablePath"};
    struct Case {
        std::string line;
        std::map<std::string, std::string> present;
    } const cases[] = {
        {"Rc=true\tErrorMessage=\tCmdBitLevel=64\tPreloadType=12\tAllowWritablePath=/tmp/w/*,"
         "/var/w/*\tDenyWritablePath=/tmp/w/no/*",
         {{"Rc", "true"},
          {"ErrorMessage", ""},
          {"CmdBitLevel", "64"},
          {"PreloadType", "12"},
          {"AllowWritablePath", "/tmp/w/*,/var/w/*"},
          {"DenyWritablePath", "/tmp/w/no/*"}}},
        {"Rc=false\tErrorMessage=Not on your list",
         {{"Rc", "false"}, {"ErrorMessage", "Not on your list"}}},
        {"Rc=true\tPreloadType=0", {{"Rc", "true"}, {"PreloadType", "0"}}},
        {"CmdBitLevel=32\tDenyWritablePath=", {{"CmdBitLevel", "32"}, {"DenyWritablePath", ""}}},
    };
    std::string const answers = folder.Path() + "/answers";
    {
        std::ofstream file(answers);
        file << "error123\n";  // the first question is asked again with the password
        for (Case const& c : cases)
            file << c.line << "\n";
    }
    Provider provider({"--rs-answers", answers}, folder.Path());
    CKWDStringMap info;
    info[Stringic("DAXSU_RS_UUID")] = Stringic("rs-1");
    bool first = true;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.line);
        Client client(provider.Port());
        client.Send(Request(CKWDExecCmdRequest::RUX_REQUEST_EXEC_RS_CMD, info, false));
        std::unique_ptr<CKWDResponseBase> answer;
        if (first) {
            ASSERT_EQ(client.Receive(&answer), "ErrorResponse");
            EXPECT_EQ(dynamic_cast<CKWDErrorResponse&>(*answer).GetErrorCode(), 123);
            client.Send(Request(CKWDExecCmdRequest::RUX_REQUEST_EXEC_RS_CMD, info, true));
            first = false;
        }
        ASSERT_EQ(client.Receive(&answer), "ExecRSCmdResponse");
        for (char const* field : fields) {
            CKWDAttributeValues const values = answer->GetAttribute(Stringic(field));
            auto const expected = c.present.find(field);
            if (expected == c.present.end()) {
                EXPECT_TRUE(values.empty()) << field;
                continue;
            }
            ASSERT_EQ(values.size(), 1u) << field;
            EXPECT_EQ(std::string(values[0].Cstr(), values[0].Length()), expected->second) << field;
        }
    }
    EXPECT_EQ(provider.Wait(), 0);
    std::string const log = provider.Log();
    size_t requests = 0;
    for (size_t at = log.find("request type=2 "); at != std::string::npos;
         at = log.find("request type=2 ", at + 1))
        ++requests;
    EXPECT_EQ(requests, std::size(cases) + 1) << log;
    EXPECT_NE(log.find("info DAXSU_RS_UUID=rs-1\n"), std::string::npos) << log;
    EXPECT_NE(log.find("option p=****"), std::string::npos) << log;
}

}  // namespace
