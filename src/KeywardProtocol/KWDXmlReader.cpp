#include "KeywardProtocol/KWDXmlReader.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KeywardProtocol/KWDXmlChars.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Utf8Lead.h"

namespace {

// The bytes at which a run of character data ends: a reference, markup, and
// the "]]>" that character data may not hold.
constexpr KWDRunStops kTextStops{'&', '<', ']'};

// Moves the run of plain text at `from` (before `end`) to `out`, where the
// text is rewritten in place, and both past it; the run's length, 0 where
// none starts at `from`.
std::size_t MovePlainRun(char*& from, char*& out, char const* end) {
    std::size_t const run = KWDPlainRun(from, end, kTextStops);
    if (run != 0 && out != from)
        std::memmove(out, from, run);
    from += run;
    out += run;
    return run;
}

// Whether every byte before `end` is printable ASCII, a tab or a line feed.
bool PlainLines(char const* p, char const* end) {
    // No printable stop: a run ends only outside printable ASCII.
    constexpr KWDRunStops kNone{0x7F, 0x7F, 0x7F};
    for (p += KWDPlainRun(p, end, kNone); p < end; p += KWDPlainRun(p, end, kNone)) {
        if (*p != '\t' && *p != '\n')
            return false;
        ++p;
    }
    return true;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A character a reference may stand for: XML 1.1 also refers to the
// controls it does not allow as they stand.
bool IsReferable(char32_t code, bool xml11) {
    return KWDIsXmlChar(code) || (xml11 && code >= 1 && code < 0x20);
}

// The encodings a declaration may name, by the names the parser knows
// them by itself (in any case): UTF-8; US-ASCII, UTF-8's first 128
// characters; ISO-8859-1, one byte a character.
enum class Encoding { kUtf8, kAscii, kLatin1 };
constexpr struct {
    std::string_view name;
    Encoding encoding;
} kEncodings[] = {
    {"UTF-8", Encoding::kUtf8},        {"UTF8", Encoding::kUtf8},
    {"US-ASCII", Encoding::kAscii},    {"USASCII", Encoding::kAscii},
    {"ASCII", Encoding::kAscii},       {"US_ASCII", Encoding::kAscii},
    {"ISO-8859-1", Encoding::kLatin1}, {"ISO8859-1", Encoding::kLatin1},
    {"ISO_8859-1", Encoding::kLatin1}, {"IBM-819", Encoding::kLatin1},
    {"IBM819", Encoding::kLatin1},     {"LATIN1", Encoding::kLatin1},
    {"LATIN-1", Encoding::kLatin1},    {"LATIN_1", Encoding::kLatin1},
    {"CP819", Encoding::kLatin1},      {"CSISOLATIN1", Encoding::kLatin1},
    {"ISO-IR-100", Encoding::kLatin1}, {"L1", Encoding::kLatin1},
};

// A name the parser does not know itself goes to the XML library's
// transcoding service, which finds a converter by any of its aliases
// compared loosely (LooseName). Its ISO-8859-1 converter reads a text one
// byte a character, as the parser's own does; its US-ASCII and UTF-8
// converters put U+FFFD for what the parser's own refuse, so a name that
// reaches those is outside the reader's form. The loose forms of the
// service's ISO-8859-1 aliases ("ISO-8859-1", "ibm-819", "IBM819", "cp819",
// "latin1", "8859_1", "csISOLatin1", "iso-ir-100", "ISO_8859-1:1987", "l1",
// "819"); a declared name begins with a letter, so the two without one
// never match.
constexpr std::string_view kLatin1Aliases[] = {
    "iso88591",    "ibm819",   "cp819",        "latin1", "88591",
    "csisolatin1", "isoir100", "iso885911987", "l1",     "819",
};

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A name as the transcoding service compares it: its letters in lower
// case and its digits, every other character dropped, and each zero
// dropped that a digit follows where no digit from 1 to 9 stands since the
// last letter or mark ("ISO-8859-01" is "iso88591", "L001" is "l1").
std::string LooseName(std::string_view name) {
    std::string loose;
    bool afterDigit = false;  // a digit from 1 to 9 since the last letter or mark
    for (std::size_t i = 0; i < name.size(); ++i) {
        char const c = name[i];
        if (IsLetter(c)) {
            loose += static_cast<char>(c | 0x20);
            afterDigit = false;
        } else if (!IsDigit(c)) {
            afterDigit = false;
        } else if (c != '0') {
            loose += c;
            afterDigit = true;
        } else if (afterDigit || i + 1 == name.size() || !IsDigit(name[i + 1])) {
            loose += c;
        }
    }
    return loose;
}

// An encoding name as XML writes one: a letter, then letters, digits, '.',
// '_' and '-'. The parser refuses a declaration with any other.
bool IsEncodingName(std::string_view name) {
    if (name.empty() || !IsLetter(name[0]))
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return IsLetter(c) || IsDigit(c) || c == '.' || c == '_' || c == '-';
    });
}

