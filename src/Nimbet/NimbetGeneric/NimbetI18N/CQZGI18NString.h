#pragma once
// CQZGI18NString: the text value of the whole system (user, Safe, file and folder
// names, paths, passwords, messages and every text field of the Vault protocol).
//
// Storage. The value is an ICU UTF-16 string held by the container base
// (CQZGI18NContainer). Beside it the string keeps, made on first use, one assist
// buffer per outside form: the operative code page ("Ascii"), UTF-8 and UTF-16.
// A setter only copies (or binds) its text into the buffer of its form; the UTF-16
// value is brought up to date from the buffer written last when a reader needs
// it, and each other form is converted at most once per change.
//
// Modes. A string made with mode 1 is destructible: clearing zero-fills its UTF-16
// storage and its assist buffers zero-fill their storage before reuse and when
// freed. Copies of a destructible string (copy constructor, operator+, Mid and the
// other producers of new strings) are destructible too, and every temporary copy
// of its text made inside an operation is zero-filled before it is freed.
//
// Threads. Each string has its own recursive lock, taken by every public
// operation for its whole work; reads take it as well (a read may fill an assist
// buffer). An operation with a second string first brings that string up to date
// and copies its value under the second string's own lock, then works under its
// own lock only: no operation holds two string locks at once except assignment,
// which takes both in address order. Two threads may therefore search A in B and
// B in A, or assign A = B and B = A, at the same time. A pointer returned into a
// string's storage (GetAscii, GetUTF8, GetUChar, GetIcuBuffer) stays valid only
// until the string is next changed or destroyed; the caller never frees it.
//
// Failures. Every failure is an exception of the I18N family
// (CQZGI18NBaseException and its subclasses, CQZGI18NStringException.h); each
// writes one record to the generic component logger when it is raised. After a
// failure the string's lock is free. Operations other than the constructor
// (mode), Clear and the destructor need the layer started (Init): before, they
// raise QZS8N001E.
//
// The class-wide statics, Init and Term are implemented beside the container
// (CQZGI18NStringStatics.cpp); the rest here.

#include <cstdarg>
#include <cstdint>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGCriticalSection.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NContainer.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NTypes.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/SQZGI18NGlobal.h"
#include "Owbglbl/BinVersionInfo.h"

#include <unicode/fmtable.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

class I18NSerializedStringBufferHeaderNG;

class CQZGI18NString : public CQZGI18NContainer {
public:
    // ---- Life cycle -----------------------------------------------------------
    // An empty string; mode 1 = destructible, anything else = normal. Works before
    // Init (strings are made during static initialisation).
    explicit CQZGI18NString(int mode = 0);
    // A copy of another string. The copy is destructible when mode is 1 or when
    // the other string is destructible, so that a secret is never copied into
    // storage that is not wiped.
    CQZGI18NString(CQZGI18NString const& other, int mode = 0);
    // From a NUL-terminated text of type 1 (code page) or 2 (UTF-8). Types 3, 4 and
    // 5 raise QZS8N022E, any other QZS8N003E; a null text QZS8N021E.
    CQZGI18NString(enEncodingType type, char const* text, int mode = 0);
    // From a text with a length: type 3 (the text is UTF-16 units, the length
    // counts units), 4 (Vault encoding, read-only reusable) or 5 (Vault encoding,
    // copied). Types 1 and 2 raise QZS8N034E, any other QZS8N003E.
    CQZGI18NString(enEncodingType type, char const* text, int length, int mode);
    ~CQZGI18NString() override;

    // Assigns the other string's value; this string keeps its own mode.
    CQZGI18NString& operator=(CQZGI18NString const& other);

    // Empties the value (zero-filling it in destructible mode). No start check.
    void Clear();
    // Records the caller's length for the value; -2 keeps the recorded one.
    void SetSpecifiedLength(int length);
    int GetSpecifiedLength() const;
    // Makes the UTF-16 value bogus; every checking operation then raises
    // QZS8N204E until the value is replaced (assignment, Clear, a setter).
    void SetToBogus();
    // Fills the unused capacity of the UTF-16 value and of the assist buffers with
    // 0xCC (a debugging aid for finding stale reads).
    void FillUnusedCapacity();
    // The UTF-16 value's units as they stand (not brought up to date, no lock);
    // null when there is no value, it is bogus or a writable buffer is open.
    unsigned short const* GetIcuBuffer() const;
    bool IsDestructibleString() const;

