// quillsum run as a user runs it: every command, each error with its exact
// message and exit status, the prompt through a pseudo terminal, and the
// printed hash against sha1sum's.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// What one run left behind. A status of -1 means that the pipes could not be made and nothing was
// run.
struct Outcome {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Reads what `fd` offers into `text`; false at its end.
bool Drain(int fd, std::string& text) {
    char buffer[4096];
    ssize_t const n = ::read(fd, buffer, sizeof buffer);
    if (n > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    // One call reads at most 4096 bytes, so callers come back while it returns true. An
    // interrupted read counts as still open; any other error counts as the end, such as the one
    // Linux gives on a terminal's master side once the child has gone.
    return n > 0 || (n < 0 && errno == EINTR);
}

int Wait(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by SIGKILL gives 128 + 9 = 137, the way a shell reports it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// In a forked child: becomes quillsum with `args`.
[[noreturn]] void ExecQuillsum(std::vector<std::string> const& args) {
    // The pointers lead into the strings of `args`, which must stay unchanged until execv has
    // copied them.
    std::vector<char*> argv{const_cast<char*>("quillsum")};
    for (auto const& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    // execv finds the end of the list by this null. Should it return, the child leaves with 127
    // through _exit, so that it does not run the exit handlers it inherited from the test process.
    argv.push_back(nullptr);
    ::execv(QUILLSUM_PATH, argv.data());
    ::_exit(127);
}

// Runs quillsum with `args`, `input` on its standard input; killed after 20 s.
Outcome Quillsum(std::vector<std::string> const& args, std::string const& input = "") {
    int in[2], out[2], err[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0)
        return {};
    pid_t const pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // The originals must go once they are duplicated: a copy of in[1] left open in the child
        // would keep its own standard input from ever reaching its end.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            ::close(fd);
        ExecQuillsum(args);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // Written in one go before any output is read, so `input` has to be small enough for the
    // pipe's buffer. Closing the write end afterwards lets the child see the end of its input.
    if (!input.empty() && ::write(in[1], input.data(), input.size()) < 0)
        ADD_FAILURE() << "cannot write the input";
    ::close(in[1]);
    Outcome run;
    bool outOpen = true, errOpen = true;
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((outOpen || errOpen) && std::chrono::steady_clock::now() < deadline) {
        // Both streams are watched together, since a child blocked on a full error pipe would
        // never finish its output. The 100 ms limit brings the loop back to the deadline check.
        pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        if (::poll(fds, 2, 100) <= 0)
            continue;
        // Any event counts, not just POLLIN: a closed pipe may report only a hang-up, and it is
        // Drain that then finds the end.
        if (outOpen && fds[0].revents)
            outOpen = Drain(out[0], run.out);
        if (errOpen && fds[1].revents)
            errOpen = Drain(err[0], run.err);
    }
    if (outOpen || errOpen) {
        ADD_FAILURE() << "quillsum did not end";
        ::kill(pid, SIGKILL);
    }
    ::close(out[0]);
    ::close(err[0]);
    // Also collects a child killed just above, so no zombie is left; its status is then 137.
    run.status = Wait(pid);
    return run;
}

// The reference value, from a program that shares no code with quillsum. The path stands between
// single quotes in a shell command and so must not contain one. When the command gives no output
// the result is empty.
std::string Sha1sum(std::string const& path) {
    std::string const command = "sha1sum '" + path + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    char line[256] = {};
    std::string text = pipe != nullptr && std::fgets(line, sizeof line, pipe) ? line : "";
    if (pipe != nullptr)
        ::pclose(pipe);
    // sha1sum prints the digits, then a space and the name; the digits are lower-case while
    // quillsum prints upper-case.
    std::string hex = text.substr(0, text.find(' '));
    for (char& c : hex)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return hex;
}

// Has to match the text in PrintUsage byte for byte, as the cases compare the whole output. For
// "-?" the output goes on with kHelp.
char const kUsage[] =
    "Usage: quillsum <command> [command parameters]\n"
    "       If no command parameter is specified, you will be prompted for input.\n"
    "       quillsum -ACKS: the acknowledgements of the code this program includes\n";
char const kHelp[] =
    "quillsum commands:\n"
    "gethash         - calculate the hash value of a file\n"
    "\n"
    "Option preceded with '*' is mandatory\n"
    "\"gethash\" command options:\n"
    "* -FilePath        - Application file full path\n";

// Gives each test a new folder with a file of 10000 bytes, and removes the folder afterwards.
class QuillsumTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/quillsum-XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(pattern));
        m_dir = pattern;
        // The "%d" would show up as a changed name if a path were ever used as a printf format.
        m_file = m_dir + "/app%d.bin";
        std::ofstream file(m_file, std::ios::binary);
        // As 31 is odd, any 256 bytes in a row hold every byte value once, zero and newline among
        // them, so a file read as text or cut at a null would give another hash.
        for (int i = 0; i < 10000; ++i)
            file << static_cast<char>(i * 31);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::string m_dir;
    std::string m_file;
};

TEST_F(QuillsumTest, PrintsTheSameHashAsSha1sum) {
    std::string const expected = Sha1sum(m_file);
    // Stops the test when sha1sum gave nothing, rather than comparing with an empty text.
    ASSERT_EQ(40u, expected.size());
    // The second set of arguments shows that the command and option names match in any case.
    for (auto const& args : std::vector<std::vector<std::string>>{
             {"gethash", "-FilePath", m_file}, {"GETHASH", "-filepath", m_file}}) {
        Outcome const run = Quillsum(args);
        EXPECT_EQ(0, run.status);
        EXPECT_EQ(expected + "\n", run.out);
        EXPECT_EQ("Command ended successfully\n", run.err);
    }
    // A file without bytes has a fixed, well-known SHA-1, so this check does not need sha1sum.
    std::string const empty = m_dir + "/empty";
    std::ofstream(empty).close();
    EXPECT_EQ("DA39A3EE5E6B4B0D3255BFEF95601890AFD80709\n",
              Quillsum({"gethash", "-FilePath", empty}).out);
}

TEST_F(QuillsumTest, EveryFailureHasItsMessageAndStatus) {
    std::string const missing = m_dir + "/missing%s.bin";
    // 257 characters with the slash, one over the limit. `longest` is filled up to exactly 256: a
    // folder name of 20 characters, the slash and 235 times 'b'.
    std::string const tooLong = "/" + std::string(256, 'a');
    std::string const longest = m_dir + "/" + std::string(255 - m_dir.size(), 'b');
    std::ofstream(longest).close();
    // `what` only labels a failed check; the other fields are the arguments and the exact status
    // and output expected.
    struct Case {
        char const* what;
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    } const cases[] = {
        {"help", {"-?"}, 0, std::string(kUsage) + kHelp, ""},
        {"help after the command", {"gethash", "-?"}, 0, std::string(kUsage) + kHelp, ""},
        {"unknown command", {"getsum"}, 2, "", "HSQEX002E Unknown command \"getsum\" entered.\n"},
        {"unknown command and a bad option",
         {"getsum", "-x"},
         1,
         kUsage,
         "HSQEX002E Unknown command \"getsum\" entered.\n"},
        {"no command",
         {},
         1,
         kUsage,
         "CLP008S: Mandatory parameter \"quillsum command\" is missing.\n"},
        {"unknown option",
         {"gethash", "-Bogus", "x"},
         1,
         kUsage,
         "CLP001S: The option -Bogus is unknown\n"},
        {"path before the command",
         {"-FilePath", m_file, "gethash"},
         1,
         kUsage,
         "CLP010S: Parameter \"" + m_file + "\" is redundant\n"},
        {"option without value",
         {"gethash", "-FilePath"},
         1,
         kUsage,
         "CLP003S: Expecting a value for parameter \"Application file full path\" "
         "(-FilePath)\n"},
        {"empty path",
         {"gethash", "-FilePath", ""},
         11,
         "",
         "HSQEX001I Please specify a value for \"FilePath\" parameter.\n"},
        {"path too long",
         {"gethash", "-FilePath", tooLong},
         10,
         "",
         "HSQEX003I \"FilePath\" parameter value length is not in range. Please enter a value "
         "in range (1..256).\n"},
        {"longest path",
         {"gethash", "-FilePath", longest},
         0,
         "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709\n",
         "Command ended successfully\n"},
        {"missing file",
         {"gethash", "-FilePath", missing},
         255,
         "",
         "HSQCU001E Error opening file: [" + missing + "]"},
        {"folder",
         {"gethash", "-FilePath", m_dir},
         255,
         "",
         "HSQCU002E Error reading file: [" + m_dir + "]"},
    };
    // EXPECT rather than ASSERT, so one failing case does not hide those after it.
    for (auto const& c : cases) {
        Outcome const run = Quillsum(c.args);
        EXPECT_EQ(c.status, run.status) << c.what;
        EXPECT_EQ(c.out, run.out) << c.what;
        EXPECT_EQ(c.err, run.err) << c.what;
    }
}

TEST_F(QuillsumTest, AsksForThePathWhenNoOptionIsGiven) {
    // The empty first line is refused and asked for again; the second line is the path. Input from
    // a pipe is not echoed, so the expected output holds the prompts without the typed text.
    Outcome const run = Quillsum({"gethash"}, "\n" + m_file + "\n");
    std::string const prompt = "Application file full path [mandatory] ==> ";
    EXPECT_EQ(prompt + "HSQEX005I \"FilePath\" parameter is mandatory. Please enter a value.\n" +
                  prompt + Sha1sum(m_file) + "\n",
              run.out);
    EXPECT_EQ("Command ended successfully\n", run.err);
    EXPECT_EQ(0, run.status);
}

// A child on a new pseudo terminal, as an interactive user runs it.
class Terminal {
public:
    explicit Terminal(std::vector<std::string> const& args) {
        // O_NOCTTY keeps the test process itself from taking the new terminal as its controlling
        // one.
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            return;
        // Copied before the fork, since ptsname returns a buffer that a later call may overwrite.
        std::string const slave = ::ptsname(m_master);
        m_pid = ::fork();
        // setsid has to come before the open: only a session leader without a terminal gets one
        // that way, and without it control-C would raise no signal.
        if (m_pid == 0) {
            ::setsid();
            int const fd = ::open(slave.c_str(), O_RDWR);  // becomes the controlling terminal
            ::dup2(fd, 0);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::close(m_master);
            ExecQuillsum(args);
        }
    }
    ~Terminal() {
        // waitpid returns 0 only while the child still runs; one that has ended is collected by
        // this very call. Status sets m_pid to -1 after collecting, so a process number that may
        // be in use again is never killed.
        if (m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == 0) {
            ::kill(m_pid, SIGKILL);
            Wait(m_pid);
        }
        if (m_master >= 0)
            ::close(m_master);
    }
    // Everything the terminal shows until `text` appears (or 20 s pass).
    std::string ReadUntil(std::string const& text) {
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The search covers all that was shown since the start, as m_shown is never cleared: a
        // text seen earlier returns at once. The caller must look for `text` in the result, which
        // also comes back after a timeout or the end of output.
        while (m_shown.find(text) == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd fd{m_master, POLLIN, 0};
            if (::poll(&fd, 1, 100) > 0 && !Drain(m_master, m_shown))
                break;
        }
        return m_shown;
    }
    void Type(std::string const& keys) {
        if (::write(m_master, keys.data(), keys.size()) < 0)
            ADD_FAILURE() << "cannot type";
    }
    // The child's status; -1 (and the child killed) when it has not ended
    // within 20 s.
    int Status() {
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int status = 0;
        pid_t done = 0;
        // Asks every 20 ms instead of blocking, so a child that hangs cannot hang the test.
        while ((done = ::waitpid(m_pid, &status, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() < deadline)
            ::usleep(20000);
        if (done != m_pid)
            return -1;  // the destructor kills it
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    int m_master = -1;
    pid_t m_pid = -1;
    std::string m_shown;
};

TEST_F(QuillsumTest, PromptOnATerminalAndInterruptWithControlC) {
    {
        Terminal terminal({"gethash"});
        std::string const prompt = "Application file full path [mandatory] ==> ";
        EXPECT_NE(std::string::npos, terminal.ReadUntil(prompt).find(prompt));
        terminal.Type(m_file + "\n");
        EXPECT_NE(std::string::npos,
                  terminal.ReadUntil("Command ended successfully").find(Sha1sum(m_file)));
        EXPECT_EQ(0, terminal.Status());
    }
    {
        // The OS layer's handlers would swallow the interrupt.
        Terminal terminal({"gethash"});
        // The prompt shows that quillsum has finished its signal set-up and waits for input; an
        // interrupt sent sooner could arrive before the program even runs.
        terminal.ReadUntil("==> ");
        // The terminal turns this byte into SIGINT for the child. Status 130 (128 + 2) then proves
        // that the signal ended it, which depends on the set QuillsumMain passes as skipSignals.
        terminal.Type("\x03");
        EXPECT_EQ(128 + SIGINT, terminal.Status());
    }
}

}  // namespace
