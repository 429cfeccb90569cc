#include "KeywardProtocol/KWDMessageForm.h"

#include <string.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <string_view>

#include "KeywardProtocol/KWDTypes.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Utf8Lead.h"
#include "QZXML/CQZXMLDomParser.h"
#include "QZXML/CQZXMLDomWriter.h"
#include "QZXML/CQZXMLThreadObjects.h"

namespace {

constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>";

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A character of the form (see the header) given by its code.
bool IsFormCharacter(char32_t code) {
    if (code < 0x20)
        return code == '\t' || code == '\n';
    if (code < 0x7F)
        return true;
    if (code < 0xA0)
        return false;
    if (code >= 0xD800 && code <= 0xDFFF)
        return false;
    return code != 0xFFFE && code != 0xFFFF && code <= 0x10FFFF;
}

// The three printable bytes at which a run of plain text ends, for the
// reader and for the writer.
struct RunStops {
    unsigned char a, b, c;
};
constexpr RunStops kReadStops{'&', '<', ']'};
constexpr RunStops kWriteStops{'&', '<', '>'};

// Whether byte `c` is one of `stops`.
constexpr bool IsStop(RunStops stops, int c) {
    return c == stops.a || c == stops.b || c == stops.c;
}

// What each byte of text is to the reader and to the writer, by table: both
// look at every byte of a message, most of it the long hexadecimal text of
// its sealed part.
struct TextBytes {
    // Read: the byte stands for itself and needs no further look (printable
    // ASCII but the reader's stops).
    bool plainRead[256] = {};
    // Written as it stands: printable ASCII that needs no escape (from
    // writeExtra).
    bool plainWrite[256] = {};
    // Written: the bytes its escape adds to its own (0 for a byte that is
    // written as it is); kLeft for a byte the writer leaves to the library
    // and kSequence for the lead of a multi-byte sequence, to be looked at.
    unsigned char writeExtra[256] = {};
    static constexpr unsigned char kLeft = 0xFF;
    static constexpr unsigned char kSequence = 0xFE;
    constexpr TextBytes() {
        for (int c = 0; c < 256; ++c) {
            bool const printable = c >= 0x20 && c < 0x7F;
            plainRead[c] = printable && !IsStop(kReadStops, c);
            writeExtra[c] = c == '&'                 ? 4
                            : c == '<' || c == '>'   ? 3
                            : printable              ? 0
                            : c >= 0x80              ? kSequence
                            : c == '\t' || c == '\n' ? 0
                                                     : kLeft;
            plainWrite[c] = printable && writeExtra[c] == 0;
        }
    }
};
constexpr TextBytes kTextBytes{};

// Whether the bytes of `plain` are the printable ASCII bytes but `stops`:
// what PlainRun's word test takes for plain must be what its table does.
// The reader's table is built so; the writer's comes from its escapes.
constexpr bool PlainIsPrintableBut(bool const (&plain)[256], RunStops stops) {
    for (int c = 0; c < 256; ++c)
        if (plain[c] != (c >= 0x20 && c < 0x7F && !IsStop(stops, c)))
            return false;
    return true;
}
static_assert(PlainIsPrintableBut(kTextBytes.plainWrite, kWriteStops));

// The length of the run at `p` (before `end`) of printable ASCII bytes
// (0x20 to 0x7E) other than `a`, `b` and `c`, looked at eight bytes at a
// time while all eight are such bytes, and then one at a time by the table
// `plain` (which holds the same bytes: see the checks above).
std::size_t PlainRun(unsigned char const* p, unsigned char const* end, unsigned char a,
                     unsigned char b, unsigned char c, bool const (&plain)[256]) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    // Exact for whether some byte is zero (the byte it points at may be
    // wrong, which does not matter here).
    auto const hasZero = [](std::uint64_t word) { return ((word - kOnes) & ~word & kHighs) != 0; };
    unsigned char const* q = p;
    while (end - q >= 8) {
        std::uint64_t word;
        std::memcpy(&word, q, sizeof word);
        // Some byte below 0x20 (exact), some byte of 0x7F or above (a carry
        // can only add a false alarm, which the byte-wise loop settles).
        bool const outside =
            ((word - 0x20 * kOnes) & ~word & kHighs) != 0 || ((word + kOnes) | word) & kHighs;
        if (outside || hasZero(word ^ (a * kOnes)) || hasZero(word ^ (b * kOnes)) ||
            hasZero(word ^ (c * kOnes)))
            break;
        q += 8;
    }
    while (q < end && plain[*q])
        ++q;
    return static_cast<std::size_t>(q - p);
}

