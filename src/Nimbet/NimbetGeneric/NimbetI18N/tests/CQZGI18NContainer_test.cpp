// The container: its fresh state, clearing in both modes, the unused-room
// fill, adopting the UTF-16 buffer in place and the shared ICU status.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NContainer.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NStringException.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/tests/I18NLayerTestLog.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/tests/I18NReadOnlyUnits.h"

namespace {

// The units of the ICU string's whole capacity (text untouched).
std::u16string WholeCapacity(icu::UnicodeString& s) {
    // getBuffer(-1) opens the string for direct access, and until releaseBuffer its length is not
    // available. The length is therefore taken first and handed back at the end, which keeps the
    // text as it was.
    int32_t const length = s.length();
    UChar* units = s.getBuffer(-1);
    std::u16string all(units, s.getCapacity());
    s.releaseBuffer(length);
    return all;
}

}  // namespace

TEST(CQZGI18NContainerTest, NewContainerHoldsNothing) {
    CQZGI18NContainer c(1);
    EXPECT_TRUE(c.IsDestructible());
    // Destructible mode is not switched on by just a nonzero value: 1 does it and 2 does not.
    EXPECT_FALSE(CQZGI18NContainer(2).IsDestructible());
    EXPECT_TRUE(c.IsIcuStringCurrent());
    // This query does not create the string, whereas GetIcuString does so on a fresh container, as
    // the tests below rely on. An absent string still counts as current and usable.
    EXPECT_EQ(c.GetIcuStringIfAny(), nullptr);
    EXPECT_EQ(c.GetAsciiBuffer(), nullptr);
    EXPECT_EQ(c.GetUTF8Buffer(), nullptr);
    EXPECT_EQ(c.GetUCharBuffer(), nullptr);
    EXPECT_TRUE(c.IsIcuStringUsable());
    EXPECT_EQ(c.GetIcuStatus(), 0);
}

TEST(CQZGI18NContainerTest, DestructibleClearZeroesTheWholeCapacity) {
    // 20 units live in a heap array; 3 units inside the string object, whose
    // inline capacity is 27 units on this platform.
    for (std::u16string const& text : {std::u16string(20, u's'), std::u16string(u"abc")}) {
        SCOPED_TRACE(text.size());
        CQZGI18NContainer c(1);
        c.GetIcuString()->setTo(text.data(), static_cast<int32_t>(text.size()));
        // The address is kept to prove that the clear works on this array. Had the string moved to
        // a new one, the old array would still hold the text.
        UChar const* before = c.GetIcuString()->getBuffer();
        if (text.size() == 3) {
            EXPECT_EQ(c.GetIcuString()->getCapacity(), 27);
        }
        c.ClearAll();
        EXPECT_EQ(c.GetIcuString()->length(), 0);
        EXPECT_EQ(c.GetIcuString()->getBuffer(), before);  // the same array, zeroed in place
        // After the clear the length is 0, so comparing the text would prove nothing; the units
        // beyond the length have to be read as well.
        std::u16string const all = WholeCapacity(*c.GetIcuString());
        EXPECT_EQ(all, std::u16string(all.size(), u'\0'));
        EXPECT_TRUE(c.IsIcuStringCurrent());
    }
    CQZGI18NContainer normal(0);
    normal.GetIcuString()->setTo(u"abc");
    // A bogus string holds no usable value. Clearing has to turn it back into a normal empty one
    // in ordinary mode too.
    normal.GetIcuString()->setToBogus();
    normal.ClearAll();
    EXPECT_FALSE(normal.GetIcuString()->isBogus());
    EXPECT_EQ(normal.GetIcuString()->length(), 0);
}

TEST(CQZGI18NContainerTest, FillUnusedCapacityMarksOnlyTheUnusedRoom) {
    CQZGI18NContainer c(0);
    // The call is made for its effect: it creates the string, so there is room to fill.
    c.GetIcuString();
    c.FillUnusedCapacity();
    EXPECT_EQ(c.GetIcuString()->length(), 0);
    std::u16string const all = WholeCapacity(*c.GetIcuString());
    EXPECT_EQ(all, std::u16string(all.size(), u'\xCCCC'));

    c.GetIcuString()->setTo(u"ab");
    c.FillUnusedCapacity();
    std::u16string const filled = WholeCapacity(*c.GetIcuString());
    // Two units are text and must survive; the marking starts at index 2, right behind them.
    EXPECT_EQ(filled.substr(0, 2), u"ab");
    EXPECT_EQ(filled.substr(2), std::u16string(filled.size() - 2, u'\xCCCC'));
}

