// The objects each thread keeps for its messages: one set per thread, the
// parser's documents released when the lease ends, the scanner's copy of a
// text wiped, every object destroyed before the library stops and the stop
// refused while a thread still uses its objects; and the conversion of
// texts, byte for byte the one the library's local-code-page converter made.

#include "QZXML/CQZXMLThreadObjects.h"
#include "QZXML/CQZXMLDomParser.h"
#include "QZXML/CQZXMLDomWriter.h"
#include "QZXML/CQZXMLWipingMemoryManager.h"
#include "QZXML/QZXMLText.h"
#include "QZXML/tests/QZXMLTestSupport.h"

#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

using xercesc::XMLString;

namespace {

std::vector<unsigned> Units(XMLCh const* text) {
    std::vector<unsigned> units;
    for (; text && *text; ++text)
        units.push_back(*text);
    return units;
}

// Counts the blocks handed back that still hold `secret` (as UTF-16) when
// they are given back, before the wiping.
class SecretSeeingManager : public CQZXMLWipingMemoryManager {
public:
    explicit SecretSeeingManager(std::u16string secret) : m_secret(std::move(secret)) {}
    void* allocate(XMLSize_t size) override {
        void* p = CQZXMLWipingMemoryManager::allocate(size);
        std::lock_guard<std::mutex> const lock(m_mutex);
        m_sizes.push_back({p, size});
        return p;
    }
    void deallocate(void* p) override {
        if (p) {
            std::lock_guard<std::mutex> const lock(m_mutex);
            for (auto& [block, size] : m_sizes)
                if (block == p) {
                    std::u16string_view const view(static_cast<char16_t const*>(p),
                                                   size / sizeof(char16_t));
                    if (view.find(m_secret) != std::u16string_view::npos)
                        ++holding;
                    block = nullptr;
                    break;
                }
        }
        CQZXMLWipingMemoryManager::deallocate(p);
    }
    int holding = 0;

private:
    std::u16string m_secret;
    std::mutex m_mutex;
    std::vector<std::pair<void*, std::size_t>> m_sizes;
};

}  // namespace

TEST(CQZXMLThreadObjectsTest, TextsConvertByteForByteAsTheLibrarysLocalConverter) {
    CQZXMLLib lib(true);
    // Well-formed text of every length, and each kind of ill-formed part:
    // a cut sequence, a stray continuation, overlong forms, an encoded
    // surrogate, a code beyond U+10FFFF, bytes that start nothing.
    char const* const texts[] = {
        "",
        "plain",
        "p\xC3\xA4ss w\xC3\xB6rd \xE2\x82\xAC \xF0\x9F\x98\x80",
        "a\xE2\x82z",
        "\xE2\x82",
        "\x80\xBFx",
        "\xC0\xAFz",
        "\xE0\x80\xAF",
        "\xED\xA0\x80z",
        "\xF4\x90\x80\x80z",
        "\xF0\x8F\xBF\xBF",
        "\xF8\x88\x80\x80\x80 \xFE\xFF",
        "\xC3",
        "\xF0\x9F\x98",
        "\xC3\xA4\xC3",
    };
    for (char const* text : texts) {
        SCOPED_TRACE(text);
        XMLCh* library = XMLString::transcode(text);
        CQZXMLXStr const converted{std::string(text)};
        EXPECT_EQ(Units(library), Units(converted.get()));
        char* back = XMLString::transcode(library);
        EXPECT_EQ(std::string(back), QZXMLLocalFromXML(converted.get()));
        XMLString::release(&back);
        XMLString::release(&library);
    }
    // Library texts with unpaired surrogates on the way out.
    std::u16string const units[] = {u"\xD800",       u"\xDC00x",      u"a\xD83D",
                                    u"\xD83D\xDE00", u"\xDE00\xD83D", u"\xFFFF\xFFFE"};
    for (auto const& unit : units) {
        auto const* text = reinterpret_cast<XMLCh const*>(unit.c_str());
        char* library = XMLString::transcode(text);
        EXPECT_EQ(std::string(library), QZXMLLocalFromXML(text));
        XMLString::release(&library);
    }
}

TEST(CQZXMLThreadObjectsTest, EachThreadKeepsItsOwnObjectsAndTheLeaseReleasesTheDocuments) {
    CQZXMLLib lib(true);
    CQZXMLDomParser* first = nullptr;
    {
        CQZXMLThreadLease lease;
        first = &lease.Parser();
        lease.Parser().Parse("m", "<a>one</a>", false);
        {
            CQZXMLThreadLease inner;  // nested: the same objects, nothing released
            EXPECT_EQ(first, &inner.Parser());
        }
        EXPECT_EQ("a", lease.Parser().GetDocument().GetRootElement().GetName());
    }
    {
        CQZXMLThreadLease lease;
        EXPECT_EQ(first, &lease.Parser());
        EXPECT_EQ(nullptr, lease.Parser().GetDocument().GetInternalDomDocument());
    }
    CQZXMLDomParser* other = nullptr;
    CQZXMLDomWriter* otherWriter = nullptr;
    std::thread([&] {
        CQZXMLThreadLease lease;
        other = &lease.Parser();
        otherWriter = &lease.Writer();
        lease.Parser().Parse("m", "<b/>", false);
    }).join();
    EXPECT_NE(first, other);
    CQZXMLThreadLease lease;
    EXPECT_NE(otherWriter, &lease.Writer());
}

