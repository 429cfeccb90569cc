#pragma once
// MuscleString: the 8-bit text type of the whole system.
//
// Holds a NUL-terminated byte string (a NUL cannot be stored inside it). Texts of
// up to 65 characters live in a 66-byte buffer inside the object, so short strings
// never touch the heap; longer texts live in a malloc'd block that the string owns
// and frees. A string that never needed storage reads as the empty text: Cstr()
// never returns null.
//
// Every byte is one character; case folding and classification are the C
// library's single-byte ones.
//
// Failure: the class never throws. Operations that can fail return 0 / -1 (storage
// could not be obtained, or a size would no longer fit the 32-bit size fields);
// searches return a position or -1. Appending operators and the producing
// operations leave the target unchanged when storage cannot be obtained.
//
// Thread-safety: none. A string shared between threads must be locked by its
// users; GetEmptyString() and the internal constant texts are safe from any thread.
//
// Path operations use the virtual GetDirSeparator(), which the file-name classes
// override. Buffers that a string abandons (growth, replacement) pass through the
// virtual DiscardStorage() hook first, which the wiping string overrides.

#include <cstdarg>
#include <cstdint>
#include <cstring>

class MuscleString {
public:
    // "No limit" for a length or an end index: the rest of the text.
    static constexpr unsigned kNoLimit = 0xFFFFFFFFu;
    // Bytes of the inline buffer, terminating NUL included.
    static constexpr unsigned kInlineSize = 66;
    // Type code of the flattened form: 'C','S','T','R' as a big-endian number.
    static constexpr uint32_t kTypeCode = 1129534546u;

    MuscleString();
    MuscleString(char const* text, unsigned maxLen = kNoLimit);
    MuscleString(MuscleString const& other);
    MuscleString(MuscleString const& s, unsigned begin, unsigned end = kNoLimit);
    virtual ~MuscleString();

    MuscleString& operator=(MuscleString const& other);
    MuscleString& operator=(char const* text);

    // Serialisable-value interface. Flattened form: the bytes then one NUL.
    virtual bool IsFixedSize() const;
    virtual uint32_t TypeCode() const;
    virtual unsigned FlattenedSize() const;
    virtual void Flatten(unsigned char* out) const;  // writes exactly FlattenedSize() bytes
    virtual int Unflatten(unsigned char const* in, unsigned size);

    // Path rule: not empty; no leading separator unless separatorMayStart, no
    // trailing one unless separatorMayEnd; no two consecutive separators (a leading
    // pair is accepted when separatorMayStart); never the other separator character.
    virtual bool IsValidPath(bool separatorMayEnd, bool separatorMayStart) const;
    virtual char GetDirSeparator() const;  // backslash

    // Storage.
    int SetCstr(char const* text, unsigned maxLen = kNoLimit);
    int SetFromString(MuscleString const& s, unsigned begin = 0, unsigned end = kNoLimit);
    // Makes room for `requested` bytes (NUL included): inline up to 66 bytes,
    // an exact block on the first heap allocation, twice the request afterwards
    // (capped at the 32-bit limit). 0, or -1 with the string unchanged.
    int EnsureBufferSize(unsigned requested, bool retainValue);
    // Exchanges the two texts (inline buffers are exchanged whole, heap blocks by pointer).
    void SwapContents(MuscleString& other);
    // Inline, as Length: strings are read this way everywhere, many times a request.
    char const* Cstr() const { return m_buffer != nullptr ? m_buffer : kEmptyText; }
    unsigned Length() const { return m_length; }
    // Unchecked access: the caller guarantees index < Length().
    void VerifyIndex(unsigned) const {}
    char operator[](unsigned index) const { return m_buffer[index]; }
    char& operator[](unsigned index) { return m_buffer[index]; }

    // Appending and removing.
    MuscleString& operator+=(char c);
    MuscleString& operator+=(MuscleString const& s);
    MuscleString& operator-=(char c);
    MuscleString& operator-=(MuscleString const& s);
    MuscleString& operator<<(int value);
    MuscleString& operator<<(unsigned int value);
    MuscleString& operator<<(float value);
    MuscleString& operator<<(bool value);
    int Replace(char from, char to);
    int Replace(MuscleString const& from, MuscleString const& to);
    void Reverse();
    int DeleteDup(char c);
    int cutrchr(char c);

    // Searching and testing (positions count from 0; -1 for none).
    int IndexOf(char c, unsigned from = 0) const;
    int IndexOf(MuscleString const& s, unsigned from = 0) const;
    int LastIndexOf(char c, unsigned from = 0) const;
    int LastIndexOf(MuscleString const& s) const;
    int LastIndexOf(MuscleString const& s, unsigned from) const;
    bool StartsWith(MuscleString const& s) const;
    bool StartsWith(MuscleString const& s, unsigned offset) const;
    bool EndsWith(MuscleString const& s) const;
    unsigned GetNumInstancesOf(char c) const;
    unsigned GetNumInstancesOf(MuscleString const& s) const;
    int find_first_not_of(char c, unsigned pos = 0) const;
    bool ContainsChar(MuscleString const& chars) const;
    bool IsContainOnly(MuscleString const& chars) const;
    bool IsNumeric() const;
    bool IsNegative() const;

