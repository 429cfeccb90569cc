// Assist buffers: storage and growth, the container link, and the binding of
// callers' buffers of every kind with every refusal.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include <unicode/unistr.h>

#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NContainer.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NStringException.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/tests/I18NLayerTestLog.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/tests/I18NReadOnlyUnits.h"

namespace {

// Drives ASCII and UTF-16 assist buffers and checks which store they work in, its capacity and
// whether the content counts as current. AsciiOf creates the buffer inside a container, which
// keeps it, so the returned pointer is borrowed. An input is bound with SetExternalBuffer and
// completed with SetLength; a one-time output is bound, filled by GetDataCopiedIntoBuffer and then
// released. A change of value goes through Invalidate, which ends a read-only binding but keeps a
// read-write one, or through InvalidateKeepBinding on the UTF-16 buffer, which keeps both.
CQZGI18NAssistBufferAscii* AsciiOf(CQZGI18NContainer& c) {
    c.CreateAsciiBuffer();
    return c.GetAsciiBuffer();
}

}  // namespace

TEST(CQZGI18NAssistBufferTest, NewBufferIsStaleInItsInlineStore) {
    CQZGI18NContainer c(0);
    CQZGI18NAssistBufferAscii* b = AsciiOf(c);
    EXPECT_FALSE(b->IsValid());
    // A stale buffer gives out no data pointer, although its working storage below already exists
    // and can be written to.
    EXPECT_EQ(b->GetData(), nullptr);
    EXPECT_EQ(b->GetSize(), 0);
    EXPECT_EQ(b->GetLength(), 0);
    EXPECT_EQ(b->GetWorkingStorage(), b->GetStaticBuffer());
    EXPECT_EQ(b->GetWorkingCapacity(), 7);
    EXPECT_EQ(b->GetExternalBufferType(), ExternalBufferNone);
    EXPECT_EQ(b->GetEncodingType(), I18N_ENCODING_ASCII);
}

TEST(CQZGI18NAssistBufferTest, GrowthGivesTenPercentFromTenElementsOn) {
    struct {
        int asked;
        // The extra is a tenth in whole numbers: 9 + 0 = 9, 10 + 1 = 11, 99 + 9 = 108, 256 + 25 =
        // 281. The rows start at 8 because 7 still fits the inline store.
        int capacity;
    } const cases[] = {{8, 8}, {9, 9}, {10, 11}, {20, 22}, {99, 108}, {100, 110}, {256, 281}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.asked);
        // A buffer keeps a larger heap store once it has one, so a new container per row makes the
        // capacity depend on this request alone.
        CQZGI18NContainer container(0);
        CQZGI18NAssistBufferAscii* b = AsciiOf(container);
        char* storage = b->EnsureCapacity(c.asked);
        EXPECT_EQ(storage, b->GetDynamicBuffer());
        EXPECT_EQ(b->GetWorkingCapacity(), c.capacity);
        EXPECT_EQ(b->GetDynamicCapacity(), c.capacity);
    }
    CQZGI18NContainer container(0);
    CQZGI18NAssistBufferAscii* b = AsciiOf(container);
    // Seven is exactly the inline capacity, so no heap store may appear yet.
    EXPECT_EQ(b->EnsureCapacity(7), b->GetStaticBuffer());
    EXPECT_EQ(b->GetDynamicBuffer(), nullptr);
    char* heap = b->EnsureCapacity(100);
    EXPECT_EQ(b->EnsureCapacity(5), heap);  // never shrinks
    EXPECT_EQ(b->GetWorkingCapacity(), 110);
}

TEST(CQZGI18NAssistBufferTest, WithoutContainerTheIcuAccessIsRefused) {
    // The ICU string and status belong to the container. Without one, the destructible query still
    // answers false, while the calls below have nothing to reach and must throw.
    CQZGI18NAssistBufferAscii b(nullptr);
    EXPECT_FALSE(b.IsDestructible());
    std::function<void()> const actions[] = {
        [&] { b.GetIcuString(); },    [&] { b.ResetIcuStatus(); },
        [&] { b.GetIcuStatusPtr(); }, [&] { b.GetIcuStatus(); },
        [&] { b.IsIcuFailure(); },    [&] { b.IsIcuFailureOtherThan(15); },
    };
    for (auto const& action : actions)
        EXPECT_EQ(I18NCodeOf<CQZGI18NAssistBufferAssertionException>(action), "QZS8N103E");
}

