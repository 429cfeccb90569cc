#pragma once
// CQZGI18NDestructibleString: a secret (a password) held as Unicode text, with
// an optional narrow copy of the secret's bytes exactly as they were read (for
// callers that must send those bytes unchanged).
//
// Every buffer that held the text is zero-filled before it is released or
// reused: the inner string is destructible (mode 1), its copies are
// destructible, the narrow copy is a destructablestring, and every operation
// that changes the value first wipes both (Wipe). The narrow copy is therefore
// empty after any change unless SetNarrowCopy follows. Concatenation and
// splitting work only on wiped copies.
//
// Not thread-safe as a whole: the inner string's lock guards each forwarded
// operation, but Wipe and the narrow copy have no lock; one owner at a time.
// Failures: the exceptions of CQZGI18NString (CQZGI18NStringException.h); a
// setter that throws leaves the string wiped.

#include <cstdint>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/destructablestring.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"

class CQZGI18NDestructibleString {
public:
    CQZGI18NDestructibleString();
    CQZGI18NDestructibleString(enEncodingType type, char const* text);
    CQZGI18NDestructibleString(enEncodingType type, char const* text, int length);
    CQZGI18NDestructibleString(CQZGI18NDestructibleString const& other);
    explicit CQZGI18NDestructibleString(CQZGI18NString const& other);
    virtual ~CQZGI18NDestructibleString();

    // Zero-fills and empties the text and the narrow copy.
    void Wipe();
    void SetNarrowCopy(char const* text);
    // The narrow copy, or null when it is empty.
    char const* GetNarrowCopy() const;
    // The inner (destructible) text, for read-only use.
    CQZGI18NString const& GetText() const { return m_Text; }

    // ---- Changing the value (each wipes first) ----------------------------------
    CQZGI18NDestructibleString& operator=(CQZGI18NString const& other);
    CQZGI18NDestructibleString& operator=(CQZGI18NDestructibleString const& other);
    void SetUTF8(char const* text, int length);
    void SetUTF8(enExternalBufferType kind, char const* text, int length, bool strict);
    void SetAscii(char const* text, int length);
    void SetAscii(enExternalBufferType kind, char const* text, int length);
    void SetUChar(unsigned short const* text);
    void SetUChar(enExternalBufferType kind, unsigned short const* text);
    void SetUChar(enExternalBufferType kind, unsigned short const* text, int length,
                  int specifiedLength);
    void SetNumber(unsigned long long value);
    void SetSubString(CQZGI18NDestructibleString const& other, int start);
    void SetSubString(CQZGI18NDestructibleString const& other, int start, int length);

    // ---- Reading (forwarded to the inner string) ----------------------------------
    char const* GetAscii() const;
    char const* GetAscii(char* buffer, int length, bool truncate) const;
    char const* GetAscii(enExternalBufferType kind, char* buffer, int length, bool truncate) const;
    char const* GetUTF8() const;
    char const* GetUTF8(char* buffer, int length) const;
    char const* GetUTF8(enExternalBufferType kind, char* buffer, int length) const;
    unsigned short const* GetUChar() const;
    void CopyUTF8To(char* destination, int size) const;
    int Compare(CQZGI18NDestructibleString const& other, bool ignoreCase, int length,
                int collation) const;
    bool operator==(CQZGI18NDestructibleString const& other) const;
    unsigned short GetAt(int index) const;
    bool IsEmpty() const;
    bool IsAscii() const;
    bool StartsWith(CQZGI18NDestructibleString const& prefix, bool caseSensitive) const;
    bool EndsWith(CQZGI18NDestructibleString const& suffix, bool caseSensitive) const;
    int GetLength() const;
    int GetCodePointCount() const;
    int GetUCharByteLength() const;
    bool IsNumeric() const;
    bool IsLowerCaseAt(int index) const;
    bool IsUpperCaseAt(int index) const;
    bool IsDigitAt(int index) const;
    void FillUnusedCapacity();

    // ---- Concatenation and splitting through wiped copies --------------------------
    CQZGI18NDestructibleString& operator+=(CQZGI18NDestructibleString const& other);
    // Appends the other text count times (nothing for count <= 0).
    CQZGI18NDestructibleString& AppendRepeated(CQZGI18NString const& other, int count);
    friend CQZGI18NDestructibleString operator+(CQZGI18NDestructibleString const& a,
                                                CQZGI18NDestructibleString const& b);
    // The pieces of source between the occurrences of separator (case-sensitive,
    // left to right, no overlap); empty pieces only with keepEmpty; pieces is
    // emptied first. Every piece is destructible.
    static void Split(CQZGI18NString const& source, CQZGI18NString const& separator,
                      std::vector<CQZGI18NDestructibleString>& pieces, bool keepEmpty);
    void Split(CQZGI18NString const& separator, std::vector<CQZGI18NDestructibleString>& pieces,
               bool keepEmpty) const;

private:
    // The UTF-8 text of `first` followed by `count` copies of that of `second`,
    // built in wiped storage.
    static void JoinUTF8(CQZGI18NString const& first, CQZGI18NString const& second, int count,
                         destructablestring& joined);

    CQZGI18NString m_Text;
    destructablestring m_NarrowCopy;
};
