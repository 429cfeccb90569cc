#include "OSObjects/CQZGOSOPsuedoTerminal.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>
#include <utmp.h>

#include "OSObjects/CQZGOSOByteIO.h"
#include "OSObjects/CQZGOSOUnixCommonUtils.h"

MuscleString const CQZGOSOPsuedoTerminal::PSUEDO_TERMINAL_NAME("/dev/ptmx");
char CQZGOSOPsuedoTerminal::s_controlCharsTable[4] = {0, 0, 0, 0};
bool CQZGOSOPsuedoTerminal::s_bInitialized = false;

namespace {

constexpr char kClass[] = "P21CQZGOSOPsuedoTerminal";
constexpr char kSourceFile[] = "OSObjects/OSObjects/CQZGOSOTerminalPsuedo";
constexpr int kReadLimit = 4095;
constexpr size_t kSlaveNameSize = 260;

#define PTY_THROW(code, ...)                                                           \
    do {                                                                               \
        int const pty_errno_ = errno;                                                  \
        OSO_THROW(PsuedoTerminalUtilsException, kClass, pty_errno_, kSourceFile, code, \
                  __VA_ARGS__);                                                        \
    } while (0)

void FillTable() {
    if (CQZGOSOPsuedoTerminal::s_bInitialized)
        return;
    CQZGOSOPsuedoTerminal::s_controlCharsTable[1] = 0x03;
    CQZGOSOPsuedoTerminal::s_controlCharsTable[2] = 0x1C;
    CQZGOSOPsuedoTerminal::s_controlCharsTable[3] = 0x1A;
    CQZGOSOPsuedoTerminal::s_bInitialized = true;
}

}  // namespace

CQZGOSOPsuedoTerminal::CQZGOSOPsuedoTerminal() {
    FillTable();
}

CQZGOSOPsuedoTerminal::CQZGOSOPsuedoTerminal(std::list<MuscleString> const& modules)
    : m_streamsModules(modules) {
    FillTable();
}

CQZGOSOPsuedoTerminal::~CQZGOSOPsuedoTerminal() = default;

void CQZGOSOPsuedoTerminal::OpenMaster() {
    m_fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_fd == -1)
        PTY_THROW("QZSCU068E", PSUEDO_TERMINAL_NAME.Cstr(), pty_errno_);
    if (::grantpt(m_fd) == -1)
        PTY_THROW("QZSCU069E", PSUEDO_TERMINAL_NAME.Cstr(), pty_errno_);
    if (::unlockpt(m_fd) == -1)
        PTY_THROW("QZSCU070E", PSUEDO_TERMINAL_NAME.Cstr(), pty_errno_);
}

MuscleString CQZGOSOPsuedoTerminal::GetSlaveName() {
    char name[kSlaveNameSize] = {};
    int const result = ::ptsname_r(m_fd, name, sizeof name);
    if (result != 0) {
        int const err = result > 0 ? result : errno;
        OSO_THROW(PsuedoTerminalUtilsException, kClass, -1, kSourceFile, "QZSCU071E", err);
    }
    return MuscleString(name);
}

int CQZGOSOPsuedoTerminal::OpenSlave(MuscleString const& name) {
    m_fd = ::open(name.Cstr(), O_RDWR);
    if (m_fd == -1)
        PTY_THROW("QZSCU071E", pty_errno_);
    return m_fd;
}

int CQZGOSOPsuedoTerminal::ReplaceControllingTerminal() {
    int const fd = m_fd;
    if (::login_tty(fd) == -1)
        PTY_THROW("QZSCU072E", pty_errno_);
    // login_tty closed a number above 2; it may soon name another file.
    if (fd > 2)
        m_fd = -1;
    return 0;
}

int CQZGOSOPsuedoTerminal::DisableEcho() {
    termios t{};
    if (::tcgetattr(m_fd, &t) < 0)
        PTY_THROW("QZSCU077E", pty_errno_);
    m_savedTermios = t;
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (::tcsetattr(m_fd, TCSANOW, &t) < 0)
        PTY_THROW("QZSCU078E", pty_errno_);
    m_bTermiosSaved = true;
    return 0;
}

void CQZGOSOPsuedoTerminal::RevertTerminalProperties() {
    if (m_bTermiosSaved && ::tcsetattr(m_fd, TCSANOW, &m_savedTermios) < 0)
        PTY_THROW("QZSCU076E", pty_errno_);
}

int CQZGOSOPsuedoTerminal::SetAllTerminalProperties(termios& attributes, winsize& size) {
    if (::tcsetattr(m_fd, TCSANOW, &attributes) < 0)
        PTY_THROW("QZSCU079E", pty_errno_, 1);
    if (::ioctl(m_fd, TIOCSWINSZ, &size) == -1)
        PTY_THROW("QZSCU080E", pty_errno_);
    return 0;
}

namespace {

template <typename Change>
int ChangeMode(int fd, int diagnostic, Change change) {
    termios t{};
    if (::tcgetattr(fd, &t) < 0)
        PTY_THROW("QZSCU081E", diagnostic, pty_errno_);
    change(t);
    if (::tcsetattr(fd, TCSANOW, &t) < 0)
        PTY_THROW("QZSCU079E", pty_errno_, 2);
    return 0;
}

}  // namespace

int CQZGOSOPsuedoTerminal::SetCanonicalAndEchoOff() {
    return ChangeMode(m_fd, 1, [](termios& t) {
        t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHOE | ECHOK | ECHONL);
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
    });
}

int CQZGOSOPsuedoTerminal::SetRawMode() {
    return ChangeMode(m_fd, 2, [](termios& t) { ::cfmakeraw(&t); });
}

int CQZGOSOPsuedoTerminal::SetControlCharacters() {
    return ChangeMode(m_fd, 3, [](termios& t) {
        t.c_cc[VINTR] = static_cast<cc_t>(s_controlCharsTable[1]);
        t.c_cc[VQUIT] = static_cast<cc_t>(s_controlCharsTable[2]);
        t.c_cc[VSUSP] = static_cast<cc_t>(s_controlCharsTable[3]);
    });
}

int CQZGOSOPsuedoTerminal::SendControlCharacter(int index) {
    if (index < 0 || index > 3)
        return 0;
    return Write(s_controlCharsTable[index]);
}

MuscleString CQZGOSOPsuedoTerminal::Read() {
    return CQZGOSOUnixCommonUtils::Read(m_fd, kReadLimit);
}

size_t CQZGOSOPsuedoTerminal::ReadBytes(char* out, size_t size) {
    return CQZGOSOByteIO::ReadSome(m_fd, out, size);
}

int CQZGOSOPsuedoTerminal::Write(MuscleString const& text) {
    return CQZGOSOUnixCommonUtils::Write(m_fd, text);
}

int CQZGOSOPsuedoTerminal::Write(char c) {
    return CQZGOSOUnixCommonUtils::Write(m_fd, c);
}

void CQZGOSOPsuedoTerminal::WriteBytes(char const* data, size_t size) {
    CQZGOSOByteIO::WriteAll(m_fd, data, size);
}

bool CQZGOSOPsuedoTerminal::IsReadyForWrite() {
    return CQZGOSOUnixCommonUtils::IsReadyForWrite(m_fd);
}
