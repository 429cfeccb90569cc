#pragma once
// The process-wide registry of message codes.
//
// A message code such as "QZSCU050E" reads: a three-character range prefix
// (positions 1-3), two area characters (4-5), three digits (6-8) and a type
// letter (the last character). GetCode turns it into a signed number:
//   range first number + (c4 * 27 + c5) * 1000 - 1,820,000 + digits,
// negative for the type letters E, S and U, positive for W and I, -1 for any
// other letter. Equal codes always give equal numbers; the client and server
// layers compare error numbers with GetCode of a code text.
//
// The registry is created on the first GetInstance() (directly or through any
// static operation); creation loads the six built-in catalogues. After that it
// is only read: look-ups from any number of threads need no lock. The entries
// live as long as the registry, which the system never destroys, so the texts
// and product codes handed out stay valid.
//
// Failure: a broken rule (a code whose prefix no range holds, area characters
// that give an offset above 1,000,000, a code too short to hold its area, a
// duplicate number on Insert) throws CQZGExceptionAssertion (silent form,
// codes -1 and -1, class "CQZGMessages"). A code with a registered prefix but
// no entry is no failure: the look-ups return -1 and the calling thread's miss
// text "Code message [<code>] does not exist.".
//
// Formatting: a catalogue text is a printf pattern written in this program;
// the caller's values are its arguments. The miss text holds the caller's code
// and is therefore copied as it stands, never used as a pattern.

#include <cstdarg>
#include <cstdint>
#include <map>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"

class CQZGCriticalSection;

class CQZGMessages {
public:
    // One code range: codes whose first three bytes equal `prefix` are
    // numbered from `first` on.
    struct SQZGMessageRange {
        char prefix[4];  // three characters and a NUL
        uint32_t first;  // a multiple of 1,000,000
        uint32_t last;   // first + 999,999
    };

    // One catalogue entry. `text` is the code, one blank and the catalogue
    // text, so every text handed out begins with its own code.
    struct SQZGMessage {
        long number;
        MuscleString code;
        MuscleString text;
        char product[5];  // four characters and a NUL, e.g. "Nimb"
    };

    virtual ~CQZGMessages();
    CQZGMessages(CQZGMessages const&) = delete;
    CQZGMessages& operator=(CQZGMessages const&) = delete;

    // The registry, created (with its six catalogues) on the first call.
    static CQZGMessages* GetInstance();

    // The code's number (see above). Throws the assertion on a bad code.
    static long GetCode(MuscleString const& code);

    // Number, stored text and product of a code; -1, the miss text and a null
    // product when the code has no entry. The texts stay valid for the
    // registry's lifetime (the miss text until this thread's next miss).
    long GetQZError(MuscleString const& code, char*& text, char const*& product) const;

    // The stored text of the code, or the miss text.
    MuscleString const& GetQZMessage(MuscleString const& code) const;

    // Stores code -> "<code> <text>" under the code's number. Re-inserting an
    // entry exactly as GetQZError hands it out changes nothing; any other
    // insert of a number already present throws "Duplicates Codes: %s - %s".
    // Used by the catalogues while the registry is created. Returns 0.
    int Insert(MuscleString const& code, MuscleString const& text, char const* product);

    // Adds a range; 0 when added or already registered in the same way, -1
    // when refused (first number 0 or not a multiple of 1,000,000, prefix
    // longer than three characters, overlap, prefix registered elsewhere).
    // Not synchronised: ranges are registered at start-up.
    static int RegisterNewErrorCodesRange(char const* prefix, unsigned long first);

    // The first range whose prefix equals the first three bytes of the code;
    // throws "undefined message prefix for: %s" when none does.
    static SQZGMessageRange const& GetMessageRangeEntry(char const* code);

    // Writes the code's text formatted with the arguments into the buffer (at
    // most size - 2 characters and a NUL); returns the number or -1. A miss
    // writes the miss text unformatted. `size` must be at least 1.
    long LoadErrorMessage(char* buffer, unsigned int size, char const* code, va_list args) const;
    // The same without formatting: at most size - 1 characters are copied.
    long LoadErrorMessage(char* buffer, unsigned int size, char const* code) const;

    // printf of a pattern the caller wrote in its source code (at most size - 2
    // characters); the registry is not consulted.
    void SmartSprintf(unsigned long size, char* buffer, char const* pattern, va_list args) const
        __attribute__((format(printf, 4, 0)));

    // The table of initial ranges; a row whose first number is 0 ends it.
    static SQZGMessageRange const s_InitialNIMBETMessageRangesArray[];

    static CQZGMessages* s_pMessagesSingleton;
    static CQZGCriticalSection* s_pSingletonCriticalSection;

private:
    CQZGMessages();

    // The entry of a code, or null after setting this thread's miss text.
    SQZGMessage const* Find(MuscleString const& code) const;

    std::map<long, SQZGMessage*> m_Messages;        // owns the entries
    std::vector<SQZGMessageRange const*> m_Ranges;  // registration order
    std::vector<SQZGMessageRange*> m_OwnedRanges;   // added at run time
};
