#pragma once
// One side of a system pseudo terminal: a new master (its slave granted and
// unlocked), the slave's name, a slave opened by name, a slave made the
// caller's controlling terminal, attributes, modes and window size, and
// transfers on the descriptor. The word "Psuedo" is spelled as the peers of
// this class name it.
//
// The master is close-on-exec: the command that the provider runs on the
// slave never inherits the front end's master through an exec.
// ReadBytes/WriteBytes carry byte counts (NUL bytes pass), retry signals and
// complete partial writes; Read/Write(text) are the text forms.
//
// Failure: PsuedoTerminalUtilsException with QZSCU068E-081E; transfers raise
// the descriptor utilities' classes. Not synchronised.

#include <termios.h>

#include <sys/ioctl.h>

#include <cstddef>
#include <list>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"
#include "OSObjects/CQZGOSOExceptions.h"
#include "OSObjects/CQZGOSOTerminalBase.h"

OSO_DECLARE_EXCEPTION(PsuedoTerminalUtilsException, CQZGOSOExceptionBase)

class CQZGOSOPsuedoTerminal : public CQZGOSOTerminalBase {
public:
    static MuscleString const PSUEDO_TERMINAL_NAME;  // "/dev/ptmx"
    // 0, interrupt (Ctrl-C), quit (Ctrl-\), suspend (Ctrl-Z).
    static char s_controlCharsTable[4];
    static bool s_bInitialized;

    CQZGOSOPsuedoTerminal();
    explicit CQZGOSOPsuedoTerminal(std::list<MuscleString> const& modules);
    ~CQZGOSOPsuedoTerminal() override;

    // Kept only: Linux has no STREAMS modules to push.
    void SetStreamsModules(std::list<MuscleString> const& modules) { m_streamsModules = modules; }

    void OpenMaster();
    MuscleString GetSlaveName();
    int OpenSlave(MuscleString const& name);
    int ReplaceControllingTerminal();
    int DisableEcho();
    void RevertTerminalProperties();
    int SetAllTerminalProperties(termios& attributes, winsize& size);
    int SetCanonicalAndEchoOff();
    int SetRawMode();
    int SetControlCharacters();
    // Writes the table's character at index 0 to 3 (1); another index
    // writes nothing (0).
    int SendControlCharacter(int index);

    MuscleString Read();
    size_t ReadBytes(char* out, size_t size);
    int Write(MuscleString const& text);
    int Write(char c);
    void WriteBytes(char const* data, size_t size);
    bool IsReadyForWrite();

private:
    termios m_savedTermios{};
    bool m_bTermiosSaved = false;
    std::list<MuscleString> m_streamsModules;
};
