#pragma once
// Base of everything that travels in a provider-protocol message (the
// header and every element), and the static key writers and readers that
// carry each field to and from XML.
//
// A field travels as an XML key: a child element of its owner's element,
// named after the key, holding the value as text or, for collections,
// further child elements. XML attributes carry nothing. Integers are
// decimal, booleans "true" or "false"; string texts are escaped for control
// characters (0x01-0x1F but tab, line feed and carriage return) as
// "_xHHHHx_".
//
// Map and map-list entries are elements named after the entry's name. A
// name that is no XML name as it stands (a blank, a control character, a
// leading digit, a character such as '/') has each such character written
// as "_xHHHHx_", which the readers turn back; entry values are escaped and
// unescaped as string texts. A map-list entry with one value holds it as
// text; one with several values holds one "Value" element per value.
//
// Reader contract: a reader acts only when the child's name equals its key
// without regard to ASCII case; a key absent leaves the field as it was; a
// scalar read twice keeps the later value, a list gets the items of both, a
// map fails with 006E on an entry name it already holds. Readers do not roll
// back: entries read before a failure stay.
//
// Failure: the protocol exceptions of CKWDProtocolExceptions.h (class
// "STATIC", codes -1 and -1), those of the message's tree among them (005E
// for an entry name that is no XML name even escaped, CKWDXmlDocument.h).
// The writers and readers keep no state and may run on many threads at
// once, each on its own document. Texts that pass through them are wiped
// (they may be passwords).

#include <string>
#include <string_view>

#include "KeywardProtocol/CKWDCommandACL.h"
#include "KeywardProtocol/CKWDStackFrame.h"
#include "KeywardProtocol/CKWDXmlDocument.h"
#include "KeywardProtocol/CKWDXmlNode.h"
#include "KeywardProtocol/KWDTypes.h"

class CKWDSerializable {
public:
    virtual ~CKWDSerializable();

    // The message's protocol version, the document, and the parent under
    // which the owner writes its element; returns the node written.
    virtual CKWDXmlNode WriteToXML(int protocolVersion, CKWDXmlDocument& doc,
                                   CKWDXmlNode& parent) = 0;
    // The same for reading; returns the node read.
    virtual CKWDXmlNode LoadFromXML(int protocolVersion, CKWDXmlDocument& doc,
                                    CKWDXmlNode& node) = 0;

    static Stringic const XML_KEY_STACK_FRAME_LEVEL;          // "Level"
    static Stringic const XML_KEY_STACK_FRAME_METHOD;         // "Method"
    static Stringic const XML_KEY_STACK_FRAME_ATTR_EXIST;     // "AttributeExists"
    static Stringic const XML_KEY_STACK_FRAME_EXEC_PATH;      // "ExecutablePath"
    static Stringic const XML_KEY_STACK_FRAME_EXEC_HASH;      // "ExecutableHash"
    static Stringic const XML_KEY_COMMAND_ACL_TYPE;           // "Type"
    static Stringic const XML_KEY_COMMAND_ACL_COMMAND_TEXT;   // "Command"
    static Stringic const XML_KEY_COMMAND_ACL_COMMAND_GROUP;  // "CommandGroup"
    static Stringic const XML_KEY_COMMAND_ACL_RESTRICTIONS;   // "Restrictions"
    // The element of each value of a map-list entry with several values.
    static Stringic const XML_KEY_MAP_LIST_VALUE;  // "Value"

    static MuscleString const ESCAPING_CONTROL_CHAR_PREFIX;  // "_x"
    static MuscleString const ESCAPING_CONTROL_CHAR_SUFFIX;  // "x_"
    static constexpr unsigned ESCAPING_CONTROL_CHAR_LENGTH = 8;
    static constexpr unsigned char UNESCAPED_CONTROL_CHAR_NULL = 0x00;
    static constexpr unsigned char UNESCAPED_CONTROL_CHAR_TAB = 0x09;
    static constexpr unsigned char UNESCAPED_CONTROL_CHAR_NL = 0x0A;
    static constexpr unsigned char UNESCAPED_CONTROL_CHAR_CR = 0x0D;
    static constexpr unsigned char ALLOWED_CHARS_MIN_VALUE = 0x20;
    // One eight-character entry per code 0x00-0x1F; the entries of the four
    // codes never escaped are placeholders that are never written.
    static char const* const ControlCharsConverterArray[32];

