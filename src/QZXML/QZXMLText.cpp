#include "QZXML/QZXMLText.h"

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/StFormatMsg.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Utf8Lead.h"
#include "QZXML/CQZXMLThreadObjects.h"

#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/TranscodingException.hpp>
#include <xercesc/util/XMLExceptMsgs.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <algorithm>
#include <cstring>

using xercesc::XMLPlatformUtils;
using xercesc::XMLString;

namespace {

constexpr XMLSize_t kTranscoderBlockSize = 2048;

// An array from the library's default memory manager, given back to it.
template <class T>
class LibraryArray {
public:
    explicit LibraryArray(XMLSize_t count)
        : m_p(static_cast<T*>(
              XMLPlatformUtils::fgMemoryManager->allocate((count ? count : 1) * sizeof(T)))),
          m_count(count ? count : 1) {}
    ~LibraryArray() {
        if (m_p)
            XMLPlatformUtils::fgMemoryManager->deallocate(m_p);
    }
    LibraryArray(LibraryArray const&) = delete;
    LibraryArray& operator=(LibraryArray const&) = delete;

    T* get() const { return m_p; }
    XMLSize_t count() const { return m_count; }
    T* release() {
        T* p = m_p;
        m_p = nullptr;
        return p;
    }
    // Replaces the array by one of `count` elements holding the first `keep`.
    void Resize(XMLSize_t count, XMLSize_t keep) {
        LibraryArray bigger(count);
        if (keep)
            std::memcpy(bigger.m_p, m_p, keep * sizeof(T));
        std::swap(m_p, bigger.m_p);
        std::swap(m_count, bigger.m_count);
    }

private:
    T* m_p;
    XMLSize_t m_count;
};

// True when `count` bytes are the start of one UTF-8 sequence that needs
// more bytes than that (Utf8CharAt).
bool IsCutOffSequence(XMLByte const* p, XMLSize_t count) {
    auto const* text = reinterpret_cast<char const*>(p);
    return Utf8CharAt(text, text + count).cut;
}

[[noreturn]] void RaiseBadUTF8(char const* reason, QZXMLWhere const& where) {
    int const code = static_cast<int>(xercesc::XMLExcepts::UTF8_FormatError);
    QZXMLRaise(0, code, where, StFormatMsg(CQZXMLException::GetErrString(0), reason, code).c_str());
}

constexpr XMLCh kReplacement = 0xFFFD;

// The library text of the UTF-8 bytes up to the first zero byte, each
// ill-formed part replaced by U+FFFD the way the library's local-code-page
// converter replaced it: one replacement for each maximal start of a
// well-formed sequence (a lead byte and the continuation bytes that may
// follow it), and one for each byte that starts none.
XMLCh* DecodeReplacing(char const* text) {
    XMLSize_t const n = std::strlen(text);
    // Each byte gives at most one unit (four bytes give two).
    LibraryArray<XMLCh> out(n + 1);
    XMLCh* o = out.get();
    for (XMLSize_t i = 0; i < n;) {
        Utf8At const at = Utf8CharAt(text + i, text + n);
        if (at.length == 0) {
            *o++ = kReplacement;
            i += at.start;
            continue;
        }
        char32_t code = Utf8CodeOf(text + i, at.length);
        i += at.length;
        if (code >= 0x10000) {
            code -= 0x10000;
            *o++ = static_cast<XMLCh>(0xD800 + (code >> 10));
            *o++ = static_cast<XMLCh>(0xDC00 + (code & 0x3FF));
        } else {
            *o++ = static_cast<XMLCh>(code);
        }
    }
    *o = 0;
    return out.release();
}

// The UTF-8 form of a library text, an unpaired surrogate replaced by
// U+FFFD, as the library's local-code-page converter wrote it.
std::string EncodeReplacing(XMLCh const* text) {
    XMLSize_t const n = XMLString::stringLen(text);
    // No unit takes more than three bytes (a pair four): one allocation,
    // never regrown, so no copy of the text is left behind in the heap.
    std::string out(3 * n, '\0');
    std::size_t at = 0;
    auto put = [&](char32_t code) {
        if (code < 0x80) {
            out[at++] = static_cast<char>(code);
        } else if (code < 0x800) {
            out[at++] = static_cast<char>(0xC0 | code >> 6);
            out[at++] = static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out[at++] = static_cast<char>(0xE0 | code >> 12);
            out[at++] = static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out[at++] = static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out[at++] = static_cast<char>(0xF0 | code >> 18);
            out[at++] = static_cast<char>(0x80 | (code >> 12 & 0x3F));
            out[at++] = static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out[at++] = static_cast<char>(0x80 | (code & 0x3F));
        }
    };
    for (XMLSize_t i = 0; i < n; ++i) {
        char32_t const unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            put(0x10000 + ((unit - 0xD800) << 10) + (text[++i] - 0xDC00));
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            put(kReplacement);
        } else {
            put(unit);
        }
    }
    out.resize(at);
    return out;
}

}  // namespace

