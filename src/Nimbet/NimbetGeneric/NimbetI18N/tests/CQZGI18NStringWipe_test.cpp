// Destructible strings leave no copy of their text in storage that ICU gives
// back. ICU's allocator is replaced (before ICU allocates anything in this
// test process when ICU allows it) by one that inspects every block it made as
// the block is freed: a freed block that still holds the secret's UTF-16 units
// is a leak.

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include <unicode/uclean.h>

#include <gtest/gtest.h>

#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NDestructibleString.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/tests/CQZGI18NStringTestFixture.h"

namespace {

// Lower-case letters and digits only, so that lower-casing keeps them.
std::u16string const kSecret16 = u"zq7secretxw9plumbob4417quartzmaple0093vividorbit5512tundra88end";
std::string const kSecret8(kSecret16.begin(), kSecret16.end());
// The units looked for in freed blocks: from the middle, so that pieces and
// shifted copies are found as well.
std::u16string const kPattern = kSecret16.substr(20, 16);

std::atomic<int> g_Leaks{0};

void Inspect(void const* block, size_t size) {
    size_t const needle = kPattern.size() * sizeof(char16_t);
    if (size < needle) {
        return;
    }
    auto const* bytes = static_cast<unsigned char const*>(block);
    for (size_t i = 0; i + needle <= size; ++i) {
        if (memcmp(bytes + i, kPattern.data(), needle) == 0) {
            ++g_Leaks;
            return;
        }
    }
}

struct alignas(16) BlockHeader {
    size_t size;
};

// Blocks made by Allocate. ICU may have allocated blocks with its default
// allocator (malloc) before the hooks were installed; those are given back to
// the C library unchanged.
std::mutex g_BlocksLock;
std::unordered_set<void*>& Blocks() {
    static std::unordered_set<void*> blocks;
    return blocks;
}

bool IsOurs(void* block) {
    std::lock_guard<std::mutex> guard(g_BlocksLock);
    return Blocks().erase(block) == 1;
}

void* U_CALLCONV Allocate(void const*, size_t size) {
    auto* header = static_cast<BlockHeader*>(malloc(size + sizeof(BlockHeader)));
    if (header == nullptr)
        return nullptr;
    header->size = size;
    std::lock_guard<std::mutex> guard(g_BlocksLock);
    Blocks().insert(header + 1);
    return header + 1;
}

void U_CALLCONV Release(void const*, void* block) {
    if (block == nullptr)
        return;
    if (!IsOurs(block)) {
        free(block);
        return;
    }
    BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
    Inspect(block, header->size);
    free(header);
}

void* U_CALLCONV Reallocate(void const* context, void* block, size_t size) {
    if (block == nullptr)
        return Allocate(context, size);
    if (!IsOurs(block)) {
        return realloc(block, size);
    }
    BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
    void* grown = Allocate(context, size);
    if (grown != nullptr) {
        memcpy(grown, block, header->size < size ? header->size : size);
    }
    Inspect(block, header->size);
    free(header);
    return grown;
}

bool g_HooksInstalled = false;

}  // namespace

class CQZGI18NStringWipeTest : public CQZGI18NStringTestBase {
protected:
    static void SetUpTestSuite() {
        UErrorCode status = U_ZERO_ERROR;
        if (!g_HooksInstalled) {
            u_setMemoryFunctions(nullptr, &Allocate, &Reallocate, &Release, &status);
            g_HooksInstalled = U_SUCCESS(status);
        }
        CQZGI18NStringTestBase::SetUpTestSuite();
    }
    void SetUp() override {
        CQZGI18NStringTestBase::SetUp();
        if (!g_HooksInstalled) {
            GTEST_SKIP() << "ICU allocated before the test could watch it (run alone)";
        }
        g_Leaks = 0;
    }
};

