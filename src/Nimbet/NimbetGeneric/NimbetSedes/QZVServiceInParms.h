#pragma once
// QZVServiceInParms: the parameter text of one Vault request, a run of pairs
//     <id>=<value><separator>
// where <id> is the keyword id in decimal ASCII (KeyWordIdStrs), the value is
// raw bytes (numbers in decimal, flags "Y"/"N", paths folder\file, Unicode
// values as UTF-8 or in the operative code page by the Vault's version), and
// the separator is the session's (one to five bytes, 0xFD before 3.10). Every
// pair, the last included, ends in the separator; none precedes the first.
// A Vault service call writes the service-name pair (id 0) first and then one
// pair per input, and sends the text as the request body.
//
// Writing. The writing constructor takes the separator and the Vault's version
// (kept by pointer; the caller keeps it alive); a structure's default-made
// holder gets both from the session layer before use. Text and pair count only
// grow. A value that would put the separator inside its pair is refused: the
// writer raises QZVaultInputSendException with the transport's text
// "OWBCM068S Illegal use of separator in transaction.\n" (message number -1),
// so no value can add a keyword to the request. A Unicode value that cannot be
// converted raises QZVaultInputSendException GXFMT114E; exceptions of the
// Unicode string pass through unchanged. A writer that raises leaves the text
// as it was before the pair (the unfinished pair is wiped and removed) and the
// pair count unchanged.
//
// Reading. The reading constructor takes the text that arrived (NUL-terminated,
// not owned; RenameRepeatedParm changes it in place) and the writer's version.
// A pair is found by its id at the start of the text or right after a
// separator, so the writers' own text is read back whole, first pair included.
// The separator is the one given (up to five bytes), else 0x1F when the text
// holds that byte anywhere, else 0xFD. Each typed reader checks the value
// against its kind and limits and raises QZVaultInputReceiveException with a
// GXFMT1xxE message naming the keyword; the values of secret keywords (the
// passwords, tickets, tokens and answers of VQSVCIsSecretKeyWord) are never
// put into a message. Values are copied through wiped scratch storage.
//
// The text may hold passwords: its storage is wiped before it is released,
// also when it grows. Not copyable (a copied structure owns no holder).
// One thread at a time; no lock.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Owbglbl/BinVersionInfo.h"

class CQZGI18NString;
class CQZGI18NDestructibleString;

class QZVServiceInParms {
public:
    // Longest separator, in bytes.
    static constexpr std::size_t kMaxSeparatorLength = 5;
    // What a Vault service call reserves before it writes.
    static constexpr int kServiceReserve = 22000;

    // Empty text, no separator, no Vault version.
    QZVServiceInParms();
    // Empty text with the first (at most 5) bytes of `separator` and the Vault's
    // version.
    QZVServiceInParms(char const* separator, BINVERSIONINFO const* vaultVersion);
    // Reads `received` (null raises GXFMT102E), written by a peer of version
    // `peerVersion`, with `separator` (null or empty: detected as above).
    QZVServiceInParms(BINVERSIONINFO const* peerVersion, char* received,
                      char const* separator = nullptr);
    QZVServiceInParms(QZVServiceInParms const&) = delete;
    QZVServiceInParms& operator=(QZVServiceInParms const&) = delete;
    virtual ~QZVServiceInParms();

    // At most the first 5 bytes of the text (null: no separator).
    void SetSeparator(char const* separator);
    char const* GetSeparator() const { return m_szSeparator; }
    void SetVaultVersion(BINVERSIONINFO const* vaultVersion) { m_pVaultVersion = vaultVersion; }
    // Reserves `reserve` bytes when it is positive; returns the text.
    std::string& GetParmsBuffer(int reserve);
    int GetPairsCount() const { return m_iPairsCount; }

    // Pair primitives. AppendKeyWordPrefix begins a pair ("<id>="); an id outside
    // 0..998 raises QZVaultProtocolAssertionException. AppendSeparator ends the
    // pair begun last (refusing a separator inside it, see above) and counts it.
    void AppendKeyWordPrefix(int id);
    void AppendSeparator();

