#pragma once
// The diagnostic dump of the Vault structures (ToUTOutput): an XML-like text
//
//   \t<!--====...====-->\n                     (92 "=", at indent 0 only)
//   \t<Output Name="FileSignatureVerificationData">\n   (indent 0)
//   <prefix>\t<Item Name="X" ItemNumber="n">\n            (deeper; number when not 0)
//   <prefix>\t\t<Fields>\n
//   <prefix>\t\t\t<Field Name="N" Type="T">value</Field>\n
//   <prefix>\t\t</Fields>\n
//   <prefix>\t\t<List>\n                           (per list, after the fields)
//   <prefix>\t\t\t<!-- No W items. -->\n            (an empty list; W its item word)
//   ... the elements as items one level deeper, numbered from 1 ...
//   <prefix>\t\t</List> <!-- End of W list. Total: n -->\n
//   \t</Output>\n + the separator line again     (indent 0)
//   <prefix>\t</Item>\n                           (deeper)
//
// where <prefix> is 2 x indent TABs. The value's form follows the field's dump
// type: numbers in "%d", "%ld", "%lld" or "%hd", texts XML-escaped in UTF-8,
// enumerations by name, and "..." for every secret, buffer and byte field.
//
// Enumeration names come from the layer that owns the enumerations (the
// credential files): it registers a name function per dump type at start-up,
// before any dump runs. Without one the value is written as a decimal number.

#include <cstddef>
#include <cstdint>
#include <string>

class CQZGI18NString;
class MuscleString;

// How a dump type writes its value.
enum class ESQZGDumpFormat {
    Int,       // "%d" of the value's low 32 bits
    Long,      // "%ld"
    Int64,     // "%lld"
    Short,     // "%hd" (a bool gives 0 or 1)
    Narrow,    // an 8-bit text in the operative code page
    I18N,      // a Unicode text
    IP,        // an address's text form
    EnumName,  // the value's name in its enumeration
    Masked,    // "..." whatever the value
};

// The format of a dump type ("int", "String",
// "UserNameI18N", "Buffer", ...); an unknown type is a programming error that
// throws CQZGExceptionAssertion.
ESQZGDumpFormat SQZGDumpFormatOf(char const* dumpType);

// Value texts.
std::string SQZGDumpInteger(ESQZGDumpFormat format, std::int64_t value);
std::string SQZGDumpNarrow(char const* text);
std::string SQZGDumpI18N(CQZGI18NString const& text);
std::string SQZGDumpEnum(char const* dumpType, unsigned value);

// The name function of the enumeration written under `dumpType`
// ("CredFileTypes", "ExternalAuthenticationTypes", "ProxyType"); it returns
// null for a value outside the enumeration, which is then written as empty.
using SQZGEnumToString = char const* (*)(unsigned const&);
void SQZGRegisterEnumNames(char const* dumpType, SQZGEnumToString toString);

// Appends one structure's dump to `out` line by line.
class SQZGDumpWriter {
public:
    SQZGDumpWriter(MuscleString& out, int indent, bool skipVolatile)
        : m_Out(out), m_iIndent(indent), m_bSkipVolatile(skipVolatile) {}

    void Open(char const* dumpName, int itemNumber);
    void Close();
    void BeginFields();
    void EndFields();
    // `value` is the ready value text.
    void FieldLine(char const* name, char const* dumpType, std::string const& value);
    // A list section around the elements' own dumps (indent + 1).
    void BeginList();
    void EmptyList(char const* itemWord);
    void EndList(char const* itemWord, std::size_t count);

    MuscleString& Out() { return m_Out; }
    int Indent() const { return m_iIndent; }
    bool SkipVolatile() const { return m_bSkipVolatile; }

private:
    void Append(std::string const& text);
    std::string Prefix() const;

    MuscleString& m_Out;
    int m_iIndent;
    bool m_bSkipVolatile;
};

// The character form of a dump: appends `text` to the NUL-terminated text in
// `buffer` without going beyond capacity - 1 characters (the rest is cut), and
// stores the buffer text's length in *length (when not null). Returns 0.
int SQZGAppendDump(MuscleString const& text, char* buffer, std::uint64_t capacity,
                   std::uint64_t* length);
