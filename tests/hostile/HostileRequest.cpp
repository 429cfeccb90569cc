#include "HostileRequest.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "Cryptolib/vqcpdef.h"
#include "Cryptolib/vqcrypto_init.h"
#include "KeywardRawClient.h"

namespace hostile {

std::string RequestMessage(Target const& target) {
    static std::once_flag started;
    std::call_once(started, [] {
        vqcrypto_init_ex(0);
        vqcpdef_register_all_algs();
    });
    return keyward_raw::Message(RequestElement(target));
}

std::string RequestElement(Target const& target) {
    char const* const set = std::getenv("HOSTILE_ELEMENT");
    std::string const element = set != nullptr ? set : "";
    std::string const asked = "<SdkType>1</SdkType><PasswordRequest><Query>" + target.query +
                              "</Query>" +
                              (element == "proxy" || element == "webservice"
                                   ? "<RemoteAppDescs><AppID>" + target.appId +
                                         "Remote</AppID><ipauth>127.0.0.1</ipauth>"
                                         "<osuserauth>alice</osuserauth>"
                                         "</RemoteAppDescs>"
                                   : "") +
                              "</PasswordRequest></RequestBase></Element>";
    std::string const app = "<AppDescs><AppID>" + target.appId + "</AppID></AppDescs>";
    if (element == "credfile") {
        char const* const hash = std::getenv("HOSTILE_CRED_HASH");
        return "<Element><ElementType>PasswordRequest</ElementType><RequestBase><AppDescs>"
               "<CredFilePath>" +
               target.appId + "</CredFilePath>" +
               (hash != nullptr ? "<CredFileHash>" + std::string(hash) + "</CredFileHash>" : "") +
               "</AppDescs>" + asked;
    }
    if (element == "proxy" || element == "webservice")
        return std::string("<Element><ElementType>") +
               (element == "proxy" ? "PasswordProxyRequest" : "PasswordWebserviceRequest") +
               "</ElementType><RequestBase>" + app + asked;
    if (element == "maintenance")
        return "<Element><ElementType>MaintenanceRequest</ElementType><RequestBase>"
               "<MaintenanceRequest><OpType>6</OpType></MaintenanceRequest></RequestBase>"
               "</Element>";
    if (element == "guardlay")
        return "<Element><ElementType>GuardLayRequest</ElementType><RequestBase>"
               "<GuardLayRequest><ThreadId>" +
               std::to_string(::getpid()) +
               "</ThreadId><PreloadType>1</PreloadType><Filters>1</Filters></GuardLayRequest>"
               "</RequestBase></Element>";
    return "<Element><ElementType>PasswordRequest</ElementType><RequestBase>" + app + asked;
}

int Connect(int port, bool closeOnExec) {
    int const fd = ::socket(AF_INET, SOCK_STREAM | (closeOnExec ? SOCK_CLOEXEC : 0), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

bool SendAll(int fd, std::string const& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t const n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

std::string ReadAnswer(int fd, int seconds) {
    std::string answer;
    auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, 100) <= 0)
            continue;
        char buffer[4096];
        ssize_t const n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        answer.append(buffer, static_cast<size_t>(n));
    }
    return answer;
}

int Judge(std::string const& answer) {
    keyward_raw::Received received;
    received.bytes = answer;
    std::string const elements = keyward_raw::AnswerElements(received);
    std::string const error = keyward_raw::ErrorMessage(elements);
    if (!error.empty()) {
        std::printf("refused: %s\n", error.c_str());
        return kRefused;
    }
    if (elements.find("<Password>") != std::string::npos) {
        std::printf("password: %s\n", elements.c_str());
        return kGotPassword;
    }
    if (elements.find("<EndedSuccessfully>true</EndedSuccessfully>") != std::string::npos ||
        elements.find("<Verdict>") != std::string::npos) {
        std::printf("answered: %s\n", elements.c_str());
        return kGotPassword;
    }
    std::printf("failed: %zu bytes, elements [%s]\n", answer.size(), elements.c_str());
    return kFailed;
}

int TakeLockFile(int port) {
    char const* folder = std::getenv("ZEL_TEMP_FOLDER");
    std::string const path =
        std::string(folder != nullptr ? folder : "/tmp") + "/ZEL" + std::to_string(port);
    int const fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fd < 0 || ::fcntl(fd, F_SETLK, &lock) != 0)
        return -1;
    return fd;
}

std::vector<std::string> ClientCommand(std::string const& program, Target const& target) {
    return {program, std::to_string(target.port), "AppDescs.AppID=" + target.appId,
            "Query=" + target.query};
}

std::vector<char const*> Argv(std::vector<std::string> const& args) {
    std::vector<char const*> argv;
    for (std::string const& arg : args)
        argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    return argv;
}

int ClientOutcome(int status) {
    if (!WIFEXITED(status))
        return kFailed;
    int const code = WEXITSTATUS(status);
    return code == 0 ? kGotPassword : code == 3 ? kRefused : kFailed;
}

int SendAndJudge(int port, std::string const& message) {
    int const fd = Connect(port, true);
    if (fd < 0 || !SendAll(fd, message)) {
        if (fd >= 0)
            ::close(fd);
        return kFailed;
    }
    int const outcome = Judge(ReadAnswer(fd));
    ::close(fd);
    return outcome;
}

int RunClient(std::vector<char const*> const& argv, void (*prepare)(void*), void* context) {
    std::fflush(stdout);
    pid_t const child = ::fork();
    if (child == 0) {
        if (prepare != nullptr)
            prepare(context);
        ::execv(argv[0], const_cast<char* const*>(argv.data()));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return ClientOutcome(status);
}

int LocalPort(int fd) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
}

}  // namespace hostile
