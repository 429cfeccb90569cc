#pragma once
// The session recorder: writes one recording file (CQZRecordingRecord,
// CQZRecordingHeader) while a terminal session runs.
//
// A host constructs one per session, may switch encryption on, calls Start,
// hands every chunk of every channel to AddRecord and ends with Stop (or
// destroys it, which stops). Each record carries the milliseconds since the
// one before it (the first since the header; 0 when the clock went back).
//
// Files: "<folder>/<session id>.txt"; while it is written
// "<folder>/tmp-<session id>.txt" when rename on stop is set. Start creates
// the file new (O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600 whatever the umask): a
// file or link already at that name is an error, never truncated or
// followed.
//
// Typed passwords stay out of the recording: keyboard data (channel 1) is
// recorded empty while the session's terminal has echo off (when the host
// gave its descriptor) and after terminal output that the prompt pattern
// matches, until output of two bytes or more no longer matches. The record of
// a suppressed chunk is still written, with its time.
//
// Encryption (chosen before Start; the header marks the file): every data
// record's data is replaced by its encrypted text under CQZRecordingKey. An
// encryption failure stops the recording and raises: nothing is then written
// in the clear.
//
// Failure: CQZRecorderException for the file operations, the pattern, the
// key and the encryption, also Stop's close and rename. A recorder is used by
// one thread and holds no lock.

#include <cstdint>
#include <cstdio>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGTimeStamp.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGUnixFSFileName.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"
#include "QZRecorderLib/CQZRecordingKey.h"

class CQZRecordingRecord;
struct QZRegExpHandle;

class CQZRecorder {
public:
    static constexpr char RECORDER_FIELDS_SEPARATOR[] = "|";
    static constexpr char RECORDER_CRLF[] = "\r\n";
    static constexpr char RECORDER_NUMERIC_FORMAT[] = "%012ld";
    static constexpr char HEADER_TYPE_STR[] = "HDR ";
    static constexpr char RECORDING_FILE_SUFFIX[] = ".txt";
    static constexpr char TEMP_RECORDING_FILE_PREFIX[] = "tmp-";

    CQZRecorder(MuscleString const& sessionId, CQZGUnixFSFileName const& folder,
                MuscleString const& properties, int renameOnStop,
                MuscleString const& promptPattern);
    CQZRecorder(MuscleString const& sessionId, CQZGUnixFSFileName const& folder,
                MuscleString const& properties, MuscleString const& promptPattern);
    virtual ~CQZRecorder();
    CQZRecorder(CQZRecorder const&) = delete;
    CQZRecorder& operator=(CQZRecorder const&) = delete;

    void Start();
    void AddRecord(int channelType, std::string const& data);
    void AddRecord(int channelType, MuscleString const& data);
    virtual void Stop();

    // Before Start only (034E once started: a file is encrypted whole).
    void SetEncryptRecords(bool encrypt);
    // The installation secret file the key mixes in (CQZRecordingKey's
    // default path unless set); before Start.
    void SetInstallationSecretFile(std::string const& path);
    // The session's terminal (the pseudo-terminal's master or slave, owned by
    // the host); -1 for none.
    void SetTerminalDescriptor(int fd);

    int IsStarted() const { return m_started; }
    void SetStarted(int started) { m_started = started; }
    int64_t GetCurrentPosition() const { return m_position; }

    virtual MuscleString SerializeHeader();

    CQZGUnixFSFileName GetRecordingFileName() const;
    CQZGUnixFSFileName GetTempRecordingFileName() const;

    // The index of the last line feed, carriage return or byte 0x18 to 0x1B
    // of the data; npos for none.
    static size_t FindLastLineBreak(std::string const& data);

private:
    void Init(MuscleString const& promptPattern);
    void InspectChunk(int channelType, std::string& data);
    bool TerminalEchoIsOff() const;
    void WriteRecord(CQZRecordingRecord& record);
    void WriteToFile(std::string const& bytes);
    // Closes the file (and renames it) without raising; false on a failure,
    // with the message that Stop raises.
    bool Finish(std::string& failure, long& error);

    CQZGUnixFSFileName m_folder;
    std::FILE* m_file = nullptr;
    CQZGTimeStamp m_lastRecordTime;
    int m_started = 0;
    bool m_renameOnStop = true;
    QZRegExpHandle* m_prompt = nullptr;
    bool m_passwordMode = false;
    bool m_promptCheckPending = true;
    int64_t m_position = 0;
    MuscleString m_sessionId;
    MuscleString m_properties;
    bool m_encryptRecords = false;
    CQZRecordingKey m_key;
    std::string m_secretFile = CQZRecordingKey::INSTALLATION_SECRET_FILE;
    std::string m_outputSinceLineBreak;
    int m_terminal = -1;
};