TEST_F(CQZGI18NStringWipeTest, OperationsOnADestructibleStringLeaveNoUnwipedCopy) {
    {
        CQZGI18NString secret(1);
        secret.SetUTF8(kSecret8.c_str(), -2);
        ASSERT_EQ(secret.GetLength(), static_cast<int>(kSecret16.size()));
        secret.GetUChar();
        secret.GetAscii();
        secret.Append(CQZGI18NString(I18N_ENCODING_UTF8, "tail", 0));
        secret.GetUChar();
        secret.MakeLowerCase();
        EXPECT_GE(secret.Find(CQZGI18NString(I18N_ENCODING_UTF8, "QUARTZ", 0), -1, -1, false), 0);
        EXPECT_TRUE(secret.StartsWith(CQZGI18NString(I18N_ENCODING_UTF8, "ZQ7", 0), false));
        secret.Replace(CQZGI18NString(I18N_ENCODING_UTF8, "none", 0),
                       CQZGI18NString(I18N_ENCODING_UTF8, "x", 0));
        CQZGI18NString const copy(secret);
        CQZGI18NString const joined = copy + secret;
        CQZGI18NString const piece = secret.Mid(1);
        std::vector<CQZGI18NString> parts;
        joined.Split(CQZGI18NString(I18N_ENCODING_UTF8, "tail", 0), parts, false);
        EXPECT_EQ(parts.size(), 2u);
        CQZGI18NString assigned(1);
        assigned = piece;
        length_t const length = secret.Serialize(&VERSION_6_00, nullptr, I18N_HEADER);
        std::vector<char> field(static_cast<size_t>(length));
        secret.Serialize(&VERSION_6_00, field.data(), I18N_HEADER);
        CQZGI18NString received(1);
        received.Deserialize(&VERSION_6_00, field.data(), false, length);
        received.GetUTF8();
        explicit_bzero(field.data(), field.size());
        secret.Truncate(10);
        secret.Clear();
    }
    {
        CQZGI18NDestructibleString password(I18N_ENCODING_UTF8, kSecret8.c_str());
        password += CQZGI18NDestructibleString(I18N_ENCODING_UTF8, "!");
        password.GetUChar();
        std::vector<CQZGI18NDestructibleString> pieces;
        password.Split(CQZGI18NString(I18N_ENCODING_UTF8, "end", 0), pieces, true);
        password.SetUTF8("other", -2);
    }
    EXPECT_EQ(g_Leaks.load(), 0);
}

TEST_F(CQZGI18NStringWipeTest, FormattingADestructibleStringLeavesNoUnwipedCopy) {
    {
        // A ready message pattern, formatted from an argument list.
        CQZGI18NString ready(1);
        ready.SetUTF8("[{0}]", -2);
        ready.SmartSprintfNoConvert(-1, reinterpret_cast<unsigned short const*>(kSecret16.c_str()));
        EXPECT_EQ(ready.GetLength(), static_cast<int>(kSecret16.size()) + 2);
        // A printf pattern, whose arguments become values first.
        CQZGI18NString printf(1);
        printf.SetUTF8("<%s>", -2);
        printf.SmartSprintf(-1, reinterpret_cast<unsigned short const*>(kSecret16.c_str()));
        EXPECT_EQ(printf.GetLength(), static_cast<int>(kSecret16.size()) + 2);
        ready.Clear();
        printf.Clear();
    }
    EXPECT_EQ(g_Leaks.load(), 0);
}

TEST_F(CQZGI18NStringWipeTest, TheWatcherSeesANormalStringLeaveItsText) {
    {
        CQZGI18NString plain(0);
        plain.SetUTF8(kSecret8.c_str(), -2);
        plain.GetUChar();
        plain.Append(CQZGI18NString(I18N_ENCODING_UTF8, "tail", 0));
        plain.GetUChar();
        icu::UnicodeString copy(reinterpret_cast<char16_t const*>(plain.GetUChar()));
        copy.append(u"more");
    }
    EXPECT_GT(g_Leaks.load(), 0);
}

TEST_F(CQZGI18NStringWipeTest, ALowerCasedCopyOfASecretLeavesNothingBehindButTheCopy) {
    {
        // Capitals in front, so that lower-casing really changes the text.
        std::string const mixed = "QWERTY" + kSecret8 + kSecret8 + kSecret8 + kSecret8;
        CQZGI18NString secret(1);
        secret.SetUTF8(mixed.c_str(), -2);
        secret.GetUChar();
        icu::UnicodeString* lowered = CQZGI18NString::LowerCaseCopy(secret);
        ASSERT_NE(lowered, nullptr);
        EXPECT_EQ(lowered->length(), static_cast<int>(mixed.size()));
        EXPECT_EQ(lowered->charAt(0), u'q');
        // The copy is the caller's: it wipes it before it lets it go.
        char16_t* units = lowered->getBuffer(-1);
        ASSERT_NE(units, nullptr);
        explicit_bzero(units, static_cast<size_t>(lowered->getCapacity()) * sizeof(char16_t));
        lowered->releaseBuffer(0);
        delete lowered;
        std::unique_ptr<icu::UnicodeString> none(CQZGI18NString::LowerCaseCopy(nullptr));
        EXPECT_TRUE(none->isEmpty());
    }
    EXPECT_EQ(g_Leaks.load(), 0);
}
