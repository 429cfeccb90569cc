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
// The text may hold passwords: its storage is wiped before it is released,
// also when it grows. Not copyable (a copied structure owns no holder).
// One thread at a time; no lock.

#include <cstddef>
#include <cstdint>
#include <string>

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

private:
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
};