    // ---- Setting the value ----------------------------------------------------
    // Code page. The text is always taken up to its NUL; length is only recorded
    // as the specified length (-2 = keep). Kinds: enExternalBufferType, input.
    void SetAscii(char const* text, int length);
    void SetAscii(enExternalBufferType kind, char const* text, int length);
    void SetAsciiCopy(char const* text, int length);
    void SetAsciiReusable(char const* text, int length);
    // UTF-8. strict converts at once and raises QZS8N202E on invalid input; the
    // string then keeps its previous value.
    void SetUTF8(char const* text, int length);
    void SetUTF8(enExternalBufferType kind, char const* text, int length, bool strict);
    // Code page or UTF-8 as the Vault encoding says; QZS8N004E when it is not set.
    void SetInVaultEncoding(char const* text, int length);
    void SetInVaultEncodingReusable(char const* text, int length);
    // UTF-16: length units, zero units included; a negative length QZS8N022E.
    void SetUChar(unsigned short const* text);
    void SetUChar(enExternalBufferType kind, unsigned short const* text);
    void SetUChar(enExternalBufferType kind, unsigned short const* text, int length,
                  int specifiedLength);
    // The decimal text of the number ("-9223372036854775808" for the smallest).
    void SetNumber(std::int64_t value);

    // ---- Reading the value ----------------------------------------------------
    // NUL-terminated code-page form; characters the code page lacks become "?".
    char const* GetAscii() const;
    // Into the caller's buffer of length bytes (one call only); truncate cuts to
    // length - 1 bytes, otherwise a text that does not fit raises QZS8N102E and
    // leaves the buffer empty.
    char const* GetAscii(char* buffer, int length, bool truncate) const;
    char const* GetAscii(enExternalBufferType kind, char* buffer, int length, bool truncate) const;
    char const* GetUTF8() const;
    char const* GetUTF8(char* buffer, int length) const;
    char const* GetUTF8(enExternalBufferType kind, char* buffer, int length) const;
    // Bounded copies: at most size - 1 bytes, the rest zero; size must be >= 1
    // (a smaller size raises QZS8N021E and writes nothing).
    void CopyAsciiTo(char* destination, int size) const;
    void CopyUTF8To(char* destination, int size) const;
    // The NUL-terminated UTF-16 form (null when ICU cannot provide it).
    unsigned short const* GetUChar() const;
    unsigned short const* GetUCharInternal() const;
    // True when the UTF-8 form holds "*" or "?".
    bool ContainsWildcards() const;

    // ---- Comparison and queries -------------------------------------------------
    // Collation compare: -1, 0 or +1. The system's equality of names and keys is
    // Compare(other, true, -1, 0): en_US at primary strength, which ignores case
    // and accents. collation: 0 en_US, 1 machine default, 2..22 the predefined
    // locales of GetCollationLocale; others QZS8N027E. length -1 = whole texts.
    int Compare(CQZGI18NString const& other, bool ignoreCase = true, int length = -1,
                int collation = 0) const;
    // The body of Compare, run under the caller's lock.
    int CompareInternal(CQZGI18NString const& other, bool ignoreCase, int length,
                        int collation) const;
    // Exact equality of the UTF-16 code units.
    bool operator==(CQZGI18NString const& other) const;
    bool IsEmpty() const;
    int GetLength() const;
    int GetCodePointCount() const;
    int GetUCharByteLength() const;
    // The code unit at index; 0xFFFF when index (read unsigned) is not below the
    // length.
    unsigned short GetAt(int index) const;
    // caseSensitive true compares code units exactly; false compares lower-cased
    // copies.
    bool StartsWith(CQZGI18NString const& prefix, bool caseSensitive) const;
    bool EndsWith(CQZGI18NString const& suffix, bool caseSensitive) const;
    // True when the text survives conversion into the operative code page and back.
    bool IsAscii() const;
    // True for an optional sign followed by one or more decimal digits and nothing
    // else ("0", "00", "+0", "-7", "4294967296"); false for "", " 5", "12abc".
    bool IsNumeric() const;
    // Ordering by code units; a string without a value sorts first; irreflexive.
    bool operator<(CQZGI18NString const& other) const;
    bool IsLowerCaseAt(int index) const;  // a..z
    bool IsUpperCaseAt(int index) const;  // A..Z
    bool IsDigitAt(int index) const;      // 0..9

