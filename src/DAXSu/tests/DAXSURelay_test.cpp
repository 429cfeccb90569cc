/*
 * Runs the front end's command phase against a provider program, with a pseudo-terminal standing
 * in for the user's. Three processes take part: the provider, the front end, and the test, which
 * reads the screen and types the interrupt. The front end starts only after the provider has
 * written to its standard output, and its result comes back over a separate pipe so that it does
 * not mix with the screen text. The provider's log is read once both children have ended and can
 * add nothing more.
 */
#include "DAXSu/DAXSURelay.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "DAXSu/CDAXSUParms.h"
#include "DAXSu/DAXSURequest.h"
#include "DAXSu/DAXSUSignals.h"
#include "KeywardProtocol/CKWDExecCmdResponses.h"
#include "KeywardProtocol/CKWDResponseBase.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"
#include "testvault/TestVaultFixture.h"

namespace {

std::string Slurp(std::string const& path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// The whole command phase without descriptors against the test provider:
// the dialogue, the front end's acknowledgement, the relay.
TEST(DAXSURelayTest, OutputReachesTheUserAndAnInterruptReachesTheProvider) {
    char pattern[] = "/tmp/daxsurelay-XXXXXX";
    std::string const folder = mkdtemp(pattern);
    int const port = TestVaultFreePort();
    std::string const log = folder + "/provider.log";
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t const provider = fork();
    if (provider == 0) {
        dup2(out[1], STDOUT_FILENO);
        setenv("ZEL_TEMP_FOLDER", folder.c_str(), 1);
        std::string const p = std::to_string(port);
        execl(CMDPROVIDER_PATH, CMDPROVIDER_PATH, "--port", p.c_str(), "--log", log.c_str(),
              "--script", "ack", "--rc", "3", "--output", "hello\001world", "--records", "1",
              nullptr);
        // Reached only if execl fails; without it the child would carry on with the test body.
        _exit(127);
    }
    // Leaves the provider as the sole writer, so that if it dies early the read below ends instead
    // of blocking for good.
    close(out[1]);
    char ready[6] = {};
    ASSERT_EQ(read(out[0], ready, 6), 6);

    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t const front = fork();
    if (front == 0) {
        close(master);
        // A process must lead a session that has no terminal before TIOCSCTTY can make the slave
        // its controlling one, and only then does the interrupt key raise SIGINT there.
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        for (int fd = 0; fd < 3; ++fd)
            dup2(slave, fd);
        setenv("ZEL_TEMP_FOLDER", folder.c_str(), 1);
        std::string text;
        try {
            std::string const p = std::to_string(port);
            std::vector<std::string> items = {"ambrel", "-port", p, "id"};
            std::vector<char*> argv;
            for (std::string& item : items)
                argv.push_back(item.data());
            argv.push_back(nullptr);
            CDAXSUParms::ParseParms(static_cast<int>(items.size()), argv.data());
            InitRequestManager();
            std::unique_ptr<CKWDResponseBase> answer(RunRequestDialog());
            ControlPipe.Open(1);
            CKWDAckResponse ack;
            rmRUXRequestMgr.SendAckToProvider(&ack);
            // SIGINT ends a process by default, so the handlers go in before the relay, whose
            // output is the test's cue to press the key.
            InstallSignalHandlers();
            int rc = -1;
            bool const ended = RedirectCommandOutput(PsuedoTerminal, rmRUXRequestMgr, rc);
            text = "ended " + std::to_string(ended) + " rc " + std::to_string(rc);
            rmRUXRequestMgr.GetUnixTerminal()->RevertTerminalProperties();
            CloseControlPipeAndTerminal();
        } catch (CQZGException const& e) {
            text = "exception " + e.GetMessage();
        }
        (void)!write(report[1], text.data(), text.size());
        _exit(0);
    }
    close(slave);
    // If the front end dies without reporting, the pipe now closes and the read fails the test at
    // once.
    close(report[1]);
    // The user's terminal: wait for the output, then press the interrupt key
    // (the front end's terminal turns it into SIGINT for the front end).
    std::string screen;
    // At most 200 waits of 100 ms, about 20 seconds. The text may arrive split over several reads,
    // so the search covers all that has been gathered.
    for (int i = 0; i < 200 && screen.find("world") == std::string::npos; ++i) {
        pollfd wait{master, POLLIN, 0};
        if (poll(&wait, 1, 100) > 0) {
            char chunk[256];
            ssize_t const got = read(master, chunk, sizeof chunk);
            if (got > 0)
                screen.append(chunk, static_cast<size_t>(got));
        }
    }
    ASSERT_EQ(write(master, "\003", 1), 1);
    char text[256] = {};
    pollfd wait{report[0], POLLIN, 0};
    ASSERT_GT(poll(&wait, 1, 20000), 0);
    ASSERT_GT(read(report[0], text, sizeof text - 1), 0);
    waitpid(front, nullptr, 0);
    waitpid(provider, nullptr, 0);
    std::string const seen = Slurp(log);
    close(master);
    std::system(("rm -rf " + folder).c_str());
    // The 3 is the provider's --rc value, passed back through rc; the 1 is the true result of
    // RedirectCommandOutput.
    EXPECT_STREQ(text, "ended 1 rc 3");
    // The byte 1 inside the text shows that a control character crosses the relay unchanged.
    EXPECT_NE(screen.find("hello\001world"), std::string::npos) << screen;
    EXPECT_NE(seen.find("fifo mode=600\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("front end sent AckResponse\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("control 1,2,0,0\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("info DAXSU_STDIO_OPTIONS=0\n"), std::string::npos) << seen;
}

}  // namespace
