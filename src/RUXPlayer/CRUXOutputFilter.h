#pragma once
// What a recording may send to the reviewer's terminal, record after record
// (a sequence split across records is judged whole). What passes:
//   - text as UTF-8; bytes that are not UTF-8 are left out;
//   - the controls BEL, BS, HT, LF, VT, FF and CR;
//   - the escape sequences that move the cursor: ESC 7, ESC 8, ESC D, ESC E,
//     ESC M;
//   - the control sequences (ESC [, or the 8-bit CSI as a byte or in its
//     UTF-8 form; both pass as ESC [) whose parameters are digits, ";" and
//     ":" only (at most kMaxParameters of them), with no intermediate byte,
//     and whose final byte moves the cursor (A B C D E F G H I Z ` a d e f,
//     and s u without parameters), erases (J K X), inserts or deletes
//     characters and lines (@ P L M) or sets colours and attributes (m).
// Everything else is removed whole, whatever introduces it (ESC or an 8-bit
// control, as a byte or in its UTF-8 form): the strings (operating-system
// commands such as window titles and the clipboard, device-control,
// start-of-string, privacy-message and application-program strings, up to
// BEL, ST or a cancel), the other escape sequences (keypad and character-set
// switches, resets, identification requests), the other control sequences
// (status, attribute and window reports, window operations, modes and
// private modes such as cursor keys, mouse reporting, bracketed paste and
// key modifiers, scrolling regions), the other C0 and C1 controls (ENQ's
// answer-back among them).
//
// The reviewer's terminal is taken to read UTF-8: a terminal set to an
// 8-bit character set that acts on 8-bit controls would read the bytes of
// some UTF-8 letters as controls.

#include <cstddef>
#include <cstdint>
#include <string>

class CRUXOutputFilter {
public:
    static constexpr size_t kMaxParameters = 128;

    std::string Filter(std::string const& data);

private:
    enum State { kText, kEscape, kEscapeIntermediate, kControl, kString, kStringEscape };

    // One character: a code point with its bytes (none for an 8-bit control
    // that is not part of a UTF-8 character).
    void Character(uint32_t code, char const* bytes, size_t size, std::string& out);
    void StartControl();
    void ControlFinal(char last, std::string& out);

    State m_state = kText;
    std::string m_parameters;  // of the control sequence being read
    bool m_bRefused = false;   // whether that sequence is to be removed
    std::string m_utf8;        // the bytes of a UTF-8 character not yet whole
    size_t m_utf8Size = 0;     // how many bytes it has
};
