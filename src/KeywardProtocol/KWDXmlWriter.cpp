#include "KeywardProtocol/KWDXmlWriter.h"

#include <cstring>
#include <string_view>

#include "KeywardProtocol/CKWDProtocolExceptions.h"
#include "KeywardProtocol/KWDTypes.h"
#include "KeywardProtocol/KWDXmlChars.h"

namespace {

constexpr char kUnit[] = "KWDXmlWriter";
constexpr char kClass[] = "KWDXmlWriter";
constexpr std::string_view kDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>";

// What a byte of a text becomes: its escape, or null when it stands as it
// is (a byte of a multi-byte sequence too: the sequence is looked at whole).
constexpr char const* EscapeOf(unsigned char c) {
    return c == '&'    ? "&amp;"
           : c == '<'  ? "&lt;"
           : c == '>'  ? "&gt;"
           : c == '\r' ? "&#xD;"
                       : nullptr;
}

constexpr KWDRunStops kEscaped = kKWDWriterEscapes;

// Whether the printable bytes EscapeOf escapes are those of kEscaped.
constexpr bool EscapesAreTheStops() {
    for (int c = 0x20; c < 0x7F; ++c) {
        bool const stop = c == kEscaped.a || c == kEscaped.b || c == kEscaped.c;
        if ((EscapeOf(static_cast<unsigned char>(c)) != nullptr) != stop)
            return false;
    }
    return true;
}
static_assert(EscapesAreTheStops());

[[noreturn]] void Unwritable(KWDXmlNode const* node) {
    std::string const where = node->parent ? std::string(node->parent->data) : std::string();
    KWD_RAISE(CKWDProtocolInvalidXMLException, kClass, -1, KWD_MSG_005E, where.c_str());
}

// The bytes a text takes written; raises for a character XML does not allow.
std::size_t TextSize(KWDXmlNode const* node) {
    if (node->asItStands)
        return node->data.size();
    std::size_t size = 0;
    char const* p = node->data.data();
    char const* const end = p + node->data.size();
    while (p < end) {
        if (std::size_t const run = KWDPlainRun(p, end, kEscaped)) {
            size += run;
            p += run;
            continue;
        }
        char const* const at = p;
        char32_t const code = KWDDecodeUtf8(p);
        if (!KWDIsXmlChar(code))
            Unwritable(node);
        char const* const escape = EscapeOf(static_cast<unsigned char>(*at));
        size += escape ? std::char_traits<char>::length(escape) : static_cast<std::size_t>(p - at);
    }
    return size;
}

// The bytes `node` and everything below it take written.
std::size_t NodeSize(KWDXmlNode const* node) {
    if (node->kind == KWDXmlNode::kText)
        return TextSize(node);
    if (node->kind != KWDXmlNode::kElement)
        Unwritable(node);
    if (!node->first)
        return node->data.size() + 3;              // <Name/>
    std::size_t size = 2 * node->data.size() + 5;  // <Name></Name>
    for (KWDXmlNode const* child = node->first; child; child = child->next)
        size += NodeSize(child);
    return size;
}

// Writes `text` at `out`, which moves past it.
void Put(char*& out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    out += text.size();
}

// Writes `node` and everything below it at `out` (sized by NodeSize), which
// moves past it.
void WriteNode(KWDXmlNode const* node, char*& out) {
    if (node->kind == KWDXmlNode::kText && node->asItStands) {
        Put(out, node->data);
        return;
    }
    if (node->kind == KWDXmlNode::kText) {
        char const* p = node->data.data();
        char const* const end = p + node->data.size();
        while (p < end) {
            if (std::size_t const run = KWDPlainRun(p, end, kEscaped)) {
                Put(out, std::string_view(p, run));
                p += run;
                continue;
            }
            // A character at a time, stepped as TextSize steps: what is
            // written is what was sized.
            char const* const at = p;
            KWDDecodeUtf8(p);
            char const* const escape = EscapeOf(static_cast<unsigned char>(*at));
            Put(out, escape ? std::string_view(escape)
                            : std::string_view(at, static_cast<std::size_t>(p - at)));
        }
        return;
    }
    *out++ = '<';
    Put(out, node->data);
    if (!node->first) {
        *out++ = '/';
        *out++ = '>';
        return;
    }
    *out++ = '>';
    for (KWDXmlNode const* child = node->first; child; child = child->next)
        WriteNode(child, out);
    *out++ = '<';
    *out++ = '/';
    Put(out, node->data);
    *out++ = '>';
}

void Write(KWDXmlNode const* node, bool whole, std::string& out) {
    if (!node)
        KWD_RAISE(CKWDProtocolInternalException, kClass, -1, KWD_MSG_005E, "node");
    std::size_t const size = (whole ? kDeclaration.size() : 0) + NodeSize(node);
    // What `out` held is wiped before its storage may go back in the
    // reservation; the text is then written into the string at its full
    // size, with no growth and no check at each piece.
    KWDWipe(out);
    out.clear();
    out.reserve(size);
    out.resize(size);
    char* at = out.data();
    if (whole)
        Put(at, kDeclaration);
    WriteNode(node, at);
    if (at != out.data() + size) [[unlikely]]
        KWD_RAISE(CKWDProtocolInternalException, kClass, -1, KWD_MSG_005E, "size");
}

}  // namespace

void KWDWriteXml(CKWDXmlDocument const& document, std::string& out) {
    Write(document.GetRootElement().Get(), true, out);
}

void KWDWriteXml(CKWDXmlNode const& node, std::string& out) {
    Write(node.Get(), false, out);
}
