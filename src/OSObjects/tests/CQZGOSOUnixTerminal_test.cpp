#include "OSObjects/CQZGOSOUnixTerminal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGConverter.h"
#include "OSObjects/tests/OSOTestSupport.h"

namespace {

// Runs `body` in a child whose controlling terminal is a pseudo-terminal of
// the test's own (new session, TIOCSCTTY), with the slave as its standard
// streams. `parent` runs meanwhile with the master. Returns the child's
// exit code: 0 when every check in it held, else the number of the failed
// check.
int OnOwnTerminal(std::function<int()> body, std::function<void(int)> parent = nullptr) {
    int master = -1;
    int slave = -1;
    winsize ws{};
    ws.ws_row = 24;
    ws.ws_col = 80;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0)
        return 200;
    pid_t const pid = OSOSpawn([&] {
        ::close(master);
        if (setsid() < 0 || ioctl(slave, TIOCSCTTY, 0) != 0)
            return 201;
        for (int fd = 0; fd < 3; ++fd)
            dup2(slave, fd);
        return body();
    });
    ::close(slave);
    if (parent)
        parent(master);
    int const code = OSOWaitExit(pid);
    ::close(master);
    return code;
}

// A second descriptor of the controlling terminal, to look at it from
// outside the object under test.
termios Attributes() {
    termios t{};
    tcgetattr(STDIN_FILENO, &t);
    return t;
}

