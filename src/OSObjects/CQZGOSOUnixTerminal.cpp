#include "OSObjects/CQZGOSOUnixTerminal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGConverter.h"
#include "OSObjects/CQZGOSOByteIO.h"
#include "OSObjects/CQZGOSOUnixCommonUtils.h"

MuscleString const CQZGOSOUnixTerminal::RECORDER_FIELDS_SEPARATOR("|");
char const CQZGOSOUnixTerminal::__class__[] = "CQZGOSOUnixTerminal";

static_assert(NCCS == CQZGOSOUnixTerminal::kControlChars, "the serialised text holds 32");

namespace {

constexpr char kSourceFile[] = "OSObjects/OSObjects/CQZGOSOTerminalUnix";
constexpr char kRaisingClass[] = "P19CQZGOSOUnixTerminal";

constexpr unsigned kRecordedFlags = ICANON | ECHO | ECHOE | ECHOK | ECHONL;  // 0x7A
constexpr unsigned kEchoFlags = ECHO | ECHOE | ECHOK | ECHONL;               // 0x78
constexpr int kReadLimit = 4095;

#define TERMINAL_THROW(Type, code, ...)                                                  \
    do {                                                                                 \
        int const terminal_errno_ = errno;                                               \
        OSO_THROW(Type, kRaisingClass, terminal_errno_, kSourceFile, code, __VA_ARGS__); \
    } while (0)

}  // namespace

CQZGOSOUnixTerminal::CQZGOSOUnixTerminal() = default;
CQZGOSOUnixTerminal::~CQZGOSOUnixTerminal() = default;

MuscleString CQZGOSOUnixTerminal::GetTTY() {
    for (int fd : {STDERR_FILENO, STDIN_FILENO, STDOUT_FILENO}) {
        char name[2048] = {};
        if (isatty(fd) && ttyname_r(fd, name, sizeof name - 1) == 0)
            return MuscleString(name);
    }
    TERMINAL_THROW(UnixTerminalUtilsException, "QZSCU027E", errno);
}

void CQZGOSOUnixTerminal::OpenTerminal() {
    char path[L_ctermid + 1] = {};
    ctermid(path);
    // Close-on-exec so that the command the front end starts never inherits
    // the user's terminal through this object.
    m_fd = ::open(path, O_RDWR | O_CLOEXEC);
    if (m_fd >= 0) {
        m_bTerminalExists = true;
        return;
    }
    if (errno == ENXIO) {
        m_bTerminalExists = false;
        return;
    }
    TERMINAL_THROW(UnixTerminalUtilsException, "QZSCU028E", path, terminal_errno_);
}

bool CQZGOSOUnixTerminal::IsTerminalActive() {
    pid_t const foreground = tcgetpgrp(m_fd);
    return foreground >= 0 && foreground == getpgid(0);
}

void CQZGOSOUnixTerminal::SaveTerminalAttributes(termios const& attributes) {
    m_recordedLocalFlags |= attributes.c_lflag & kRecordedFlags;
    if (attributes.c_cc[VMIN] != 1)
        m_controlCharChanged[VMIN] = true;
    if (attributes.c_cc[VTIME] != 0)
        m_controlCharChanged[VTIME] = true;
}

void CQZGOSOUnixTerminal::RevertFlag(unsigned int& flags, unsigned int current,
                                     unsigned int flag) const {
    if ((m_recordedLocalFlags & flag) == 0)
        KeepFlagOnOnlyIfOn(flags, current, flag);
}

void CQZGOSOUnixTerminal::ClearRecorded() {
    m_recordedLocalFlags = 0;
    std::memset(m_controlCharChanged, 0, sizeof m_controlCharChanged);
}

template <typename Change>
void CQZGOSOUnixTerminal::ChangeMode(Change change) {
    if (!m_bTerminalExists)
        return;
    termios t{};
    if (tcgetattr(m_fd, &t) < 0)
        TERMINAL_THROW(UnixTerminalUtilsException, "QZSCU029E", 5, terminal_errno_);
    if (!m_bTermiosSaved) {
        m_savedTermios = t;
        SaveTerminalAttributes(t);
    }
    change(t);
    if (IsTerminalActive() && tcsetattr(m_fd, TCSANOW, &t) < 0) {
        int const err = errno;
        ClearRecorded();
        errno = err;
        TERMINAL_THROW(UnixTerminalUtilsException, "QZSCU032E", terminal_errno_, 1);
    }
    m_bTermiosSaved = true;
}

