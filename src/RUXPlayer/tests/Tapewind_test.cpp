// tapewind as a reviewer runs it: the built program on a pseudo-terminal of
// the test's own, playing recordings written by hand and by the recorder.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Nimbet/NimbetGenericPrivate/CQZGCryptoSvcs.h"
#include "QZRecorderLib/CQZRecorder.h"
#include "QZRecorderLib/CQZRecordingHeader.h"
#include "QZRecorderLib/CQZRecordingRecord.h"

namespace {

namespace fs = std::filesystem;

struct PlayerRun {
    // The exit code, or 128 plus the signal number when a signal killed the player. It stays -1
    // when no pseudo-terminal could be opened or the run was given up.
    int status = -1;
    // The raw bytes read from the master, escape sequences included.
    std::string screen;
    bool echoAfter = false;  // the terminal's echo once the player ended
};

// The other OS user of the tests (uid and gid, with no passwd entry).
constexpr int kOtherUser = 12345;

// Takes on `uid` (and the same gid, no other groups) for good.
bool BecomeUser(int uid) {
    gid_t const gid = static_cast<gid_t>(uid);
    // The order matters: groups first, then the group, then the user, because a process that has
    // given up root may no longer change its groups. Setting the real, effective and saved ids
    // together leaves no way back.
    return setgroups(0, nullptr) == 0 && setresgid(gid, gid, gid) == 0 &&
           setresuid(static_cast<uid_t>(uid), static_cast<uid_t>(uid), static_cast<uid_t>(uid)) ==
               0;
}

// Runs `act` in a process of the other user; whether it did what it should.
bool AsOtherUser(std::function<bool()> const& act) {
    // The change of user cannot be undone, so it happens in a child and the test process stays
    // root.
    pid_t const pid = fork();
    // _exit skips the exit handlers and buffered output the child inherited from the test program.
    if (pid == 0)
        _exit(BecomeUser(kOtherUser) && act() ? 0 : 1);
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs `program` (tapewind) with `args` in `folder` on a new pseudo-terminal,
// as `uid` when it is not -1. `onScreen` is called with the master and what
// has reached the screen so far, until it returns true (then no more); the
// run is given up after 20 s.
PlayerRun Tapewind(std::vector<std::string> const& args, std::string const& folder,
                   std::function<bool(int, std::string const&)> onScreen = nullptr, int uid = -1,
                   std::string const& program = TAPEWIND_PATH) {
    PlayerRun run;
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return run;
    pid_t const pid = fork();
    if (pid == 0) {
        // A new session has no controlling terminal yet, which TIOCSCTTY below requires. The
        // player also becomes leader of its own process group.
        setsid();
        close(master);
        // Makes the pseudo-terminal the controlling one, so that tcgetpgrp on the master later
        // tells the tests which process to signal.
        ioctl(slave, TIOCSCTTY, 0);
        for (int fd = 0; fd < 3; ++fd)
            dup2(slave, fd);
        // The user changes before chdir, so the folder must be reachable with that user's rights.
        // 126 marks a failed preparation and 127 below a failed execv, which keeps both apart from
        // the player's own 0 and 1.
        if ((uid != -1 && !BecomeUser(uid)) || chdir(folder.c_str()) != 0)
            _exit(126);
        std::vector<std::string> all = {program};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // The pointers lead into the strings of all, which must not change or go away before
        // execv.
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Without a callback there is nothing to act on, so the loop never calls it.
    bool acted = onScreen == nullptr;
    for (;;) {
        // The 50 ms limit keeps the loop turning while the player is silent, so that its end and
        // the deadline are still noticed.
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 50) > 0 && (p.revents & POLLIN) != 0) {
            char buffer[4096];
            ssize_t const n = read(master, buffer, sizeof buffer);
            if (n > 0)
                run.screen.append(buffer, static_cast<size_t>(n));
        }
        // Called on each round, also when nothing new arrived, so a callback must cope with seeing
        // the same screen again.
        if (!acted)
            acted = onScreen(master, run.screen);
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        // The killed child is still waited for, so that no zombie is left. The status stays -1,
        // which no expected exit code matches.
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            break;
        }
    }
    // The player may have written its last bytes between the final read and its end. This collects
    // what is still buffered, without waiting for more.
    for (;;) {
        pollfd p{master, POLLIN, 0};
        char buffer[4096];
        if (poll(&p, 1, 0) <= 0)
            break;
        ssize_t const n = read(master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        run.screen.append(buffer, static_cast<size_t>(n));
    }
    // The slave was kept open here for this: its settings can still be read after the player has
    // gone, and show whether it put echo back.
    termios after{};
    if (tcgetattr(slave, &after) == 0)
        run.echoAfter = (after.c_lflag & ECHO) != 0;
    close(master);
    close(slave);
    return run;
}

// Builds one record as the file holds it: time, four-character code, data length, data and a line
// end. Record(10, "TERM", "shown") gives 000000000010|TERM|000000000005|shown and CR LF.
std::string Record(uint64_t time, char const* code, std::string const& data) {
    char head[64];
    std::snprintf(head, sizeof head, "%012llu|%s|%012zu|", static_cast<unsigned long long>(time),
                  code, data.size());
    std::string out = head + data;
    // Data that already ends in CR LF gets no second one, and its length counts those two bytes:
    // "ls\r\n" is written with length 4. The size is tested first because size() - 2 would wrap
    // for shorter data, such as the lone ESC used below.
    if (data.size() < 2 || data.compare(data.size() - 2, 2, "\r\n") != 0)
        out += "\r\n";
    return out;
}

// The length 36 covers what follows its bar up to the CR LF: 13 characters for the second number
// and its bar, the 20 spaces that number announces, and the 3 of |0|.
std::string const kHeader =
    "000000000000|HDR |000000000036|000000000020|" + std::string(20, ' ') + "|0|\r\n";

// Gives each test a new folder under /tmp and removes it with its contents afterwards, so
// recordings and logs of one test cannot reach another.
class TapewindTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp puts the name it chose in place of the X characters.
        char pattern[] = "/tmp/tapewind.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
    }
    void TearDown() override { fs::remove_all(m_folder); }

    std::string Write(std::string const& name, std::string const& bytes) const {
        std::string const path = m_folder + "/" + name;
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete before a player opens it. An existing file of that name is replaced.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    std::string m_folder;
};