bool SameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        x = static_cast<char>(x >= 'a' && x <= 'z' ? x - 32 : x);
        y = static_cast<char>(y >= 'a' && y <= 'z' ? y - 32 : y);
        if (x != y)
            return false;
    }
    return true;
}

// The encoding the parser reads a text declared `name` in, when it is one
// the reader reads.
std::optional<Encoding> EncodingNamed(std::string_view name) {
    if (!IsEncodingName(name))
        return std::nullopt;
    for (auto const& known : kEncodings)
        if (SameNoCase(name, known.name))
            return known.encoding;
    std::string const loose = LooseName(name);
    for (std::string_view alias : kLatin1Aliases)
        if (loose == alias)
            return Encoding::kLatin1;
    return std::nullopt;
}

class Reader {
public:
    Reader(CKWDXmlTree& tree, std::string& why)
        : m_p(tree.Store()), m_end(tree.Store() + tree.StoreSize()), m_tree(tree), m_why(why) {}

    bool Document() {
        if (Ahead("\xEF\xBB\xBF"))
            m_p += 3;
        // The declaration is read as ASCII first: it names the encoding.
        if (Ahead("<?xml") && m_end - m_p > 5 && IsSpace(m_p[5]) && !Declaration())
            return false;
        if (m_encoding == Encoding::kLatin1) {
            // Read from here on as the UTF-8 it stands for.
            std::size_t const offset = static_cast<std::size_t>(m_p - m_tree.Store());
            m_tree.Latin1ToUtf8From(offset);
            m_p = m_tree.Store() + offset;
            m_end = m_tree.Store() + m_tree.StoreSize();
        } else if (m_encoding == Encoding::kAscii && !Ascii()) {
            return false;
        }
        // Printable ASCII, tabs and line feeds alone (every message this
        // system writes) are decodable and hold nothing Normalize changes:
        // one look at such a text spares both passes.
        m_plain = PlainLines(m_p, m_end);
        if (!m_plain && (!Decodable() || !Normalize()))
            return false;
        if (!Misc())
            return false;
        if (Ahead("<!"))
            return Fail("a document type or markup outside the root element");
        if (!Ahead("<"))
            return Fail("no root element");
        KWDXmlNode* root = nullptr;
        bool empty = false;
        if (!StartTag(root, empty))
            return false;
        m_tree.SetRoot(root);
        if (!empty && !Content(root))
            return false;
        if (!Misc())
            return false;
        return m_p == m_end || Fail("text after the root element");
    }

private:
    bool Fail(char const* what) {
        m_why = what;
        return false;
    }

    bool Ahead(std::string_view what) const {
        return static_cast<std::size_t>(m_end - m_p) >= what.size() &&
               std::memcmp(m_p, what.data(), what.size()) == 0;
    }
    bool Take(std::string_view what) {
        if (!Ahead(what))
            return false;
        m_p += what.size();
        return true;
    }
    bool SkipSpace() {
        char const* const from = m_p;
        while (m_p < m_end && IsSpace(*m_p))
            ++m_p;
        return m_p != from;
    }

