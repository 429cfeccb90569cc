/*
 * Turns values into the text forms of the diagnostic dump and writes the dump's lines. A dump
 * type's name picks a format from a fixed table, the value functions make the text, and
 * SQZGDumpWriter wraps it in markup whose depth follows the writer's indent. The writer does not
 * track open sections, so the caller must pair Open with Close and each begin with its end. The
 * enumeration name functions are the state that changes between dumps, held in atomics so that
 * threads may register and look up at once.
 */
#include "Nimbet/NimbetStructs/SQZGBase/SQZGDump.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionAssertion.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"

namespace {

struct SDumpType {
    char const* name;
    ESQZGDumpFormat format;
};

// Names match exactly, case included. A new dump type needs an entry here before its values can be
// formatted, because SQZGDumpFormatOf throws for a name it cannot find.
constexpr SDumpType kDumpTypes[] = {
    {"int", ESQZGDumpFormat::Int},
    {"unsigned int", ESQZGDumpFormat::Int},
    {"time_t", ESQZGDumpFormat::Int},
    {"TimeNG", ESQZGDumpFormat::Int},
    {"LogInfoType", ESQZGDumpFormat::Int},
    {"RuleEffect", ESQZGDumpFormat::Int},
    {"RequestAccessDurationType", ESQZGDumpFormat::Int},
    {"RequestActionType", ESQZGDumpFormat::Int},
    {"Socket", ESQZGDumpFormat::Int},
    {"SymSealHandle", ESQZGDumpFormat::Int},
    {"long", ESQZGDumpFormat::Long},
    {"unsigned long", ESQZGDumpFormat::Long},
    {"DWORD", ESQZGDumpFormat::Long},
    {"int64", ESQZGDumpFormat::Int64},
    {"XVQTIME", ESQZGDumpFormat::Int64},
    {"short", ESQZGDumpFormat::Short},
    {"unsigned short", ESQZGDumpFormat::Short},
    {"char", ESQZGDumpFormat::Short},
    {"unsigned char", ESQZGDumpFormat::Short},
    {"bool", ESQZGDumpFormat::Short},
    {"UserIndexType", ESQZGDumpFormat::Short},
    {"String", ESQZGDumpFormat::Narrow},
    {"icString", ESQZGDumpFormat::Narrow},
    {"SafeName", ESQZGDumpFormat::Narrow},
    {"UserName", ESQZGDumpFormat::Narrow},
    {"FSFileName", ESQZGDumpFormat::Narrow},
    {"VaultName", ESQZGDumpFormat::Narrow},
    {"VQEntityName", ESQZGDumpFormat::Narrow},
    {"VQFolderName", ESQZGDumpFormat::Narrow},
    {"VQFileName", ESQZGDumpFormat::Narrow},
    {"VQFullPath", ESQZGDumpFormat::Narrow},
    {"I18NString", ESQZGDumpFormat::I18N},
    {"UserNameI18N", ESQZGDumpFormat::I18N},
    {"GroupNameI18N", ESQZGDumpFormat::I18N},
    {"GroupOrUserNameI18N", ESQZGDumpFormat::I18N},
    {"SafeNameI18N", ESQZGDumpFormat::I18N},
    {"FSFileNameI18N", ESQZGDumpFormat::I18N},
    {"RequestNoteI18N", ESQZGDumpFormat::I18N},
    {"VQEntityNameI18N", ESQZGDumpFormat::I18N},
    {"VQFolderNameI18N", ESQZGDumpFormat::I18N},
    {"VQFileNameI18N", ESQZGDumpFormat::I18N},
    {"VQOnlyFileNameI18N", ESQZGDumpFormat::I18N},
    {"VQFileTableNameI18N", ESQZGDumpFormat::I18N},
    {"IP", ESQZGDumpFormat::IP},
    {"ExternalAuthenticationTypes", ESQZGDumpFormat::EnumName},
    {"CredFileTypes", ESQZGDumpFormat::EnumName},
    {"ProxyType", ESQZGDumpFormat::EnumName},
    {"Buffer", ESQZGDumpFormat::Masked},
    {"DestructableBuffer", ESQZGDumpFormat::Masked},
    {"Token", ESQZGDumpFormat::Masked},
    {"DestructableString", ESQZGDumpFormat::Masked},
    {"Password", ESQZGDumpFormat::Masked},
    {"PasswordObjectContent", ESQZGDumpFormat::Masked},
};

// The enumerations that register names, each with its function.
struct SEnumNames {
    char const* dumpType;
    std::atomic<SQZGEnumToString> toString;
};

SEnumNames g_EnumNames[] = {
    {"CredFileTypes", nullptr},
    {"ExternalAuthenticationTypes", nullptr},
    {"ProxyType", nullptr},
};

SEnumNames* FindEnumNames(char const* dumpType) {
    for (SEnumNames& names : g_EnumNames) {
        if (std::strcmp(names.dumpType, dumpType) == 0) {
            return &names;
        }
    }
    return nullptr;
}

// 92 equal signs between the comment marks.
std::string const& SeparatorLine() {
    static std::string const line = "\t<!--" + std::string(92, '=') + "-->\n";
    return line;
}

}  // namespace

ESQZGDumpFormat SQZGDumpFormatOf(char const* dumpType) {
    for (SDumpType const& type : kDumpTypes) {
        if (std::strcmp(type.name, dumpType) == 0) {
            return type.format;
        }
    }
    throw CQZGExceptionAssertion(
        MuscleString((std::string("unknown dump type ") + dumpType).c_str()), -1, 0,
        "SQZGDumpWriter", "Nimb", "Nimbet/NimbetStructs/SQZGDump", __LINE__);
}

