#include "QZRecorderLib/CQZRecorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "QZRecorderLib/CQZRecorderException.h"
#include "QZRecorderLib/CQZRecorderLogger.h"
#include "QZRecorderLib/CQZRecordingHeader.h"
#include "QZRecorderLib/CQZRecordingRecord.h"
#include "QZRegExp/QZRegExp.h"
#include "VQOSLib/xerrnonoteunix.h"

namespace {

constexpr char kSourceClass[] = "CQZRecorder";
constexpr char kSourceFile[] = "QZRecorderLib/QZRecorderLib/Recorder";

#define QZ_RECORDER_TRACE(...)                                                                \
    QZRecorderLog(CQZRecorderLogger::LOG_CATEGORY_TRACE, kSourceClass, kSourceFile, __LINE__, \
                  __VA_ARGS__)

std::string RegExpDetails(QZRegExpHandle const* handle) {
    char const* const text = QZRegExpGetErrorDetails(handle);
    return text != nullptr ? text : "";
}

}  // namespace

CQZRecorder::CQZRecorder(MuscleString const& sessionId, CQZGUnixFSFileName const& folder,
                         MuscleString const& properties, int renameOnStop,
                         MuscleString const& promptPattern)
    : m_folder(folder),
      m_renameOnStop(renameOnStop != 0),
      m_sessionId(sessionId),
      m_properties(properties) {
    Init(promptPattern);
}

CQZRecorder::CQZRecorder(MuscleString const& sessionId, CQZGUnixFSFileName const& folder,
                         MuscleString const& properties, MuscleString const& promptPattern)
    : CQZRecorder(sessionId, folder, properties, 1, promptPattern) {}

CQZRecorder::~CQZRecorder() {
    if (m_started != 0) {
        std::string failure;
        long error = 0;
        m_started = 0;
        if (!Finish(failure, error))
            QZRecorderLog(
                CQZRecorderLogger::LOG_CATEGORY_TRACE | CQZRecorderLogger::LOG_CATEGORY_ERRORS,
                kSourceClass, kSourceFile, __LINE__, "%s", failure.c_str());
    }
    m_key.Release();
    if (m_prompt != nullptr)
        QZRegExpFree(&m_prompt);
}

void CQZRecorder::Init(MuscleString const& promptPattern) {
    if (promptPattern.Length() == 0)
        return;
    QZRegExpHandle* handle = nullptr;
    int const rc = QZRegExpCreate(promptPattern.Cstr(), 0, &handle);
    if (rc != 0) {
        std::string const details = RegExpDetails(handle);
        if (handle != nullptr)
            QZRegExpFree(&handle);
        QZ_RECORDER_THROW(kSourceClass, rc,
                          "027E [%s] Recording component failed to create regexp member for "
                          "inspection of password prompts (Error: %s [%ld])",
                          m_sessionId.Cstr(), details.c_str(), static_cast<long>(rc));
    }
    m_prompt = handle;
}

CQZGUnixFSFileName CQZRecorder::GetRecordingFileName() const {
    std::string path = m_folder.Cstr();
    path += "/";
    path += m_sessionId.Cstr();
    path += RECORDING_FILE_SUFFIX;
    return CQZGUnixFSFileName(path.c_str());
}

CQZGUnixFSFileName CQZRecorder::GetTempRecordingFileName() const {
    if (!m_renameOnStop)
        return GetRecordingFileName();
    std::string path = m_folder.Cstr();
    path += "/";
    path += TEMP_RECORDING_FILE_PREFIX;
    path += m_sessionId.Cstr();
    path += RECORDING_FILE_SUFFIX;
    return CQZGUnixFSFileName(path.c_str());
}

void CQZRecorder::SetEncryptRecords(bool encrypt) {
    if (m_started != 0)
        QZ_RECORDER_THROW(kSourceClass, -1,
                          "034E [%s] Encryption of a recording cannot change once it has started",
                          m_sessionId.Cstr());
    m_encryptRecords = encrypt;
}

void CQZRecorder::SetInstallationSecretFile(std::string const& path) {
    m_secretFile = path;
}

void CQZRecorder::SetTerminalDescriptor(int fd) {
    m_terminal = fd;
}

MuscleString CQZRecorder::SerializeHeader() {
    CQZRecordingHeader const header(m_sessionId, m_properties, m_encryptRecords);
    return MuscleString(header.Serialize().c_str());
}