    // Writers: one pair each.
    void AddLongParm(int id, std::int64_t value);
    // The number when `present`, else an empty value.
    void AddOptionalLongParm(int id, std::int64_t value, bool present);
    void AddStdStringParm(int id, std::string const& value);
    // Null: an empty value.
    void AddParm(int id, char const* value);
    // Exactly `count` bytes (NUL bytes included); null: an empty value.
    void AddCountedParm(int id, char const* value, std::uint32_t count);
    // "Y" for non-zero, "N" for zero.
    void AddBoolParm(int id, int value);
    // folder, one backslash, file (a null part counts as empty).
    void AddPathParm(int id, char const* folder, char const* file);
    // The text in UTF-8 when the Vault's version is not lower than `minVersion`
    // (VERSION_ANY: always), else in the operative code page; null: empty.
    void AddI18NParm(int id, CQZGI18NString const* value, BINVERSIONINFO const* minVersion);
    // As AddI18NParm; a non-empty narrow copy is sent unchanged instead.
    void AddI18NObjectParm(int id, CQZGI18NDestructibleString const* value,
                           BINVERSIONINFO const* minVersion);
    // folder, one backslash, file, both converted as by AddI18NParm; an absent
    // part gives an empty value.
    void AddI18NPathParm(int id, CQZGI18NString const* folder, CQZGI18NString const* file,
                         BINVERSIONINFO const* minVersion);
    // ((second & 0xFFFF) << 16) | (first & 0xFFFF) in decimal.
    void AddVersionParm(int id, std::int64_t first, std::int64_t second);

    // ---- Reading ------------------------------------------------------------
    // Every reader copies a value into a scratch buffer of this size, so a
    // value is cut to 20000 bytes.
    static constexpr int kValueBufferSize = 20001;
    // The byte readers' least maximum length (exclusive).
    static constexpr std::uint64_t kShortValueLimit = 2560;
    // Folder and file parts of the Unicode file-name readers.
    static constexpr int kPathPartSize = 261;

    // 0x1F when the received text holds it, else 0xFD.
    void DetectSeparator();
    void SetPeerVersion(BINVERSIONINFO const* peerVersion) { m_pPeerVersion = peerVersion; }