std::string SQZGDumpInteger(ESQZGDumpFormat format, std::int64_t value) {
    // 23 characters hold the longest result: -9223372036854775808 takes 20 and the terminating NUL
    // one more.
    char text[23];
    switch (format) {
        case ESQZGDumpFormat::Int:
            // The narrowing makes large unsigned values print as negative: 4000000000 keeps its
            // low 32 bits and comes out as -294967296.
            std::snprintf(text, sizeof text, "%d",
                          static_cast<int>(static_cast<std::int32_t>(value)));
            break;
        case ESQZGDumpFormat::Long:
            std::snprintf(text, sizeof text, "%ld", static_cast<long>(value));
            break;
        case ESQZGDumpFormat::Short:
            std::snprintf(text, sizeof text, "%hd", static_cast<short>(value));
            break;
        default:
            std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
            break;
    }
    return text;
}

std::string SQZGDumpNarrow(char const* text) {
    // Null counts as empty text. Going through the Unicode form lets both kinds of text share one
    // XML escaping.
    CQZGI18NString const value(I18N_ENCODING_ASCII, text != nullptr ? text : "");
    return SQZGDumpI18N(value);
}

std::string SQZGDumpI18N(CQZGI18NString const& text) {
    if (text.IsEmpty()) {
        return std::string();
    }
    CQZGI18NString const escaped = CQZGI18NString::EscapeXML(text);
    char const* utf8 = escaped.GetUTF8();
    // The returned std::string copies the characters before escaped is destroyed; building it from
    // a null pointer would be undefined.
    return utf8 != nullptr ? utf8 : "";
}

void SQZGRegisterEnumNames(char const* dumpType, SQZGEnumToString toString) {
    // A dump type absent from g_EnumNames is ignored without an error; a second registration for
    // the same type replaces the first.
    if (SEnumNames* names = FindEnumNames(dumpType)) {
        names->toString.store(toString);
    }
}

std::string SQZGDumpEnum(char const* dumpType, unsigned value) {
    SEnumNames* names = FindEnumNames(dumpType);
    // Loaded once into a local, so the null test and the call below use the same function even if
    // another registration arrives in between.
    SQZGEnumToString const toString = names != nullptr ? names->toString.load() : nullptr;
    if (toString == nullptr) {
        return std::to_string(value);
    }
    char const* name = toString(value);
    return name != nullptr ? SQZGDumpNarrow(name) : std::string();
}

void SQZGDumpWriter::Append(std::string const& text) {
    m_Out += MuscleString(text.c_str());
}

std::string SQZGDumpWriter::Prefix() const {
    // Indent 2 gives four TABs. A negative indent counts as 0 here, since the cast to std::size_t
    // would turn it into a huge length.
    return std::string(static_cast<std::size_t>(2 * (m_iIndent > 0 ? m_iIndent : 0)), '\t');
}

void SQZGDumpWriter::Open(char const* dumpName, int itemNumber) {
    if (m_iIndent == 0) {
        Append(SeparatorLine() + "\t<Output Name=\"" + dumpName + "\">\n");
        return;
    }
    // The quote after the name stays open: the optional number closes it and opens its own, and
    // the final append closes whichever is open. Indent 1, name X and number 3 give three TABs,
    // then an Item with Name="X" and ItemNumber="3".
    std::string line = Prefix() + "\t<Item Name=\"" + dumpName;
    if (itemNumber != 0) {
        line += "\" ItemNumber=\"" + std::to_string(itemNumber);
    }
    Append(line + "\">\n");
}

void SQZGDumpWriter::Close() {
    if (m_iIndent == 0) {
        Append("\t</Output>\n" + SeparatorLine());
    } else {
        Append(Prefix() + "\t</Item>\n");
    }
}

void SQZGDumpWriter::BeginFields() {
    Append(Prefix() + "\t\t<Fields>\n");
}

void SQZGDumpWriter::EndFields() {
    Append(Prefix() + "\t\t</Fields>\n");
}

void SQZGDumpWriter::FieldLine(char const* name, char const* dumpType, std::string const& value) {
    // Name, type and value go into the markup as given, so value must arrive XML-escaped, as
    // SQZGDumpI18N and SQZGDumpNarrow return it.
    Append(Prefix() + "\t\t\t<Field Name=\"" + name + "\" Type=\"" + dumpType + "\">" + value +
           "</Field>\n");
}

void SQZGDumpWriter::BeginList() {
    Append(Prefix() + "\t\t<List>\n");
}

void SQZGDumpWriter::EmptyList(char const* itemWord) {
    Append(Prefix() + "\t\t\t<!-- No " + itemWord + " items. -->\n");
}

void SQZGDumpWriter::EndList(char const* itemWord, std::size_t count) {
    Append(Prefix() + "\t\t</List> <!-- End of " + itemWord +
           " list. Total: " + std::to_string(static_cast<int>(count)) + " -->\n");
}

int SQZGAppendDump(MuscleString const& text, char* buffer, std::uint64_t capacity,
                   std::uint64_t* length) {
    std::size_t used = 0;
    if (buffer != nullptr && capacity > 0) {
        // The scan stops at capacity - 1, so a buffer without a NUL in that range counts as full
        // and only gets one in its last byte.
        used = strnlen(buffer, capacity - 1);
        std::size_t const room = capacity - 1 - used;
        // With capacity 6 and "ab" in the buffer, used is 2 and room is 3, so "wxyz" is cut to
        // "wxy" and the final length is 5.
        std::size_t const count = text.Length() < room ? text.Length() : room;
        std::memcpy(buffer + used, text.Cstr(), count);
        used += count;
        buffer[used] = '\0';
    }
    // A null buffer or a capacity of 0 reports length 0. A cut gives no error: a length of
    // capacity - 1 can mean an exact fit or a cut.
    if (length != nullptr) {
        *length = used;
    }
    return 0;
}