    // `S? = S?` and a quoted value, which is returned (ASCII only: the
    // declaration is read before its text is checked).
    bool Value(std::string_view& value) {
        SkipSpace();
        if (!Take("="))
            return false;
        SkipSpace();
        if (m_p == m_end || (*m_p != '"' && *m_p != '\''))
            return false;
        char const quote = *m_p++;
        char const* const start = m_p;
        while (m_p < m_end && *m_p != quote) {
            if (static_cast<unsigned char>(*m_p) >= 0x80 || *m_p == '<')
                return false;
            ++m_p;
        }
        if (m_p == m_end)
            return false;
        value = std::string_view(start, static_cast<std::size_t>(m_p - start));
        ++m_p;
        return true;
    }

    bool Declaration() {
        m_p += 5;
        std::string_view value;
        SkipSpace();
        if (!Take("version") || !Value(value))
            return Fail("a malformed declaration");
        if (value == "1.1")
            m_xml11 = true;
        else if (value != "1.0")
            return Fail("an XML version other than 1.0 and 1.1");
        bool spaced = SkipSpace();
        if (spaced && Take("encoding")) {
            if (!Value(value))
                return Fail("a malformed declaration");
            std::optional<Encoding> const known = EncodingNamed(value);
            if (!known)
                return Fail("an encoding other than UTF-8, US-ASCII and ISO-8859-1");
            m_encoding = *known;
            spaced = SkipSpace();
        }
        if (spaced && Take("standalone")) {
            if (!Value(value) || (value != "yes" && value != "no"))
                return Fail("a malformed declaration");
            SkipSpace();
        }
        return Take("?>") || Fail("a malformed declaration");
    }

    // A text declared US-ASCII holds no byte from 0x80 up, wherever it
    // stands (the parser decodes the whole text before it reads it).
    bool Ascii() {
        for (char const* p = m_p; p < m_end; ++p)
            if (static_cast<unsigned char>(*p) >= 0x80)
                return Fail("text that is not US-ASCII");
        return true;
    }

    // Checks the characters of the rest of the text (decodable UTF-8 by
    // now) and makes every line end a line feed, in place. A zero byte ends
    // the text there: the parser stops at one after the root element (and
    // refuses one anywhere before its end, where the text read here then
    // ends early).
    bool Normalize() {
        char* p = m_p;
        char* out = m_p;
        while (p < m_end) {
            // Printable ASCII stands as it is.
            if (MovePlainRun(p, out, m_end))
                continue;
            auto const c = static_cast<unsigned char>(*p);
            if (c == 0)
                break;
            if (c < 0x80) {
                if (c == '\r') {
                    ++p;
                    if (p < m_end && *p == '\n')
                        ++p;
                    else if (m_xml11 && m_end - p >= 2 && p[0] == '\xC2' && p[1] == '\x85')
                        p += 2;
                    *out++ = '\n';
                    continue;
                }
                if ((c < 0x20 && c != '\t' && c != '\n') || (m_xml11 && c == 0x7F))
                    return Fail("a character that XML does not allow");
                *out++ = *p++;
                continue;
            }
            std::size_t const length = KWDUtf8SequenceLength(p, m_end);
            char const* q = p;
            char32_t const code = KWDDecodeUtf8(q);
            if (code == 0xFFFE || code == 0xFFFF)
                return Fail("a character that XML does not allow");
            if (m_xml11 && (code == 0x85 || code == 0x2028)) {
                p += length;
                *out++ = '\n';
                continue;
            }
            if (m_xml11 && code <= 0x9F)
                return Fail("a character that XML 1.1 allows only as a reference");
            std::memmove(out, p, length);
            out += length;
            p += length;
        }
        m_end = out;
        return true;
    }

