// The field kinds and the table-built record against bytes written out by
// hand: narrow texts (variable, fixed, fixed-size forms; cut at their bound,
// refused when they run into the end of what arrived), time values, numeric
// arrays, the 16-bit form of an option mask (zero-extended), the Unicode form
// and its narrow and UTF-8 older forms, host forms and the direct gets, the
// no-I18N switch, and the rule that a value is active only when some form of
// it travels.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NStringException.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVOutputTableRecord.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocolExceptions.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/tests/SedesTestSupport.h"

namespace {

using namespace std::string_literals;

// A record of every kind: a Unicode text with a narrow 5.00 form and a fixed
// 3.50 form, a narrow text with a fixed-size form, a fixed text, a time, an
// option mask with its 16-bit form, a byte array, a UTF-8 form.
constexpr char kKindsName[] = "KindsOutput";
// Row order is wire order. The older forms follow their primary directly and name it in the second
// argument; at most one form of each group travels to a given peer.
constexpr QZVOutputFieldRow kKindsRows[] = {
    QZVField<QZVOutputFieldI18NString<129, &VERSION_7_00>>("UserName"),
    QZVFormOf<QZVOutputFieldCharArrayReferenceToI18NString<129, &VERSION_5_00>>("UserName500",
                                                                                "UserName"),
    QZVFormOf<QZVOutputFieldFixedSizeCharArrayReferenceToI18NString<29, &VERSION_3_50>>(
        "UserName350", "UserName"),
    QZVField<QZVOutputFieldCharArray<29, &VERSION_5_00>>("SafeName"),
    QZVFormOf<QZVOutputFieldFixedSizeCharArrayReference<29, &VERSION_3_10>>("SafeName310",
                                                                            "SafeName"),
    QZVField<QZVOutputFieldFixedCharArray<8, &VERSION_3_10>>("Code"),
    QZVField<QZVOutputFieldTimeT32<&VERSION_3_10, false>>("Stamp"),
    QZVField<QZVOutputFieldBaseType<std::uint32_t, &VERSION_5_00, false>>("Options"),
    QZVFormOf<QZVOutputFieldBaseTypeReference<std::int16_t, &VERSION_3_10, std::uint32_t>>(
        "Options_3_20SR1", "Options"),
    QZVField<QZVOutputFieldBaseTypeArray<unsigned char, 4, &VERSION_3_10>>("Key"),
    QZVField<QZVOutputFieldI18NString<16, &VERSION_7_00>>("DN"),
    QZVFormOf<QZVOutputFieldReferenceToI18NStringWithoutMinVersion<16, &VERSION_5_00>>("DN_5_00",
                                                                                       "DN"),
};
// A table is built from a list of row groups; one group is enough here.
constexpr std::span<QZVOutputFieldRow const> kKindsParts[] = {kKindsRows};
extern QZVOutputRecordTable const kKindsTable{kKindsParts};
// A negative type number: the record travels without one.
using KindsRecord = QZVOutputTableRecord<-5, kKindsName, kKindsTable>;

// Helpers that compare both directions with the same hand-written bytes: Write gives the wire
// form, RoundTrip takes wire bytes through the host form into a second record.
class QZVOutputFieldKindsTest : public SedesFixture {
protected:
    // Returns the wire bytes for the peer without a type number. The fill matters for padded
    // fields: if the tail of Code were left unwritten, 0xEE would show up where zeros are
    // expected.
    static std::string Write(QZVOutputRecordBase& record, BINVERSIONINFO const* peer) {
        // The null buffer makes this the measuring pass. It has to come first, because a write
        // pass for the same peer depends on it.
        std::uint64_t const size = record.Serialize(peer, nullptr, true);
        std::string bytes(size, '\xEE');  // stale bytes must not travel
        EXPECT_EQ(record.Serialize(peer, bytes.data(), true), size);
        return bytes;
    }
    static void Fill(KindsRecord& record, char const* name) {
        record.SetText("UserName", name);
        record.SetText("SafeName", "S1");
        record.SetText("Code", "ab");
        // Needs 33 bits, so the 4-byte wire form drops the top one: 0x112345678 travels as 12 34
        // 56 78 and reads back as 0x12345678.
        record.SetNumber("Stamp", 0x0000000112345678);
        // 98305 is 0x18001. The 16-bit form keeps 0x8001, whose top bit is set, so a
        // sign-extending reader would be noticed: 32769 is expected and not a negative number.
        record.SetNumber("Options", 98305);  // 00 01 80 01
        unsigned char const key[4] = {1, 2, 3, 4};
        record.SetBytes("Key", key, 4);
        record.SetText("DN", "cn=x");
    }
    // Converts to host form and reads every value back through a fresh
    // record's LoadHostForm.
    static KindsRecord* RoundTrip(std::string const& wire, BINVERSIONINFO const* peer,
                                  KindsRecord& into) {
        // A separate record does the flattening, so values can reach the target record through the
        // host form alone.
        KindsRecord flattener;
        std::vector<char> arrived(wire.begin(), wire.end());
        std::uint64_t network = 0;
        std::uint64_t host = 0;
        // The null output makes this the measuring pass: it reports the wire bytes taken and the
        // host bytes needed, and the buffer below gets exactly that size.
        flattener.DirectFlatten(peer, arrived.data(), arrived.size(), nullptr, &network, &host);
        EXPECT_EQ(network, wire.size());
        std::vector<char> form(host);
        // Fresh counters for the second pass, so its host size can be compared with the measured
        // one.
        std::uint64_t network2 = 0;
        std::uint64_t host2 = 0;
        flattener.DirectFlatten(peer, arrived.data(), arrived.size(), form.data(), &network2,
                                &host2);
        EXPECT_EQ(host2, host) << "both passes agree";
        // Loading has to use up the whole host form. A smaller count would mean that the writer
        // and the reader of that form disagree about a field.
        EXPECT_EQ(into.LoadHostForm(peer, form.data(), form.size()), host);
        return &into;
    }
};

// The Unicode form of "Root": 27 header bytes and 8 text bytes, 35 in all. The s suffix is needed
// because of the embedded zeros; built from a plain literal, the string would end after its first
// byte.
std::string const kRoot =
    "\xBA\x00\x00\x00\x23\x00\x1B\x00\x01\x00\x03\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x04\x00\x00\x00\x08R\x00o\x00o\x00t\x00"s;

TEST_F(QZVOutputFieldKindsTest, UnicodeFormOfRoot) {
    QZVOutputFieldI18NString<129, &VERSION_7_00> field;
    field.SetText("Root");
    std::uint64_t const size = field.Serialize(&VERSION_9_80, nullptr);
    ASSERT_EQ(size, 35u);
    std::string bytes(size, '\0');
    field.Serialize(&VERSION_9_80, bytes.data());
    EXPECT_EQ(bytes, kRoot);

    // The bound of 29 differs from the writer's 129 on purpose: the bound is not part of the wire
    // form, so a field with a smaller one reads the same bytes.
    QZVOutputFieldI18NString<29, &VERSION_7_00> read;
    EXPECT_EQ(read.Deserialize(&VERSION_9_80, kRoot.data(), kRoot.size()), 35u);
    std::string text;
    read.GetText(&text);
    EXPECT_EQ(text, "Root");
    // The field still holds "Root" here, so the empty text read back also shows that reading
    // replaces the old value.
    EXPECT_EQ(read.Deserialize(&VERSION_9_80, "\0", 1), 1u) << "an empty text is one 0 byte";
    read.GetText(&text);
    EXPECT_EQ(text, "");
}

// The UTF-8 Unicode form: its text length counts the terminating zero.
TEST_F(QZVOutputFieldKindsTest, UTF8UnicodeFormCountsItsZero) {
    // The total is 0x20 = 32, made up of 27 header bytes and 5 text bytes. The length in units
    // stays 4, since it leaves out the zero that the byte length counts.
    std::string const header =
        "\xBA\x00\x00\x00\x20\x00\x1B\x00\x01\x00\x02\x00\x00\x00\x00\x00"
        "\x00\x00\x00\x00\x00\x00\x04\x00\x00\x00\x05"s;
    std::string const wire = header + "Root\0"s;
    QZVOutputFieldI18NString<29, &VERSION_7_00> field;
    EXPECT_EQ(field.Deserialize(&VERSION_9_80, wire.data(), wire.size()), 32u);
    std::string text;
    field.GetText(&text);
    EXPECT_EQ(text, "Root");
    // Lowers the total and the text length together, 31 = 27 + 4, so the two lengths still agree
    // and the missing zero is the one thing left to refuse.
    std::string uncounted = wire;
    uncounted[4] = '\x1F';   // overall 31
    uncounted[26] = '\x04';  // 4 text bytes: the zero left out
    // The field is used without a record, so the exception of the Unicode layer arrives as it is;
    // within a record it would be turned into the error of the pass.
    EXPECT_THROW(field.Deserialize(&VERSION_9_80, uncounted.data(), 31), CQZGI18NBaseException);
}

// Each peer selects another set of forms: 9.80 the Unicode texts, 5.50 the variable narrow ones,
// 4.60 the fixed-size ones and the 16-bit mask. The records take 95, 34 and 76 bytes. DN has no
// form for 4.60 and leaves no gap in the bytes.
TEST_F(QZVOutputFieldKindsTest, WireFormsByPeer) {
    KindsRecord record;
    Fill(record, "alice");
    std::string const stamp = "\x12\x34\x56\x78";
    std::string const key = "\x01\x02\x03\x04";
    // In the 9.80 bytes the literals are split before "a" and "c" because both are hexadecimal
    // digits and would otherwise extend the escape in front of them. In the 4.60 bytes each text
    // fills 29 bytes: 5 + 24 and 2 + 27.
    struct {
        char const* what;
        BINVERSIONINFO const* peer;
        std::string bytes;
    } const cases[] = {
        {"9.80", &VERSION_9_80,
         "\xBA\x00\x00\x00\x25\x00\x1B\x00\x01\x00\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
         "\x00\x05\x00\x00\x00\x0A"
         "a\0l\0i\0c\0e\0"
         "S1\0"
         "ab\0\0\0\0\0\0"s +
             stamp + "\x00\x01\x80\x01"s + key +
             "\xBA\x00\x00\x00\x23\x00\x1B\x00\x01\x00\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
             "\x00\x04\x00\x00\x00\x08"
             "c\0n\0=\0x\0"s},
        {"5.50", &VERSION_5_50,
         "alice\0S1\0ab\0\0\0\0\0\0"s + stamp + "\x00\x01\x80\x01"s + key + "cn=x\0"s},
        {"4.60", &VERSION_4_60,
         "alice"s + std::string(24, '\0') + "S1"s + std::string(27, '\0') + "ab\0\0\0\0\0\0"s +
             stamp + "\x80\x01"s + key},
    };
    for (auto const& c : cases) {
        // The same record is written for all three peers, so a form chosen for one peer must not
        // stick for the next.
        EXPECT_EQ(Write(record, c.peer), c.bytes) << c.what;
        // A new record per peer, so a value left from the previous case cannot satisfy the checks.
        KindsRecord back;
        RoundTrip(c.bytes, c.peer, back);
        EXPECT_EQ(back.GetText("UserName"), "alice") << c.what;
        EXPECT_EQ(back.GetText("SafeName"), "S1") << c.what;
        EXPECT_EQ(back.GetText("Code"), "ab") << c.what;
        EXPECT_EQ(back.GetNumber("Stamp"), 0x12345678) << c.what << ": zero-extended, 4 bytes";
        EXPECT_EQ(back.GetNumber("Options"), c.peer == &VERSION_4_60 ? 0x8001 : 98305)
            << c.what << ": the 16-bit form is zero-extended";
        EXPECT_EQ(back.GetText("DN"), c.peer == &VERSION_4_60 ? "" : "cn=x") << c.what;
    }
}

// A bound counts the terminating zero: a field of N bytes carries at most N - 1 characters.
// Setting a narrow text that is too long is refused, while the narrow forms of a longer Unicode
// text are cut.
TEST_F(QZVOutputFieldKindsTest, NarrowTextsAreCutAtTheirBound) {
    KindsRecord record;
    std::string const name200(200, 'n');
    Fill(record, name200.c_str());
    // The two sides of the limit for a bound of 29: 28 characters and the zero fit, 29 characters
    // do not.
    EXPECT_TRUE(record.FindField("SafeName")->SetText(std::string(28, 's').c_str()));
    EXPECT_FALSE(record.FindField("SafeName")->SetText(std::string(29, 's').c_str()))
        << "the value access refuses what does not fit";
    // UserName is the first field and no type number is written, so its form starts at byte 0. Of
    // 200 characters the 5.00 form sends 128 and the 3.50 form 28, each with a closing zero.
    std::string const at500 = Write(record, &VERSION_5_00);
    EXPECT_EQ(at500.substr(0, 129), std::string(128, 'n') + '\0');
    std::string const at350 = Write(record, &VERSION_3_50);
    EXPECT_EQ(at350.substr(0, 29), std::string(28, 'n') + '\0');

    // A wire text of N bytes without NUL: N - 1 characters, N bytes taken.
    QZVOutputFieldCharArray<4, &VERSION_ANY> chars;
    EXPECT_EQ(chars.Deserialize(&VERSION_9_80, "abcdef", 6), 4u);
    EXPECT_STREQ(chars.GetElementPtr(0), "abc");
    std::uint64_t network = 0;
    std::uint64_t host = 0;
    // Exactly the host form expected: three characters and the zero that replaces the fourth wire
    // byte.
    char out[4];
    chars.DirectFlatten(&VERSION_9_80, "abcdef", 6, out, &network, &host);
    EXPECT_EQ(network, 4u);
    EXPECT_EQ(host, 4u);
    EXPECT_STREQ(out, "abc");
    // ... but one that runs into the end of the answer is refused.
    EXPECT_THROW(chars.Deserialize(&VERSION_9_80, "ab", 2), QZVaultOutputDeserializationException);
    // Flattening keeps the same rule as reading: two bytes without a zero are less than the bound
    // of 4, so the text may have been cut off and is not accepted.
    EXPECT_THROW(chars.DirectFlatten(&VERSION_9_80, "ab", 2, out, &network, &host),
                 QZVaultOutputDeserializationException);

    // Wire size and host size are counted separately. The fixed text keeps its full width of 40 in
    // both, the variable text takes "abc" and its zero, and the fixed-size form takes 29 wire
    // bytes but is packed to 4 like its variable primary.
    struct {
        char const* what;
        QZVOutputFieldBase* field;
        std::uint64_t network;
        std::uint64_t host;
    } flattened[3] = {};
    QZVOutputFieldFixedCharArray<40, &VERSION_ANY> fixed;
    QZVOutputFieldCharArray<257, &VERSION_ANY> counted;
    // Owns the form that the third entry points to, so it has to live as long as the table is
    // used.
    KindsRecord owner;
    flattened[0] = {"fixed 40", &fixed, 40, 40};
    flattened[1] = {"char 257", &counted, 4, 4};
    flattened[2] = {"fixed-size 29 form", owner.FindField("SafeName310"), 29, 4};
    // 63 bytes, enough for the widest fixed field. With less than 40 the first case would be
    // refused instead of measured.
    std::string abc = "abc"s + std::string(60, '\0');
    for (auto const& f : flattened) {
        f.field->DirectFlatten(&VERSION_9_80, abc.data(), abc.size(), nullptr, &network, &host);
        EXPECT_EQ(network, f.network) << f.what;
        EXPECT_EQ(host, f.host) << f.what;
    }
}

// The header states its lengths more than once, and each case breaks one of them or cuts the
// bytes. Nine text bytes, for example, would need 27 + 9 = 36 where 35 are announced.
TEST_F(QZVOutputFieldKindsTest, LyingUnicodeLengthsAreRefused) {
    KindsRecord record;
    std::string const good = kRoot;
    std::string cases[] = {
        good.substr(0, 34),                                          // cut text
        good.substr(0, 20),                                          // cut header
        "\xBA\x00\x00\x01\x00"s + good.substr(5),                    // overall 256
        good.substr(0, 23) + "\x00\x00\x00\x09"s + good.substr(27),  // 9 text bytes
        good.substr(0, 19) + "\x00\x00\x00\x05"s + good.substr(23),  // 5 units in 8 bytes
        "\x7F"s + good.substr(1),                                    // not a header
    };
    for (std::string const& wire : cases) {
        // A heap copy of exactly the bytes, so that trusting a false length would read outside the
        // block.
        std::vector<char> arrived(wire.begin(), wire.end());
        std::uint64_t network = 0;
        std::uint64_t host = 0;
        std::string const text = ThrownText<QZVaultOutputDeserializationException>([&] {
            record.DirectFlatten(&VERSION_9_80, arrived.data(), arrived.size(), nullptr, &network,
                                 &host);
        });
        // rfind with start 0 can match at the beginning only, which makes it a prefix test. The
        // reason that follows is left open because it differs from case to case.
        EXPECT_EQ(text.rfind("GXFMT076E VaultProtocol record [KindsOutput] field [UserName] ", 0),
                  0u)
            << text;
        // The reading pass must refuse the same bytes as flattening. The type number is
        // suppressed, so UserName is parsed from byte 0.
        EXPECT_THROW(record.Deserialize(&VERSION_9_80, arrived.data(), arrived.size(), true),
                     QZVaultOutputDeserializationException);
    }
}

TEST_F(QZVOutputFieldKindsTest, UTF8FormIsRefusedWhenItDoesNotFit) {
    QZVOutputFieldI18NString<512, &VERSION_7_00> dn;
    QZVOutputFieldReferenceToI18NStringWithoutMinVersion<512, &VERSION_5_00> dn500;
    // Ties the form to its primary by hand, the step that a record's table does for its own
    // fields. Without a record, the errors below keep their Unicode exception type.
    dn500.SetReference(&dn, "CertificateDN_5_00");
    // Each round adds one character of two UTF-8 bytes. The 300 characters fit the primary's bound
    // of 512, but their 600 bytes do not fit the form's.
    std::string twoByte;
    for (int i = 0; i < 300; ++i) {
        twoByte += "\xC3\xA9";
    }
    ASSERT_TRUE(dn.SetText(twoByte.c_str()));
    // Refused already in the measuring pass and not cut like the narrow texts.
    EXPECT_THROW(dn500.Serialize(&VERSION_5_00, nullptr), CQZGI18NBaseException);
    // 400 is even, so the cut falls between characters: 200 of them remain, and with the zero the
    // form takes 401 bytes.
    ASSERT_TRUE(dn.SetText(twoByte.substr(0, 400).c_str()));
    EXPECT_EQ(dn500.Serialize(&VERSION_5_00, nullptr), 401u);
    std::string bytes(401, '\0');
    dn500.Serialize(&VERSION_5_00, bytes.data());
    EXPECT_EQ(bytes, twoByte.substr(0, 400) + '\0');
}

// With the no-I18N switch a received Unicode form is flattened as code-page
// text whose length both passes report, and the direct get reads that text
// and stays in step with the fields behind it.
TEST_F(QZVOutputFieldKindsTest, NoI18NSwitchKeepsHostFormsAligned) {
    KindsRecord record;
    Fill(record, "alice");
    // Written before the switch is turned on, so the bytes carry the Unicode form that the switch
    // then has to convert.
    std::string const wire = Write(record, &VERSION_9_80);
    // Stays on for both flattening passes and for the loading, because all of them must agree on
    // the length of the converted text.
    CQZGI18NString::s_bDontUseI18N = true;
    KindsRecord back;
    RoundTrip(wire, &VERSION_9_80, back);
    // The switch is a static member shared by the whole process, so it is turned off again before
    // the test goes on.
    CQZGI18NString::s_bDontUseI18N = false;
    EXPECT_EQ(back.GetText("UserName"), "alice");
    // SafeName and Options lie behind the converted text. If the two passes had counted its length
    // differently, these values would be read from the wrong place.
    EXPECT_EQ(back.GetText("SafeName"), "S1");
    EXPECT_EQ(back.GetNumber("Options"), 98305);
}

TEST_F(QZVOutputFieldKindsTest, ValuesThatDoNotTravelReadEmpty) {
    KindsRecord record;
    // At 3.10: no form of UserName or DN, SafeName in its fixed form.
    EXPECT_FALSE(record.FindField("UserName")->IsActive(&VERSION_3_10));
    // SafeName itself starts at 5.00, yet it counts as active at 3.10 because its fixed-size form
    // travels there.
    EXPECT_TRUE(record.FindField("SafeName")->IsActive(&VERSION_3_10));
    Fill(record, "alice");
    std::string const wire = Write(record, &VERSION_3_10);
    EXPECT_EQ(wire.size(), 29u + 8 + 4 + 2 + 4);
    KindsRecord back;
    // A value set beforehand shows that loading empties a field that did not travel and does not
    // merely leave it alone.
    back.SetText("UserName", "stale");
    RoundTrip(wire, &VERSION_3_10, back);
    EXPECT_EQ(back.GetText("UserName"), "");
    EXPECT_EQ(back.GetText("SafeName"), "S1");

    // The record's direct gets over the same host form.
    KindsRecord flattener;
    std::uint64_t network = 0;
    std::uint64_t host = 0;
    // Big enough without a measuring pass: against the 47 wire bytes Stamp grows by 4 and Options
    // by 2, while SafeName shrinks, so the host form stays below 54.
    std::vector<char> form(64);
    flattener.DirectFlatten(&VERSION_3_10, wire.data(), wire.size(), form.data(), &network, &host);
    char const* cursor = form.data();
    char const* end = form.data() + host;
    CQZGI18NString name;
    // The direct get belongs to the concrete field type. The template arguments must repeat those
    // of the table row exactly, otherwise the cast gives null.
    auto* user = dynamic_cast<QZVOutputFieldI18NString<129, &VERSION_7_00>*>(
        flattener.FindField("UserName"));
    ASSERT_NE(user, nullptr);
    // No form of UserName exists at 3.10, so the get returns 0 and leaves the cursor where
    // SafeName begins. Moving it would put every later get out of step.
    EXPECT_EQ(user->HostFrmtBufferToSqzg(&VERSION_3_10, cursor, end, name), 0u);
    EXPECT_EQ(cursor, form.data()) << "nothing taken";
    auto* safe =
        dynamic_cast<QZVOutputFieldCharArray<29, &VERSION_5_00>*>(flattener.FindField("SafeName"));
    // Yields the text and moves the cursor past it, here by 3: two characters and the zero.
    EXPECT_STREQ(safe->HostFrmtBufferToSqzg(&VERSION_3_10, cursor, end), "S1");
    EXPECT_EQ(cursor, form.data() + 3);
}

TEST_F(QZVOutputFieldKindsTest, NumericArraysAndTimes) {
    QZVOutputFieldBaseTypeArray<std::int64_t, 5, &VERSION_3_51> ids;
    for (unsigned i = 0; i < 5; ++i) {
        // Gives 1, 2, 3, 4 and -2. The negative last element shows that all 8 bytes of an element
        // are written, from FF down to the final FE.
        std::int64_t const v = i == 4 ? -2 : static_cast<std::int64_t>(i) + 1;
        ids.SetElement(&v, i);
    }
    std::string bytes(ids.Serialize(&VERSION_9_80, nullptr), '\0');
    ASSERT_EQ(bytes.size(), 40u);
    ids.Serialize(&VERSION_9_80, bytes.data());
    EXPECT_EQ(bytes.substr(0, 16), "\0\0\0\0\0\0\0\x01\0\0\0\0\0\0\0\x02"s);
    EXPECT_EQ(bytes.substr(32), "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFE"s);
    QZVOutputFieldBaseTypeArray<std::uint16_t, 4, &VERSION_3_50> words;
    // 258 is 0x0102, so its two bytes differ and a wrong byte order would show. The other three
    // elements are not set.
    std::uint16_t const w = 258;
    words.SetElement(&w, 0);
    std::string wb(8, '\0');
    words.Serialize(&VERSION_9_80, wb.data());
    EXPECT_EQ(wb.substr(0, 2), "\x01\x02");
    EXPECT_EQ(words.GetElementPtr(4), nullptr) << "indexes are checked";
    // One byte short of 5 * 8 = 40: an incomplete last element refuses the array.
    EXPECT_THROW(ids.Deserialize(&VERSION_9_80, bytes.data(), 39),
                 QZVaultOutputDeserializationException);

    QZVOutputFieldTimeT32<&VERSION_3_10, false> time;
    // The top bit of the 4 bytes is set. Sign extension would give a negative time; zero extension
    // gives 2147483648.
    EXPECT_EQ(time.Deserialize(&VERSION_9_80, "\x80\x00\x00\x00", 4), 4u);
    EXPECT_EQ(time.GetValue(), 2147483648) << "zero-extended";
    std::uint64_t network = 0;
    std::uint64_t host = 0;
    char out[8];
    // A time takes 4 bytes on the wire and 8 in host form, so the output must have room for twice
    // the bytes that arrive.
    time.DirectFlatten(&VERSION_9_80, "\x80\x00\x00\x00", 4, out, &network, &host);
    EXPECT_EQ(network, 4u);
    EXPECT_EQ(host, 8u);
}

// A table whose reference form names another primary than the one before
// it, or cannot carry it, is refused when the record is built.
constexpr char kBadName[] = "BadOutput";
// Name and position of the form are right here, so what remains is the size: a form of 29 bytes
// for a primary of 10, where SafeName above has 29 for both.
constexpr QZVOutputFieldRow kBadRows[] = {
    QZVField<QZVOutputFieldCharArray<10, &VERSION_5_00>>("A"),
    QZVFormOf<QZVOutputFieldFixedSizeCharArrayReference<29, &VERSION_3_10>>("A310", "A"),
};
constexpr std::span<QZVOutputFieldRow const> kBadParts[] = {kBadRows};
extern QZVOutputRecordTable const kBadTable{kBadParts};

TEST_F(QZVOutputFieldKindsTest, TableFaultsAreRefused) {
    // The exception comes from the constructor, so a faulty table shows up before any record is
    // written or read.
    std::string const text = ThrownText<QZVaultProtocolAssertionException>(
        [] { QZVOutputTableRecord<6, kBadName, kBadTable> bad; });
    EXPECT_EQ(text,
              "GXFMT073E VaultProtocol record [BadOutput] field [A310] serialization has "
              "failed. Reason: the form cannot carry that primary.");
}

}  // namespace
