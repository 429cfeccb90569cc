// No block that the protocol's XML reader and writer give back to the heap
// holds a password: every heap block freed while a watch is on is searched
// for a marker text before it goes (global operator new and delete of this
// test program are replaced for that; outside a watch they only pass
// through to malloc and free), and neither does a block a tree keeps for the
// next tree of its thread.

#include <malloc.h>
#include <string.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "KeywardProtocol/CKWDXmlTree.h"
#include "KeywardProtocol/KWDTypes.h"
#include "KeywardProtocol/KWDXmlReader.h"
#include "KeywardProtocol/KWDXmlWriter.h"
#include "KeywardProtocol/tests/KWDTestSupport.h"

namespace {

constexpr char kMarker[] = "Pa55w0rd-9d1e";
std::atomic<bool> g_watching{false};
std::atomic<int> g_found{0};

void Inspect(void* p) {
    if (p == nullptr || !g_watching.load(std::memory_order_relaxed))
        return;
    std::size_t const size = malloc_usable_size(p);
    if (memmem(p, size, kMarker, sizeof kMarker - 1) != nullptr)
        g_found.fetch_add(1);
}

}  // namespace

void* operator new(std::size_t size) {
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return ::operator new(size);
}
void* operator new(std::size_t size, std::nothrow_t const&) noexcept {
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, std::nothrow_t const&) noexcept {
    return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept {
    Inspect(p);
    std::free(p);
}
void operator delete[](void* p) noexcept {
    ::operator delete(p);
}
void operator delete(void* p, std::size_t) noexcept {
    ::operator delete(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    ::operator delete(p);
}
void operator delete(void* p, std::nothrow_t const&) noexcept {
    ::operator delete(p);
}
void operator delete[](void* p, std::nothrow_t const&) noexcept {
    ::operator delete(p);
}

namespace {

class KWDXmlWipeTest : public KWDTest {
protected:
    // The freed blocks that held the marker while `work` ran.
    template <class Work>
    int FreedWithMarker(Work&& work) {
        g_found = 0;
        g_watching = true;
        work();
        g_watching = false;
        return g_found.load();
    }
};

TEST_F(KWDXmlWipeTest, ReadingAndWritingLeaveNoCopyOfAPasswordBehind) {
    std::string const password = kMarker;
    struct Case {
        char const* what;
        std::string text;
    } const cases[] = {
        {"in the form", "<Message><Element><Password>" + password + "</Password><Name>" + password +
                            " and a longer text around it &amp; more</Name></Element></Message>"},
        // A carriage return, written as a reference.
        {"with a reference", "<Message><Password>" + password + "&#13;</Password></Message>"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        CKWDWipedText const text{std::string(c.text)};
        EXPECT_EQ(0, FreedWithMarker([&] {
                      std::string why;
                      std::unique_ptr<CKWDXmlTree> tree =
                          KWDReadXml(text.Text().data(), text.Text().size(), why);
                      EXPECT_TRUE(tree) << why;
                      CKWDXmlDocument doc = CKWDXmlDocument::Create("Message");
                      CKWDXmlNode root = doc.GetRootElement();
                      CKWDXmlNode element = doc.CreateElement("Password");
                      CKWDWipedText value;
                      value.Text().reserve(200);
                      value.Text() += password;
                      value.Text() += c.text.find("&#13;") == std::string::npos ? "" : "\r";
                      value.Text().append(100, 'x');
                      CKWDXmlNode node = doc.CreateTextElement(value.Text());
                      element.AppendChild(node);
                      root.AppendChild(element);
                      CKWDWipedText whole;
                      KWDWriteXml(doc, whole.Text());
                      CKWDWipedText part;
                      KWDWriteXml(element, part.Text());
                      EXPECT_NE(std::string::npos, whole.Text().find(password));
                      EXPECT_NE(std::string::npos, part.Text().find(password));
                  }));
    }
}

// A built tree's copies, and a read tree's copy of its text, go to blocks
// that a later tree of the same thread takes over: the block a password was
// copied into holds no trace of it when the next tree gets it.
TEST_F(KWDXmlWipeTest, ABlockTheNextTreeTakesOverHoldsNoPasswordOfTheLast) {
    struct Case {
        char const* what;
        // Makes `tree` hold a copy of `text`; the block it lies at.
        char const* (*copy)(std::unique_ptr<CKWDXmlTree>& tree, std::string const& text);
    } const cases[] = {
        {"a built tree's copy",
         [](std::unique_ptr<CKWDXmlTree>& tree, std::string const& text) {
             tree = std::make_unique<CKWDXmlTree>();
             return tree->Keep(text).data();
         }},
        {"a read tree's store",
         [](std::unique_ptr<CKWDXmlTree>& tree, std::string const& text) {
             tree = std::make_unique<CKWDXmlTree>(text.data(), text.size());
             return static_cast<char const*>(tree->Store());
         }},
    };
    std::string const password = std::string("<Password>") + kMarker + "</Password>";
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        char const* first = nullptr;
        {
            std::unique_ptr<CKWDXmlTree> tree;
            first = c.copy(tree, password);
        }
        std::unique_ptr<CKWDXmlTree> next;
        char const* const block = c.copy(next, "x");
        // The next tree's first copy begins its block, the one the last
        // tree's began where it was taken over.
        EXPECT_EQ(first, block);
        void* const start = const_cast<char*>(block);
        EXPECT_EQ(nullptr, memmem(start, malloc_usable_size(start), kMarker, sizeof kMarker - 1));
    }
}

}  // namespace