TEST_F(TapewindTest, UsageAndArgumentErrors) {
    PlayerRun const usage = Tapewind({"-?"}, m_folder);
    EXPECT_EQ(usage.status, 0);
    EXPECT_NE(usage.screen.find("Use: tapewind -recordingfile <filename>  [-skipdelays] "
                                "[-showoutput]"),
              std::string::npos);
    // A call without arguments is an error, not a request for help: the usage text appears as
    // well, but after a message and with exit code 1.
    PlayerRun const missing = Tapewind({}, m_folder);
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.screen.find("PLRRC022E Failed to parse command"), std::string::npos)
        << missing.screen;
    EXPECT_NE(missing.screen.find("Use: tapewind"), std::string::npos);
    PlayerRun const absent = Tapewind({"-recordingfile", m_folder + "/none.txt"}, m_folder);
    EXPECT_EQ(absent.status, 1);
    EXPECT_NE(absent.screen.find("PLRRC035E Failed to open recording file"), std::string::npos)
        << absent.screen;
}

// A run that logs nothing leaves nothing in the current folder: no empty
// log, and no ./Logs when the run made it. A ./Logs that was there stays,
// with what was in it.
TEST_F(TapewindTest, ARunThatLogsNothingLeavesNothingInTheCurrentFolder) {
    std::string const file = Write("hand.txt", kHeader + Record(10, "TERM", "shown"));
    // The player runs in a folder apart from the recording, so whatever is found there was left by
    // the run.
    std::string const work = m_folder + "/work";
    fs::create_directory(work);
    auto const left = [&work] {
        std::vector<std::string> names;
        for (auto const& entry : fs::recursive_directory_iterator(work))
            names.push_back(entry.path().string().substr(work.size()));
        // A directory is listed in no fixed order, so the names are sorted before they are
        // compared.
        std::sort(names.begin(), names.end());
        return names;
    };
    struct Case {
        char const* what;
        std::vector<std::string> args;
        int status;
    } const cases[] = {
        {"a play", {"-recordingfile", file, "-skipdelays"}, 0},
        {"a recording that cannot be opened", {"-recordingfile", m_folder + "/none.txt"}, 1},
    };
    // Both cases share the work folder and must each leave it empty, one after a full play and one
    // after a failed open.
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerRun const run = Tapewind(c.args, work);
        EXPECT_EQ(run.status, c.status) << run.screen;
        EXPECT_EQ(left(), std::vector<std::string>{});
    }
    fs::create_directories(work + "/Logs");
    std::ofstream(work + "/Logs/earlier.PLR.log") << "kept\n";
    EXPECT_EQ(Tapewind(cases[0].args, work).status, 0);
    // The test made only Logs and the earlier log. Old comes from the run and stays, because a
    // Logs folder that was there before is not cleared away.
    EXPECT_EQ(left(), (std::vector<std::string>{"/Logs", "/Logs/Old", "/Logs/earlier.PLR.log"}));
}