TEST(CQZGI18NContainerTest, AdoptsTheUTF16BufferInPlaceOrRefusesABogusResult) {
    CQZGI18NContainer c(0);
    c.CreateUCharBuffer();
    CQZGI18NAssistBufferUChar* u = c.GetUCharBuffer();
    u->ConvertToUChar(I18N_ENCODING_UTF8, "abc", -1, false);
    // The short text stays in the inline store, whose capacity is 7 units.
    EXPECT_EQ(CQZGI18NContainer::GetUCharBufferCapacity(u), 7);
    c.AssignFromUCharBuffer(u, 3);
    EXPECT_EQ(*c.GetIcuString(), icu::UnicodeString(u"abc"));
    EXPECT_EQ(reinterpret_cast<unsigned short const*>(c.GetIcuString()->getBuffer()),
              u->GetStaticBuffer());  // nothing copied

    // Before the buffer overwrites its storage the string takes its own copy.
    c.DetachIcuStringFromUCharBuffer();
    // The earlier value is marked stale so that the next conversion can replace it; by now the
    // string no longer depends on this storage.
    u->InvalidateKeepBinding();
    u->ConvertToUChar(I18N_ENCODING_UTF8, "a much longer text", -1, false);
    EXPECT_EQ(*c.GetIcuString(), icu::UnicodeString(u"abc"));

    try {
        // The 18 characters and a terminator ask for 19 units, and a tenth adds 1, which makes 20.
        // One more than that is the 21 named in the message.
        c.AssignFromUCharBuffer(u, CQZGI18NContainer::GetUCharBufferCapacity(u) + 1);
        ADD_FAILURE() << "nothing thrown";
    } catch (CQZGI18NIcuException const& e) {
        EXPECT_EQ(e.GetMessageCode(), "QZS8N203E");
        EXPECT_NE(e.GetMessage().find("String length=21. Buffer length=20."), std::string::npos)
            << e.GetMessage();
    }
}

TEST(CQZGI18NContainerTest, AReadOnlyCallerTextIsAdoptedWithoutEverBeingWritten) {
    I18NReadOnlyUnits caller(u"abc");
    ASSERT_NE(caller.Units(), nullptr);
    // Mode 1 matters here because its clear zeroes the string's whole array, which must not happen
    // to units that belong to the caller.
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        CQZGI18NContainer c(mode);
        c.CreateUCharBuffer();
        CQZGI18NAssistBufferUChar* u = c.GetUCharBuffer();
        // The stated room of 16 units is larger than the three units of text, so an alias taken as
        // writable would find space for a terminator or an added letter in the caller's array.
        u->SetExternalBuffer(ReadOnlyReusableExternalBuffer, caller.Units(), 16, true, 6);
        u->SetLength(3);
        c.AssignFromUCharBuffer(u, 3);
        icu::UnicodeString& value = *c.GetIcuString();
        EXPECT_EQ(value, icu::UnicodeString(u"abc"));
        EXPECT_EQ(reinterpret_cast<unsigned short const*>(value.getBuffer()), caller.Units());

        // Reads and edits that ICU would do in a writable alias's room.
        EXPECT_EQ(std::u16string(value.getTerminatedBuffer()), u"abc");
        value.append(u'd');
        EXPECT_EQ(value, icu::UnicodeString(u"abcd"));
        // The append left the string with a value of its own, so the caller's units are adopted
        // again; otherwise the fill and the clear would not be tested against them.
        c.AssignFromUCharBuffer(u, 3);
        c.FillUnusedCapacity();
        c.ClearAll();
        EXPECT_EQ(std::u16string(c.GetIcuString()->getTerminatedBuffer()), u"");
        // Adopted once more so that the container is destroyed while its string still refers to
        // the caller's units.
        c.AssignFromUCharBuffer(u, 3);
    }
    // Four units are compared because index 3 is where the added 'd' or a new terminator would
    // land. The explicit length keeps the zero in the expected string.
    EXPECT_EQ(caller.Text(4), std::u16string(u"abc\0", 4));

    CQZGI18NContainer c(0);
    c.CreateUCharBuffer();
    CQZGI18NAssistBufferUChar* u = c.GetUCharBuffer();
    // The size of 6 bytes means three units, but the array is stated to hold two, so adopting
    // three must be refused.
    u->SetExternalBuffer(ReadOnlyReusableExternalBuffer, caller.Units(), 2, true, 6);
    EXPECT_EQ(I18NCodeOf<CQZGI18NIcuException>([&] { c.AssignFromUCharBuffer(u, 3); }),
              "QZS8N203E");
}

