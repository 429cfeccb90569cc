/*
 * Captured log records collect in one vector at file scope, since Collect is a free function with
 * no capture object to write to; a KWDLogCapture clears that vector when it is made and again when
 * it goes. The element helpers build or parse an XML tree and hand its nodes to the element's own
 * read and write methods. The digest helpers all rest on KWDSha1, which calls OpenSSL directly.
 */
#include "KeywardProtocol/tests/KWDTestSupport.h"

#include <openssl/evp.h>

#include <map>
#include <stdexcept>

#include "Cryptolib/vqcpdef.h"
#include "Cryptolib/vqcrypto_init.h"
#include "KeywardProtocol/CKWDProtocolLogger.h"
#include "KeywardProtocol/KWDXml.h"
#include "KeywardProtocol/KWDXmlReader.h"
#include "KeywardProtocol/KWDXmlWriter.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogMessageInfo.h"

namespace {

std::vector<KWDLogCapture::Record> g_records;

void Collect(CQZGLogMessageInfo& record) {
    g_records.push_back({record.GetRequestedLogCategoryMask(), record.GetLogMessage(),
                         record.GetSourceClassName(), record.GetUseProductPrefix(),
                         record.GetUseComponentPrefix()});
}

}  // namespace

void KWDTest::SetUp() {
    // A failed ASSERT leaves SetUp at once, so registration runs only after a successful
    // initialisation. GoogleTest then skips the test body but still calls TearDown.
    ASSERT_EQ(VQCRYPTO_OK, vqcrypto_init_ex(0));
    ASSERT_EQ(VQCRYPTO_OK, vqcpdef_register_all_algs());
}

void KWDTest::TearDown() {
    vqcrypto_shutdown();
}

KWDLogCapture::KWDLogCapture() {
    g_records.clear();
    std::map<unsigned int, unsigned int> map{{1, 1}, {2, 2}, {4, 4}, {8, 8}};
    CKWDProtocolLogger::Instance()->InitLogger(Collect, map, "TST", "PR");
}

KWDLogCapture::~KWDLogCapture() {
    CKWDProtocolLogger::Instance()->ResetLogger();
    g_records.clear();
}

std::vector<KWDLogCapture::Record> const& KWDLogCapture::Records() const {
    // This is the live vector, not a snapshot: later logging can move its elements, and the
    // capture's destructor empties it.
    return g_records;
}

// Matches the whole mask, not single bits: a record with mask 3 is found under neither 1 nor 2.
std::vector<std::string> KWDLogCapture::Texts(unsigned int category) const {
    std::vector<std::string> texts;
    for (auto const& record : g_records)
        if (record.category == category)
            texts.push_back(record.text);
    return texts;
}

KWDTestMaterial::KWDTestMaterial(std::vector<std::string> primary,
                                 std::vector<std::string> alternate)
    : m_primary(std::move(primary)), m_alternate(std::move(alternate)) {}

void KWDTestMaterial::generateFromMaterial() {
    ResetKeyMaterialArray();
    // The text goes over as a C string, so it ends at its first zero byte.
    for (auto const& text : m_primary)
        addMaterial(text.c_str());
}

// Rebuilds() reports how often this ran; the count is never set back.
void KWDTestMaterial::ErrorRebuild() {
    ++m_rebuilds;
    ResetKeyMaterialArray();
    for (auto const& text : m_alternate)
        addMaterial(text.c_str());
}

// Two levels give "<a><a></a></a>"; zero gives an empty text.
std::string KWDNested(unsigned levels) {
    std::string text;
    for (unsigned i = 0; i < levels; ++i)
        text += "<a>";
    for (unsigned i = 0; i < levels; ++i)
        text += "</a>";
    return text;
}

std::string KWDElementsText(CKWDMessageElement& element, int version) {
    CKWDXmlDocument doc = CKWDXmlDocument::Create("Elements");
    CKWDXmlNode root = doc.GetRootElement();
    element.WriteToXML(version, doc, root);
    std::string text;
    KWDWriteXml(root, text);
    return text;
}

namespace {

// The tree of `text` (raising the reader's refusal as a test failure).
std::unique_ptr<CKWDXmlTree> Read(std::string const& text) {
    std::string why;
    std::unique_ptr<CKWDXmlTree> tree = KWDReadXml(text.data(), text.size(), why);
    if (!tree)
        throw std::runtime_error("the text is refused: " + why);
    return tree;
}

CKWDXmlNode FirstElement(CKWDXmlTree& tree) {
    CKWDXmlNode root(tree.Root());
    int count = 0;
    return KWDChildElement(root, "Element", count);
}

}  // namespace

std::unique_ptr<CKWDMessageElement> KWDLoadElements(std::string const& text, int version) {
    // The tree owns what `node` and `doc` point into, so it is declared first and outlives both.
    std::unique_ptr<CKWDXmlTree> tree = Read(text);
    CKWDXmlNode node = FirstElement(*tree);
    CKWDXmlDocument doc(tree.get());
    return CKWDMessageElement::CreateAndLoadMessageElementFromXml(version, doc, node);
}

void KWDLoadInto(CKWDMessageElement& element, std::string const& text, int version) {
    std::unique_ptr<CKWDXmlTree> tree = Read(text);
    CKWDXmlNode node = FirstElement(*tree);
    CKWDXmlDocument doc(tree.get());
    element.LoadFromXML(version, doc, node);
}

std::string KWDSha1(std::string const& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha1(), nullptr);
    // The digest is raw bytes and may hold zeros, so the string is built with its length.
    return std::string(reinterpret_cast<char*>(digest), length);
}

std::string KWDSha1Hex(std::string const& bytes) {
    return KWDHex(KWDSha1(bytes));
}

std::string KWDMgf1Sha1(std::string const& seed, std::size_t length) {
    std::string mask;
    // Each round adds 20 bytes: for a length of 32, counters 0 and 1 give 40, and the last 8 are
    // cut off.
    for (unsigned counter = 0; mask.size() < length; ++counter) {
        std::string block = seed;
        // The counter follows the seed as four bytes, highest first: 1 becomes 00 00 00 01.
        for (int shift = 24; shift >= 0; shift -= 8)
            block += static_cast<char>((counter >> shift) & 0xFF);
        mask += KWDSha1(block);
    }
    return mask.substr(0, length);
}

std::string KWDHex(std::string const& bytes) {
    static char const digits[] = "0123456789ABCDEF";
    std::string hex;
    // Unsigned, so that a byte from 0x80 up cannot give a negative index: 0xE9 picks digits 14 and
    // 9, "E9".
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

std::string KWDUnhex(std::string const& hex) {
    std::string bytes;
    // Reads whole pairs only, so "ABC" gives the single byte 0xAB. A pair such as "ZZ" makes
    // std::stoi throw std::invalid_argument.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}
