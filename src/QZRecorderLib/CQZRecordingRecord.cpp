#include "QZRecorderLib/CQZRecordingRecord.h"

#include <signal.h>
#include <sys/select.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"
#include "QZRecorderLib/CQZRecorder.h"
#include "QZRecorderLib/CQZRecorderLogger.h"

namespace {

constexpr char kSourceFile[] = "QZRecorderLib/QZRecorderLib/RecordingRecord";

char const* const kCodes[] = {
    CQZRecordingRecord::CHANNEL_TYPE_TERMIANL_STR,
    CQZRecordingRecord::CHANNEL_TYPE_KEYBOARD_STR,
    CQZRecordingRecord::CHANNEL_TYPE_STDIN_STR,
    CQZRecordingRecord::CHANNEL_TYPE_STDOUT_STR,
    CQZRecordingRecord::CHANNEL_TYPE_STDERR_STR,
    CQZRecordingRecord::CHANNEL_TYPE_COMMAND_STR,
    CQZRecordingRecord::CHANNEL_TYPE_KEYSTROKES_STR,
    CQZRecordingRecord::CHANNEL_TYPE_RS_COMMAND_STR,
    CQZRecordingRecord::CHANNEL_TYPE_WINDOW_TITLE_STR,
};
constexpr int kCodeCount = static_cast<int>(sizeof kCodes / sizeof kCodes[0]);

void Trace(int line, char const* format, MuscleString const& session) {
    QZRecorderLog(CQZRecorderLogger::LOG_CATEGORY_TRACE, "STATIC", kSourceFile, line, format,
                  session.Cstr());
}

std::string Number(uint64_t value) {
    char buffer[32] = {};
    std::snprintf(buffer, sizeof buffer, "%012" PRId64, static_cast<int64_t>(value));
    return buffer;
}

void WriteOut(char const* data, size_t size) {
    if (size > 0)
        std::fwrite(data, 1, size, stdout);
}

}  // namespace

CQZRecordingRecord::CQZRecordingRecord(MuscleString const& sessionName, uint64_t time,
                                       int channelType, std::string data)
    : m_time(time),
      m_channelType(channelType),
      m_sessionName(sessionName),
      m_data(std::move(data)) {}

CQZRecordingRecord::CQZRecordingRecord(MuscleString const& sessionName, int channelType,
                                       std::string data)
    : CQZRecordingRecord(sessionName, kNoTime, channelType, std::move(data)) {}

CQZRecordingRecord::CQZRecordingRecord(MuscleString const& sessionName, int interactive)
    : m_sessionName(sessionName), m_interactive(interactive) {}

CQZRecordingRecord::~CQZRecordingRecord() = default;

MuscleString CQZRecordingRecord::GetChannelTypeString(int channelType) {
    if (channelType < 0 || channelType >= kCodeCount)
        return MuscleString(CHANNEL_TYPE_UNDEF_STR);
    return MuscleString(kCodes[channelType]);
}

int CQZRecordingRecord::GetChannelTypeFromString(std::string const& code) {
    for (int i = 0; i < kCodeCount; ++i)
        if (code == kCodes[i])
            return i;
    return kTerminal;
}

std::string CQZRecordingRecord::Serialize() const {
    Trace(__LINE__, "009I [%s] Recording component starting serializing record", m_sessionName);
    std::string out = Number(m_time);
    out += CQZRecorder::RECORDER_FIELDS_SEPARATOR;
    out += GetChannelTypeString(m_channelType).Cstr();
    out += CQZRecorder::RECORDER_FIELDS_SEPARATOR;
    out += Number(m_data.size());
    out += CQZRecorder::RECORDER_FIELDS_SEPARATOR;
    out += m_data;
    std::string const crlf = CQZRecorder::RECORDER_CRLF;
    if (m_data.size() < crlf.size() ||
        m_data.compare(m_data.size() - crlf.size(), crlf.size(), crlf) != 0)
        out += crlf;
    Trace(__LINE__, "010I [%s] Recording component ending serializing record", m_sessionName);
    return out;
}

void CQZRecordingRecord::Deserialize(std::string const& data, uint64_t delay,
                                     std::string const& code) {
    Trace(__LINE__, "007I [%s] Player component starting deserializing record", m_sessionName);
    try {
        m_channelType = GetChannelTypeFromString(code);
        m_time = delay;
        m_data.assign(data.c_str());  // played up to the first NUL
        if (m_time != 0)
            WaitDelay();
        if (m_channelType == kCommand) {
            WriteOut(CQZRecorder::RECORDER_CRLF, 2);
            WriteOut(m_data.data(), m_data.size());
            WriteOut(CQZRecorder::RECORDER_CRLF, 2);
            std::fflush(stdout);
        } else if (m_channelType == kTerminal) {
            WriteOut(m_data.data(), m_data.size());
            std::fflush(stdout);
        }
    } catch (CQZGException const&) {
        // The record is skipped; playback goes on.
    }
    Trace(__LINE__, "008I [%s] Player component ending deserializing record", m_sessionName);
}

void CQZRecordingRecord::WaitDelay() {
    if (m_interactive == 0) {
        timespec wait{};
        wait.tv_sec = static_cast<time_t>(m_time / 1000);
        wait.tv_nsec = static_cast<long>((m_time % 1000) * 1000000);
        nanosleep(&wait, nullptr);
        return;
    }
    uint32_t const low = static_cast<uint32_t>(m_time);
    timespec wait{};
    wait.tv_sec = low / 1000;
    wait.tv_nsec = static_cast<long>((m_time % 1000) * 1000000);
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(STDIN_FILENO, &readable);
    // The stop signals are open only while waiting: a host that blocks them
    // outside the wait loses none that comes just before it (it ends the wait
    // at once, EINTR). A key ends the wait and is consumed.
    sigset_t during;
    sigprocmask(SIG_SETMASK, nullptr, &during);
    for (int s : {SIGINT, SIGQUIT, SIGTERM})
        sigdelset(&during, s);
    if (pselect(STDIN_FILENO + 1, &readable, nullptr, nullptr, &wait, &during) > 0) {
        char key = 0;
        ssize_t const got = read(STDIN_FILENO, &key, 1);
        (void)got;
    }
}