TEST_F(TapewindTest, PlaysTerminalAndCommandsAndFiltersWhatMustNotReachTheTerminal) {
    // A TERM record follows the typed ESC on purpose. If the ESC reached the terminal or the
    // filter, it would join the M of "Made" into ESC M, and that letter would be missing from the
    // screen.
    std::string const file =
        Write("hand.txt",
              kHeader + Record(1500, "TERM", "ls\r\n") + Record(10, "CMD ", "whoami") +
                  Record(10, "STDO", "redirected-out") + Record(10, "STDE", "redirected-err") +
                  Record(10, "rcmd", "restricted-cmd") + Record(10, "KYBD", "typed-keys") +
                  Record(10, "UDEF", "undefined-shown") +
                  Record(10, "TERM", "\x1b]0;evil title\x07visible\x1b[1mbold\x1b[0m") +
                  Record(10, "KYBD", "\x1b") + Record(10, "TERM", "Made-after-a-typed-escape") +
                  Record(10, "TERM",
                         "\x1b\x1b]\x07]0;t\x07\x9d"
                         "0;evil\x07\x1b[6n\x1b[?2004l"));
    PlayerRun const plain = Tapewind({"-recordingfile", file, "-skipdelays"}, m_folder);
    EXPECT_EQ(plain.status, 0) << plain.screen;
    for (char const* shown :
         {"ls", "\nwhoami\r", "undefined-shown", "visible\x1b[1mbold", "Made-after-a-typed-escape"})
        EXPECT_NE(plain.screen.find(shown), std::string::npos) << shown << "\n" << plain.screen;
    // "evil" covers two titles, one opened by ESC ] and one by the single byte 9D. The text ]0;t
    // may show, since no ESC stands before it.
    for (char const* hidden : {"redirected", "restricted-cmd", "typed-keys", "evil", "\x1b]",
                               "\x1b[6n", "\x1b[?", "\x1bM"})
        EXPECT_EQ(plain.screen.find(hidden), std::string::npos) << hidden;
    EXPECT_TRUE(plain.echoAfter);

    PlayerRun const output =
        Tapewind({"-recordingfile", file, "-skipdelays", "-showoutput"}, m_folder);
    EXPECT_EQ(output.status, 0);
    EXPECT_NE(output.screen.find("redirected-out"), std::string::npos);
    EXPECT_NE(output.screen.find("redirected-err"), std::string::npos);
    EXPECT_EQ(output.screen.find("restricted-cmd"), std::string::npos);
    // The log goes to the folder asked for, under the run's identifier.
    fs::create_directories(m_folder + "/logs");
    // The option is written in capitals here, so its name must be accepted whatever its case.
    EXPECT_EQ(Tapewind({"-recordingfile", file, "-skipdelays", "-LOGSFOLDER", m_folder + "/logs"},
                       m_folder)
                  .status,
              0);
    // The identifier in the log's name is not known beforehand, so any file with the right ending
    // counts.
    bool found = false;
    for (auto const& entry : fs::directory_iterator(m_folder + "/logs"))
        found = found || entry.path().string().ends_with(".PLR.log");
    EXPECT_TRUE(found);
}