TEST(CQZXMLThreadObjectsTest, TheStopIsRefusedWhileAThreadUsesItsObjectsAndDestroysThemOtherwise) {
    ASSERT_FALSE(CQZXMLLib::IsInit());
    CQZXMLLib::Init();
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    bool letGo = false;
    std::thread user([&] {
        CQZXMLThreadLease lease;
        lease.Parser().Parse("m", "<a>text</a>", false);
        std::unique_lock<std::mutex> lock(mutex);
        holding = true;
        changed.notify_all();
        changed.wait(lock, [&] { return letGo; });
        // Still usable: the refused stop destroyed nothing.
        EXPECT_EQ("a", lease.Parser().GetDocument().GetRootElement().GetName());
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return holding; });
    }
    EXPECT_QZXML_CODE(CQZXMLLib::Term(), 0, 0);
    EXPECT_TRUE(CQZXMLLib::IsInit());
    {
        std::lock_guard<std::mutex> const lock(mutex);
        letGo = true;
        changed.notify_all();
    }
    user.join();
    {
        CQZXMLThreadLease lease;  // this thread's objects too
        lease.Writer();
    }
    CQZXMLLib::Term();
    EXPECT_FALSE(CQZXMLLib::IsInit());
    // After the stop a lease is refused, and nothing of the stopped library
    // is touched.
    EXPECT_QZXML_CODE(CQZXMLThreadLease{}, 0, 0);
    EXPECT_QZXML_CODE(QZXMLUTF8FromXML(u"x"), 0, 0);
}

// A parser kept for the next message must not keep the text of the last one
// in the scanner's buffers: when it is finally destroyed, no block it gives
// back still holds the text.
TEST(CQZXMLThreadObjectsTest, AKeptParserHoldsNoCopyOfATextItHasRead) {
    ASSERT_FALSE(CQZXMLLib::IsInit());
    std::u16string const secret = u"S3cr\u00E9t-pa55w0rd-\u20AC";
    SecretSeeingManager manager(secret);
    xercesc::XMLPlatformUtils::Initialize(xercesc::XMLUni::fgXercescDefaultLocale, nullptr, nullptr,
                                          &manager);
    CQZXMLThreadObjects::LibraryStarted();
    {
        CQZXMLThreadLease lease;
        std::string const text =
            "<Elements><Password>S3cr\xC3\xA9t-pa55w0rd-\xE2\x82\xAC</Password>"
            "<Cdata><![CDATA[S3cr\xC3\xA9t-pa55w0rd-\xE2\x82\xAC]]></Cdata></Elements>";
        lease.Parser().Parse("m", text, false);
        EXPECT_EQ("S3cr\xC3\xA9t-pa55w0rd-\xE2\x82\xAC",
                  lease.Parser()
                      .GetDocument()
                      .GetRootElement()
                      .GetFirstChild(CQZXMLDomNode::NODE_TYPE_ELEMENT, "")
                      .GetTextContentI18N());
    }
    int const atRelease = manager.holding;
    EXPECT_GE(atRelease, 1);  // the document's own text went back (wiped)
    ASSERT_TRUE(CQZXMLThreadObjects::DestroyAll());
    EXPECT_EQ(atRelease, manager.holding);
    xercesc::XMLPlatformUtils::Terminate();
}

// A kept parser reads each text as if it were its first: a document that
// declared XML 1.1 (whose rules refuse some characters that 1.0 allows, and
// allow names that 1.0 refuses) leaves nothing for the next text without a
// declaration, which is read as XML 1.0, as a new parser reads it.
TEST(CQZXMLThreadObjectsTest, ADocumentOfXml11LeavesTheNextTextXml10) {
    CQZXMLLib lib(true);
    std::string const withDelete = "<a>x\x7fy</a>";
    auto parses = [](std::string const& text) {
        CQZXMLThreadLease lease;
        try {
            lease.Parser().Parse("m", text, false);
            return true;
        } catch (CQZXMLException const&) {
            return false;
        }
    };
    ASSERT_TRUE(parses(withDelete));
    for (std::string const& previous :
         {std::string("<?xml version=\"1.1\" encoding=\"UTF-8\"?><a>one</a>"),
          std::string("<?xml version=\"1.1\"?><a>&#x1;</a>"),
          std::string("<?xml version=\"1.1\"?><a>unclosed")}) {
        parses(previous);
        EXPECT_TRUE(parses(withDelete)) << previous;
    }
}
