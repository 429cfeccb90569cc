#pragma once
// Starts a testproxy (tests/testproxy) for a test, on a free port below the
// ephemeral range, with its log in a temporary folder of its own; stops it
// (SIGTERM) and removes the folder on destruction.
//
//   TestProxy proxy({"--mode", "socks5", "--user", "prox", "--password", "pw"});
//   ASSERT_TRUE(proxy.Start(&error)) << error;
//   ... connect to 127.0.0.1:proxy.Port() ...
//   for (TestVaultLogLine const& line : proxy.Log("socks5-auth")) ...
//
//   TestProxy relay({"--mode", "relay", "--target", "127.0.0.1:<vault>", "--fault", "damage"});
//   relay.SwitchFault(true);   ... the Vault's answers are damaged ...
//   relay.SwitchFault(false);

#include <signal.h>

#include "testvault/TestVaultFixture.h"

class TestProxy {
public:
    explicit TestProxy(std::vector<std::string> arguments) : m_Arguments(std::move(arguments)) {
        char folder[] = "/tmp/testproxy_XXXXXX";
        if (::mkdtemp(folder) != nullptr)
            m_strFolder = folder;
    }
    TestProxy(TestProxy const&) = delete;
    TestProxy& operator=(TestProxy const&) = delete;
    ~TestProxy() {
        TestProgramStop(m_Pid);
        std::error_code ignored;
        if (!m_strFolder.empty())
            std::filesystem::remove_all(m_strFolder, ignored);
    }

    static std::string Program() {
        char const* program = std::getenv("TESTPROXY_PROGRAM");
        return program != nullptr ? program : std::string(KEYWARD_BINARY_DIR) + "/bin/testproxy";
    }
    std::string LogPath() const { return m_strFolder + "/log.json"; }

    bool Start(std::string* error) {
        m_iPort = TestVaultFreePort();
        std::vector<std::string> args = {
            Program(), "--listen", "127.0.0.1:" + std::to_string(m_iPort), "--log", LogPath()};
        args.insert(args.end(), m_Arguments.begin(), m_Arguments.end());
        std::string line;
        m_Pid = TestProgramStart(args, m_strFolder + "/stderr.txt", 10000, line);
        if (m_Pid > 0 && line.rfind("READY ", 0) == 0)
            return true;
        *error = "testproxy did not start (got \"" + line + "\")";
        return false;
    }
    unsigned short Port() const { return static_cast<unsigned short>(m_iPort); }
    // A relay's fault on (true, SIGUSR1) or off (SIGUSR2).
    void SwitchFault(bool on) const {
        if (m_Pid > 0)
            ::kill(m_Pid, on ? SIGUSR1 : SIGUSR2);
    }

    // The log lines of one event, in order.
    std::vector<TestVaultLogLine> Log(std::string const& event) const {
        std::vector<TestVaultLogLine> lines;
        std::ifstream in(LogPath());
        for (std::string text; std::getline(in, text);) {
            TestVaultLogLine line = TestVault::ParseLine(text);
            if (line.Event() == event)
                lines.push_back(std::move(line));
        }
        return lines;
    }

private:
    std::vector<std::string> m_Arguments;
    std::string m_strFolder;
    int m_iPort = 0;
    pid_t m_Pid = -1;
};