    // The parser's decoding of the whole text, ahead of what it reads: a
    // sequence that is not UTF-8 refuses the text, and so does a byte from
    // F5 up wherever it stands (Utf8HoldsByteFromF5: the parser's decoder
    // drops some forms it leads unseen, which would join what stood around
    // them); a sequence cut short by the end of the text (fewer bytes left
    // than its lead byte asks for, whatever they are) ends the text where it
    // starts.
    bool Decodable() {
        // Every byte is looked at below, but those of plain runs and of
        // well-formed sequences, which are never from F5 up.
        constexpr char kFromF5[] = "a byte from F5 up, which no UTF-8 text holds";
        for (char const* p = m_p; p < m_end;) {
            if (std::size_t const run = KWDPlainRun(p, m_end, kTextStops)) {
                p += run;
                continue;
            }
            if (Utf8HoldsByteFromF5(p, 1))
                return Fail(kFromF5);
            auto const lead = static_cast<unsigned char>(*p);
            std::size_t const asks = lead < 0x80 ? 1 : Utf8LeadOf(lead).length;
            if (asks == 0)
                return Fail("text that is not UTF-8");
            std::size_t const left = static_cast<std::size_t>(m_end - p);
            if (left < asks) {
                if (Utf8HoldsByteFromF5(p, left))
                    return Fail(kFromF5);
                m_end = const_cast<char*>(p);
                return true;
            }
            std::size_t const length = KWDUtf8SequenceLength(p, m_end);
            if (length == 0)
                return Fail("text that is not UTF-8");
            p += length;
        }
        return true;
    }

    std::string_view Name() {
        char const* const start = m_p;
        m_p += KWDNameLength(m_p, m_end);
        return std::string_view(start, static_cast<std::size_t>(m_p - start));
    }

    // Whether the name at m_p is `name` (an element's, well-formed), taken
    // then: its bytes, and no name character after them.
    bool EndName(std::string_view name) {
        if (name.empty() || !Ahead(name) || KWDNameGoesOn(m_p + name.size(), m_end))
            return false;
        m_p += name.size();
        return true;
    }

    // Comments, instructions and white space outside the root element.
    bool Misc() {
        for (;;) {
            SkipSpace();
            if (Ahead("<!--")) {
                if (!Comment(nullptr))
                    return false;
            } else if (Ahead("<?")) {
                if (!Instruction(nullptr))
                    return false;
            } else {
                return true;
            }
        }
    }

    // At "<!--": the comment, appended to `parent` when there is one.
    bool Comment(KWDXmlNode* parent) {
        m_p += 4;
        for (;;) {
            char const* const dashes = static_cast<char const*>(
                std::memchr(m_p, '-', static_cast<std::size_t>(m_end - m_p)));
            if (!dashes || m_end - dashes < 2)
                return Fail("an unclosed comment");
            m_p = const_cast<char*>(dashes) + 1;
            if (*m_p != '-')
                continue;
            if (m_end - m_p < 2 || m_p[1] != '>')
                return Fail("\"--\" inside a comment");
            m_p += 2;
            break;
        }
        if (parent)
            parent->Append(m_tree.NewNode(KWDXmlNode::kComment, {}));
        return true;
    }

    // At "<?": the instruction, appended to `parent` when there is one.
    bool Instruction(KWDXmlNode* parent) {
        m_p += 2;
        std::string_view const target = Name();
        if (target.empty())
            return Fail("an instruction without a target");
        if (SameNoCase(target, "xml"))
            return Fail("an instruction named xml");
        if (!Take("?>")) {
            if (!SkipSpace())
                return Fail("a malformed instruction");
            for (;;) {
                char const* const mark = static_cast<char const*>(
                    std::memchr(m_p, '?', static_cast<std::size_t>(m_end - m_p)));
                if (!mark)
                    return Fail("an unclosed instruction");
                m_p = const_cast<char*>(mark) + 1;
                if (Take(">"))
                    break;
            }
        }
        if (parent)
            parent->Append(m_tree.NewNode(KWDXmlNode::kInstruction, target));
        return true;
    }