TEST_F(TapewindTest, AKeyCutsADelayShortAndASignalEndsThePlayWithTheTerminalBack) {
    std::string const file = Write("slow.txt", kHeader + Record(0, "TERM", "first\r\n") +
                                                   Record(600000, "TERM", "second\r\n") +
                                                   Record(600000, "TERM", "third\r\n"));
    // A key during the long wait plays the record at once; SIGTERM then ends
    // the play (in the next wait or before it).
    int stage = 0;
    PlayerRun const key =
        Tapewind({"-recordingfile", file}, m_folder, [&stage](int master, std::string const& s) {
            // The stage moves on only when the key was really written; otherwise the next round
            // tries again.
            if (stage == 0 && s.find("first") != std::string::npos)
                stage = write(master, "q", 1) == 1 ? 1 : 0;
            if (stage == 1 && s.find("second") != std::string::npos) {
                // The player leads its process group, so the group's number is also its process
                // number and kill reaches it directly.
                kill(tcgetpgrp(master), SIGTERM);
                return true;
            }
            return false;
        });
    // A player that died of the signal would give 128 + 15 = 143. Zero shows that it caught
    // SIGTERM and left in the ordinary way.
    EXPECT_EQ(key.status, 0) << key.screen;
    EXPECT_NE(key.screen.find("second"), std::string::npos) << key.screen;
    EXPECT_TRUE(key.echoAfter);

    // SIGINT ends the play before the next record, however close to a wait
    // it comes (a wait it interrupts still writes its record), exit 0.
    PlayerRun const interrupted =
        Tapewind({"-recordingfile", file}, m_folder, [](int master, std::string const& s) {
            if (s.find("first") == std::string::npos)
                return false;
            kill(tcgetpgrp(master), SIGINT);
            return true;
        });
    EXPECT_EQ(interrupted.status, 0) << interrupted.screen;
    // Only the third record is ruled out. The second may still appear when the signal interrupts
    // the wait before it.
    EXPECT_EQ(interrupted.screen.find("third"), std::string::npos);
    EXPECT_TRUE(interrupted.echoAfter);
}

TEST_F(TapewindTest, ABadRecordEndsThePlayWithAnError) {
    // The middle record has a letter in its length, so the player cannot tell where the next one
    // starts. It must stop there and not search for the intact record behind it.
    std::string const file = Write("bad.txt", kHeader + Record(0, "TERM", "before\r\n") +
                                                  "000000000000|TERM|00000000000x|after\r\n" +
                                                  Record(0, "TERM", "never"));
    PlayerRun const run = Tapewind({"-recordingfile", file, "-skipdelays"}, m_folder);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.screen.find("before"), std::string::npos);
    EXPECT_EQ(run.screen.find("never"), std::string::npos);
    EXPECT_NE(run.screen.find("PLRRC037E"), std::string::npos) << run.screen;
    EXPECT_TRUE(run.echoAfter);
}