// A run of text that the reader takes as it stands.
std::size_t ReadRun(char const* p, char const* end) {
    return PlainRun(reinterpret_cast<unsigned char const*>(p),
                    reinterpret_cast<unsigned char const*>(end), kReadStops.a, kReadStops.b,
                    kReadStops.c, kTextBytes.plainRead);
}

// A run of text that the writer writes as it stands.
std::size_t WriteRun(unsigned char const* p, unsigned char const* end) {
    return PlainRun(p, end, kWriteStops.a, kWriteStops.b, kWriteStops.c, kTextBytes.plainWrite);
}

// The length of the well-formed UTF-8 sequence of a form character at `p`
// (before `end`) whose lead byte is 0x80 or above; 0 when there is none.
std::size_t FormSequence(unsigned char const* p, unsigned char const* end) {
    unsigned char const lead = *p;
    Utf8Lead const form = Utf8LeadOf(lead);
    if (form.length == 0)
        return 0;
    std::size_t const need = form.length - 1;
    unsigned char low = form.low;
    unsigned char high = form.high;
    if (static_cast<std::size_t>(end - p) <= need)
        return 0;
    char32_t code = lead & (0x3F >> need);
    for (std::size_t i = 1; i <= need; ++i) {
        if (p[i] < low || p[i] > high)
            return 0;
        code = code << 6 | (p[i] & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    return IsFormCharacter(code) ? need + 1 : 0;
}

std::size_t PutUtf8(char32_t code, char* out) {
    if (code < 0x80) {
        out[0] = static_cast<char>(code);
        return 1;
    }
    if (code < 0x800) {
        out[0] = static_cast<char>(0xC0 | code >> 6);
        out[1] = static_cast<char>(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000) {
        out[0] = static_cast<char>(0xE0 | code >> 12);
        out[1] = static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out[2] = static_cast<char>(0x80 | (code & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | code >> 18);
    out[1] = static_cast<char>(0x80 | (code >> 12 & 0x3F));
    out[2] = static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out[3] = static_cast<char>(0x80 | (code & 0x3F));
    return 4;
}

// Reads the text (a copy in the tree's store) from its start to its end;
// every step answers false when the text leaves the form.
class Reader {
public:
    Reader(char* text, std::size_t size, CQZXMLCompactTree& tree)
        : m_p(text), m_end(text + size), m_tree(tree) {}

    bool Document() {
        if (Ahead("<?xml") && m_end - m_p > 5 && IsSpace(m_p[5]) && !Declaration())
            return false;
        SkipSpace();
        QZXMLCompactNode* root = nullptr;
        bool empty = false;
        if (!StartTag(root, empty))
            return false;
        m_tree.SetRoot(root);
        if (!empty && !Content(root))
            return false;
        SkipSpace();
        return m_p == m_end;
    }

private:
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

    // `S? = S? quote value quote` with `value` one of `values`, without
    // regard to ASCII case when `anyCase`.
    bool Value(std::initializer_list<std::string_view> values, bool anyCase) {
        SkipSpace();
        if (!Take("="))
            return false;
        SkipSpace();
        if (m_p == m_end || (*m_p != '"' && *m_p != '\''))
            return false;
        char const quote = *m_p++;
        char const* const start = m_p;
        while (m_p < m_end && *m_p != quote)
            ++m_p;
        if (m_p == m_end)
            return false;
        std::string_view const got(start, static_cast<std::size_t>(m_p - start));
        ++m_p;
        for (std::string_view value : values) {
            if (value.size() != got.size())
                continue;
            bool same = true;
            for (std::size_t i = 0; i < value.size() && same; ++i) {
                char a = got[i];
                char b = value[i];
                if (anyCase) {
                    a = static_cast<char>(a >= 'a' && a <= 'z' ? a - 32 : a);
                    b = static_cast<char>(b >= 'a' && b <= 'z' ? b - 32 : b);
                }
                same = a == b;
            }
            if (same)
                return true;
        }
        return false;
    }

    bool Declaration() {
        m_p += 5;
        if (!SkipSpace() || !Take("version") || !Value({"1.0"}, false))
            return false;
        bool spaced = SkipSpace();
        if (spaced && Take("encoding")) {
            if (!Value({"UTF-8"}, true))
                return false;
            spaced = SkipSpace();
        }
        if (spaced && Take("standalone")) {
            if (!Value({"yes", "no"}, false))
                return false;
            SkipSpace();
        }
        return Take("?>");
    }

    std::string_view Name() {
        char const* const start = m_p;
        if (m_p == m_end || !CQZXMLCompactTree::IsPlainNameChar(*m_p, true))
            return {};
        while (m_p < m_end && CQZXMLCompactTree::IsPlainNameChar(*m_p, false))
            ++m_p;
        return std::string_view(start, static_cast<std::size_t>(m_p - start));
    }

    // At '<': an element's start tag, without attributes.
    bool StartTag(QZXMLCompactNode*& node, bool& empty) {
        if (!Take("<"))
            return false;
        std::string_view const name = Name();
        if (name.empty())
            return false;
        SkipSpace();
        empty = Take("/>");
        if (!empty && !Take(">"))
            return false;
        node = m_tree.NewNode(QZXMLCompactNode::kElement, name, false);
        return true;
    }

    // The children of `open` up to the end tag of the root; depth is
    // followed through the parent links, so nothing recurses.
    bool Content(QZXMLCompactNode* open) {
        unsigned depth = 1;
        while (open) {
            if (m_p == m_end)
                return false;
            if (*m_p != '<') {
                if (!Text(open))
                    return false;
                continue;
            }
            if (m_end - m_p > 1 && m_p[1] == '/') {
                m_p += 2;
                if (Name() != open->Data())
                    return false;
                SkipSpace();
                if (!Take(">"))
                    return false;
                open = open->parent;
                --depth;
                continue;
            }
            QZXMLCompactNode* child = nullptr;
            bool empty = false;
            if (depth + 1 > CQZXMLDomParser::kMaxDepth || !StartTag(child, empty))
                return false;
            open->Append(child);
            if (!empty) {
                open = child;
                ++depth;
            }
        }
        return true;
    }

    // One run of character data up to the next '<', decoded where it lies
    // (every reference and line end is longer than what it stands for).
    bool Text(QZXMLCompactNode* parent) {
        char* const start = m_p;
        char* out = m_p;
        while (m_p < m_end && *m_p != '<') {
            // A run of characters that stand for themselves, moved only once
            // something before it has been decoded.
            char* const run = m_p;
            m_p += ReadRun(m_p, m_end);
            if (out != run)
                std::memmove(out, run, static_cast<std::size_t>(m_p - run));
            out += m_p - run;
            if (m_p == m_end || *m_p == '<')
                break;
            auto const c = static_cast<unsigned char>(*m_p);
            if (c == '&') {
                char32_t code = 0;
                if (!Reference(code))
                    return false;
                out += PutUtf8(code, out);
            } else if (c == '\r') {
                ++m_p;
                if (m_p < m_end && *m_p == '\n')
                    ++m_p;
                *out++ = '\n';
            } else if (c >= 0x80) {
                std::size_t const length =
                    FormSequence(reinterpret_cast<unsigned char const*>(m_p),
                                 reinterpret_cast<unsigned char const*>(m_end));
                if (length == 0)
                    return false;
                std::memmove(out, m_p, length);
                out += length;
                m_p += length;
            } else {
                if (!IsFormCharacter(c) || (c == ']' && Ahead("]]>")))
                    return false;
                *out++ = *m_p++;
            }
        }
        parent->Append(
            m_tree.NewNode(QZXMLCompactNode::kText,
                           std::string_view(start, static_cast<std::size_t>(out - start)), false));
        return true;
    }

    // At '&': a predefined entity or a character reference to a form
    // character.
    bool Reference(char32_t& code) {
        static constexpr struct {
            std::string_view name;
            char value;
        } kEntities[] = {
            {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
        for (auto const& entity : kEntities) {
            if (Take(entity.name)) {
                code = static_cast<unsigned char>(entity.value);
                return true;
            }
        }
        if (!Take("&#"))
            return false;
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
                return false;
            code = code * (hex ? 16 : 10) + digit;
            if (code > 0x10FFFF)
                return false;
        }
        if (m_p == m_end || m_p == digits)
            return false;
        ++m_p;
        return IsFormCharacter(code);
    }

    char* m_p;
    char* const m_end;
    CQZXMLCompactTree& m_tree;
};

// ---------------------------------------------------------------- writing

// The bytes a text takes written, or false when it holds a character the
// writer leaves to the library.
bool TextSize(std::string_view text, std::size_t& size) {
    auto const* p = reinterpret_cast<unsigned char const*>(text.data());
    auto const* const end = p + text.size();
    size += text.size();
    while (p < end) {
        p += WriteRun(p, end);
        if (p == end)
            break;
        unsigned char const extra = kTextBytes.writeExtra[*p];
        if (extra == TextBytes::kLeft)
            return false;
        if (extra == TextBytes::kSequence) {
            std::size_t const length = FormSequence(p, end);
            if (length == 0)
                return false;
            p += length;
            continue;
        }
        size += extra;
        ++p;
    }
    return true;
}

// The bytes `node` takes written, or false as above.
bool NodeSize(QZXMLCompactNode const* node, std::size_t& size) {
    if (node->kind == QZXMLCompactNode::kText)
        return TextSize(node->Data(), size);
    if (!CQZXMLCompactTree::IsPlainName(node->Data()))
        return false;
    if (!node->first) {
        size += node->size + 3;  // <Name/>
        return true;
    }
    size += 2 * node->size + 5;  // <Name></Name>
    for (QZXMLCompactNode const* child = node->first; child; child = child->next)
        if (!NodeSize(child, size))
            return false;
    return true;
}

// Writes a text that TextSize has passed: only '&', '<' and '>' are
// escaped (the only bytes with an escape's length in the table).
void WriteText(std::string_view text, std::string& out) {
    auto const* const bytes = reinterpret_cast<unsigned char const*>(text.data());
    std::size_t from = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        at += WriteRun(bytes + at, bytes + text.size());
        if (at == text.size())
            break;
        unsigned char const extra = kTextBytes.writeExtra[static_cast<unsigned char>(text[at])];
        if (extra == 0 || extra >= TextBytes::kSequence)
            continue;
        char const c = text[at];
        out.append(text.data() + from, at - from);
        out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : "&gt;";
        from = at + 1;
    }
    out.append(text.data() + from, text.size() - from);
}

void WriteNode(QZXMLCompactNode const* node, std::string& out) {
    if (node->kind == QZXMLCompactNode::kText) {
        WriteText(node->Data(), out);
        return;
    }
    out += '<';
    out += node->Data();
    if (!node->first) {
        out += "/>";
        return;
    }
    out += '>';
    for (QZXMLCompactNode const* child = node->first; child; child = child->next)
        WriteNode(child, out);
    out += "</";
    out += node->Data();
    out += '>';
}

// A library copy of `node` and everything below it, attached nowhere.
CQZXMLDomNode LibraryCopy(CQZXMLDomDocument& doc, QZXMLCompactNode const* node) {
    // The text may be a password: its copy for the library is wiped.
    CKWDWipedText const data{std::string(node->Data())};
    if (node->kind == QZXMLCompactNode::kText)
        return doc.CreateTextElement(data.Text());
    CQZXMLDomNode copy = doc.CreateElement(data.Text());
    for (QZXMLCompactNode const* child = node->first; child; child = child->next) {
        CQZXMLDomNode part = LibraryCopy(doc, child);
        copy.AppendChild(part);
    }
    return copy;
}

// Writes `node` (the root when `whole`) through a library document, with
// the thread's writer.
void WriteThroughLibrary(QZXMLCompactNode const* node, bool whole, std::string& out) {
    // The lease ends after the document goes, so that the document's blocks
    // are wiped with the message's others.
    CQZXMLThreadLease lease;
    CQZXMLDomDocument doc = CQZXMLDomDocument::Create(whole ? std::string(node->Data()) : "a");
    try {
        std::string written;
        if (whole) {
            CQZXMLDomNode root = doc.GetRootElement();
            for (QZXMLCompactNode const* child = node->first; child; child = child->next) {
                CQZXMLDomNode part = LibraryCopy(doc, child);
                root.AppendChild(part);
            }
            written = lease.Writer().Write(doc);
        } else {
            CQZXMLDomNode copy = LibraryCopy(doc, node);
            written = lease.Writer().Write(copy);
        }
        out.swap(written);
        explicit_bzero(written.data(), written.size());
    } catch (...) {
        doc.Release();
        throw;
    }
    doc.Release();
}

void Write(QZXMLCompactNode const* node, bool whole, std::string& out) {
    std::size_t size = whole ? sizeof kDeclaration - 1 : 0;
    if (!NodeSize(node, size)) {
        WriteThroughLibrary(node, whole, out);
        return;
    }
    out.clear();
    out.reserve(size);
    if (whole)
        out += kDeclaration;
    WriteNode(node, out);
}

}  // namespace

std::unique_ptr<CQZXMLCompactTree> KWDReadMessageForm(char const* text, std::size_t size) {
    auto tree = std::make_unique<CQZXMLCompactTree>();
    char* const copy = tree->Allocate(size);
    if (size)
        std::memcpy(copy, text, size);
    Reader reader(copy, size, *tree);
    if (!reader.Document())
        return nullptr;
    return tree;
}

void KWDWriteMessageForm(CQZXMLDomDocument& document, std::string& out) {
    CQZXMLCompactTree* const tree = document.GetCompactTree();
    if (!tree || !tree->Root())
        throw std::invalid_argument("not a compact document with a root element");
    Write(tree->Root(), true, out);
}

void KWDWriteMessageForm(CQZXMLDomNode& node, std::string& out) {
    if (!node.GetCompactNode())
        throw std::invalid_argument("not a compact node");
    Write(node.GetCompactNode(), false, out);
}