    // At "<![CDATA[": the section, appended to `parent`.
    bool CData(KWDXmlNode* parent) {
        m_p += 9;
        char* const start = m_p;
        for (;;) {
            char const* const close = static_cast<char const*>(
                std::memchr(m_p, ']', static_cast<std::size_t>(m_end - m_p)));
            if (!close)
                return Fail("an unclosed CDATA section");
            m_p = const_cast<char*>(close);
            if (Ahead("]]>"))
                break;
            ++m_p;
        }
        parent->Append(m_tree.NewNode(
            KWDXmlNode::kCData, std::string_view(start, static_cast<std::size_t>(m_p - start))));
        m_p += 3;
        return true;
    }

    // At '&': a predefined entity or a character reference, whose
    // character is `code`.
    bool Reference(char32_t& code) {
        static constexpr struct {
            std::string_view name;
            char value;
        } kEntities[] = {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
        ++m_p;
        if (!Take("#")) {
            std::string_view const name = Name();
            if (name.empty() || !Take(";"))
                return Fail("a malformed reference");
            for (auto const& entity : kEntities) {
                if (name == entity.name) {
                    code = static_cast<unsigned char>(entity.value);
                    return true;
                }
            }
            return Fail("an entity that is not declared");
        }
        bool const hex = Take("x");
        char const* const digits = m_p;
        code = 0;
        while (m_p < m_end && *m_p != ';') {
            char const c = *m_p++;
            unsigned digit = 0;
            if (c >= '0' && c <= '9')
                digit = static_cast<unsigned>(c - '0');
            else if (hex && c >= 'a' && c <= 'f')
                digit = static_cast<unsigned>(c - 'a' + 10);
            else if (hex && c >= 'A' && c <= 'F')
                digit = static_cast<unsigned>(c - 'A' + 10);
            else
                return Fail("a malformed character reference");
            code = code * (hex ? 16 : 10) + digit;
            if (code > 0x10FFFF)
                return Fail("a reference to a character that XML does not allow");
        }
        if (m_p == m_end || m_p == digits)
            return Fail("a malformed character reference");
        ++m_p;
        return IsReferable(code, m_xml11) ||
               Fail("a reference to a character that XML does not allow");
    }

    // At '<': an element's start tag, its attributes checked and counted.
    bool StartTag(KWDXmlNode*& node, bool& empty) {
        ++m_p;
        std::string_view const name = Name();
        if (name.empty())
            return Fail("a malformed start tag");
        // A tag that ends right after its name (every tag of a message) is
        // taken at once: nothing of the attributes' look below applies.
        if (m_p != m_end && *m_p == '>') {
            ++m_p;
            empty = false;
            node = m_tree.NewNode(KWDXmlNode::kElement, name);
            return true;
        }
        std::vector<std::string_view> attributes;
        for (;;) {
            bool const spaced = SkipSpace();
            if (Take("/>")) {
                empty = true;
                break;
            }
            if (Take(">")) {
                empty = false;
                break;
            }
            if (!spaced)
                return Fail("a malformed start tag");
            std::string_view const attribute = Name();
            if (attribute.empty())
                return Fail("a malformed attribute");
            SkipSpace();
            if (!Take("="))
                return Fail("a malformed attribute");
            SkipSpace();
            if (!AttributeValue())
                return false;
            attributes.push_back(attribute);
        }
        std::sort(attributes.begin(), attributes.end());
        if (std::adjacent_find(attributes.begin(), attributes.end()) != attributes.end())
            return Fail("an attribute given twice");
        node = m_tree.NewNode(KWDXmlNode::kElement, name);
        node->attributes = static_cast<unsigned>(attributes.size());
        return true;
    }

    // A quoted attribute value: checked, not kept.
    bool AttributeValue() {
        if (m_p == m_end || (*m_p != '"' && *m_p != '\''))
            return Fail("a malformed attribute");
        char const quote = *m_p++;
        for (;;) {
            if (m_p == m_end)
                return Fail("an unclosed attribute value");
            char const c = *m_p;
            if (c == quote) {
                ++m_p;
                return true;
            }
            if (c == '<')
                return Fail("'<' in an attribute value");
            if (c == '&') {
                char32_t code = 0;
                if (!Reference(code))
                    return false;
                continue;
            }
            ++m_p;
        }
    }

    // The children of `open` up to the end tag of the root; depth is
    // followed through the parent links, so nothing recurses.
    bool Content(KWDXmlNode* open) {
        unsigned depth = 1;
        while (open) {
            if (m_p == m_end)
                return Fail("an unclosed element");
            if (*m_p != '<') {
                if (!Text(open))
                    return false;
                continue;
            }
            // A start tag (most markup) is told by its second byte at once.
            if (m_end - m_p > 1 && m_p[1] != '/' && m_p[1] != '!' && m_p[1] != '?') {
                if (!Element(open, depth))
                    return false;
                continue;
            }
            if (Take("</")) {
                if (!EndName(open->data))
                    return Fail("an end tag that does not match");
                SkipSpace();
                if (!Take(">"))
                    return Fail("a malformed end tag");
                open = open->parent;
                --depth;
                continue;
            }
            bool read = true;
            if (Ahead("<!--"))
                read = Comment(open);
            else if (Ahead("<![CDATA["))
                read = CData(open);
            else if (Ahead("<?"))
                read = Instruction(open);
            else if (Ahead("<!"))
                read = Fail("markup that is not allowed in content");
            else
                read = Element(open, depth);
            if (!read)
                return false;
        }
        return true;
    }

    // At '<' of a start tag inside `open` (at `depth`): the element, which
    // becomes the open one unless it is empty.
    bool Element(KWDXmlNode*& open, unsigned& depth) {
        KWDXmlNode* child = nullptr;
        bool empty = false;
        if (depth + 1 > kXmlMaxDepth)
            return Fail("elements nested too deep");
        if (!StartTag(child, empty))
            return false;
        open->Append(child);
        if (!empty) {
            open = child;
            ++depth;
        }
        return true;
    }

    // Character data and references up to the next '<', decoded where they
    // lie (every reference is longer than the character it stands for).
    bool Text(KWDXmlNode* parent) {
        char* const start = m_p;
        if (m_plain) {
            // A text of printable ASCII, tabs and line feeds alone, without
            // a reference or a ']' before the next '<' (the sealed part of a
            // message, a number), stands as it is: found by a look for each
            // of those three bytes, where the loop below would judge every
            // byte.
            std::size_t const left = static_cast<std::size_t>(m_end - m_p);
            void const* const markup = std::memchr(m_p, '<', left);
            std::size_t const size =
                markup ? static_cast<std::size_t>(static_cast<char const*>(markup) - m_p) : left;
            if (!std::memchr(m_p, '&', size) && !std::memchr(m_p, ']', size)) {
                m_p += size;
                parent->Append(m_tree.NewNode(KWDXmlNode::kText, std::string_view(start, size)));
                return true;
            }
        }
        char* out = m_p;
        while (m_p < m_end && *m_p != '<') {
            if (MovePlainRun(m_p, out, m_end))
                continue;
            if (*m_p == '&') {
                char32_t code = 0;
                if (!Reference(code))
                    return false;
                out += KWDPutUtf8(code, out);
                continue;
            }
            if (*m_p == ']' && Ahead("]]>"))
                return Fail("\"]]>\" in character data");
            *out++ = *m_p++;
        }
        parent->Append(m_tree.NewNode(
            KWDXmlNode::kText, std::string_view(start, static_cast<std::size_t>(out - start))));
        return true;
    }

    char* m_p;
    char* m_end;
    CKWDXmlTree& m_tree;
    std::string& m_why;
    bool m_xml11 = false;
    Encoding m_encoding = Encoding::kUtf8;
    // The text from the root on is printable ASCII, tabs and line feeds
    // alone (PlainLines): nothing in it is decoded but references.
    bool m_plain = false;
};

}  // namespace

std::unique_ptr<CKWDXmlTree> KWDReadXml(char const* text, std::size_t size, std::string& why) {
    auto tree = std::make_unique<CKWDXmlTree>(text, size);
    Reader reader(*tree, why);
    if (!reader.Document())
        return nullptr;
    return tree;
}