    // Key writers: each builds the key element K completely, then appends it
    // as the last child of `parent`.
    static void WriteXmlKeyString(CKWDXmlDocument& doc, Stringic const& key,
                                  MuscleString const& value, CKWDXmlNode& parent);
    static void WriteXmlKeyInt(CKWDXmlDocument& doc, Stringic const& key, int value,
                               CKWDXmlNode& parent);
    static void WriteXmlKeyUnsignedInt(CKWDXmlDocument& doc, Stringic const& key,
                                       unsigned int value, CKWDXmlNode& parent);
    static void WriteXmlKeyBool(CKWDXmlDocument& doc, Stringic const& key, bool value,
                                CKWDXmlNode& parent);
    static void WriteXmlKeyMap(CKWDXmlDocument& doc, Stringic const& key, CKWDStringMap const& map,
                               CKWDXmlNode& parent);
    static void WriteXmlKeyMap(CKWDXmlDocument& doc, Stringic const& key,
                               CKWDCaseSensitiveMap const& map, CKWDXmlNode& parent);
    static void WriteXmlKeyMap(CKWDXmlDocument& doc, Stringic const& key, CKWDSecretMap const& map,
                               CKWDXmlNode& parent);
    static void WriteXmlKeyMapList(CKWDXmlDocument& doc, Stringic const& key,
                                   CKWDMapList const& map, CKWDXmlNode& parent);
    static void WriteXmlKeyList(CKWDXmlDocument& doc, Stringic const& key, Stringic const& itemName,
                                CKWDStringList const& list, CKWDXmlNode& parent);
    // K holding one element I per ACL: "Type", "Command", "CommandGroup"
    // (strings) and "Restrictions" (a case-sensitive map). Null entries are
    // skipped.
    static void WriteXmlKeyCommandACLs(CKWDXmlDocument& doc, Stringic const& key,
                                       Stringic const& itemName, CKWDCommandACLList const& list,
                                       CKWDXmlNode& parent);

    // Key readers: `node` is one child element of the owner's element and
    // `nodeName` its name; nothing happens unless nodeName equals key.
    static void LoadXmlKeyString(CKWDXmlNode& node, Stringic const& nodeName, Stringic const& key,
                                 MuscleString& out);
    static void LoadXmlKeyInt(CKWDXmlNode& node, Stringic const& nodeName, Stringic const& key,
                              int& out);
    static void LoadXmlKeyUnsignedInt(CKWDXmlNode& node, Stringic const& nodeName,
                                      Stringic const& key, unsigned int& out);
    static void LoadXmlKeyBool(CKWDXmlNode& node, Stringic const& nodeName, Stringic const& key,
                               bool& out);
    static void LoadXmlKeyMap(CKWDXmlNode& node, Stringic const& nodeName, Stringic const& key,
                              CKWDStringMap& out);
    static void LoadXmlKeyMap(CKWDXmlNode& node, Stringic const& nodeName, Stringic const& key,
                              CKWDCaseSensitiveMap& out);
    static void LoadXmlKeyMap(CKWDXmlNode& node, Stringic const& nodeName, Stringic const& key,
                              CKWDSecretMap& out);
    static void LoadXmlKeyMapList(CKWDXmlNode& node, Stringic const& nodeName, Stringic const& key,
                                  CKWDMapList& out);
    // Every child element, whatever its name, is one item; an item element
    // without text is the empty item (the XML layer writes an empty text as
    // an element without text).
    static void LoadXmlKeyList(CKWDXmlNode& node, Stringic const& nodeName, Stringic const& key,
                               CKWDStringList& out);
    // Every child element, whatever its name, is one ACL; an invalid one
    // raises 005E naming the key. Unknown item names are logged as 018W.
    static void LoadXmlKeyCommandACLs(CKWDXmlNode& node, Stringic const& nodeName,
                                      Stringic const& key, CKWDCommandACLList& out);
    // Every child element is one frame; text between frames is ignored.
    static void LoadXmlKeyStackTrace(CKWDXmlNode& node, Stringic const& nodeName,
                                     Stringic const& key, CKWDCallStack& out);

    // Escaping of string texts.
    static bool ShouldCharBeEscaped(char c);
    static MuscleString EscapeControlChars(MuscleString const& text);
    static MuscleString UnEscapeControlChars(MuscleString const& text);
    // The same into a caller's string (a destructablestring for secrets).
    static void EscapeControlCharsInto(MuscleString const& text, std::string& out);
    static void UnEscapeControlCharsInto(char const* text, unsigned length, MuscleString& out);

    // Escaping of map entry names into XML element names and back.
    static std::string EscapeXmlName(MuscleString const& name);
    static Stringic UnEscapeXmlName(std::string_view name);

    // Whether a value reaches the reader exactly as it stands: null when it
    // does, else why not. A text is carried when it is UTF-8 and, past the
    // control escapes, holds only characters XML text may hold ("its bytes
    // are not UTF-8 text", "it holds a character that XML text cannot
    // carry"); the writers would otherwise replace its ill-formed bytes
    // with U+FFFD or refuse the whole message (005E). A map entry's name is
    // carried when it is UTF-8 and its escaped form is an XML name (the
    // escapes cover ASCII alone: "it holds a character that no XML name may
    // hold where it stands", such as U+0085).
    static char const* WhyTextIsNotCarried(std::string_view text);
    static char const* WhyNameIsNotCarried(std::string_view name);
};