TEST(CQZGI18NContainerTest, FillUnusedCapacityKeepsAValueAdoptedFromTheUTF16Buffer) {
    CQZGI18NContainer c(0);
    c.CreateUCharBuffer();
    CQZGI18NAssistBufferUChar* u = c.GetUCharBuffer();
    u->ConvertToUChar(I18N_ENCODING_UTF8, "abc", -1, false);
    c.AssignFromUCharBuffer(u, 3);
    // The string uses the buffer's storage in place, so the fill must treat those units as
    // occupied even though they lie outside the string object.
    c.FillUnusedCapacity();
    EXPECT_EQ(*c.GetIcuString(), icu::UnicodeString(u"abc"));
}

TEST(CQZGI18NContainerTest, EarlyReleaseKeepsABufferBoundToAReusableCallerArray) {
    CQZGI18NContainer c(0);
    c.GetIcuString()->setTo(u"abc");
    c.CreateAsciiBuffer();
    c.CreateUTF8Buffer();
    c.CreateUCharBuffer();
    char field[16] = {};
    // Of the two narrow buffers just this one is bound to a caller's array; the UTF-8 buffer is
    // the unbound counterpart that may be freed.
    c.GetAsciiBuffer()->SetExternalBuffer(ReadWriteReusableExternalBuffer, field, 16, false, -1);
    c.ReleaseNarrowBuffers();
    // Stops the test here if the buffer is gone, since the next line goes through the pointer.
    ASSERT_NE(c.GetAsciiBuffer(), nullptr);
    EXPECT_EQ(c.GetAsciiBuffer()->GetWorkingStorage(), field);
    EXPECT_EQ(c.GetUTF8Buffer(), nullptr);
    EXPECT_NE(c.GetUCharBuffer(), nullptr);
    EXPECT_EQ(c.GetIcuStringIfAny()->length(), 3);

    // This goes further than the narrow release: the ICU string and the UTF-16 buffer go too, but
    // the bound ASCII buffer still has to stay.
    c.ReleaseAll();
    EXPECT_EQ(c.GetIcuStringIfAny(), nullptr);
    EXPECT_NE(c.GetAsciiBuffer(), nullptr);
    EXPECT_EQ(c.GetUCharBuffer(), nullptr);
}

TEST(CQZGI18NContainerTest, IcuFailureOtherThanIgnoresTheNamedCode) {
    // ICU errors are positive codes and warnings negative, so the last row is no failure although
    // its status is not zero. An overflow is a failure, but not one other than the code passed in.
    struct {
        UErrorCode status;
        bool failure;
        bool otherThanOverflow;
    } const cases[] = {{U_ZERO_ERROR, false, false},
                       {U_BUFFER_OVERFLOW_ERROR, true, false},
                       {U_INVALID_CHAR_FOUND, true, true},
                       {U_USING_DEFAULT_WARNING, false, false}};
    CQZGI18NContainer c(0);
    for (auto const& k : cases) {
        *c.GetIcuStatusPtr() = k.status;
        EXPECT_EQ(c.IsIcuFailure(), k.failure) << k.status;
        EXPECT_EQ(c.IsIcuFailureOtherThan(U_BUFFER_OVERFLOW_ERROR), k.otherThanOverflow)
            << k.status;
    }
    // The last row left a warning in the status, so there is something for the reset to clear.
    c.ResetIcuStatus();
    EXPECT_EQ(c.GetIcuStatus(), 0);
}