    // ---- Searches (indexes in UTF-16 units; -1 = not found) ---------------------
    // start -1 and length -1: the whole text; length -1: from start (clamped) to
    // the end; otherwise length units from start, clamped. A match lies wholly in
    // the range. caseSensitive false searches lower-cased copies (the index refers
    // to the lower-cased haystack).
    int Find(unsigned short unit, int start = -1, int length = -1, bool caseSensitive = true) const;
    int Find(CQZGI18NString const& text, int start = -1, int length = -1,
             bool caseSensitive = true) const;
    int ReverseFind(CQZGI18NString const& text, int start = -1, int length = -1,
                    bool caseSensitive = true) const;

    // ---- Substrings, appends and editing --------------------------------------
    CQZGI18NString& SetSubString(CQZGI18NString const& source, int start);
    CQZGI18NString& SetSubString(CQZGI18NString const& source, int start, int length);
    // start -1 with length -1 appends the whole source; length -1 alone the rest
    // from start.
    CQZGI18NString& AppendSubString(CQZGI18NString const& source, int start, int length);
    CQZGI18NString& AppendRepeated(CQZGI18NString const& source, int count);
    CQZGI18NString& Append(CQZGI18NString const& other);
    CQZGI18NString Mid(int start) const;
    CQZGI18NString Mid(int start, int length) const;
    // The text after the last occurrence of separator (case ignored); the whole
    // text when there is none.
    CQZGI18NString AfterLast(CQZGI18NString const& separator) const;
    // The text from start up to the next occurrence of separator (case ignored);
    // empty when there is none.
    CQZGI18NString SubStringUntil(int start, CQZGI18NString const& separator) const;
    // A new string: this text followed by other's; destructible when either is.
    CQZGI18NString operator+(CQZGI18NString const& other) const;
    // index in range replaces that unit; beyond the end appends; negative replaces
    // the first unit.
    CQZGI18NString& SetAt(int index, unsigned short unit);
    CQZGI18NString& MakeLowerCase();
    // Cuts to n units when n (read unsigned) is below the length; true when cut.
    bool Shorten(int n);
    // n > 0 cuts to n units; n <= 0 empties.
    CQZGI18NString& Truncate(int n);
    // Every occurrence of oldText, left to right, exact units, inserted text not
    // searched again; an empty oldText changes nothing.
    CQZGI18NString& Replace(CQZGI18NString const& oldText, CQZGI18NString const& newText);

    // ---- Split, XML escape ------------------------------------------------------
    // Cuts at every occurrence of separator (case-sensitive, left to right, no
    // overlap) into output (cleared first); empty parts only with keepEmpty.
    void Split(CQZGI18NString const& separator, std::vector<CQZGI18NString>& output,
               bool keepEmpty) const;
    // Cuts a Vault path at its last backslash: 0, or -1 with both outputs cleared
    // when there is no backslash after the first unit.
    int SplitAtLastBackslash(CQZGI18NString& folder, CQZGI18NString& name) const;
    // A copy with & " ' < > replaced by their XML entity references.
    static CQZGI18NString EscapeXML(CQZGI18NString const& source);

    // ---- Message formatting -----------------------------------------------------
    // The value is a printf-style pattern: %s (a NUL-terminated UTF-16 text,
    // unsigned short const*), %d (int), %ld (long), %lld and %I64d (64-bit) become
    // ICU message arguments, "%%" becomes "%", and every other character of the
    // pattern (apostrophes and braces included) is literal. Arguments are read
    // with their own types, so 64-bit values survive on every platform. The
    // formatted text replaces the value; on failure the value is unchanged.
    // maxLength >= 0 refuses a longer result (QZS8N030E) and is recorded as the
    // specified length. Returns the result's length in UTF-16 units.
    unsigned SmartSprintf(int maxLength, va_list arguments);
    unsigned SmartSprintf(int maxLength, ...);
    // Sets the value from a code-page pattern first; the maximum is the specified
    // length.
    unsigned SmartSprintf(char const* pattern, ...);
    // The value is already an ICU message pattern; integer elements read an int,
    // plain elements a NUL-terminated UTF-16 text.
    unsigned SmartSprintfNoConvert(int maxLength, ...);
    // The two steps on their own. ConvertFormatToIcuPattern rewrites the value
    // in place into an ICU message pattern by the rules above (the specifiers
    // become numbered elements, everything else literal text).
    // SmartSprintfInternal formats the value, already an ICU message pattern,
    // with the argument list as SmartSprintfNoConvert does (the list is read
    // from its start, the caller ends it) and makes the result the value. The
    // printf forms above do not use this pair: they read each argument with
    // the type its specifier names.
    void ConvertFormatToIcuPattern();
    unsigned SmartSprintfInternal(int maxLength, va_list arguments);