void CQZGOSOUnixTerminal::SetEchoOff() {
    ChangeMode([](termios& t) { t.c_lflag &= ~kEchoFlags; });
}

void CQZGOSOUnixTerminal::SetEchoOn() {
    ChangeMode([](termios& t) { t.c_lflag |= kEchoFlags; });
}

void CQZGOSOUnixTerminal::SetCanonicalOff() {
    ChangeMode([](termios& t) {
        t.c_lflag &= ~static_cast<tcflag_t>(ICANON);
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
    });
}

void CQZGOSOUnixTerminal::SetCanonicalOn() {
    ChangeMode([](termios& t) { t.c_lflag |= ICANON; });
}

void CQZGOSOUnixTerminal::DisableOutputProcesssing() {
    if (!m_bTerminalExists)
        return;
    termios t{};
    if (tcgetattr(m_fd, &t) < 0)
        TERMINAL_THROW(UnixTerminalUtilsException, "QZSCU029E", 7, terminal_errno_);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    if (IsTerminalActive() && tcsetattr(m_fd, TCSANOW, &t) < 0) {
        int const err = errno;
        ClearRecorded();
        errno = err;
        TERMINAL_THROW(UnixTerminalUtilsException, "QZSCU032E", terminal_errno_, 2);
    }
}

void CQZGOSOUnixTerminal::SetTerminalProperties() {
    if (!m_bTerminalExists)
        return;
    termios t{};
    if (tcgetattr(m_fd, &t) < 0)
        TERMINAL_THROW(UnixTerminalUtilsException, "QZSCU029E", 5, terminal_errno_);
    m_savedTermios = t;
    SaveTerminalAttributes(t);
    m_bTermiosSaved = true;
    SetEchoOff();
    SetCanonicalOff();
}

void CQZGOSOUnixTerminal::RevertTerminalProperties() {
    if (!m_bTerminalExists)
        return;
    if (m_bTermiosSaved) {
        termios current{};
        if (tcgetattr(m_fd, &current) < 0) {
            if (errno == EIO)
                TERMINAL_THROW(UnixTerminalUtilsIOErrException, "QZSCU029E", 9, terminal_errno_);
            TERMINAL_THROW(UnixTerminalUtilsException, "QZSCU029E", 4, terminal_errno_);
        }
        unsigned int flags = m_savedTermios.c_lflag;
        for (unsigned flag : {ICANON, ECHO, ECHOE, ECHOK, ECHONL})
            RevertFlag(flags, current.c_lflag, flag);
        m_savedTermios.c_lflag = flags;
        if (!m_controlCharChanged[VMIN])
            m_savedTermios.c_cc[VMIN] = current.c_cc[VMIN];
        if (!m_controlCharChanged[VTIME])
            m_savedTermios.c_cc[VTIME] = current.c_cc[VTIME];
        if (IsTerminalActive()) {
            if (tcsetattr(m_fd, TCSANOW, &m_savedTermios) < 0)
                TERMINAL_THROW(UnixTerminalUtilsException, "QZSCU030E", terminal_errno_);
            m_bTermiosSaved = false;
        }
    }
    if (IsTerminalActive()) {
        if (m_bWinSizeSaved && ioctl(m_fd, TIOCSWINSZ, &m_savedWinSize) == -1)
            TERMINAL_THROW(UnixTerminalUtilsException, "QZSCU031E", terminal_errno_);
        m_bWinSizeSaved = false;
        ClearRecorded();
    }
}

void CQZGOSOUnixTerminal::SetAllTerminalProperties(termios& attributes, winsize& size) {
    if (!m_bTerminalExists)
        return;
    termios before{};
    if (tcgetattr(m_fd, &before) < 0)
        TERMINAL_THROW(UnixTerminalUtilsException, "QZSCU029E", 8, terminal_errno_);
    winsize sizeBefore{};
    if (ioctl(m_fd, TIOCGWINSZ, &sizeBefore) == -1)
        TERMINAL_THROW(UnixTerminalUtilsException, "QZSCU033E", terminal_errno_);
    m_savedTermios = before;
    if (!IsTerminalActive())
        return;
    if (tcsetattr(m_fd, TCSANOW, &attributes) < 0)
        TERMINAL_THROW(UnixTerminalUtilsException, "QZSCU032E", terminal_errno_, 3);
    m_bTermiosSaved = true;
    m_savedWinSize = sizeBefore;
    if (ioctl(m_fd, TIOCSWINSZ, &size) == -1)
        TERMINAL_THROW(UnixTerminalUtilsException, "QZSCU034E", terminal_errno_);
    m_bWinSizeSaved = true;
}