CQZXMLXStr::CQZXMLXStr(std::string const& local) : m_p(DecodeReplacing(local.c_str())) {}

CQZXMLXStr::~CQZXMLXStr() {
    if (m_p)
        XMLString::release(&m_p);
}

CQZXMLUTF8Transcoder::CQZXMLUTF8Transcoder() {
    xercesc::XMLTransService::Codes result = xercesc::XMLTransService::Ok;
    m_p = XMLPlatformUtils::fgTransService->makeNewTranscoderFor(
        xercesc::XMLUni::fgUTF8EncodingString, result, kTranscoderBlockSize,
        XMLPlatformUtils::fgMemoryManager);
    if (!m_p)
        ThrowXMLwithMemMgr1(
            xercesc::TranscodingException, xercesc::XMLExcepts::Trans_CantCreateCvtrFor,
            xercesc::XMLUni::fgUTF8EncodingString, XMLPlatformUtils::fgMemoryManager);
}

CQZXMLUTF8Transcoder::~CQZXMLUTF8Transcoder() {
    delete m_p;
}

std::string QZXMLLocalFromXML(XMLCh const* text) {
    if (!text)
        return std::string();
    return EncodeReplacing(text);
}

std::string QZXMLUTF8FromXML(XMLCh const* text) {
    XMLSize_t const n = text ? XMLString::stringLen(text) : 0;
    if (n == 0)
        return std::string();
    CQZXMLThreadLease lease;
    xercesc::XMLTranscoder& transcoder = lease.UTF8Transcoder();
    // Four bytes per unit always suffice, so the first pass normally takes
    // the whole text. A retry with more room is made only while it gains
    // ground: a unit the converter cannot take at all (an unpaired surrogate)
    // must not keep the loop going.
    XMLSize_t room = 4 * n + 1;
    XMLSize_t lastEaten = 0;
    for (bool first = true;; first = false) {
        LibraryArray<XMLByte> out(room);
        XMLSize_t eaten = 0;
        XMLSize_t written = transcoder.transcodeTo(text, n, out.get(), room, eaten,
                                                   xercesc::XMLTranscoder::UnRep_RepChar);
        out.get()[written < room - 1 ? written : room - 1] = 0;
        if (eaten == n || (!first && eaten <= lastEaten))
            return std::string(reinterpret_cast<char const*>(out.get()));
        lastEaten = eaten;
        room += n;
    }
}

XMLCh* QZXMLUTF16FromUTF8(std::string const& utf8, bool whole, QZXMLWhere const& where) {
    // The library takes the text zero-terminated: a zero byte ends it.
    XMLSize_t const n = std::strlen(utf8.c_str());
    auto const* bytes = reinterpret_cast<XMLByte const*>(utf8.c_str());
    // The converter refuses a four-byte form led by F5 to F7 (beyond
    // U+10FFFF) only while a pass has converted at most 32 characters; later
    // in a pass it skips the form and takes the bytes after it.
    if (Utf8HoldsByteFromF5(utf8.c_str(), n))
        RaiseBadUTF8("invalid UTF-8 byte sequence", where);
    CQZXMLThreadLease lease;
    xercesc::XMLTranscoder& transcoder = lease.UTF8Transcoder();
    // Each byte gives at most one unit, so n + 1 units leave room for all of
    // them and the terminator on the first pass. The size array gets one
    // entry per unit the converter may produce into the free room.
    LibraryArray<XMLCh> out(n + 1);
    LibraryArray<unsigned char> sizes(n + 1);
    XMLSize_t produced = 0;
    XMLSize_t consumed = 0;
    // A pass stops before bytes it cannot take yet: the start of a sequence
    // that the text cuts off, or a bad byte after good ones (the converter
    // raises on the bad byte only when a pass begins with it). So passes go
    // on until everything is consumed or a pass consumes nothing.
    while (consumed < n) {
        XMLSize_t eaten = 0;
        produced += transcoder.transcodeFrom(bytes + consumed, n - consumed, out.get() + produced,
                                             out.count() - produced, eaten, sizes.get());
        consumed += eaten;
        if (consumed == n)
            break;
        if (eaten == 0) {
            // The converter takes nothing of a sequence that claims more
            // bytes than the text has left, valid start or not; which of the
            // two it is decides between dropping and refusing.
            bool const cutOff = IsCutOffSequence(bytes + consumed, n - consumed);
            if (cutOff && !whole)
                break;
            RaiseBadUTF8(cutOff ? "incomplete UTF-8 sequence at the end of the text"
                                : "invalid UTF-8 byte sequence",
                         where);
        }
        if (out.count() - produced < n - consumed + 1) {
            out.Resize(out.count() * 2, produced);
            if (sizes.count() < out.count() - produced)
                sizes.Resize(out.count() - produced, 0);
        }
    }
    if (produced == out.count())
        out.Resize(produced + 1, produced);
    out.get()[produced] = 0;
    return out.release();
}
