#include "KeywardProtocol/CKWDSerializable.h"

#include <string.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>

#include "KeywardProtocol/CKWDProtocolExceptions.h"
#include "KeywardProtocol/CKWDProtocolLogger.h"
#include "KeywardProtocol/KWDXml.h"
#include "KeywardProtocol/KWDXmlChars.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Utf8Lead.h"

namespace {

constexpr char kUnit[] = "KWDSerializable";

bool Is(Stringic const& nodeName, Stringic const& key) {
    return nodeName == key;
}

// The first text of `node`, unescaped, into `out`; empty when it has none.
void ReadText(CKWDXmlNode& node, MuscleString& out) {
    std::string_view text;
    if (KWDFirstTextView(node, text))
        CKWDSerializable::UnEscapeControlCharsInto(text.data(), static_cast<unsigned>(text.size()),
                                                   out);
    else
        out = "";
}

// An element `name` holding the escaped `value` as its only child, appended
// to `parent`.
void AppendTextElement(CKWDXmlDocument& doc, std::string_view name, MuscleString const& value,
                       CKWDXmlNode& parent) {
    CKWDXmlNode element = doc.CreateElement(name);
    std::string_view const plain(value.Cstr(), value.Length());
    CKWDXmlNode text;
    // Only a byte below the blank may be escaped: each is told by that one
    // compare (a key's value is short and such bytes rare).
    bool const holdsEscape = std::any_of(plain.begin(), plain.end(), [](char c) {
        return static_cast<unsigned char>(c) < CKWDSerializable::ALLOWED_CHARS_MIN_VALUE &&
               CKWDSerializable::ShouldCharBeEscaped(c);
    });
    if (!holdsEscape) {
        // Nothing to escape (as a rule): the value goes into the tree as it
        // stands, with no copy of it on the way.
        text = doc.CreateTextElement(plain);
    } else {
        CKWDWipedText escaped;
        CKWDSerializable::EscapeControlCharsInto(value, escaped.Text());
        text = doc.CreateTextElement(escaped.Text());
    }
    element.AppendChild(text);
    parent.AppendChild(element);
}

// A number or a truth value: printable ASCII that no escape changes, kept
// as it stands.
void AppendNumber(CKWDXmlDocument& doc, Stringic const& key, std::string_view text,
                  CKWDXmlNode& parent) {
    CKWDXmlNode element = doc.CreateElement(std::string_view(key.Cstr(), key.Length()));
    CKWDXmlNode value = doc.CreateTextElement(text);
    element.AppendChild(value);
    parent.AppendChild(element);
}

// The decimal form of `value`, as "%d" or "%u" writes it.
template <class Number>
std::string_view Decimal(Number value, char (&text)[16]) {
    auto const written = std::to_chars(text, text + sizeof text, value);
    return std::string_view(text, static_cast<std::size_t>(written.ptr - text));
}

// The scalar text of a key element, or 005E naming the key.
// The text lies in the tree: it is wiped with it.
std::string_view ScalarText(CKWDXmlNode& node, Stringic const& key) {
    std::string_view text;
    if (!KWDFirstTextView(node, text))
        KWD_RAISE(CKWDProtocolInvalidAttrValException, kKWDStaticClass, -1, KWD_MSG_005E,
                  key.Cstr());
    return text;
}

// The scalar text as a string of its own (up to a zero byte, as every
// reader of it took it).
MuscleString ScalarString(std::string_view text) {
    return MuscleString(text.data(), static_cast<unsigned>(text.size()));
}

// The value of a number's text as MuscleString's conversions read it
// (`convert`), read where it lies when it is written as the writers write
// numbers: "0", or up to nine digits not starting with 0 after an optional
// minus sign (a minus only where `Number` is signed). Such a text reads the
// same through either conversion and fits either type; any other text goes
// through `convert` as a string of its own, with all its rules.
template <class Number>
bool ReadNumber(std::string_view text, Number& out, bool (*convert)(MuscleString const&, Number&)) {
    bool const negative = std::is_signed_v<Number> && !text.empty() && text[0] == '-';
    std::string_view const digits = text.substr(negative ? 1 : 0);
    bool plain =
        digits == "0" ? !negative : !digits.empty() && digits.size() <= 9 && digits[0] != '0';
    long long value = 0;
    for (std::size_t i = 0; plain && i < digits.size(); ++i) {
        plain = digits[i] >= '0' && digits[i] <= '9';
        value = value * 10 + (digits[i] - '0');
    }
    if (!plain)
        return convert(ScalarString(text), out);
    out = static_cast<Number>(negative ? -value : value);
    return true;
}

// A truth value's text, "true" or "false" without regard to case.
bool ReadTruth(std::string_view text, bool& out) {
    if (text.size() == 4 && strncasecmp(text.data(), "true", 4) == 0)
        out = true;
    else if (text.size() == 5 && strncasecmp(text.data(), "false", 5) == 0)
        out = false;
    else
        return false;
    return true;
}

[[noreturn]] void InvalidValue(CKWDWipedText const& text, char const* key) {
    KWD_RAISE(CKWDProtocolInvalidAttrValException, kKWDStaticClass, -1, KWD_MSG_009E, text.Cstr(),
              key);
}

[[noreturn]] void InvalidValue(std::string_view text, char const* key) {
    InvalidValue(CKWDWipedText(std::string(ScalarString(text).Cstr())), key);
}

template <class Map>
void WriteMap(CKWDXmlDocument& doc, Stringic const& key, Map const& map, CKWDXmlNode& parent) {
    CKWDXmlNode element = doc.CreateElement(key.Cstr());
    for (auto const& [name, value] : map)
        AppendTextElement(doc, CKWDSerializable::EscapeXmlName(name), value, element);
    parent.AppendChild(element);
}

// Makes the entry of the written name `written` in `out`, its name unescaped
// and made in the map's own node; 006E naming `written` when `out` holds
// that name already.
template <class Map>
typename Map::mapped_type& NewEntry(Map& out, std::string_view written) {
    auto const [at, made] = out.emplace(
        std::piecewise_construct, std::forward_as_tuple(CKWDSerializable::UnEscapeXmlName(written)),
        std::forward_as_tuple());
    if (!made)
        KWD_RAISE(CKWDProtocolInternalException, kKWDStaticClass, -1, KWD_MSG_006E,
                  std::string(written).c_str());
    return at->second;
}

template <class Map>
void LoadMap(CKWDXmlNode& node, Map& out) {
    // Each value is read into its entry: a secret map's value is never in a
    // string of another kind on the way.
    KWDForEachElementChild(
        node, [&](CKWDXmlNode& entry) { ReadText(entry, NewEntry(out, entry.NameView())); });
}

// Characters that stand in an XML element name as they are: the parser's
// ASCII name characters (letters and '_' anywhere, digits, '-' and '.' after
// the first character), and every byte of a multi-byte UTF-8 sequence.
bool IsPlainNameChar(unsigned char c, bool first) {
    return c >= 0x80 || (c != ':' && (first ? KWDIsNameStartChar(c) : KWDIsNameChar(c)));
}

bool IsHex(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

void AppendEscape(unsigned char c, std::string& out) {
    char escape[16];
    std::snprintf(escape, sizeof escape, "_x%04Xx_", c);
    out += escape;
}

}  // namespace

CKWDSerializable::~CKWDSerializable() = default;

Stringic const CKWDSerializable::XML_KEY_STACK_FRAME_LEVEL("Level");
Stringic const CKWDSerializable::XML_KEY_STACK_FRAME_METHOD("Method");
Stringic const CKWDSerializable::XML_KEY_STACK_FRAME_ATTR_EXIST("AttributeExists");
Stringic const CKWDSerializable::XML_KEY_STACK_FRAME_EXEC_PATH("ExecutablePath");
Stringic const CKWDSerializable::XML_KEY_STACK_FRAME_EXEC_HASH("ExecutableHash");
Stringic const CKWDSerializable::XML_KEY_COMMAND_ACL_TYPE("Type");
Stringic const CKWDSerializable::XML_KEY_COMMAND_ACL_COMMAND_TEXT("Command");
Stringic const CKWDSerializable::XML_KEY_COMMAND_ACL_COMMAND_GROUP("CommandGroup");
Stringic const CKWDSerializable::XML_KEY_COMMAND_ACL_RESTRICTIONS("Restrictions");
Stringic const CKWDSerializable::XML_KEY_MAP_LIST_VALUE("Value");
MuscleString const CKWDSerializable::ESCAPING_CONTROL_CHAR_PREFIX("_x");
MuscleString const CKWDSerializable::ESCAPING_CONTROL_CHAR_SUFFIX("x_");

char const* const CKWDSerializable::ControlCharsConverterArray[32] = {
    "  NULL  ", "_x0001x_", "_x0002x_", "_x0003x_", "_x0004x_", "_x0005x_", "_x0006x_", "_x0007x_",
    "_x0008x_", "   TAB  ", "   NL   ", "_x000Bx_", "_x000Cx_", "   CR   ", "_x000Ex_", "_x000Fx_",
    "_x0010x_", "_x0011x_", "_x0012x_", "_x0013x_", "_x0014x_", "_x0015x_", "_x0016x_", "_x0017x_",
    "_x0018x_", "_x0019x_", "_x001Ax_", "_x001Bx_", "_x001Cx_", "_x001Dx_", "_x001Ex_", "_x001Fx_",
};

// ------------------------------------------------------------------ writers

void CKWDSerializable::WriteXmlKeyString(CKWDXmlDocument& doc, Stringic const& key,
                                         MuscleString const& value, CKWDXmlNode& parent) {
    AppendTextElement(doc, std::string_view(key.Cstr(), key.Length()), value, parent);
}

void CKWDSerializable::WriteXmlKeyInt(CKWDXmlDocument& doc, Stringic const& key, int value,
                                      CKWDXmlNode& parent) {
    char text[16];
    AppendNumber(doc, key, Decimal(value, text), parent);
}

void CKWDSerializable::WriteXmlKeyUnsignedInt(CKWDXmlDocument& doc, Stringic const& key,
                                              unsigned int value, CKWDXmlNode& parent) {
    char text[16];
    AppendNumber(doc, key, Decimal(value, text), parent);
}

void CKWDSerializable::WriteXmlKeyBool(CKWDXmlDocument& doc, Stringic const& key, bool value,
                                       CKWDXmlNode& parent) {
    AppendNumber(doc, key, value ? "true" : "false", parent);
}

void CKWDSerializable::WriteXmlKeyMap(CKWDXmlDocument& doc, Stringic const& key,
                                      CKWDStringMap const& map, CKWDXmlNode& parent) {
    WriteMap(doc, key, map, parent);
}

void CKWDSerializable::WriteXmlKeyMap(CKWDXmlDocument& doc, Stringic const& key,
                                      CKWDCaseSensitiveMap const& map, CKWDXmlNode& parent) {
    WriteMap(doc, key, map, parent);
}

void CKWDSerializable::WriteXmlKeyMap(CKWDXmlDocument& doc, Stringic const& key,
                                      CKWDSecretMap const& map, CKWDXmlNode& parent) {
    WriteMap(doc, key, map, parent);
}

void CKWDSerializable::WriteXmlKeyMapList(CKWDXmlDocument& doc, Stringic const& key,
                                          CKWDMapList const& map, CKWDXmlNode& parent) {
    CKWDXmlNode element = doc.CreateElement(key.Cstr());
    for (auto const& [name, values] : map) {
        std::string const escapedName = EscapeXmlName(name);
        if (values.size() == 1) {
            AppendTextElement(doc, escapedName, values.front(), element);
        } else if (values.size() > 1) {
            // Several values: the nested form, which the reader takes as a
            // list (repeated elements of one name would be read as a repeated
            // entry and refused).
            CKWDXmlNode entry = doc.CreateElement(escapedName);
            for (Stringic const& value : values)
                AppendTextElement(doc, XML_KEY_MAP_LIST_VALUE.Cstr(), value, entry);
            element.AppendChild(entry);
        }
    }
    parent.AppendChild(element);
}

void CKWDSerializable::WriteXmlKeyList(CKWDXmlDocument& doc, Stringic const& key,
                                       Stringic const& itemName, CKWDStringList const& list,
                                       CKWDXmlNode& parent) {
    CKWDXmlNode element = doc.CreateElement(key.Cstr());
    for (Stringic const& item : list)
        AppendTextElement(doc, itemName.Cstr(), item, element);
    parent.AppendChild(element);
}

void CKWDSerializable::WriteXmlKeyCommandACLs(CKWDXmlDocument& doc, Stringic const& key,
                                              Stringic const& itemName,
                                              CKWDCommandACLList const& list, CKWDXmlNode& parent) {
    CKWDXmlNode element = doc.CreateElement(key.Cstr());
    for (auto const& acl : list) {
        if (!acl)
            continue;
        CKWDXmlNode item = doc.CreateElement(itemName.Cstr());
        WriteXmlKeyString(doc, XML_KEY_COMMAND_ACL_TYPE, acl->GetType(), item);
        WriteXmlKeyString(doc, XML_KEY_COMMAND_ACL_COMMAND_TEXT, acl->GetCommand(), item);
        WriteXmlKeyString(doc, XML_KEY_COMMAND_ACL_COMMAND_GROUP, acl->GetCommandGroup(), item);
        WriteXmlKeyMap(doc, XML_KEY_COMMAND_ACL_RESTRICTIONS, acl->GetRestrictions(), item);
        element.AppendChild(item);
    }
    parent.AppendChild(element);
}

// ------------------------------------------------------------------ readers

void CKWDSerializable::LoadXmlKeyString(CKWDXmlNode& node, Stringic const& nodeName,
                                        Stringic const& key, MuscleString& out) {
    if (Is(nodeName, key))
        ReadText(node, out);
}

void CKWDSerializable::LoadXmlKeyInt(CKWDXmlNode& node, Stringic const& nodeName,
                                     Stringic const& key, int& out) {
    if (!Is(nodeName, key))
        return;
    std::string_view const text = ScalarText(node, key);
    int value = 0;
    if (!ReadNumber(text, value, &MuscleString::ConvertToInt))
        InvalidValue(text, key.Cstr());
    out = value;
}

void CKWDSerializable::LoadXmlKeyUnsignedInt(CKWDXmlNode& node, Stringic const& nodeName,
                                             Stringic const& key, unsigned int& out) {
    if (!Is(nodeName, key))
        return;
    std::string_view const text = ScalarText(node, key);
    unsigned int value = 0;
    if (!ReadNumber(text, value, &MuscleString::ConvertToUnsignedInt))
        InvalidValue(text, key.Cstr());
    out = value;
}

void CKWDSerializable::LoadXmlKeyBool(CKWDXmlNode& node, Stringic const& nodeName,
                                      Stringic const& key, bool& out) {
    if (!Is(nodeName, key))
        return;
    // Compared where it lies; a text holding a zero byte is read up to it,
    // as a string of its own reads it.
    std::string_view const text = ScalarText(node, key);
    if (!ReadTruth(text, out) && !ReadTruth(ScalarString(text).Cstr(), out))
        InvalidValue(text, key.Cstr());
}

void CKWDSerializable::LoadXmlKeyMap(CKWDXmlNode& node, Stringic const& nodeName,
                                     Stringic const& key, CKWDStringMap& out) {
    if (Is(nodeName, key))
        LoadMap(node, out);
}

void CKWDSerializable::LoadXmlKeyMap(CKWDXmlNode& node, Stringic const& nodeName,
                                     Stringic const& key, CKWDCaseSensitiveMap& out) {
    if (Is(nodeName, key))
        LoadMap(node, out);
}

void CKWDSerializable::LoadXmlKeyMap(CKWDXmlNode& node, Stringic const& nodeName,
                                     Stringic const& key, CKWDSecretMap& out) {
    if (Is(nodeName, key))
        LoadMap(node, out);
}

void CKWDSerializable::LoadXmlKeyMapList(CKWDXmlNode& node, Stringic const& nodeName,
                                         Stringic const& key, CKWDMapList& out) {
    if (!Is(nodeName, key))
        return;
    KWDForEachElementChild(node, [&](CKWDXmlNode& entry) {
        std::list<Stringic>& values = NewEntry(out, entry.NameView());
        if (KWDHasElementChild(entry)) {
            // The nested form: one value per child element, whatever its
            // name; text between them is layout.
            KWDForEachElementChild(
                entry, [&](CKWDXmlNode& valueNode) { ReadText(valueNode, values.emplace_back()); });
        } else {
            std::string_view text;
            if (KWDFirstTextView(entry, text))
                UnEscapeControlCharsInto(text.data(), static_cast<unsigned>(text.size()),
                                         values.emplace_back());
        }
    });
}

void CKWDSerializable::LoadXmlKeyList(CKWDXmlNode& node, Stringic const& nodeName,
                                      Stringic const& key, CKWDStringList& out) {
    if (!Is(nodeName, key))
        return;
    KWDForEachElementChild(node, [&](CKWDXmlNode& item) {
        destructablestring value;
        ReadText(item, value);
        out.emplace_back(value);
    });
}

void CKWDSerializable::LoadXmlKeyCommandACLs(CKWDXmlNode& node, Stringic const& nodeName,
                                             Stringic const& key, CKWDCommandACLList& out) {
    if (!Is(nodeName, key))
        return;
    KWDForEachElementChild(node, [&](CKWDXmlNode& item) {
        auto acl = std::make_shared<CKWDCommandACL>();
        KWDForEachElementChild(item, [&](CKWDXmlNode& part) {
            std::string const name = part.GetName();
            MuscleString text;
            if (name == XML_KEY_COMMAND_ACL_TYPE.Cstr()) {
                ReadText(part, text);
                acl->SetType(text);
            } else if (name == XML_KEY_COMMAND_ACL_COMMAND_TEXT.Cstr()) {
                ReadText(part, text);
                acl->SetCommand(text);
            } else if (name == XML_KEY_COMMAND_ACL_COMMAND_GROUP.Cstr()) {
                ReadText(part, text);
                acl->SetCommandGroup(text);
            } else if (name == XML_KEY_COMMAND_ACL_RESTRICTIONS.Cstr()) {
                CKWDCaseSensitiveMap restrictions;
                LoadMap(part, restrictions);
                acl->SetRestrictions(restrictions);
            } else {
                CKWDProtocolLogger::Instance()->Log(CKWDProtocolLogger::LOG_CATEGORY_TRACE, false,
                                                    "STATIC", kUnit, __LINE__,
                                                    "018W Unexpected XML key [%s]", name.c_str());
            }
        });
        if (!acl->IsValid())
            KWD_RAISE(CKWDProtocolInvalidXMLException, kKWDStaticClass, -1, KWD_MSG_005E,
                      key.Cstr());
        out.push_back(acl);
    });
}

void CKWDSerializable::LoadXmlKeyStackTrace(CKWDXmlNode& node, Stringic const& nodeName,
                                            Stringic const& key, CKWDCallStack& out) {
    if (!Is(nodeName, key))
        return;
    KWDForEachElementChild(node, [&](CKWDXmlNode& frameNode) {
        CKWDStackFrame frame;
        KWDForEachElementChild(frameNode, [&](CKWDXmlNode& item) {
            std::string const name = item.GetName();
            CKWDWipedText text;
            if (!KWDFirstText(item, text))
                KWD_RAISE(CKWDProtocolInvalidXMLException, kKWDStaticClass, -1, KWD_MSG_005E,
                          name.c_str());
            if (name == XML_KEY_STACK_FRAME_LEVEL.Cstr()) {
                int level = 0;
                if (!MuscleString::ConvertToInt(MuscleString(text.Cstr()), level))
                    InvalidValue(text, name.c_str());
                frame.SetLevel(level);
            } else if (name == XML_KEY_STACK_FRAME_ATTR_EXIST.Cstr()) {
                if (strcasecmp(text.Cstr(), "yes") == 0)
                    frame.SetAttributeExists(true);
                else if (strcasecmp(text.Cstr(), "no") == 0)
                    frame.SetAttributeExists(false);
                else
                    InvalidValue(text, name.c_str());
            } else if (name == XML_KEY_STACK_FRAME_METHOD.Cstr()) {
                frame.SetMethod(text.Cstr());
            } else if (name == XML_KEY_STACK_FRAME_EXEC_PATH.Cstr()) {
                frame.SetExecutablePath(text.Cstr());
            } else if (name == XML_KEY_STACK_FRAME_EXEC_HASH.Cstr()) {
                frame.SetExecutableHash(text.Cstr());
            } else {
                KWD_RAISE(CKWDProtocolInvalidXMLException, kKWDStaticClass, -1, KWD_MSG_005E,
                          name.c_str());
            }
        });
        if (!frame.IsValid())
            KWD_RAISE(CKWDProtocolInvalidXMLException, kKWDStaticClass, -1, KWD_MSG_005E,
                      nodeName.Cstr());
        out.emplace(frame.GetLevel(), frame);  // a second frame of one level is dropped
    });
}

// ------------------------------------------------------------------ escaping

bool CKWDSerializable::ShouldCharBeEscaped(char c) {
    auto const u = static_cast<unsigned char>(c);
    return u < ALLOWED_CHARS_MIN_VALUE && u != UNESCAPED_CONTROL_CHAR_NULL &&
           u != UNESCAPED_CONTROL_CHAR_TAB && u != UNESCAPED_CONTROL_CHAR_NL &&
           u != UNESCAPED_CONTROL_CHAR_CR;
}

void CKWDSerializable::EscapeControlCharsInto(MuscleString const& text, std::string& out) {
    out.clear();
    out.reserve(text.Length());
    char const* p = text.Cstr();
    char const* const end = p + text.Length();
    // Printable ASCII is never escaped: its runs are copied whole.
    constexpr KWDRunStops kNone{0, 0, 0};
    while (p < end) {
        if (std::size_t const run = KWDPlainRun(p, end, kNone)) {
            out.append(p, run);
            p += run;
            continue;
        }
        char const c = *p++;
        if (ShouldCharBeEscaped(c))
            out += ControlCharsConverterArray[static_cast<unsigned char>(c)];
        else
            out += c;
    }
}

MuscleString CKWDSerializable::EscapeControlChars(MuscleString const& text) {
    CKWDWipedText escaped;
    EscapeControlCharsInto(text, escaped.Text());
    return MuscleString(escaped.Cstr());
}

void CKWDSerializable::UnEscapeControlCharsInto(char const* s, unsigned n, MuscleString& out) {
    out = "";
    // A text without "_x" holds no escape: it is copied whole.
    if (n < ESCAPING_CONTROL_CHAR_LENGTH || ::memmem(s, n, "_x", 2) == nullptr) {
        out.SetCstr(s, n);
        return;
    }
    unsigned copied = 0;  // b: the text before it is in `out`
    auto appendRange = [&](unsigned from, unsigned to) {
        for (unsigned i = from; i < to; ++i)
            out += s[i];
    };
    for (unsigned at = 0; at + 1 < n; ++at) {
        if (s[at] != '_' || s[at + 1] != 'x')
            continue;
        unsigned const window =
            n - at < ESCAPING_CONTROL_CHAR_LENGTH ? n - at : ESCAPING_CONTROL_CHAR_LENGTH;
        if (window < 2 || s[at + window - 2] != 'x' || s[at + window - 1] != '_')
            continue;
        char digits[5] = {};
        for (unsigned i = 0; i < 4 && at + 2 + i < n; ++i)
            digits[i] = s[at + 2 + i];
        auto const ch = static_cast<char>(std::strtol(digits, nullptr, 16) & 0xFF);
        if (!ShouldCharBeEscaped(ch))
            continue;
        if (copied < at)
            appendRange(copied, at);
        out += ch;
        copied = at + ESCAPING_CONTROL_CHAR_LENGTH;
    }
    if (copied < n)
        appendRange(copied, n);
}

MuscleString CKWDSerializable::UnEscapeControlChars(MuscleString const& text) {
    MuscleString out;
    UnEscapeControlCharsInto(text.Cstr(), text.Length(), out);
    return out;
}

std::string CKWDSerializable::EscapeXmlName(MuscleString const& name) {
    // An ASCII name without a colon and without "_x" has nothing escaped,
    // as names mostly are: judged in one look and copied whole.
    std::string_view const text(name.Cstr(), name.Length());
    if (KWDIsAsciiXmlName(text) && text.find(':') == std::string_view::npos &&
        text.find("_x") == std::string_view::npos)
        return std::string(text);
    std::string out;
    for (unsigned i = 0; i < name.Length(); ++i) {
        auto const c = static_cast<unsigned char>(name[i]);
        // A '_' that starts "_x" is escaped too, so that every "_x" of a
        // written name begins an escape and names read back exactly.
        bool const startsEscape = c == '_' && i + 1 < name.Length() && name[i + 1] == 'x';
        if (IsPlainNameChar(c, i == 0) && !startsEscape)
            out += static_cast<char>(c);
        else
            AppendEscape(c, out);
    }
    return out;
}

Stringic CKWDSerializable::UnEscapeXmlName(std::string_view name) {
    // Every escape begins with "_x": a name without one (and without a zero
    // byte, which the loop below drops) is itself, as names mostly are.
    if (name.find("_x") == std::string_view::npos && name.find('\0') == std::string_view::npos)
        return Stringic(name.data(), static_cast<unsigned>(name.size()));
    Stringic out;
    std::size_t i = 0;
    while (i < name.size()) {
        if (i + ESCAPING_CONTROL_CHAR_LENGTH <= name.size() && name[i] == '_' &&
            name[i + 1] == 'x' && name[i + 6] == 'x' && name[i + 7] == '_' && IsHex(name[i + 2]) &&
            IsHex(name[i + 3]) && IsHex(name[i + 4]) && IsHex(name[i + 5])) {
            long const value = std::strtol(std::string(name.substr(i + 2, 4)).c_str(), nullptr, 16);
            // Letters are never escaped: "_x0041x_" is a literal text.
            if (value > 0 && value < 0x80 && !std::isalpha(static_cast<int>(value))) {
                out += static_cast<char>(value);
                i += ESCAPING_CONTROL_CHAR_LENGTH;
                continue;
            }
        }
        out += name[i];
        ++i;
    }
    return out;
}

namespace {

constexpr char kNotUtf8[] = "its bytes are not UTF-8 text";

}  // namespace

char const* CKWDSerializable::WhyTextIsNotCarried(std::string_view text) {
    char const* p = text.data();
    char const* const end = p + text.size();
    // No printable stop: a run of printable ASCII always travels.
    constexpr KWDRunStops kPrintable{0x7F, 0x7F, 0x7F};
    while (p < end) {
        if (std::size_t const run = KWDPlainRun(p, end, kPrintable)) {
            p += run;
            continue;
        }
        if (KWDUtf8SequenceLength(p, end) == 0)
            return kNotUtf8;
        bool const escaped = ShouldCharBeEscaped(*p);
        if (!KWDIsXmlChar(KWDDecodeUtf8(p)) && !escaped)
            return "it holds a character that XML text cannot carry";
    }
    return nullptr;
}

char const* CKWDSerializable::WhyNameIsNotCarried(std::string_view name) {
    // The escapes make an XML name of every ASCII name but the empty one.
    bool ascii = !name.empty();
    for (char const c : name)
        ascii = ascii && c != 0 && static_cast<unsigned char>(c) < 0x80;
    if (ascii)
        return nullptr;
    if (!Utf8IsWellFormed(name.data(), name.size()))
        return kNotUtf8;
    if (!KWDIsXmlName(EscapeXmlName(MuscleString(std::string(name).c_str()))))
        return "it holds a character that no XML name may hold where it stands";
    return nullptr;
}