TEST(CQZGI18NAssistBufferTest, WrongBindingsAreRefusedAndChangeNoStorage) {
    // The text is compared again after the loop, to show that no refused binding wrote into or
    // wiped the caller's array.
    char caller[16] = "text";
    // The first two rows give the same code with and without an array, so the kind decides and not
    // the missing pointer. 109 stands for an output kind used as input, 110 for an input kind used
    // as output. 107 is the missing length: these kinds need the size of the array, while literal
    // and one-time inputs accept -1, as the copying test shows.
    struct {
        char const* what;
        enExternalBufferType kind;
        bool withBuffer;
        int maxLength;
        bool input;
        char const* code;
    } const cases[] = {
        {"none, even without a buffer", ExternalBufferNone, false, 16, true, "QZS8N105E"},
        {"none as output", ExternalBufferNone, true, 16, false, "QZS8N105E"},
        {"internal with a buffer", InternalAssistBuffer, true, 16, false, "QZS8N106E"},
        {"one-time output as input", OneTimeOutputExternalBuffer, true, 16, true, "QZS8N109E"},
        {"const literal as output", ConstLiteralInputExternalBuffer, true, 16, false, "QZS8N110E"},
        {"one-time input as output", OneTimeInputExternalBuffer, true, 16, false, "QZS8N110E"},
        {"alternate input as output", AlternateOneTimeInputExternalBuffer, true, 16, false,
         "QZS8N110E"},
        {"read-only as output", ReadOnlyReusableExternalBuffer, true, 16, false, "QZS8N110E"},
        {"one-time output without length", OneTimeOutputExternalBuffer, true, -1, false,
         "QZS8N107E"},
        {"read-only without length", ReadOnlyReusableExternalBuffer, true, -1, true, "QZS8N107E"},
        {"read-write without length", ReadWriteReusableExternalBuffer, true, -1, false,
         "QZS8N107E"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        CQZGI18NContainer container(0);
        CQZGI18NAssistBufferAscii* b = AsciiOf(container);
        EXPECT_EQ(I18NCodeOf<CQZGI18NAssistBufferWrongUsageException>([&] {
                      b->SetExternalBuffer(c.kind, c.withBuffer ? caller : nullptr, c.maxLength,
                                           c.input, -1);
                  }),
                  c.code);
        // A refusal has to come before the binding takes effect; otherwise the buffer would go on
        // working in the caller's array.
        EXPECT_EQ(b->GetWorkingStorage(), b->GetStaticBuffer());
        EXPECT_EQ(b->GetWorkingCapacity(), 7);
        EXPECT_FALSE(b->IsValid());
    }
    EXPECT_STREQ(caller, "text");

    CQZGI18NContainer container(0);
    container.CreateUCharBuffer();
    unsigned short units[4] = {'a', 'b', 0, 0};
    // A UTF-16 literal may be bound with -2 if the last argument gives its size in bytes, as the
    // read-only UTF-16 test does with 6. Here that size is -1 too, so no length is known.
    EXPECT_EQ(I18NCodeOf<CQZGI18NAssistBufferWrongUsageException>([&] {
                  container.GetUCharBuffer()->SetExternalBuffer(ConstLiteralInputExternalBuffer,
                                                                units, -2, true, -1);
              }),
              "QZS8N022E");
}

TEST(CQZGI18NAssistBufferTest, InternalAssistBufferWithoutBufferIsTheOwnStorage) {
    CQZGI18NContainer container(0);
    CQZGI18NAssistBufferAscii* b = AsciiOf(container);
    // The same kind is refused when an array comes with it. With null it asks for the buffer's own
    // store, so no binding is recorded and the content stays stale.
    EXPECT_EQ(b->SetExternalBuffer(InternalAssistBuffer, nullptr, 0, false, -1),
              b->GetStaticBuffer());
    EXPECT_EQ(b->GetExternalBufferType(), ExternalBufferNone);
    EXPECT_FALSE(b->IsValid());
}

TEST(CQZGI18NAssistBufferTest, ACopiedTextLandsInlineOrInAHeapStoreOfItsSize) {
    CQZGI18NContainer container(0);
    CQZGI18NAssistBufferAscii* b = AsciiOf(container);
    // Six letters and the terminator are 7 elements, which fill the inline store exactly.
    char six[] = "abcdef";
    b->SetExternalBuffer(ConstLiteralInputExternalBuffer, six, -1, true, -1);
    // With -1 the buffer finds the length from the terminator. Afterwards GetSize counts that
    // terminator and GetLength does not, hence 7 and 6.
    b->SetLength(-1);
    EXPECT_EQ(b->GetData(), b->GetStaticBuffer());
    EXPECT_EQ(b->GetSize(), 7);
    EXPECT_EQ(b->GetLength(), 6);
    EXPECT_STREQ(static_cast<char const*>(b->GetData()), "abcdef");

    // One letter more needs 8 elements, which is over the inline capacity. The heap store gets
    // exactly 8, since a tenth of 8 adds nothing.
    char seven[] = "abcdefg";
    b->SetExternalBuffer(OneTimeInputExternalBuffer, seven, -1, true, -1);
    b->SetLength(-1);
    EXPECT_EQ(b->GetData(), b->GetDynamicBuffer());
    EXPECT_EQ(b->GetDynamicCapacity(), 8);
    EXPECT_EQ(b->GetSize(), 8);
    EXPECT_STREQ(static_cast<char const*>(b->GetData()), "abcdefg");
    seven[0] = 'X';  // the caller's text is not looked at again
    EXPECT_STREQ(static_cast<char const*>(b->GetData()), "abcdefg");
}

TEST(CQZGI18NAssistBufferTest, OneTimeOutputCopiesACachedFormOrRefusesWhenTooSmall) {
    CQZGI18NContainer container(0);
    CQZGI18NAssistBufferAscii* b = AsciiOf(container);
    char text[] = "abc";
    b->SetExternalBuffer(ConstLiteralInputExternalBuffer, text, -1, true, -1);
    b->SetLength(-1);

    // The x filling makes it visible what was written. "abc" with its terminator needs four
    // elements, so this array is just large enough.
    char four[4] = {'x', 'x', 'x', 'x'};
    b->SetExternalBuffer(OneTimeOutputExternalBuffer, four, 4, false, -1);
    EXPECT_NE(b->GetDataCopiedIntoBuffer(false), nullptr);
    // Release ends the binding and returns the buffer to its inline store, where the cached "abc"
    // still lies; that is why it stays valid.
    b->ReleaseOneTimeExternalBuffer();
    EXPECT_EQ(std::memcmp(four, "abc", 4), 0);
    EXPECT_TRUE(b->IsValid());
    EXPECT_EQ(b->GetExternalBufferType(), ExternalBufferNone);
    EXPECT_EQ(b->GetWorkingStorage(), b->GetStaticBuffer());

    char three[3] = {'x', 'x', 'x'};
    // Three elements cannot take "abc" and a terminator, and the false argument below asks for a
    // refusal instead of a cut.
    b->SetExternalBuffer(OneTimeOutputExternalBuffer, three, 3, false, -1);
    EXPECT_EQ(I18NCodeOf<CQZGI18NAssistBufferOverflowException>(
                  [&] { b->GetDataCopiedIntoBuffer(false); }),
              "QZS8N102E");
    // The binding outlives the refusal and still has to be released. The cached form was not
    // touched, so the next output can be served from it.
    b->ReleaseOneTimeExternalBuffer();
    EXPECT_EQ(three[0], 0);  // wiped
    EXPECT_TRUE(b->IsValid());

    char cut[3] = {'x', 'x', 'x'};
    b->SetExternalBuffer(OneTimeOutputExternalBuffer, cut, 3, false, -1);
    // With true the text is cut to fit: two characters are kept and the third element takes the
    // terminator, so "abc" becomes "ab".
    b->GetDataCopiedIntoBuffer(true);
    b->ReleaseOneTimeExternalBuffer();
    EXPECT_EQ(std::memcmp(cut, "ab", 3), 0);
}

TEST(CQZGI18NAssistBufferTest, ReusableBindingsRebindReleaseAndSurvive) {
    CQZGI18NContainer container(0);
    CQZGI18NAssistBufferAscii* b = AsciiOf(container);
    char first[16] = "first";
    char second[8] = "second";
    EXPECT_EQ(b->SetExternalBuffer(ReadWriteReusableExternalBuffer, first, 16, false, -1), first);
    EXPECT_EQ(b->GetRecordedExternalBuffer(), first);
    // Binding the same array with the same length again is allowed and changes nothing; the same
    // array with another length, below, is refused.
    EXPECT_EQ(b->SetExternalBuffer(ReadWriteReusableExternalBuffer, first, 16, false, -1), first);
    EXPECT_EQ(I18NCodeOf<CQZGI18NAssistBufferWrongUsageException>([&] {
                  b->SetExternalBuffer(ReadWriteReusableExternalBuffer, first, 8, false, -1);
              }),
              "QZS8N108E");

    // Another array may replace the bound one without a release in between, and the capacity
    // follows it from 16 to 8.
    EXPECT_EQ(b->SetExternalBuffer(ReadWriteReusableExternalBuffer, second, 8, false, -1), second);
    EXPECT_EQ(b->GetRecordedExternalBuffer(), second);
    EXPECT_EQ(b->GetWorkingCapacity(), 8);
    EXPECT_TRUE(b->IsReusableExternalBuffer());

    b->Invalidate();
    EXPECT_EQ(b->GetExternalBufferType(), ReadWriteReusableExternalBuffer);
    b->Reset();  // stays bound and is wiped
    EXPECT_EQ(b->GetExternalBufferType(), ReadWriteReusableExternalBuffer);
    EXPECT_EQ(b->GetWorkingStorage(), second);
    EXPECT_EQ(second[0], 0);
    // The first array lost its binding when the second was bound, so the wipe in Reset must not
    // reach it.
    EXPECT_STREQ(first, "first");

    b->ReleaseExternalBuffer();
    EXPECT_EQ(b->GetExternalBufferType(), ExternalBufferNone);
    EXPECT_EQ(b->GetRecordedExternalBuffer(), nullptr);
    EXPECT_EQ(b->GetWorkingStorage(), b->GetStaticBuffer());
}

TEST(CQZGI18NAssistBufferTest, AReusableSourceBoundAgainIsTakenAgain) {
    // A field of the caller's that holds the value in place: after a change
    // of value it is bound again, holding the new text.
    CQZGI18NContainer container(0);
    CQZGI18NAssistBufferAscii* b = AsciiOf(container);
    char field[16] = "first";
    // Bound as input (true), the field already holds the value, so the buffer reads it in place.
    b->SetExternalBuffer(ReadWriteReusableExternalBuffer, field, 16, true, -1);
    b->SetLength(-1);
    b->Invalidate();  // a change of value; the read-write binding stays
    std::strcpy(field, "second");
    // The address and length are those already bound, but as an input the call must take the
    // field's new content. A shortcut for an unchanged binding would keep the old size of 6
    // instead of 7.
    EXPECT_EQ(b->SetExternalBuffer(ReadWriteReusableExternalBuffer, field, 16, true, -1), field);
    b->SetLength(-1);
    EXPECT_EQ(b->GetData(), field);
    EXPECT_EQ(b->GetSize(), 7);
    EXPECT_EQ(b->GetLength(), 6);

    container.CreateUCharBuffer();
    CQZGI18NAssistBufferUChar* u = container.GetUCharBuffer();
    unsigned short units[8] = {'a', 'b', 'c'};
    for (enExternalBufferType kind :
         {ReadOnlyReusableExternalBuffer, ReadWriteReusableExternalBuffer}) {
        SCOPED_TRACE(kind);
        // The last argument is the size in bytes: 6 for three units here and 4 for two units in
        // the second binding.
        u->SetExternalBuffer(kind, units, 8, true, 6);
        u->SetLength(3);
        u->InvalidateKeepBinding();  // the UTF-16 buffer keeps any binding
        units[0] = 'x';
        // The second text is shorter, so the size must come from this call. The old 6 bytes would
        // bring back the third unit, 'c'.
        EXPECT_EQ(u->SetExternalBuffer(kind, units, 8, true, 4), units);
        u->SetLength(2);
        EXPECT_EQ(u->GetData(), units);
        EXPECT_EQ(u->GetSize(), 4);
        // The capacity is that of the caller's array, 8 units, and does not shrink to the text.
        EXPECT_EQ(CQZGI18NContainer::GetUCharBufferCapacity(u), 8);
        container.AssignFromUCharBuffer(u, 2);
        EXPECT_EQ(*container.GetIcuString(), icu::UnicodeString(u"xb"));
        // The first unit is put back for the next kind, and the string is emptied before the
        // binding it was assigned from is released.
        units[0] = 'a';
        *container.GetIcuString() = icu::UnicodeString();
        u->ReleaseExternalBuffer();
    }

    // As an output the binding only stands: the stale content stays stale.
    b->Invalidate();
    EXPECT_EQ(b->SetExternalBuffer(ReadWriteReusableExternalBuffer, field, 16, false, -1), field);
    EXPECT_FALSE(b->IsValid());
}

TEST(CQZGI18NAssistBufferTest, ReadOnlyTextIsUsedInPlaceUntilTheValueChanges) {
    CQZGI18NContainer container(0);
    CQZGI18NAssistBufferAscii* b = AsciiOf(container);
    static char const kText[] = "hello";  // read-only: must never be written
    char* text = const_cast<char*>(kText);
    // The length of 6 covers the five letters and the terminator.
    b->SetExternalBuffer(ReadOnlyReusableExternalBuffer, text, 6, true, -1);
    b->SetLength(-1);
    EXPECT_EQ(b->GetData(), kText);
    EXPECT_EQ(b->GetSize(), 6);
    EXPECT_EQ(b->GetLength(), 5);
    EXPECT_TRUE(b->IsDirectExternalBuffer());
    b->ClearAllStorage();  // never writes into the caller's read-only text
    // A new value could not be written into read-only text, so the change ends this binding and
    // the buffer falls back to its inline store.
    b->Invalidate();
    EXPECT_FALSE(b->IsValid());
    EXPECT_EQ(b->GetExternalBufferType(), ExternalBufferNone);
    EXPECT_EQ(b->GetWorkingStorage(), b->GetStaticBuffer());
}

// Reads by the stored length in units, so the buffer must be valid: a stale one would give a null
// data pointer.
static std::u16string ContentOf(CQZGI18NAssistBufferUChar const* b) {
    return std::u16string(static_cast<char16_t const*>(b->GetData()),
                          static_cast<std::size_t>(b->GetLength()));
}

TEST(CQZGI18NAssistBufferTest, AReadOnlyUTF16TextIsNeverWrittenWhenTheValueChanges) {
    I18NReadOnlyUnits caller(u"abc");
    ASSERT_NE(caller.Units(), nullptr);
    CQZGI18NContainer c(0);
    c.CreateUCharBuffer();
    CQZGI18NAssistBufferUChar* b = c.GetUCharBuffer();
    // Leaves the buffer in the state under test: the value is stale, yet the caller's read-only
    // units are still bound. Whatever writes next has to leave that binding first.
    auto bindCaller = [&] {
        // The stated room of 16 units would hold both new texts, 3 and 9 units long, so lack of
        // space is not what keeps the writers out of the caller's array.
        b->SetExternalBuffer(ReadOnlyReusableExternalBuffer, caller.Units(), 16, true, 6);
        b->SetLength(3);
        c.AssignFromUCharBuffer(b, 3);
        // A change of value: the UTF-16 buffer keeps its binding; the ICU
        // string lets the caller's text go.
        c.InvalidateAssistBuffers();
        *c.GetIcuString() = icu::UnicodeString();
    };

    bindCaller();
    std::u16string other = u"xyz";
    b->SetExternalBuffer(ConstLiteralInputExternalBuffer,
                         reinterpret_cast<unsigned short*>(other.data()), -2, true, 6);
    b->SetLength(3);
    EXPECT_EQ(ContentOf(b), u"xyz");
    EXPECT_EQ(b->GetExternalBufferType(), ConstLiteralInputExternalBuffer);
    // A literal is copied, so its kind stays recorded while the text lies in the buffer's own
    // store.
    EXPECT_EQ(b->GetWorkingStorage(), b->GetStaticBuffer());

    // The literal replaced the binding, so the caller's units are bound again for the second
    // writer.
    bindCaller();
    std::u16string const pattern = u"formatted";
    int const n = b->FormatMessage(-1, reinterpret_cast<unsigned short const*>(pattern.data()),
                                   static_cast<int>(pattern.size()), nullptr, 0);
    b->SetLength(n);
    EXPECT_EQ(ContentOf(b), u"formatted");
    EXPECT_EQ(b->GetExternalBufferType(), ExternalBufferNone);

    // Checked after both writers, so a write by one or the other would show.
    EXPECT_EQ(caller.Text(3), u"abc");
}

TEST(CQZGI18NAssistBufferTest, FillSpareStorageTouchesOnlyUnusedStores) {
    CQZGI18NContainer container(0);
    CQZGI18NAssistBufferAscii* b = AsciiOf(container);
    char text[] = "abc";
    b->SetExternalBuffer(ConstLiteralInputExternalBuffer, text, -1, true, -1);
    // Eight elements are compared, one more than the capacity of 7. The literal was copied when it
    // was bound, so the store counts as used even though SetLength has not been called.
    char before[8];
    std::memcpy(before, b->GetStaticBuffer(), 8);
    b->FillSpareStorage();
    EXPECT_EQ(std::memcmp(before, b->GetStaticBuffer(), 8), 0);

    // After Reset the inline store holds no text. The fill may then mark it, but element 0 stays
    // zero so that it still reads as an empty string.
    b->Reset();
    b->FillSpareStorage();
    EXPECT_EQ(b->GetStaticBuffer()[0], 0);
    // The cast is needed because plain char can be signed, and 0xCC would then compare as a
    // negative number.
    for (int i = 1; i < 8; ++i)
        EXPECT_EQ(static_cast<unsigned char>(b->GetStaticBuffer()[i]), 0xCC);
}

TEST(CQZGI18NAssistBufferTest, DestructibleModeZeroesTheWholeUTF16HeapStore) {
    for (int destructible : {1, 0}) {
        SCOPED_TRACE(destructible);
        CQZGI18NContainer container(destructible);
        container.CreateUCharBuffer();
        CQZGI18NAssistBufferUChar* b = container.GetUCharBuffer();
        unsigned short* heap = b->EnsureCapacity(20);
        // Asking for 20 gives 22 units, so 44 bytes are looked at.
        int const capacity = b->GetDynamicCapacity();
        // The byte 0x41 is not zero, so the zeros counted later can come from the wipe alone.
        auto fill = [&] { std::memset(heap, 0x41, capacity * sizeof(unsigned short)); };
        auto zeroBytes = [&] {
            auto const* bytes = reinterpret_cast<unsigned char const*>(heap);
            int zeros = 0;
            for (size_t i = 0; i < capacity * sizeof(unsigned short); ++i)
                zeros += bytes[i] == 0;
            return zeros;
        };
        fill();
        b->Reset();
        // Destructible mode clears all 44 bytes; ordinary mode just ends the string, which zeroes
        // the 2 bytes of the first unit.
        EXPECT_EQ(zeroBytes(), destructible ? capacity * 2 : 2);
        // Filled again, because zeros left by Reset would let ClearAllStorage pass without doing
        // anything.
        fill();
        b->ClearAllStorage();
        EXPECT_EQ(zeroBytes(), destructible ? capacity * 2 : 2);
    }
}
