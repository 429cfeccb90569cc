#pragma once
// Inside the XML layer only: how text crosses between the layer's callers and
// the library.
// - Texts without "I18N" in the operation's name are UTF-8, converted here
//   with every ill-formed part replaced by U+FFFD, byte for byte as the
//   library's local-code-page converter (whose code page is UTF-8 on these
//   hosts, also under the "C" locale) converted them; that converter takes
//   a lock shared by all threads, this conversion none.
// - The I18N texts are UTF-8 and go through the calling thread's UTF-8
//   transcoder (CQZXMLThreadObjects; block size 2,048).
// Every buffer and transcoder here is owned by an object that gives it back
// to the library on every path, the error path included. Library failures
// come out as the library's exceptions (the caller's QZXMLRun converts them);
// an incomplete UTF-8 sequence at the end of a text that must be converted
// whole raises CQZXMLException code 0 directly (the converter cannot consume
// it, and retrying would never end).

#include "QZXML/QZXMLRaise.h"

#include <xercesc/util/TransService.hpp>
#include <xercesc/util/XercesDefs.hpp>

#include <string>

// A library text owned for the duration of a call: made from a local-code-
// page text, or adopted from a conversion that the caller must release.
class CQZXMLXStr {
public:
    explicit CQZXMLXStr(std::string const& local);  // stops at the first zero byte
    explicit CQZXMLXStr(XMLCh* adopted) : m_p(adopted) {}
    ~CQZXMLXStr();
    CQZXMLXStr(CQZXMLXStr const&) = delete;
    CQZXMLXStr& operator=(CQZXMLXStr const&) = delete;

    XMLCh const* get() const { return m_p; }

private:
    XMLCh* m_p = nullptr;
};

// The library's UTF-8 transcoder; a thread keeps one (CQZXMLThreadObjects). Throws the library's
// TranscodingException when the transcoding service cannot make one.
class CQZXMLUTF8Transcoder {
public:
    CQZXMLUTF8Transcoder();
    ~CQZXMLUTF8Transcoder();
    CQZXMLUTF8Transcoder(CQZXMLUTF8Transcoder const&) = delete;
    CQZXMLUTF8Transcoder& operator=(CQZXMLUTF8Transcoder const&) = delete;

    xercesc::XMLTranscoder* operator->() const { return m_p; }

private:
    xercesc::XMLTranscoder* m_p = nullptr;
};

// A library text in the local code page; "" for none.
std::string QZXMLLocalFromXML(XMLCh const* text);

// A library text in UTF-8; "" for none. Unrepresentable characters are
// replaced, an unpaired surrogate the converter cannot take is dropped.
std::string QZXMLUTF8FromXML(XMLCh const* text);

// A new zero-terminated library text holding the UTF-8 text `utf8` (up to its
// first zero byte, as the library takes it); the caller releases it with
// XMLString::release. With `whole` false an incomplete multi-byte sequence at
// the very end is dropped; with `whole` true it raises CQZXMLException code 0
// at `where` (extra code XMLExcepts::UTF8_FormatError). Bytes that are not
// UTF-8 anywhere else make the library raise its UTF-8 format error, whatever
// `whole` says: only a cut-off end may be dropped, never text after a bad
// byte.
XMLCh* QZXMLUTF16FromUTF8(std::string const& utf8, bool whole, QZXMLWhere const& where);
