#pragma once
// One data record of a recording file, and its playback.
//
// The file format (every record, the header included):
//   time     12 decimal digits, milliseconds since the record before it
//   "|"
//   channel  4 characters: TERM KYBD STDI STDO STDE "CMD " KEYS RCMD TITL
//            for channels 0 to 8, "UDEF" for any other number, "HDR " for
//            the header
//   "|"
//   length   12 decimal digits, the data's byte count (never the trailer)
//   "|"
//   data     the channel's bytes as they were recorded (or their encrypted
//            text in an encrypted recording)
//   trailer  CR LF, written only when the data does not already end with
//            CR LF
// Numbers are ASCII, no character-set conversion anywhere.
//
// Serialize writes that layout. Deserialize plays a record the reader has
// already split: it waits the delay (a key on standard input cuts an
// interactive wait short, a signal ends it), then writes terminal output
// (channel 0, also every code that names no channel) as it is and a command
// (channel 5) between CR LF pairs to standard output; other channels only
// wait. The data is played up to its first NUL byte.
//
// Failure: none of its own; errors of the generic layer raised while a
// record plays are dropped (the record is skipped). One thread per record.

#include <cstdint>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"

class CQZRecordingRecord {
public:
    static constexpr char CHANNEL_TYPE_TERMIANL_STR[] = "TERM";
    static constexpr char CHANNEL_TYPE_KEYBOARD_STR[] = "KYBD";
    static constexpr char CHANNEL_TYPE_STDIN_STR[] = "STDI";
    static constexpr char CHANNEL_TYPE_STDOUT_STR[] = "STDO";
    static constexpr char CHANNEL_TYPE_STDERR_STR[] = "STDE";
    static constexpr char CHANNEL_TYPE_COMMAND_STR[] = "CMD ";
    static constexpr char CHANNEL_TYPE_KEYSTROKES_STR[] = "KEYS";
    static constexpr char CHANNEL_TYPE_RS_COMMAND_STR[] = "RCMD";
    static constexpr char CHANNEL_TYPE_WINDOW_TITLE_STR[] = "TITL";
    static constexpr char CHANNEL_TYPE_UNDEF_STR[] = "UDEF";

    enum Channel : int {
        kTerminal = 0,
        kKeyboard = 1,
        kStdin = 2,
        kStdout = 3,
        kStderr = 4,
        kCommand = 5,
        kKeystrokes = 6,
        kRSCommand = 7,
        kWindowTitle = 8,
    };

    // No time given reads as this (the recorder sets the delay on writing).
    static constexpr uint64_t kNoTime = static_cast<uint64_t>(-1);

    CQZRecordingRecord(MuscleString const& sessionName, uint64_t time, int channelType,
                       std::string data);
    CQZRecordingRecord(MuscleString const& sessionName, int channelType, std::string data);
    CQZRecordingRecord(MuscleString const& sessionName, int interactive);
    virtual ~CQZRecordingRecord();

    // The record's bytes as laid out above.
    std::string Serialize() const;
    // The code of channels 0 to 8; "UDEF" for any other number.
    static MuscleString GetChannelTypeString(int channelType);
    // The channel of a code by exact comparison; 0 (terminal) when none.
    static int GetChannelTypeFromString(std::string const& code);

    virtual void Deserialize(std::string const& data, uint64_t delay, std::string const& code);
    void WaitDelay();

    void SetTime(uint64_t time) { m_time = time; }
    uint64_t GetTime() const { return m_time; }
    int GetChannelType() const { return m_channelType; }
    std::string const& GetData() const { return m_data; }

private:
    uint64_t m_time = kNoTime;
    int m_channelType = kTerminal;
    MuscleString m_sessionName;
    int m_interactive = 0;
    std::string m_data;
};