    // ---- Wire form of a Vault protocol text field -------------------------------
    // Two passes: a length pass with a null buffer, then a data pass into a buffer
    // of the returned size with the same version, method, maximum and truncation;
    // the string must not change in between (QZS8N054E). maximum < 0 stands for
    // the specified length. Returns the field's length in bytes. A null version
    // is refused (CQZGI18NWrongUsageException QZS8N021E) like any other misuse:
    // the header record is dropped and a data pass's buffer reads as empty.
    length_t Serialize(BINVERSIONINFO const* version, char* buffer, enSerializationMethod method,
                       length_t maximum = -1, bool truncate = false);
    // Reads a received field of at most available bytes (the bytes that actually
    // arrived from its start); every length in it is checked against them before
    // anything is copied (QZS8N055E/QZS8N061E). flat reads a NUL-terminated
    // code-page text, which must end within available. Returns the bytes taken.
    length_t Deserialize(BINVERSIONINFO const* version, char const* buffer, bool flat,
                         length_t available);
    // Measures a received field (and, when I18N is off, sets this string from it)
    // and copies it into destination (maximum bytes; null = measure only). A field
    // longer than the destination is refused (QZS8N057E) and nothing is copied; a
    // header that announces no bytes (a peer before 6.00 sends none) is refused
    // with QZS8N055E, so a field never takes 0 bytes.
    int DeserializeInto(BINVERSIONINFO const* version, char const* buffer, length_t available,
                        char* destination, std::uint64_t* taken, std::uint64_t* copied, int maximum,
                        bool count);

    // ---- Layer start and stop, class-wide settings --------------------------------
    // Implemented with the container (see the file comment).
    static void Init(SQZGI18NGlobal const& settings);
    static void Term();
    static void SetDontUseI18N();
    static bool GetDontUseI18N();
    // 4 and 5 raise QZS8N003E; any other value is stored.
    static void SetVaultEncodingType(enEncodingType type);
    static char const* GetCodepageName();
    static char const* CodepageIdToName(int id);
    static char const* GetOperativeLocaleName();
    static char const* GetBOM();
    static bool RemoveLastUTF8Char(char* buffer, int length);

    // The ICU locale of a collation number (0..22); others raise QZS8N027E.
    static icu::Locale const& GetCollationLocale(int id);
    // The same table under the name the string's other callers use.
    static icu::Locale const& GetLocaleByNumber(int number) { return GetCollationLocale(number); }
    // Case-sensitive equality of the whole texts under the en_US collator.
    static bool IsCollationEqual(CQZGI18NString const& a, CQZGI18NString const& b);
    // A lower-cased copy (ICU full mapping, ICU default locale); owned by the
    // caller. A string without a value, or a null pointer, gives an empty copy.
    static icu::UnicodeString* LowerCaseCopy(CQZGI18NString const& text);
    static icu::UnicodeString* LowerCaseCopy(icu::UnicodeString const* text);

    // One row of the code-page table; the table ends with a row whose id is 0.
    struct SCodepageEntry {
        int iId;
        char szName[24];
    };

    static bool s_bInitialized;
    static CQZGCriticalSection s_pSinglotonCS;
    static SQZGI18NGlobal s_I18NGlobal;
    static bool s_bDontUseI18N;
    static enEncodingType s_VaultEncodingType;
    static char* s_pBOM;
    static int s_iBomSize;
    static SCodepageEntry const s_CodepageList[];
    // Made empty in normal mode at load; callers pass it where an empty value is
    // needed and never change it.
    static CQZGI18NString s_I18N_EMPTY_STRING;