    // Comparing (byte-wise).
    bool operator==(MuscleString const& other) const;
    bool operator!=(MuscleString const& other) const { return !(*this == other); }
    bool operator<(MuscleString const& other) const;
    bool operator>(MuscleString const& other) const;
    bool operator<=(MuscleString const& other) const;
    bool operator>=(MuscleString const& other) const;
    int CompareToIgnoreCase(MuscleString const& other) const;

    // Producing new strings; the string itself is unchanged. The results are
    // plain MuscleStrings: do not call these on secrets.
    MuscleString Substring(unsigned begin) const;
    MuscleString Substring(unsigned begin, unsigned end) const;
    MuscleString Substring(MuscleString const& marker) const;
    MuscleString Substring(unsigned begin, MuscleString const& marker) const;
    MuscleString ToLowerCase() const;
    MuscleString ToUpperCase() const;
    MuscleString Trim() const;
    MuscleString Prepend(MuscleString const& s, unsigned count = 1) const;
    MuscleString Append(MuscleString const& s, unsigned count = 1) const;
    MuscleString Pad(unsigned minLength, bool padOnRight = false, char padChar = ' ') const;
    MuscleString EscapeXML() const;
    // Placeholder substitution: every "%N" of the smallest N present is replaced
    // by the value. `fmt` is the caller's printf format for the value; it must be
    // a literal of the program holding exactly one conversion of the value's kind
    // (never outside text). A format that is not is refused and the result is an
    // unchanged copy.
    MuscleString Arg(signed char value, char const* fmt = "%d") const;
    MuscleString Arg(unsigned char value, char const* fmt = "%u") const;
    MuscleString Arg(short value, char const* fmt = "%d") const;
    MuscleString Arg(unsigned short value, char const* fmt = "%u") const;
    MuscleString Arg(int value, char const* fmt = "%d") const;
    MuscleString Arg(unsigned int value, char const* fmt = "%u") const;
    MuscleString Arg(double value, char const* fmt = "%f") const;
    MuscleString Arg(MuscleString const& s) const;
    MuscleString ArgAux(char const* text) const;

    // Path operations (separator from GetDirSeparator()).
    bool IsValidFileName() const;
    int SplitFileName(MuscleString& dir, MuscleString& name) const;
    MuscleString TrimRightSlash() const;
    MuscleString TrimLeftRoot() const;
    void BuildPath(MuscleString const& dir, MuscleString const& name);

    // Number conversions. The whole text must be the number (leading white space
    // and a sign allowed, as strtoll reads them; nothing after the digits); the
    // unsigned forms refuse a minus sign. On false `out` holds nothing meaningful.
    static bool ConvertToInt(MuscleString const& s, int& out);
    static bool ConvertToLong(MuscleString const& s, long& out);
    static bool ConvertToUnsignedInt(MuscleString const& s, unsigned int& out);
    static bool ConvertToUnsignedLong(MuscleString const& s, unsigned long& out);

    // Bounded printing: at most size - 2 characters reach buf, which always ends
    // in NUL. `fmt` must be a literal of the program, never outside text.
    static int SmartSprintf(unsigned long size, char* buf, char const* fmt, ...)
        __attribute__((format(printf, 3, 4)));
    static int SmartvaSprintf(unsigned long size, char* buf, char const* fmt, va_list args)
        __attribute__((format(printf, 3, 0)));

protected:
    // Called with every buffer the string is about to abandon or has just copied
    // out of (the old heap block before it is freed, the inline buffer when the
    // text moves to the heap), over its whole size. The wiping string sets it to
    // zero here; a plain string does nothing.
    virtual void DiscardStorage(char* buffer, unsigned size);
    // Buffer bookkeeping for derived classes that wipe.
    char* InlineBuffer() { return m_inline; }
    char* Buffer() { return m_buffer; }
    unsigned BufferSize() const { return m_bufferSize; }
    void SetLength(unsigned length) {
        m_length = length;
        if (m_buffer != nullptr)
            m_buffer[length] = '\0';
    }

private:
    // What a string without storage reads as.
    static constexpr char kEmptyText[1] = {};

    bool HasHeapBlock() const { return m_buffer != nullptr && m_buffer != m_inline; }
    // Puts the first `length` bytes of `text` (which may lie inside this string) in place.
    int Assign(char const* text, unsigned length);
    // Installs a new heap block, discarding and freeing the old one.
    void AdoptBlock(char* block, unsigned size);

    char m_inline[kInlineSize];
    char* m_buffer;
    unsigned m_bufferSize;
    unsigned m_length;
};

// The process-wide empty string (created on first use, safe from any thread).
MuscleString const& GetEmptyString();
// The ELF (PJW) hash of a NUL-terminated text.
uint32_t CStringHashFunc(char const* text);

template <typename T>
inline void muscleSwap(T& a, T& b) {
    T tmp = a;
    a = b;
    b = tmp;
}