TEST_F(TapewindTest, ACorruptFileEndsWith037EAndNothingOfItShown) {
    std::string const good = Record(0, "TERM", "shown-before\r\n");
    struct Case {
        char const* what;
        std::string bytes;
        bool before;  // whether the good record ahead of the fault is shown
    };
    // Each case has one fault. The record cut in its data announces 11 bytes and holds 8, and the
    // header with length 37 counts an x that follows the 0. The NUL is built with std::string(1,
    // '\0'), because a literal turned into a string would end at it.
    std::vector<Case> const cases = {
        {"NUL in the reserved block",
         "000000000000|HDR |000000000036|000000000020|" + std::string(1, '\0') +
             std::string(19, ' ') + "|0|\r\n" + Record(0, "TERM", "never-shown"),
         false},
        {"properties longer than said",
         "000000000000|HDR |000000000037|000000000020|" + std::string(20, ' ') + "|0|x\r\n" +
             Record(0, "TERM", "never-shown"),
         false},
        {"no header", Record(0, "TERM", "never-shown"), false},
        {"an empty file", "", false},
        {"a header after a record", Record(0, "TERM", "never-shown") + kHeader, false},
        {"a record cut in its data", kHeader + good + "000000000000|TERM|000000000011|never-sh",
         true},
        {"a length past the end", kHeader + good + "000000000000|TERM|000000000999|never-shown\r\n",
         true},
        {"a stray byte after the last record", kHeader + good + "0", true},
        {"a file that ends inside the fields", kHeader + good + "000000000000|TERM|00000", true},
        {"a bad length", kHeader + good + "000000000000|TERM|00000000001x|never-shown\r\n", true},
    };
    for (Case const& c : cases) {
        std::string const file = Write("corrupt.txt", c.bytes);
        PlayerRun const run = Tapewind({"-recordingfile", file, "-skipdelays"}, m_folder);
        EXPECT_EQ(run.status, 1) << c.what << "\n" << run.screen;
        EXPECT_NE(run.screen.find("PLRRC037E Recording file " + file + " is corrupted at offset"),
                  std::string::npos)
            << c.what << "\n"
            << run.screen;
        EXPECT_EQ(run.screen.find("never-shown"), std::string::npos) << c.what;
        // Compared both ways: records ahead of the fault must be shown, and with a bad header or
        // none at all nothing may be.
        EXPECT_EQ(run.screen.find("shown-before") != std::string::npos, c.before) << c.what;
        EXPECT_TRUE(run.echoAfter) << c.what;
    }
}

