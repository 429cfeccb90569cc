#include "OSObjects/CQZGOSOPsuedoTerminal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "OSObjects/tests/OSOTestSupport.h"

namespace {

TEST(CQZGOSOPsuedoTerminalTest, MasterAndSlaveCarryBytesBothWays) {
    CQZGOSOPsuedoTerminal master;
    master.OpenMaster();
    EXPECT_NE(fcntl(master.GetFD(), F_GETFD) & FD_CLOEXEC, 0);  // never inherited
    std::string const name = master.GetSlaveName().Cstr();
    EXPECT_EQ(name.rfind("/dev/pts/", 0), 0u) << name;
    CQZGOSOPsuedoTerminal slave;
    int const fd = slave.OpenSlave(MuscleString(name.c_str()));
    EXPECT_EQ(fd, slave.GetFD());
    slave.SetRawMode();
    master.WriteBytes("a\0b", 3);
    char got[8] = {};
    size_t have = 0;
    while (have < 3)
        have += slave.ReadBytes(got + have, sizeof got - have);
    EXPECT_EQ(std::string(got, have), std::string("a\0b", 3));
    slave.WriteBytes("x\0y", 3);
    have = 0;
    while (have < 3)
        have += master.ReadBytes(got + have, sizeof got - have);
    EXPECT_EQ(std::string(got, have), std::string("x\0y", 3));
    EXPECT_EQ(master.SendControlCharacter(0), 1);  // one NUL byte
    have = slave.ReadBytes(got, sizeof got);
    EXPECT_EQ(have, 1u);
    EXPECT_EQ(got[0], '\0');
}

TEST(CQZGOSOPsuedoTerminalTest, EchoOffThenRevertAndControlCharacters) {
    CQZGOSOPsuedoTerminal master;
    master.OpenMaster();
    CQZGOSOPsuedoTerminal slave;
    slave.OpenSlave(master.GetSlaveName());
    termios before{};
    ASSERT_EQ(tcgetattr(slave.GetFD(), &before), 0);
    slave.RevertTerminalProperties();  // nothing saved: nothing happens
    slave.DisableEcho();
    termios during{};
    tcgetattr(slave.GetFD(), &during);
    EXPECT_EQ(during.c_lflag & (ECHO | ICANON), 0u);
    slave.RevertTerminalProperties();
    termios after{};
    tcgetattr(slave.GetFD(), &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(std::memcmp(after.c_cc, before.c_cc, sizeof after.c_cc), 0);
    slave.DisableEcho();
    slave.DisableEcho();  // the second save already has echo off
    slave.RevertTerminalProperties();
    tcgetattr(slave.GetFD(), &after);
    EXPECT_EQ(after.c_lflag & ECHO, 0u);
    slave.SetControlCharacters();
    tcgetattr(slave.GetFD(), &after);
    EXPECT_EQ(after.c_cc[VINTR], 0x03);
    EXPECT_EQ(after.c_cc[VQUIT], 0x1C);
    EXPECT_EQ(after.c_cc[VSUSP], 0x1A);
}

TEST(CQZGOSOPsuedoTerminalTest, Failures) {
    CQZGOSOPsuedoTerminal none;
    auto const name = OSOThrown<PsuedoTerminalUtilsException>([&] { none.GetSlaveName(); });
    EXPECT_EQ(name.GetMessageCode(), "QZSCU071E");
    auto const missing = OSOThrown<PsuedoTerminalUtilsException>(
        [&] { none.OpenSlave(MuscleString("/dev/pts/no-such")); });
    EXPECT_EQ(missing.GetMessage(),
              "QZSCU071E Failed to get slave name of pseudo terminal (Error:" +
                  std::to_string(ENOENT) + "). (No such file or directory)");
    CQZGOSOPsuedoTerminal file;
    file.SetFD(open("/dev/null", O_RDWR));
    auto const raw = OSOThrown<PsuedoTerminalUtilsException>([&] { file.SetRawMode(); });
    EXPECT_EQ(raw.GetMessage(),
              "QZSCU081E Failed to initialize terminal properties. Reason: failed to get terminal "
              "properties. Error code: 2," +
                  std::to_string(ENOTTY) + ". (Inappropriate ioctl for device)");
    CQZGOSOPsuedoTerminal second;  // the table stays as the first made it
    EXPECT_EQ(CQZGOSOPsuedoTerminal::s_controlCharsTable[1], 0x03);
}

}  // namespace