    // ---- Internal steps (used by this class, the destructible string and the
    // layer's own classes) ---------------------------------------------------------
    // Brings the UTF-16 value up to date from the assist buffer written last
    // (strict: invalid input raises QZS8N202E). Takes the lock by itself.
    void UpdateIcuString(bool strict) const;
    // QZS8N204E when the UTF-16 value is bogus; refreshes the debug view.
    void CheckIcuString() const;
    void ResetSerializationState(int specifiedLength);

private:
    // This string's lock, with the value brought up to date under it
    // (CQZGI18NStringInternal.h).
    class CurrentLock;

    static void InitInternal(SQZGI18NGlobal const& settings);

    // Frame steps 1 and 2: start and implementation checks.
    static void CheckStarted();
    // Frame step 2 alone (Clear works before Init).
    static void CheckImplementation();
    // Frame steps 3 and 6: bring up to date and refuse a bogus value.
    void UpdateAndCheckNotBogus() const;
    // Brings the string up to date and copies its value into out under the
    // string's own lock only (never while another string's lock is held by this
    // thread for the same operation); QZS8N204E when bogus. Returns whether the
    // string had a UTF-16 value at all.
    bool SnapshotValue(icu::UnicodeString& out) const;
    // Copies this string's own value (caller holds the lock).
    void CopyOwnValue(icu::UnicodeString& out) const;
    // Before the UTF-16 value is replaced: wipes storage that ICU owns (in
    // destructible mode) and detaches the value from any assist-buffer storage,
    // so that a growing buffer never leaves the value pointing at freed memory.
    void PrepareIcuForReplace();
    // Replaces the whole value by count units (copied), making it current.
    void AssignUnits(char16_t const* units, int count);
    void AssignValue(icu::UnicodeString const& value);
    void AssignInternal(CQZGI18NString const& other);
    // The writer frame around an edit of a private copy of the value
    // (CQZGI18NStringEdit.cpp); true when the copy changed and became the value.
    template <class TEdit>
    bool EditValue(TEdit edit);
    // The reader frame with a second operand (CQZGI18NStringEdit.cpp): `read`
    // runs under this string's lock on this value and a copy of the other's.
    template <class TRead>
    auto ReadWith(CQZGI18NString const& other, TRead read) const;
    void SetFromText(enEncodingType type, char const* text, int length, bool hasLength);
    void SetNarrow(enEncodingType form, enExternalBufferType kind, char const* text, int length,
                   bool strict);
    char const* GetNarrow(enEncodingType form, enExternalBufferType kind, char* buffer, int length,
                          bool truncate) const;
    // The bounded copy of CopyAsciiTo and CopyUTF8To.
    void CopyNarrowTo(enEncodingType form, char* destination, int size) const;
    static int CompareValues(icu::UnicodeString const& a, icu::UnicodeString const& b,
                             bool ignoreCase, int length, int collation);
    static int SearchValues(icu::UnicodeString const& haystack, icu::UnicodeString const& needle,
                            int start, int length, bool caseSensitive, bool reverse);
    int SearchInternal(CQZGI18NString const& text, int start, int length, bool caseSensitive,
                       bool reverse) const;
    bool AffixTest(CQZGI18NString const& affix, bool caseSensitive, bool atEnd) const;
    bool IsUnitInRange(int index, unsigned short low, unsigned short high) const;
    CQZGI18NString MakePiece(icu::UnicodeString const& value, int start, int length) const;
    unsigned FormatPrintf(int maxLength, va_list arguments);
    unsigned FormatResult(int maxLength, icu::UnicodeString const& pattern,
                          icu::Formattable const* values, int count, va_list* arguments);
    void SerializeUChar(BINVERSIONINFO const* version, char* buffer);
    void SerializeUTF8(BINVERSIONINFO const* version, char* buffer);
    void SerializeInternal(BINVERSIONINFO const* version, char* buffer, enEncodingType encoding,
                           length_t stringLength, length_t byteLength, void const* text);
    void RefreshDebugView() const;

    I18NSerializedStringBufferHeaderNG* m_pSerializedStringHeaderBuffer = nullptr;
    // The version of the length pass, kept by value (the caller's record may not
    // outlive the pass).
    BINVERSIONINFO m_SerializedPeerVersion{};
    bool m_bHasSerializedPeerVersion = false;
    int m_iSpecifiedLength = -1;
    // Debug view of the UTF-16 value; nothing in the system reads it.
    mutable unsigned short const* m_pDebugBuffer = nullptr;
    mutable int m_iDebugLength = 0;
};
