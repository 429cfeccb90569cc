#pragma once
// Shared support of the provider-protocol tests: a fixture that runs the XML
// and cryptography libraries for one test, a capture of the protocol
// logger's records, a key-material source with fixed texts, element texts
// written and read through the XML layer, a check of the exception a call
// raises, and digests computed with OpenSSL directly (independent of the
// library under test).

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KeywardProtocol/CKWDMessageElement.h"
#include "KeywardProtocol/CKWDProtocolExceptionBase.h"
#include "KeywardProtocol/IKWDMaterial.h"
#include "QZXML/CQZXMLLib.h"

class KWDTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    CQZXMLLib m_xml{true};
};

// Maps the four protocol categories to themselves and keeps every record.
// One capture at a time.
class KWDLogCapture {
public:
    struct Record {
        unsigned int category;
        std::string text;
        std::string sourceClass;
        bool productPrefix;
        bool componentPrefix;
    };
    KWDLogCapture();
    ~KWDLogCapture();
    KWDLogCapture(KWDLogCapture const&) = delete;
    KWDLogCapture& operator=(KWDLogCapture const&) = delete;
    std::vector<Record> const& Records() const;
    std::vector<std::string> Texts(unsigned int category) const;
};

// `levels` elements "a" nested in one another.
std::string KWDNested(unsigned levels);

// A material source whose primary and alternate sets are fixed texts.
class KWDTestMaterial : public IKWDMaterial {
public:
    KWDTestMaterial(std::vector<std::string> primary, std::vector<std::string> alternate);
    void generateFromMaterial() override;
    void ErrorRebuild() override;
    int Rebuilds() const { return m_rebuilds; }

private:
    std::vector<std::string> m_primary;
    std::vector<std::string> m_alternate;
    int m_rebuilds = 0;
};

// The writer's text of `element` alone under an "Elements" node:
// "<Elements><Element>...</Element></Elements>".
std::string KWDElementsText(CKWDMessageElement& element, int version = 980000);
// The element of the first "Element" child of an "Elements" text.
std::unique_ptr<CKWDMessageElement> KWDLoadElements(std::string const& text, int version = 980000);
// Loads `text` into `element` (the first "Element" child of "Elements").
void KWDLoadInto(CKWDMessageElement& element, std::string const& text, int version = 980000);

// SHA-1 of `bytes` as 40 upper-case hex digits, and MGF1-SHA-1 of `seed`,
// both straight from OpenSSL.
std::string KWDSha1Hex(std::string const& bytes);
std::string KWDSha1(std::string const& bytes);
std::string KWDMgf1Sha1(std::string const& seed, std::size_t length);
std::string KWDHex(std::string const& bytes);
std::string KWDUnhex(std::string const& hex);

// The exception of type E that `call` raises; a test failure (and a
// default-made E is not possible) when it raises nothing.
template <class E, class F>
E KWDThrown(F&& call) {
    try {
        call();
    } catch (E const& e) {
        return e;
    }
    ADD_FAILURE() << "expected exception was not raised";
    throw std::runtime_error("expected exception was not raised");
}

// The element loaded from an "Elements" text as T; null when it is another.
template <class T>
std::unique_ptr<T> KWDLoadedAs(std::string const& text) {
    std::unique_ptr<CKWDMessageElement> element = KWDLoadElements(text);
    T* typed = dynamic_cast<T*>(element.get());
    if (typed == nullptr)
        return nullptr;
    element.release();
    return std::unique_ptr<T>(typed);
}

// The message text of the protocol exception of type E that `call` raises,
// without the prefixes ("UNKNOWN" or the product prefix, then "PR").
template <class E, class F>
std::string KWDRaisedText(F&& call) {
    std::string const message = KWDThrown<E>(std::forward<F>(call)).GetMessage();
    std::size_t const at = message.find("PR");
    return at == std::string::npos ? message : message.substr(at + 2);
}

// The text of the protocol exception that `call` raises, without prefixes.
inline std::string KWDRaised(std::function<void()> const& call) {
    return KWDRaisedText<CKWDProtocolExceptionBase>(call);
}