    // Finds the pair of `id` (one lower for a peer older than 5.00 when 219 <
    // id <= 326) and copies its value into `buffer` (cut to size - 1), setting
    // *length; null when the pair is absent and neither flag is set. Raises
    // GXFMT103E (no received text), GXFMT111E (a required pair is absent),
    // GXFMT112E (no separator after it), GXFMT115E (length not below
    // maxLength), GXFMT117E (a required value is empty).
    char* FindParm(char* buffer, int size, int id, std::uint64_t* length, std::uint64_t maxLength,
                   bool valueRequired, bool pairRequired, bool* found);
    bool IsParmPresent(int id);
    bool IsParmEmpty(int id);
    // The value, or `defaultText` when it is missing or empty; `kind` selects
    // the value's check (GXFMT116E with the kind), a value longer than size - 1
    // raises GXFMT115E.
    void GetStringParm(int id, char* buffer, int size, int kind, bool valueRequired,
                       bool pairRequired, char const* defaultText);
    // The value as UTF-8 when the peer is not older than `minVersion` (or its
    // version is unset), else in the operative code page; more than
    // `maxCodePoints` code points (> 0) raises GXFMT115E, a value that cannot be
    // decoded GXFMT114E.
    void GetI18NParm(int id, CQZGI18NString& value, int maxCodePoints, int kind, bool valueRequired,
                     bool pairRequired, BINVERSIONINFO const* minVersion,
                     CQZGI18NString const& defaultValue);
    // A full file name split into folder (with its backslash) and file; a
    // required name lacking either raises GXFMT119E.
    void GetFileNameParm(int id, char* fullName, int fullSize, char* folder, int folderSize,
                         char* file, int fileSize, int kind, bool valueRequired, bool pairRequired);
    void GetFullFileNameParm(int id, char* fullName, int fullSize, char* folder, int folderSize,
                             char* file, int fileSize, bool valueRequired, bool pairRequired);
    void GetFullFileNameForRenameParm(int id, char* fullName, int fullSize, char* folder,
                                      int folderSize, char* file, int fileSize, bool valueRequired,
                                      bool pairRequired);
    void GetAnyFileNameParm(int id, char* fullName, int fullSize, char* folder, int folderSize,
                            char* file, int fileSize, bool valueRequired, bool pairRequired);
    // A folder path: a required one without folder or with a file part raises
    // GXFMT118E.
    void GetFolderParm(int id, char* buffer, int size, char* folder, int folderSize,
                       bool valueRequired, bool pairRequired);
    // Unicode file names, split at their last backslash as Unicode text.
    void GetI18NFullFileNameParm(int id, CQZGI18NString& fullName, CQZGI18NString& folder,
                                 CQZGI18NString& file, bool valueRequired, bool pairRequired);
    void GetI18NFileNameParm(int id, CQZGI18NString& fullName, CQZGI18NString& folder,
                             CQZGI18NString& file, bool valueRequired, bool pairRequired);
    // One character of `allowed` (GXFMT120E not one byte, GXFMT121E not allowed);
    // NUL for an empty optional value, `defaultCharacter` for a missing one.
    void GetCharParm(int id, char& character, char const* allowed, bool valueRequired,
                     bool pairRequired, char defaultCharacter);
    // "Y" true, "N" false, the default when missing or empty.
    bool GetBoolParm(int id, bool valueRequired, bool pairRequired, bool defaultValue);
    // A signed decimal (GXFMT122E not numeric, GXFMT124E negative, GXFMT125E
    // zero, GXFMT133E out of range).
    std::int64_t GetNumberParm(int id, bool mustBePositive, bool zeroAllowed, bool checkRange,
                               std::int64_t minimum, std::int64_t maximum, bool valueRequired,
                               bool pairRequired, std::int64_t defaultValue);
    // A number checked by its kind (16 rule effect, 17 rule options, 19 external
    // object id; GXFMT116E).
    std::int64_t GetTypedNumberParm(int id, int numberKind, bool valueRequired, bool pairRequired,
                                    std::int64_t defaultValue);
    // The two 16-bit numbers of AddVersionParm (a missing pair reads as 0).
    void GetVersionParm(int id, std::int64_t* first, std::int64_t* second, bool mustBePositive,
                        bool zeroAllowed, bool checkRange, std::int64_t minimum,
                        std::int64_t maximum, bool valueRequired, bool pairRequired);
    // The bytes of a hexadecimal value of exactly 2 x size digits (otherwise
    // GXFMT116E with that digit count as the code); a missing value copies
    // `defaultText` instead.
    void GetHexParm(int id, unsigned char* buffer, int size, bool valueRequired, bool pairRequired,
                    char const* defaultText);
    // Splits at the last backslash (folder keeps it; dropped when it does not
    // fit); names shorter than 2 bytes give two empty parts. Null buffers raise
    // GXFMT131E / GXFMT132E. Always true.
    bool ParseFileName(char const* fullName, char* folder, int folderSize, char* file,
                       int fileSize);
    // Gives the second pair of `id` the id `newId` (same number of digits, both
    // below 1000) in the received text; true when there was one.
    bool RenameRepeatedParm(int id, int newId);

private:
    // The pair of `id` in the received text: the offset of its "<id>=", or npos.
    std::size_t FindPair(std::string_view idText, std::size_t from) const;
    // The keyword text of the id being looked for, for messages.
    std::string KeywordName() const;
    // The value as a message may show it ("*****" for a secret keyword).
    char const* Shown(char const* value) const;
    [[noreturn]] void RaiseReceive(int line, char const* code) const;
    template <class... TValues>
    [[noreturn]] void RaiseReceive(int line, char const* code, TValues... values) const;
    // The number of a pair (0 for an empty value, *empty then true); false
    // when the pair is missing. GXFMT122E for a value that is no number.
    bool ReadNumber(int id, bool valueRequired, bool pairRequired, std::int64_t* number,
                    bool* empty);
    void SplitI18NFileName(int id, int kind, CQZGI18NString& fullName, CQZGI18NString& folder,
                           CQZGI18NString& file, bool valueRequired, bool pairRequired);

    // The decimal text of a keyword id (KeyWordIdStrs, or formatted when the
    // transport has not filled it) into `out` (10 bytes); its length.
    static std::size_t IdText(int id, char* out);
    // Runs `write` (which appends the value) between the prefix and the
    // separator; on any exception the text is cut back to where the pair began.
    template <class TWrite>
    void WritePair(int id, TWrite write);
    // The Unicode string's text in the form the Vault's version asks for; null
    // when it gives none.
    char const* ConvertI18N(CQZGI18NString const& value, BINVERSIONINFO const* minVersion) const;
    [[noreturn]] void RaiseConversionFailed(int id) const;
    void AppendRaw(char const* bytes, std::size_t count);
    void Reserve(std::size_t capacity);
    void CutBack(std::size_t length);

    BINVERSIONINFO const* m_pVaultVersion = nullptr;
    std::string m_strParms;
    int m_iPairsCount = 0;
    // Where the pair being written begins in m_strParms.
    std::size_t m_nPairStart = 0;
    char m_szSeparator[kMaxSeparatorLength + 1] = {};
    // Reading half.
    BINVERSIONINFO const* m_pPeerVersion = nullptr;
    char* m_pszReceived = nullptr;
    std::string m_strScratch;  // decimal text of the id being looked for
    int m_iScratchId = -1;
};