bool SameAttributes(termios const& a, termios const& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

#define CHECK(n, condition) \
    if (!(condition))       \
    return (n)

TEST(CQZGOSOUnixTerminalTest, WithoutControllingTerminalEverythingIsANoOp) {
    pid_t const pid = OSOSpawn([] {
        CHECK(1, setsid() >= 0);
        CQZGOSOUnixTerminal terminal;
        terminal.OpenTerminal();
        CHECK(2, !terminal.IsTerminalExists());
        CHECK(3, !terminal.IsTerminalActive());
        terminal.SetTerminalProperties();
        terminal.SetEchoOff();
        terminal.SetCanonicalOn();
        termios t{};
        winsize ws{};
        terminal.SetAllTerminalProperties(t, ws);
        terminal.RevertTerminalProperties();
        terminal.Write(MuscleString("nothing"));
        return 0;
    });
    EXPECT_EQ(OSOWaitExit(pid), 0);
}

TEST(CQZGOSOUnixTerminalTest, SetThenRevertGivesBackTheAttributesInForce) {
    EXPECT_EQ(OnOwnTerminal([] {
                  termios const before = Attributes();
                  CHECK(1, before.c_lflag & ECHO);
                  CQZGOSOUnixTerminal terminal;
                  terminal.OpenTerminal();
                  CHECK(2, terminal.IsTerminalExists() && terminal.IsTerminalActive());
                  terminal.SetTerminalProperties();
                  termios const during = Attributes();
                  CHECK(3, (during.c_lflag & (ECHO | ECHOE | ECHOK | ECHONL | ICANON)) == 0);
                  CHECK(4, during.c_cc[VMIN] == 1 && during.c_cc[VTIME] == 0);
                  CHECK(5, during.c_lflag & ISIG);  // signal characters kept
                  terminal.RevertTerminalProperties();
                  CHECK(6, SameAttributes(Attributes(), before));
                  return 0;
              }),
              0);
}

TEST(CQZGOSOUnixTerminalTest, AFlagOffWhenRecordedKeepsWhatTheCommandMadeOfIt) {
    EXPECT_EQ(OnOwnTerminal([] {
                  termios t = Attributes();
                  t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
                  tcsetattr(STDIN_FILENO, TCSANOW, &t);
                  CQZGOSOUnixTerminal terminal;
                  terminal.OpenTerminal();
                  terminal.SetTerminalProperties();
                  terminal.RevertTerminalProperties();
                  CHECK(1, (Attributes().c_lflag & ECHO) == 0);  // stays off

                  terminal.SetTerminalProperties();
                  termios on = Attributes();
                  on.c_lflag |= ECHO;  // the command turns echo on meanwhile
                  tcsetattr(STDIN_FILENO, TCSANOW, &on);
                  terminal.RevertTerminalProperties();
                  CHECK(2, Attributes().c_lflag & ECHO);  // and it stays on
                  CHECK(3, Attributes().c_lflag & ICANON);
                  return 0;
              }),
              0);
}

TEST(CQZGOSOUnixTerminalTest, CanonicalOnAfterOffKeepsByteByByteInput) {
    EXPECT_EQ(OnOwnTerminal([] {
                  CQZGOSOUnixTerminal terminal;
                  terminal.OpenTerminal();
                  terminal.SetCanonicalOff();
                  terminal.SetCanonicalOn();
                  termios const t = Attributes();
                  CHECK(1, t.c_lflag & ICANON);
                  CHECK(2, t.c_cc[VMIN] == 1 && t.c_cc[VTIME] == 0);
                  return 0;
              }),
              0);
}

TEST(CQZGOSOUnixTerminalTest, ABackgroundProcessChangesNothingAndKeepsItsSavedState) {
    EXPECT_EQ(OnOwnTerminal([] {
                  termios const before = Attributes();
                  // The session leader cannot leave its group: a child of it
                  // moves to a group of its own, out of the foreground.
                  pid_t const inner = OSOSpawn([&before] {
                      CQZGOSOUnixTerminal terminal;
                      terminal.OpenTerminal();
                      CHECK(1, setpgid(0, 0) == 0);
                      signal(SIGTTOU, SIG_IGN);
                      CHECK(2, !terminal.IsTerminalActive());
                      terminal.SetEchoOff();
                      CHECK(3, SameAttributes(Attributes(), before));
                      terminal.RevertTerminalProperties();
                      CHECK(4, SameAttributes(Attributes(), before));
                      // Back in the foreground, a revert still has what it saved.
                      CHECK(5, tcsetpgrp(STDIN_FILENO, getpgid(0)) == 0);
                      termios off = before;
                      off.c_lflag &= ~static_cast<tcflag_t>(ECHO);
                      tcsetattr(STDIN_FILENO, TCSANOW, &off);
                      terminal.RevertTerminalProperties();
                      CHECK(6, Attributes().c_lflag & ECHO);
                      return 0;
                  });
                  return OSOWaitExit(inner);
              }),
              0);
}

TEST(CQZGOSOUnixTerminalTest, GetTTYNamesTheFirstStreamThatIsATerminal) {
    EXPECT_EQ(OnOwnTerminal([] {
                  char expected[256] = {};
                  CHECK(1, ttyname_r(STDIN_FILENO, expected, sizeof expected) == 0);
                  int const file = open("/dev/null", O_WRONLY);
                  dup2(file, STDERR_FILENO);
                  CQZGOSOUnixTerminal terminal;
                  CHECK(2, std::string(terminal.GetTTY().Cstr()) == expected);
                  dup2(file, STDIN_FILENO);
                  dup2(file, STDOUT_FILENO);
                  try {
                      terminal.GetTTY();
                      return 3;
                  } catch (UnixTerminalUtilsException const& e) {
                      CHECK(4, e.GetMessage() == "QZSCU027E Failed to get tty.");
                  }
                  return 0;
              }),
              0);
}

TEST(CQZGOSOUnixTerminalTest, ByteReadsAndWritesCarryNulBytes) {
    std::string echoed;
    EXPECT_EQ(OnOwnTerminal(
                  [] {
                      CQZGOSOUnixTerminal terminal;
                      terminal.OpenTerminal();
                      terminal.SetTerminalProperties();
                      char buffer[16] = {};
                      size_t have = 0;
                      while (have < 3)
                          have += terminal.ReadBytes(buffer + have, sizeof buffer - have);
                      CHECK(1, have == 3 && std::memcmp(buffer, "a\0b", 3) == 0);
                      terminal.WriteBytes("x\0y", 3);
                      terminal.RevertTerminalProperties();
                      return 0;
                  },
                  [&echoed](int master) {
                      // Wait until the child switched echo off, then type.
                      for (int i = 0; i < 1000; ++i) {
                          termios t{};
                          if (tcgetattr(master, &t) == 0 && (t.c_lflag & ECHO) == 0)
                              break;
                          usleep(2000);
                      }
                      ASSERT_EQ(write(master, "a\0b", 3), 3);
                      char out[8] = {};
                      size_t have = 0;
                      while (have < 3) {
                          ssize_t const got = read(master, out + have, sizeof out - have);
                          if (got <= 0)
                              break;
                          have += static_cast<size_t>(got);
                      }
                      echoed.assign(out, have);
                  }),
              0);
    EXPECT_EQ(echoed, std::string("x\0y", 3));
}

TEST(CQZGOSOUnixTerminalTest, SerialisedTextShowsALineModeTerminalAndParsesBack) {
    EXPECT_EQ(OnOwnTerminal([] {
                  CQZGOSOUnixTerminal terminal;
                  terminal.OpenTerminal();
                  termios raw = Attributes();
                  cfmakeraw(&raw);
                  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
                  MuscleString const text = terminal.GetSerializedPropertiesString();
                  std::string const s = text.Cstr();
                  size_t fields = 0;
                  for (char c : s)
                      fields += c == '|';
                  CHECK(1, fields == 41 && s.back() == '|');
                  termios t{};
                  winsize ws{};
                  CQZGOSOUnixTerminal::GetTerminalPropertiesFromSerializedString(text, &t, &ws);
                  termios const now = Attributes();
                  CHECK(2, t.c_lflag == (now.c_lflag | ECHO | ICANON));
                  CHECK(3, t.c_iflag == (now.c_iflag | ICRNL));
                  CHECK(4, t.c_oflag == now.c_oflag && t.c_cflag == now.c_cflag);
                  CHECK(5, std::memcmp(t.c_cc, now.c_cc, sizeof t.c_cc) == 0);
                  CHECK(6, ws.ws_row == 24 && ws.ws_col == 80);
                  CHECK(7, t.c_line == 0 && t.c_ispeed == 0 && t.c_ospeed == 0);
                  return 0;
              }),
              0);
}

TEST(CQZGOSOUnixTerminalTest, ParserReadsFieldsAndRefusesNonNumbers) {
    struct Case {
        char const* text;
        unsigned flags[4];
        unsigned short window[4];
        int cc0;
    } const cases[] = {
        {"1|2|3|4|0|5|6|7|8|", {1, 2, 3, 4}, {5, 6, 7, 8}, 0},
        {"1|2|3|4|0|5|6|7|8", {1, 2, 3, 4}, {5, 6, 7, 8}, 0},  // no trailing separator
        {"|", {0, 0, 0, 0}, {0, 0, 0, 0}, 0},
        {"9|9|9|9|1|300|11|12|13|14|", {9, 9, 9, 9}, {11, 12, 13, 14}, 300 & 0xFF},
    };
    for (Case const& c : cases) {
        termios t;
        winsize ws;
        std::memset(&t, 0x55, sizeof t);
        CQZGOSOUnixTerminal::GetTerminalPropertiesFromSerializedString(MuscleString(c.text), &t,
                                                                       &ws);
        EXPECT_EQ(t.c_iflag, c.flags[0]) << c.text;
        EXPECT_EQ(t.c_oflag, c.flags[1]) << c.text;
        EXPECT_EQ(t.c_cflag, c.flags[2]) << c.text;
        EXPECT_EQ(t.c_lflag, c.flags[3]) << c.text;
        EXPECT_EQ(t.c_cc[0], c.cc0) << c.text;
        EXPECT_EQ(t.c_cc[1], 0) << c.text;
        EXPECT_EQ(t.c_line, 0) << c.text;
        EXPECT_EQ(ws.ws_row, c.window[0]) << c.text;
        EXPECT_EQ(ws.ws_col, c.window[1]) << c.text;
        EXPECT_EQ(ws.ws_xpixel, c.window[2]) << c.text;
        EXPECT_EQ(ws.ws_ypixel, c.window[3]) << c.text;
    }
    termios t{};
    winsize ws{};
    try {
        CQZGOSOUnixTerminal::GetTerminalPropertiesFromSerializedString(MuscleString("x|"), &t, &ws);
        ADD_FAILURE() << "x| parsed";
    } catch (ConversionException const& e) {
        EXPECT_EQ(e.GetMessageCode(), "QZSCV005E");
    }
    // A count beyond the 32 entries never writes past them.
    std::string big = "1|2|3|4|1000000|";
    for (int i = 0; i < 40; ++i)
        big += "7|";
    CQZGOSOUnixTerminal::GetTerminalPropertiesFromSerializedString(MuscleString(big.c_str()), &t,
                                                                   &ws);
    EXPECT_EQ(t.c_cc[31], 7);
    EXPECT_EQ(ws.ws_row, 0);
}

}  // namespace