void CQZGOSOUnixTerminal::GetAllTerminalProperties(termios* attributes, winsize* size) {
    if (!m_bTerminalExists)
        return;
    if (ioctl(m_fd, TIOCGWINSZ, size) == -1)
        TERMINAL_THROW(UnixTerminalUtilsException, "QZSCU033E", terminal_errno_);
    if (tcgetattr(m_fd, attributes) < 0)
        TERMINAL_THROW(UnixTerminalUtilsException, "QZSCU032E", terminal_errno_, 4);
}

MuscleString CQZGOSOUnixTerminal::Read() {
    return CQZGOSOUnixCommonUtils::Read(m_fd, kReadLimit);
}

size_t CQZGOSOUnixTerminal::ReadBytes(char* out, size_t size) {
    return CQZGOSOByteIO::ReadSome(m_fd, out, size);
}

void CQZGOSOUnixTerminal::Write(MuscleString const& text) {
    WriteBytes(text.Cstr(), text.Length());
}

void CQZGOSOUnixTerminal::WriteBytes(char const* data, size_t size) {
    if (m_bTerminalExists)
        CQZGOSOByteIO::WriteAll(m_fd, data, size);
}

MuscleString CQZGOSOUnixTerminal::GetSerializedPropertiesString() {
    termios t{};
    winsize ws{};
    GetAllTerminalProperties(&t, &ws);
    unsigned int lflag = t.c_lflag;
    unsigned int iflag = t.c_iflag;
    SetFlagOn(lflag, ECHO);
    SetFlagOn(lflag, ICANON);
    SetFlagOn(iflag, ICRNL);
    MuscleString text;
    auto field = [&text](unsigned long value) {
        text += CQZGConverter::ConvertToString(value);
        text += RECORDER_FIELDS_SEPARATOR;
    };
    field(iflag);
    field(t.c_oflag);
    field(t.c_cflag);
    field(lflag);
    field(kControlChars);
    for (int i = 0; i < kControlChars; ++i)
        field(t.c_cc[i]);
    field(ws.ws_row);
    field(ws.ws_col);
    field(ws.ws_xpixel);
    field(ws.ws_ypixel);
    return text;
}

void CQZGOSOUnixTerminal::GetTerminalPropertiesFromSerializedString(MuscleString const& text,
                                                                    termios* attributes,
                                                                    winsize* size) {
    MuscleString rest(text);
    std::memset(attributes, 0, sizeof *attributes);
    std::memset(size, 0, sizeof *size);
    auto next = [&rest] {
        return CQZGOSOUnixCommonUtils::NextRecordPart(rest, RECORDER_FIELDS_SEPARATOR);
    };
    attributes->c_iflag = CQZGConverter::ConvertToUnsignedInt(next(), 10);
    attributes->c_oflag = CQZGConverter::ConvertToUnsignedInt(next(), 10);
    attributes->c_cflag = CQZGConverter::ConvertToUnsignedInt(next(), 10);
    attributes->c_lflag = CQZGConverter::ConvertToUnsignedInt(next(), 10);
    long const count = CQZGConverter::ConvertToLong(next(), 10);
    // Values past the 32 entries are read and dropped; once the text is
    // used up every further field reads as 0, so the loop stops there.
    for (long i = 0; i < count && (i < kControlChars || rest.Length() > 0); ++i) {
        long const value = CQZGConverter::ConvertToLong(next(), 10);
        if (i < kControlChars)
            attributes->c_cc[i] = static_cast<cc_t>(value & 0xFF);
    }
    size->ws_row = static_cast<unsigned short>(CQZGConverter::ConvertToUnsignedInt(next(), 10));
    size->ws_col = static_cast<unsigned short>(CQZGConverter::ConvertToUnsignedInt(next(), 10));
    size->ws_xpixel = static_cast<unsigned short>(CQZGConverter::ConvertToUnsignedInt(next(), 10));
    size->ws_ypixel = static_cast<unsigned short>(CQZGConverter::ConvertToUnsignedInt(next(), 10));
}

void CQZGOSOUnixTerminal::SetPropertiesFromSerializedString(MuscleString const& text) {
    termios t{};
    winsize ws{};
    GetTerminalPropertiesFromSerializedString(text, &t, &ws);
    SetAllTerminalProperties(t, ws);
}