TEST_F(TapewindTest, PlaysAnEncryptedRecordingOfTheRecorderInTheClearOnly) {
    CQZGCryptoSvcs::SetFIPSMode(false);
    MuscleString const id("0a1b2c3d-0000-1000-8000-001122334455");
    {
        // The recorder lives in its own block and is stopped and destroyed before the file is
        // read.
        CQZRecorder recorder(id, CQZGUnixFSFileName(m_folder.c_str()), MuscleString(""),
                             MuscleString(""));
        recorder.SetEncryptRecords(true);
        recorder.Start();
        recorder.AddRecord(0, std::string("confidential line\r\n"));
        recorder.AddRecord(5, std::string("cat notes"));
        recorder.AddRecord(0, std::string("\x1b]2;planted title\x07tail"));
        recorder.Stop();
    }
    std::string const file = m_folder + "/" + id.Cstr() + ".txt";
    std::ifstream in(file, std::ios::binary);
    std::string const stored((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    // Makes sure the file really is encrypted. Otherwise the play below would succeed without
    // decrypting anything.
    EXPECT_EQ(stored.find("confidential"), std::string::npos);
    PlayerRun const run = Tapewind({"-recordingfile", file, "-skipdelays"}, m_folder);
    EXPECT_EQ(run.status, 0) << run.screen;
    EXPECT_NE(run.screen.find("confidential line"), std::string::npos) << run.screen;
    EXPECT_NE(run.screen.find("cat notes"), std::string::npos);
    EXPECT_NE(run.screen.find("tail"), std::string::npos);
    // The title was encrypted along with its record, so it can only be missing here if the filter
    // works on the decrypted bytes.
    EXPECT_EQ(run.screen.find("planted"), std::string::npos);

    // Renamed, the file no longer names its key: refused, never shown encrypted.
    std::string const renamed = m_folder + "/renamed.txt";
    // The bytes are the same and only the name differs, so the refusal comes from the name alone.
    fs::copy_file(file, renamed);
    PlayerRun const other = Tapewind({"-recordingfile", renamed, "-skipdelays"}, m_folder);
    EXPECT_EQ(other.status, 1);
    EXPECT_NE(other.screen.find("PLRRC033E"), std::string::npos) << other.screen;
}

// The log folder (./Logs here) is the other user's to plant: root must
// neither write through it nor into a folder that user can change, and
// nobody follows a link for it; the user in its own folder still plays
// with its log there.
TEST_F(TapewindTest, TheLogFolderIsNeverALinkAndRootLogsNowhereAnotherUserCanSteer) {
    // Changing owners and taking on another user both need root.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: plays as root in another user's folder";
    // mkdtemp gives the folder mode 0700. The other user must be able to pass through it to reach
    // its home, the recording and the program.
    ASSERT_EQ(chmod(m_folder.c_str(), 0755), 0);
    std::string const recording = Write("play.txt", kHeader + Record(0, "TERM", "played\r\n"));
    std::string const rootOnly = m_folder + "/root-only";
    ASSERT_EQ(mkdir(rootOnly.c_str(), 0700), 0);
    struct Case {
        char const* what;
        int uid;                                             // who plays
        std::function<bool(std::string const& home)> plant;  // what the other user made
        bool plays;
    };
    auto const nothing = [](std::string const&) { return true; };
    // For root, even a real Logs folder is refused, because the home around it belongs to the
    // other user, who could swap it at any time. The other user is refused only for the link: in
    // its own folder with nothing planted it plays.
    std::vector<Case> const cases = {
        {"root, the user's link to a root-only folder", 0,
         [&](std::string const& home) {
             return symlink(rootOnly.c_str(), (home + "/Logs").c_str()) == 0;
         },
         false},
        {"root, the user's own log folder", 0,
         [](std::string const& home) { return mkdir((home + "/Logs").c_str(), 0755) == 0; }, false},
        {"root, no log folder in the user's folder", 0, nothing, false},
        {"the user, a link of its own", kOtherUser,
         [](std::string const& home) {
             return mkdir((home + "/elsewhere").c_str(), 0755) == 0 &&
                    symlink((home + "/elsewhere").c_str(), (home + "/Logs").c_str()) == 0;
         },
         false},
        {"the user, in its own folder", kOtherUser, nothing, true},
    };
    int n = 0;
    for (Case const& c : cases) {
        // A new home for each case, so that what one case planted is not there for the next.
        std::string const home = m_folder + "/home" + std::to_string(++n);
        ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
        ASSERT_EQ(chown(home.c_str(), kOtherUser, kOtherUser), 0);
        // Planted by the other user's own process, so that links and folders belong to that user
        // as they would in real use.
        ASSERT_TRUE(AsOtherUser([&] { return c.plant(home); })) << c.what;
        std::string const logs = home + "/Logs";
        // symlink_status looks at the link itself, so a planted link counts whatever it points to.
        bool const planted = fs::exists(fs::symlink_status(logs));
        // The user runs a copy of its own reach (the build tree may be root's).
        std::string const program = m_folder + "/tapewind";
        if (!fs::exists(program))
            fs::copy_file(TAPEWIND_PATH, program);
        PlayerRun const run =
            Tapewind({"-recordingfile", recording, "-skipdelays"}, home, nullptr, c.uid, program);
        if (c.plays) {
            EXPECT_EQ(run.status, 0) << c.what << "\n" << run.screen;
            EXPECT_NE(run.screen.find("played"), std::string::npos) << c.what;
            EXPECT_EQ(run.screen.find("PLRRC021E"), std::string::npos) << c.what;
            // The log was set up there; a play that logged nothing takes its
            // empty log and the folder it made away again.
            EXPECT_FALSE(fs::exists(fs::symlink_status(logs))) << c.what;
            continue;
        }
        EXPECT_EQ(run.status, 1) << c.what << "\n" << run.screen;
        EXPECT_NE(run.screen.find("PLRRC021E Failed to create log file (Error: log folder [" +
                                  logs + "] refused:"),
                  std::string::npos)
            << c.what << "\n"
            << run.screen;
        // The refusal comes before the first record, so a bad log folder means no play at all, not
        // a play without a log.
        EXPECT_EQ(run.screen.find("played"), std::string::npos) << c.what;
        // Nothing may have been written through the link into the folder that only root can enter.
        EXPECT_TRUE(fs::is_empty(rootOnly)) << c.what;
        // Refused before anything is made in the user's folder.
        if (!planted) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(logs))) << c.what;
        }
    }
}

}  // namespace