void CQZRecorder::Start() {
    CQZGUnixFSFileName const name = GetTempRecordingFileName();
    QZ_RECORDER_TRACE("002I [%s] Starting recording component (recording file: %s)",
                      m_sessionId.Cstr(), name.Cstr());
    // The key first: a recording that cannot be encrypted is never begun.
    if (m_encryptRecords && !m_key.IsBuilt())
        m_key.Build(m_sessionId, m_secretFile);
    int const fd =
        open(name.Cstr(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
        int const error = errno;
        QZ_RECORDER_THROW(kSourceClass, error,
                          "011E [%s] Recording component failed to create recording file %s "
                          "(Error: %ld%s)",
                          m_sessionId.Cstr(), name.Cstr(), static_cast<long>(error),
                          XErrnoNote(error).c_str());
    }
    // The umask may have taken bits away: the owner reads and writes, nobody else.
    if (fchmod(fd, 0600) != 0) {
        int const error = errno;
        close(fd);
        unlink(name.Cstr());
        QZ_RECORDER_THROW(kSourceClass, error,
                          "012E [%s] Recording component failed to set appropriate permissions "
                          "on the recording file %s (Error: %ld%s)",
                          m_sessionId.Cstr(), name.Cstr(), static_cast<long>(error),
                          XErrnoNote(error).c_str());
    }
    m_file = fdopen(fd, "wb");
    if (m_file == nullptr) {
        int const error = errno;
        close(fd);
        unlink(name.Cstr());
        QZ_RECORDER_THROW(kSourceClass, error,
                          "011E [%s] Recording component failed to create recording file %s "
                          "(Error: %ld%s)",
                          m_sessionId.Cstr(), name.Cstr(), static_cast<long>(error),
                          XErrnoNote(error).c_str());
    }
    m_started = 1;
    MuscleString const header = SerializeHeader();
    QZ_RECORDER_TRACE(
        "013I [%s] Recording component writing recording header into the "
        "recording file",
        m_sessionId.Cstr());
    WriteToFile(std::string(header.Cstr(), header.Length()));
    m_lastRecordTime.Now();
}

size_t CQZRecorder::FindLastLineBreak(std::string const& data) {
    for (size_t i = data.size(); i > 0; --i) {
        unsigned char const c = static_cast<unsigned char>(data[i - 1]);
        if (c == '\n' || c == '\r' || (c >= 0x18 && c <= 0x1B))
            return i - 1;
    }
    return std::string::npos;
}

bool CQZRecorder::TerminalEchoIsOff() const {
    termios attributes{};
    return m_terminal >= 0 && tcgetattr(m_terminal, &attributes) == 0 &&
           (attributes.c_lflag & ECHO) == 0;
}

void CQZRecorder::InspectChunk(int channelType, std::string& data) {
    if (channelType == CQZRecordingRecord::kTerminal && m_prompt != nullptr) {
        size_t const lineBreak = FindLastLineBreak(data);
        if (lineBreak == std::string::npos)
            m_outputSinceLineBreak += data;
        else
            m_outputSinceLineBreak = data.substr(lineBreak + 1);
        if (data.size() >= 2)
            m_promptCheckPending = true;
        return;
    }
    if (channelType != CQZRecordingRecord::kKeyboard)
        return;
    bool const echoOff = TerminalEchoIsOff();
    if (m_prompt != nullptr) {
        if (m_promptCheckPending) {
            int matched = 0;
            int const rc = QZRegExpIsMatch(m_prompt, m_outputSinceLineBreak.c_str(), &matched);
            if (rc != 0)
                QZ_RECORDER_THROW(kSourceClass, rc,
                                  "028E [%s] Recording component failed to inspect password "
                                  "prompts (Error: %s [%ld])",
                                  m_sessionId.Cstr(), RegExpDetails(m_prompt).c_str(),
                                  static_cast<long>(rc));
            m_promptCheckPending = false;
            m_passwordMode = matched != 0;
        }
    }
    size_t const lineFeed = data.find('\n');
    if (m_passwordMode) {
        // What follows the line feed that ended the hidden input, less the
        // chunk's last byte, is all that is kept.
        if (lineFeed != std::string::npos && lineFeed >= 1)
            data = data.substr(lineFeed + 1, data.size() - lineFeed - 2);
        else
            data.clear();
    } else if (echoOff) {
        data.clear();
    }
    if (m_prompt != nullptr && lineFeed != std::string::npos)
        m_outputSinceLineBreak.clear();
}

void CQZRecorder::AddRecord(int channelType, MuscleString const& data) {
    AddRecord(channelType, std::string(data.Cstr(), data.Length()));
}

void CQZRecorder::AddRecord(int channelType, std::string const& chunk) {
    std::string data = chunk;
    InspectChunk(channelType, data);
    if (m_encryptRecords) {
        std::string sealed;
        try {
            sealed = m_key.Encrypt(data);
        } catch (CQZRecorderException const&) {
            explicit_bzero(data.data(), data.size());
            // Never a record in the clear: the recording ends here.
            std::string failure;
            long error = 0;
            m_started = 0;
            Finish(failure, error);
            throw;
        }
        explicit_bzero(data.data(), data.size());
        data = std::move(sealed);
    }
    CQZRecordingRecord record(m_sessionId, channelType, std::move(data));
    WriteRecord(record);
}

void CQZRecorder::WriteRecord(CQZRecordingRecord& record) {
    CQZGTimeStamp now(true);
    int64_t delay = CQZGTimeStamp::MiliSecsDiff(now, m_lastRecordTime);
    if (delay < 0)
        delay = 0;
    QZ_RECORDER_TRACE(
        "017I [%s] Recording component preparing new record to write to the "
        "recording file (time: %lld, channel type: %d)",
        m_sessionId.Cstr(), static_cast<long long>(now.Seconds()), record.GetChannelType());
    record.SetTime(static_cast<uint64_t>(delay));
    WriteToFile(record.Serialize());
    QZ_RECORDER_TRACE(
        "018I [%s] Recording component successfully wrote a new record to the "
        "recording file (time: %lld, channel type: %d)",
        m_sessionId.Cstr(), static_cast<long long>(now.Seconds()), record.GetChannelType());
    m_lastRecordTime = now;
}

void CQZRecorder::WriteToFile(std::string const& bytes) {
    CQZGUnixFSFileName const name = GetTempRecordingFileName();
    if (m_file == nullptr ||
        (!bytes.empty() && std::fwrite(bytes.data(), bytes.size(), 1, m_file) != 1)) {
        int const error = errno;
        QZ_RECORDER_THROW(kSourceClass, error,
                          "019E [%s] Recording component failed to write record to recording "
                          "file %s (Error: %ld%s)",
                          m_sessionId.Cstr(), name.Cstr(), static_cast<long>(error),
                          XErrnoNote(error).c_str());
    }
    int const flushed = std::fflush(m_file);
    if (flushed != 0)
        QZ_RECORDER_THROW(kSourceClass, flushed,
                          "026E [%s] Recording component failed to flush record to recording "
                          "file %s (Error: %ld)",
                          m_sessionId.Cstr(), name.Cstr(), static_cast<long>(flushed));
    off_t const position = ftello(m_file);
    if (position < 0)
        QZRecorderLog(
            CQZRecorderLogger::LOG_CATEGORY_TRACE | CQZRecorderLogger::LOG_CATEGORY_ERRORS,
            kSourceClass, kSourceFile, __LINE__,
            "025W [%s] Failed to get current position in the recording file (Error: %ld)",
            m_sessionId.Cstr(), static_cast<long>(errno));
    else
        m_position = position;
}

bool CQZRecorder::Finish(std::string& failure, long& error) {
    CQZGUnixFSFileName const temporary = GetTempRecordingFileName();
    if (m_file != nullptr) {
        std::FILE* const file = m_file;
        m_file = nullptr;
        if (std::fclose(file) != 0) {
            error = errno;
            failure = StFormatMsg(
                "029E [%s] Recording component failed to close recording file %s "
                "(Error: %ld)",
                m_sessionId.Cstr(), temporary.Cstr(), error);
            return false;
        }
    }
    if (m_renameOnStop) {
        CQZGUnixFSFileName const final = GetRecordingFileName();
        if (std::rename(temporary.Cstr(), final.Cstr()) != 0) {
            error = errno;
            failure = StFormatMsg(
                "015E [%s] Recording component failed to rename the temporary "
                "recording file from %s to %s (Code: %d)",
                m_sessionId.Cstr(), temporary.Cstr(), final.Cstr(), static_cast<int>(error));
            return false;
        }
    }
    return true;
}

void CQZRecorder::Stop() {
    QZ_RECORDER_TRACE("014I [%s] Stopping recording component", m_sessionId.Cstr());
    if (m_started == 0) {
        QZ_RECORDER_TRACE(
            "016E [%s] An attempt was made to stop the recorder which was not started",
            m_sessionId.Cstr());
        return;
    }
    m_started = 0;
    std::string failure;
    long error = 0;
    if (!Finish(failure, error)) {
        QZRecorderLog(
            CQZRecorderLogger::LOG_CATEGORY_TRACE | CQZRecorderLogger::LOG_CATEGORY_ERRORS,
            kSourceClass, kSourceFile, __LINE__, "%s", failure.c_str());
        throw CQZRecorderException("CQZRecorderException", kSourceClass, failure, -1,
                                   static_cast<int>(error), __FILE__, __LINE__, true, true);
    }
}
