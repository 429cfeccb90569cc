#pragma once
// The calling process's own terminal, the one the user types at: its name
// behind the standard streams, the controlling terminal's descriptor, echo
// and canonical input switched off and back, all attributes and the window
// size at once, and their serialised text ("|"-separated decimal fields: the
// four flag words, the count 32, the 32 control characters, rows, columns and
// the two pixel sizes; also the stored header of session recordings).
//
// A revert puts back the saved attributes, but each of ICANON, ECHO, ECHOE,
// ECHOK and ECHONL only when it was on when first recorded, and VMIN/VTIME
// only when they differed from 1/0: a setting that the command in the
// terminal turned on meanwhile survives. A process in the background changes
// nothing (its saved state stays for a later revert).
//
// Without a controlling terminal (OpenTerminal met ENXIO) every attribute,
// mode and window operation and Write do nothing.
//
// Failure: UnixTerminalUtilsException with a QZSCU027E-034E message
// (UnixTerminalUtilsIOErrException for EIO while a revert reads the
// attributes); reads and writes raise the descriptor utilities' classes; the
// parser raises ConversionException. Not synchronised: one owner; the
// front end also calls SetEchoOff and SetCanonicalOff from its relay loop
// after a continue signal.

#include <termios.h>

#include <sys/ioctl.h>

#include <utmp.h>

#include <cstddef>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGIP.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"
#include "OSObjects/CQZGOSOExceptions.h"
#include "OSObjects/CQZGOSOTerminalBase.h"

OSO_DECLARE_EXCEPTION(UnixTerminalUtilsException, CQZGOSOExceptionBase)
OSO_DECLARE_EXCEPTION(UnixTerminalUtilsIOErrException, CQZGOSOExceptionBase)

class CQZGOSOUnixTerminal : public CQZGOSOTerminalBase {
public:
    static MuscleString const RECORDER_FIELDS_SEPARATOR;  // "|"
    static char const __class__[];
    // Control characters in the serialised text (the system's NCCS).
    static constexpr int kControlChars = 32;

    CQZGOSOUnixTerminal();
    ~CQZGOSOUnixTerminal() override;

    // The terminal device of standard error, input or output (tried in that
    // order); QZSCU027E when none is a terminal.
    MuscleString GetTTY();
    // Opens the controlling terminal read-write; ENXIO (none) is no error.
    void OpenTerminal();
    bool IsTerminalExists() const { return m_bTerminalExists; }
    // The process group of the caller owns the terminal's foreground.
    bool IsTerminalActive();

    // Saves the attributes (replacing), then echo and canonical input off:
    // input arrives byte by byte (VMIN 1, VTIME 0) without echo.
    void SetTerminalProperties();
    void RevertTerminalProperties();
    void SaveTerminalAttributes(termios const& attributes);
    void RevertFlag(unsigned int& flags, unsigned int current, unsigned int flag) const;

    void SetEchoOff();
    void SetEchoOn();
    void SetCanonicalOff();
    void SetCanonicalOn();
    void DisableOutputProcesssing();

    void SetAllTerminalProperties(termios& attributes, winsize& size);
    void GetAllTerminalProperties(termios* attributes, winsize* size);

    // One read of at most 4094 bytes, as text up to the first NUL.
    MuscleString Read();
    // One read of 1 .. size bytes with its count (NUL bytes pass); a signal
    // before any byte is retried.
    size_t ReadBytes(char* out, size_t size);
    // The whole text, resuming after partial writes and signals; nothing
    // without a terminal.
    void Write(MuscleString const& text);
    void WriteBytes(char const* data, size_t size);

    // The current attributes and size, shown as an echoing line-mode
    // terminal that maps CR to NL (ECHO, ICANON, ICRNL on in the text only).
    MuscleString GetSerializedPropertiesString();
    void SetPropertiesFromSerializedString(MuscleString const& text);
    // Fills both records (zeroed first) from the text; missing fields read
    // as 0; a count above 32 reads and drops the surplus values.
    static void GetTerminalPropertiesFromSerializedString(MuscleString const& text,
                                                          termios* attributes, winsize* size);

    // --- class-level: terminal take-over and a session's source address ---

    // Makes `path` the controlling terminal of a new session and the
    // caller's standard streams; a uid other than 0 gets to own it (group 5).
    static void HijackTerminal(char const* path, int uid);
    // The login records of `path` as one table (released with free by the
    // caller; set only for a non-empty file); the number of whole records.
    static int utmpRead(char const* path, utmp** table);
    // The first user-process record of `line` ("pts/3"), or null.
    static utmp* utmpSearch(utmp* table, int count, char const* line);
    // The record's remote host as an address (unchanged for a local login).
    // "host:display" loses its display; an IPv6 address keeps its colons.
    static void utmpGetIP(utmp* record, CQZGIP& address);
    // The address the user of terminal `path` ("/dev/pts/3") came from,
    // looked up in `loginRecords`.
    static CQZGIP GetSourceIP(char const* path, char const* loginRecords = "/var/run/utmp");

private:
    template <typename Change>
    void ChangeMode(Change change);
    void ClearRecorded();

    termios m_savedTermios{};
    winsize m_savedWinSize{};
    bool m_bTermiosSaved = false;
    unsigned int m_recordedLocalFlags = 0;
    bool m_controlCharChanged[kControlChars] = {};
    bool m_bWinSizeSaved = false;
    bool m_bTerminalExists = false;
};
