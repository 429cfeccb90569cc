// The answer record base against record bytes written out by hand: the type
// number, the one form of a logical field that travels per peer version, the
// two write passes, bounded reading of short and over-long input, direct
// flattening into host form and the failures of each pass.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NStringException.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVOutputRecordBase.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocolExceptions.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocolLogger.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/tests/SedesTestSupport.h"

namespace {

using namespace std::string_literals;

constexpr char kRequestRecordName[] = "TestRequestOutput";

// One logical field "Req" in four forms (7.00: 4 bytes, 6.00: 2 bytes, 5.00: 8
// bytes, 3.50: 1 byte), then a 64-bit field present for every peer.
class RequestRecord : public QZVOutputRecord<33, kRequestRecordName> {
public:
    // The first form whose minimum version the peer reaches travels: for 5.50 that is Req500, as
    // 7.00 and 6.00 are too new. Id has no minimum and follows whichever form was taken.
    QZVOutputFieldBaseType<int, &VERSION_7_00, false> Req;
    QZVOutputFieldBaseTypeReference<short, &VERSION_6_00, int> Req600;
    QZVOutputFieldBaseTypeReference<long, &VERSION_5_00, int> Req500;
    QZVOutputFieldBaseTypeReference<signed char, &VERSION_3_50, int> Req350;
    QZVOutputFieldBaseType<long, &VERSION_ANY, false> Id;

    // Registration fixes the wire order, and the forms of Req are registered from the newest to
    // the oldest, after their primary.
    RequestRecord() {
        RegisterField(Req, "Req");
        RegisterReference(Req600, Req, "Req600");
        RegisterReference(Req500, Req, "Req500");
        RegisterReference(Req350, Req, "Req350");
        RegisterField(Id, "Id");
    }
    // Sets the primary only. A reference form has no value to be set here; it converts the
    // primary's value when it is written.
    void Set(int req, long id) {
        Req.SetValue(&req);
        Id.SetValue(&id);
    }
};

constexpr char kEmptyRecordName[] = "EmptyOutput";
// A negative type number does not travel, and there are no fields, so the measured size is 0.
class EmptyRecord : public QZVOutputRecord<-5, kEmptyRecordName> {};

class QZVOutputRecordTest : public SedesFixture {
protected:
    // Runs the measuring pass and then the write pass for one peer, and checks that both report
    // the same size. With suppress set, the type number is left out.
    static std::string Write(QZVOutputRecordBase& record, BINVERSIONINFO const* peer,
                             bool suppress = false) {
        std::uint64_t const size = record.Serialize(peer, nullptr, suppress);
        std::string bytes(size, '\0');
        // A write pass after a measured size of 0 is refused as wrong usage, so it is skipped for
        // an empty result.
        if (size > 0) {
            EXPECT_EQ(record.Serialize(peer, bytes.data(), suppress), size);
        }
        return bytes;
    }
    // A heap block of exactly the bytes, so that any read past them is caught.
    static std::vector<char> Arrived(std::string const& bytes) {
        return std::vector<char>(bytes.begin(), bytes.end());
    }
};

// The value 0x0A0B0C0D as a 64-bit big-endian number. It starts with zero bytes, so without the s
// suffix the string would be empty.
std::string const kId = "\x00\x00\x00\x00\x0A\x0B\x0C\x0D"s;

// The expected bytes leave out the type number, so one table serves the passes with and without
// it.
struct SPeerCase {
    char const* what;
    BINVERSIONINFO const* peer;
    std::string fields;  // after the type number
};

// Tests below pick entries by index, so the order must stay. Narrower forms keep the low bytes of
// 0x01020304: 03 04 at 6.00 and 04 at 4.00. 5.50 widens it to 8 bytes, and 3.10 gets Id alone.
SPeerCase const kPeers[] = {
    {"9.80", &VERSION_9_80, "\x01\x02\x03\x04"s + kId},
    {"7.00", &VERSION_7_00, "\x01\x02\x03\x04"s + kId},
    {"6.00", &VERSION_6_00, "\x03\x04"s + kId},
    {"5.50", &VERSION_5_50, "\x00\x00\x00\x00\x01\x02\x03\x04"s + kId},
    {"4.00", &VERSION_4_00, "\x04"s + kId},
    {"3.10", &VERSION_3_10, kId},
};

TEST_F(QZVOutputRecordTest, OneFormOfEachFieldTravelsPerPeer) {
    RequestRecord record;
    record.Set(0x01020304, 0x0A0B0C0D);
    for (auto const& c : kPeers) {
        // The type number 33 travels first, as the four bytes 00 00 00 21.
        EXPECT_EQ(Write(record, c.peer), "\x00\x00\x00\x21"s + c.fields) << c.what;
        EXPECT_EQ(Write(record, c.peer, true), c.fields) << c.what;
    }
    // Back to the newest peer after the oldest: every pass chooses afresh.
    EXPECT_EQ(Write(record, &VERSION_9_80, true), kPeers[0].fields);
}

TEST_F(QZVOutputRecordTest, ReadingFollowsThePeerAndIsCountedExactly) {
    RequestRecord record;
    for (auto const& c : kPeers) {
        // Bytes behind the record must be left alone: the result is the record's own length, for
        // 6.00 that is 4 + 2 + 8 = 14.
        std::string const bytes = "\x00\x00\x00\x21"s + c.fields + "trailing bytes";
        auto const arrived = Arrived(bytes);
        EXPECT_EQ(record.Deserialize(c.peer, arrived.data(), arrived.size(), false),
                  4 + c.fields.size())
            << c.what;
        EXPECT_EQ(record.GetOutputId(), 33);
        EXPECT_EQ(record.Id.GetValue(), 0x0A0B0C0D) << c.what;
        // What the primary holds after reading is what the peer's form could carry. At 3.10 no
        // form arrives, so the value is 0.
        int const expected = c.peer == &VERSION_6_00   ? 0x0304
                             : c.peer == &VERSION_4_00 ? 0x04
                             : c.peer == &VERSION_3_10 ? 0
                                                       : 0x01020304;
        EXPECT_EQ(record.Req.GetValue(), expected) << c.what;
        // Puts the values back to 0 before the next peer, so that each round has to read them
        // anew.
        record.ClearFields();
        EXPECT_EQ(record.GetOutputId(), 33) << "ClearFields keeps the type number";
        EXPECT_EQ(record.Req.GetValue(), 0);
    }
    // A record of another type is not read with this layout.
    auto const other = Arrived("\x00\x00\x00\x22"s + kPeers[0].fields);
    EXPECT_EQ(ThrownText<QZVaultOutputDeserializationException>(
                  [&] { record.Deserialize(&VERSION_9_80, other.data(), other.size(), false); }),
              "GXFMT075E VaultProtocol record [TestRequestOutput] field [m_iOutputId] "
              "deserialization was failed. Reason: the record's type number is 34, not 33.");
    std::uint64_t network = 0;
    std::uint64_t host = 0;
    // Flattening makes the same check of the type number as reading does.
    EXPECT_THROW(
        record.DirectFlatten(&VERSION_9_80, other.data(), other.size(), nullptr, &network, &host),
        QZVaultOutputDeserializationException);
    // The refused number 34 was not stored in the record.
    EXPECT_EQ(record.GetOutputId(), 33);
    // 80 01 is 32769 without a sign and -32767 with one. The type number is suppressed here, so 2
    // + 8 = 10 bytes are taken.
    auto const raw = Arrived("\x80\x01"s + kId);
    EXPECT_EQ(record.Deserialize(&VERSION_6_00, raw.data(), raw.size(), true), 10u);
    EXPECT_EQ(record.Req.GetValue(), -32767) << "the 16-bit form is sign-extended";
}

// One record object read for a new peer and then an old one: the second read
// must choose among all forms again, not only among those the first left free.
TEST_F(QZVOutputRecordTest, ASecondPeerChoosesItsFormsAfresh) {
    RequestRecord record;
    auto const current = Arrived("\x00\x00\x00\x21"s + kPeers[1].fields);
    auto const old = Arrived("\x00\x00\x00\x21"s + kPeers[2].fields);
    // 16 = 4 + 4 + 8 with the 4-byte form of 7.00. The next read takes 14, because 6.00 sends Req
    // in two bytes.
    EXPECT_EQ(record.Deserialize(&VERSION_7_00, current.data(), current.size(), false), 16u);
    EXPECT_EQ(record.Deserialize(&VERSION_6_00, old.data(), old.size(), false), 14u);
    EXPECT_EQ(record.Req.GetValue(), 0x0304);
    std::uint64_t network = 0;
    std::uint64_t host = 0;
    // Back to the newer peer through the other pass: flattening must choose Req again after Req600
    // was used.
    record.DirectFlatten(&VERSION_7_00, current.data(), current.size(), nullptr, &network, &host);
    EXPECT_EQ(network, 16u);
    record.Set(0x01020304, 0x0A0B0C0D);
    EXPECT_EQ(Write(record, &VERSION_6_00, true), kPeers[2].fields);
}

TEST_F(QZVOutputRecordTest, ShortInputIsRefusedWithoutReadingPastIt) {
    RequestRecord record;
    // The 5.50 record of 4 + 8 + 8 = 20 bytes. Each shorter length from 0 to 19 is tried, so the
    // cut falls within the type number, Req500 and Id in turn.
    std::string const whole = "\x00\x00\x00\x21"s + kPeers[3].fields;
    for (std::size_t length = 0; length < whole.size(); ++length) {
        auto const arrived = Arrived(whole.substr(0, length));
        // The data pointer of an empty vector may be null, and a null buffer is reported as a
        // wrong call. The literal keeps length 0 a case of short input.
        char const* bytes = arrived.empty() ? "" : arrived.data();
        std::string const text = ThrownText<QZVaultOutputDeserializationException>(
            [&] { record.Deserialize(&VERSION_5_50, bytes, length, false); });
        // Compares the beginning only, since the field named and the byte counts depend on where
        // the cut falls.
        EXPECT_EQ(text.rfind("GXFMT075E VaultProtocol record [TestRequestOutput] field [", 0), 0u)
            << length << ": " << text;
        std::uint64_t network = 0;
        std::uint64_t host = 0;
        std::string const flat = ThrownText<QZVaultOutputDeserializationException>(
            [&] { record.DirectFlatten(&VERSION_5_50, bytes, length, nullptr, &network, &host); });
        EXPECT_EQ(flat.rfind("GXFMT076E VaultProtocol record [TestRequestOutput] field [", 0), 0u)
            << length << ": " << flat;
    }
    // Of 10 bytes the type number takes 4, which leaves 6 for the 8 bytes of Req500. These are the
    // two numbers in the message.
    auto const cut = Arrived(whole.substr(0, 10));
    EXPECT_EQ(ThrownText<QZVaultOutputDeserializationException>(
                  [&] { record.Deserialize(&VERSION_5_50, cut.data(), cut.size(), false); }),
              "GXFMT075E VaultProtocol record [TestRequestOutput] field [Req500] deserialization "
              "was failed. Reason: the answer ends within the field (8 bytes needed, 6 left).");
}

TEST_F(QZVOutputRecordTest, DirectFlattenWritesPackedHostForms) {
    RequestRecord record;
    auto const arrived = Arrived("\x00\x00\x00\x21\x80\x01"s + kId + "more");
    // Starting at 99 shows that the call sets both counters and does not add to them.
    std::uint64_t network = 99;
    std::uint64_t host = 99;
    EXPECT_EQ(record.DirectFlatten(&VERSION_6_00, arrived.data(), arrived.size(), nullptr, &network,
                                   &host),
              0);
    // The type number counts on the wire, 4 + 2 + 8 = 14, but takes no room in the host form, 4 +
    // 8 = 12. "more" belongs to neither.
    EXPECT_EQ(network, 14u);
    EXPECT_EQ(host, 12u) << "the 16-bit form fills the primary's 4 host bytes";
    char out[12];
    record.DirectFlatten(&VERSION_6_00, arrived.data(), arrived.size(), out, &network, &host);
    int req = 0;
    long id = 0;
    // The host form is packed, so Id starts at offset 4, where a long need not be aligned. Copying
    // the bytes avoids reading it through a misaligned pointer.
    std::memcpy(&req, out, 4);
    std::memcpy(&id, out + 4, 8);
    EXPECT_EQ(req, -32767);
    EXPECT_EQ(id, 0x0A0B0C0D);
    EXPECT_EQ(record.Req.GetValue(), 0) << "the record's own values are untouched";

    // A null input is a caller's error and has its own exception type. The counters still hold 14
    // and 12 from the call before, so the zeros checked below were written by the refused call.
    EXPECT_EQ(ThrownText<QZVaultProtocolAssertionException>(
                  [&] { record.DirectFlatten(&VERSION_6_00, nullptr, 0, out, &network, &host); }),
              "GXFMT032E Internal error: VaultProtocol record [TestRequestOutput] DirectFlatten is "
              "called with buffer points to NULL.");
    EXPECT_EQ(network, 0u);
    EXPECT_EQ(host, 0u);
}

// Writing relies on what the measuring pass found for a peer. The cases are: no measuring pass, a
// matching one, one for another peer, and one that was discarded.
TEST_F(QZVOutputRecordTest, WritePassesMustFollowAMeasuringPassForTheSamePeer) {
    RequestRecord record;
    record.Set(1, 2);
    char buffer[64];
    EXPECT_EQ(ThrownText<QZVaultProtocolWrongUsageException>(
                  [&] { record.Serialize(&VERSION_7_00, buffer, false); }),
              "GXFMT017E Internal error: Serialize must be called first with NULL in order to "
              "calculate the network area length.");
    std::uint64_t const size = record.Serialize(&VERSION_7_00, nullptr, false);
    EXPECT_EQ(record.Serialize(&VERSION_7_00, buffer, false), size);
    // One measuring pass serves any number of writes for the same peer.
    EXPECT_EQ(record.Serialize(&VERSION_7_00, buffer, false), size) << "written again";
    EXPECT_EQ(ThrownText<QZVaultProtocolWrongUsageException>(
                  [&] { record.Serialize(&VERSION_6_00, buffer, false); }),
              "GXFMT018E Internal error: Serialize(NULL) was called with a different client "
              "version than is specified on this call.");
    // Discards the forms chosen by the measuring pass, so the record has to be measured again
    // before it can be written.
    record.ResetFieldLinks();
    EXPECT_THROW(record.Serialize(&VERSION_7_00, buffer, false),
                 QZVaultProtocolWrongUsageException);

    EmptyRecord empty;
    EXPECT_EQ(empty.Serialize(&VERSION_7_00, nullptr, false), 0u);
    // A measured size of 0 does not open the way to a write pass, so callers must skip the write
    // for an empty record.
    EXPECT_THROW(empty.Serialize(&VERSION_7_00, buffer, false), QZVaultProtocolWrongUsageException);
}

TEST_F(QZVOutputRecordTest, RolesAndStart) {
    RequestRecord record;
    auto const arrived = Arrived("\x00\x00\x00\x21"s + kPeers[0].fields);
    std::uint64_t network = 0;
    std::uint64_t host = 0;
    // Switches the process to the server role. A record with its type number may then be neither
    // read nor flattened, but still written.
    QZVaultProtocol::Init(1);
    EXPECT_EQ(ThrownText<QZVaultProtocolWrongUsageException>([&] {
                  record.Deserialize(&VERSION_9_80, arrived.data(), arrived.size(), false);
              }),
              "GXFMT003E VaultProtocol record [TestRequestOutput] Deserialize method is called "
              "from the Server side. It should be called only in the Client.");
    // Allowed for a server because the type number is suppressed. Skipping the first 4 bytes
    // leaves Req and Id, 4 + 8 = 12.
    EXPECT_EQ(record.Deserialize(&VERSION_9_80, arrived.data() + 4, arrived.size() - 4, true), 12u);
    EXPECT_THROW(record.DirectFlatten(&VERSION_9_80, arrived.data(), arrived.size(), nullptr,
                                      &network, &host),
                 QZVaultProtocolWrongUsageException);
    EXPECT_GT(record.Serialize(&VERSION_9_80, nullptr, false), 0u) << "servers write records";
    // The role is shared by the process, so the client role is restored before the next checks.
    QZVaultProtocol::Init(0);

    // Clears the flag directly to reach the check for a missing start. It is set again at the end,
    // since later passes depend on it.
    QZVaultProtocol::s_bInitialized = false;
    EXPECT_EQ(ThrownText<QZVaultProtocolWrongUsageException>(
                  [&] { record.Serialize(&VERSION_9_80, nullptr, false); }),
              "GXFMT001E VaultProtocol class was not initialized.");
    EXPECT_THROW(record.Deserialize(&VERSION_9_80, arrived.data(), arrived.size(), false),
                 QZVaultProtocolWrongUsageException);
    QZVaultProtocol::s_bInitialized = true;
}

TEST_F(QZVOutputRecordTest, LinksAndReferences) {
    RequestRecord record;
    EXPECT_FALSE(record.ContainsFieldReference(nullptr));
    // True for a field that has older forms registered against it. Id has none and null is no
    // field, so both give false.
    EXPECT_TRUE(record.ContainsFieldReference(&record.Req));
    EXPECT_FALSE(record.ContainsFieldReference(&record.Id));
    EXPECT_FALSE(record.Req.IsActive(&VERSION_3_10)) << "no form of it travels to 3.10";
    EXPECT_TRUE(record.Req.IsActive(&VERSION_3_50)) << "its 3.50 form travels";
    // 5.50 lies between the minimum versions of Req500 and Req600, so the 8-byte form is the one
    // selected.
    EXPECT_EQ(record.Req.GetSelectedForm(&VERSION_5_50), &record.Req500);
    EXPECT_FALSE(record.Req500.IsActive(&VERSION_3_10));
    EXPECT_TRUE(record.Req600.operator==(record.Id)) << "a reference form equals anything";
    record.Set(5, 6);
    // The measuring pass alone chooses the form: after it, Req600 carries the value for 6.00.
    record.Serialize(&VERSION_6_00, nullptr, false);
    // The answer is about the logical value: the primary says true while a form carries it, and
    // the form itself says false.
    EXPECT_TRUE(record.Req.IsReference());
    EXPECT_FALSE(record.Req600.IsReference());
    record.Req600.Clear();
    EXPECT_FALSE(record.Req.IsReference()) << "clearing a form unassigns the logical value";
    EXPECT_EQ(record.Req.GetValue(), 5) << "and leaves the primary's value";
    record.ResetFieldLinks();
    // Resetting the links drops the choice of forms but not the values.
    EXPECT_EQ(record.Id.GetValue(), 6);
    EXPECT_STREQ(record.GetName(), "TestRequestOutput");
    EXPECT_STREQ(record.Req600.GetRecordName(), "TestRequestOutput");
    EXPECT_EQ(record.GetOutputRecord(), &record);
}

TEST_F(QZVOutputRecordTest, TypeNumberPeekAndConversionToText) {
    int id = 0;
    // 258 is 0x00000102. The peek needs no record object, so a caller can learn the type of an
    // answer before choosing a layout.
    QZVOutputRecordBase::ReadOutputId("\x00\x00\x01\x02", 4, &id);
    EXPECT_EQ(id, 258);
    QZVOutputRecordBase::ReadOutputId("\x00\x00\x01", 3, &id);
    // With fewer than 4 bytes the result is -1 and nothing is thrown. A caller must therefore test
    // for it.
    EXPECT_EQ(id, -1);
    RequestRecord record;
    EXPECT_EQ(ThrownText<QZVaultProtocolWrongUsageException>([&] {
                  // The conversion compiles but throws when it runs, so passing a record where a
                  // char buffer was meant is caught at the first call.
                  char* text = record;
                  (void)text;
              }),
              "GXFMT016E Internal error: Did you call TsOutput instead of TsOutputNG!? It looks "
              "like that, because you try to convert QZVOutputRecordBase object "
              "[TestRequestOutput] into char*.");
}

// A field whose every conversion fails in the Unicode layer.
class FailingField : public QZVOutputFieldVersion<&VERSION_ANY> {
public:
    FailingField() : QZVOutputFieldVersion<&VERSION_ANY>(nullptr, 4) {}
    std::uint64_t Serialize(BINVERSIONINFO const*, char*) override { Fail(); }
    std::uint64_t Deserialize(BINVERSIONINFO const*, char const*, std::uint64_t) override {
        Fail();
    }
    // Clearing works normally; the failures are limited to the three conversions, so the tests
    // meet them in the pass they are checking.
    void Clear() override { Unassign(); }
    int DirectFlatten(BINVERSIONINFO const*, char const*, std::uint64_t, char*, std::uint64_t*,
                      std::uint64_t*) override {
        Fail();
    }
    bool operator==(QZVOutputFieldBase const&) const override { return true; }

private:
    // Being noreturn, it lets the overrides above that return a value end without a return
    // statement.
    [[noreturn]] static void Fail() {
        RaiseI18NException<CQZGI18NSerializationException>("CQZGI18NString", "test", 1,
                                                           "QZS8N001E");
    }
};

constexpr char kFailingRecordName[] = "FailingOutput";
class FailingRecord : public QZVOutputRecord<7, kFailingRecordName> {
public:
    FailingField Text;
    FailingRecord() { RegisterField(Text, "Text"); }
};

TEST_F(QZVOutputRecordTest, UnicodeFailuresBecomeThePassesErrors) {
    FailingRecord record;
    // The type number 7 matches the record. Otherwise the refusal would come from the type check
    // and the field would not be reached.
    auto const arrived = Arrived("\x00\x00\x00\x07\x00\x00\x00\x00"s);
    std::uint64_t network = 0;
    std::uint64_t host = 0;
    std::string const reason = "Reason: QZS8N001E CQZGI18NString class was not initialized.";
    // The record catches the Unicode exception and raises the one of its own pass, naming record
    // and field and keeping the original text as the reason. The message number tells the passes
    // apart: 073, 075 and 076.
    EXPECT_EQ(ThrownText<QZVaultOutputSerializationException>(
                  [&] { record.Serialize(&VERSION_9_80, nullptr, false); }),
              "GXFMT073E VaultProtocol record [FailingOutput] field [Text] serialization has "
              "failed. " +
                  reason);
    EXPECT_EQ(ThrownText<QZVaultOutputDeserializationException>([&] {
                  record.Deserialize(&VERSION_9_80, arrived.data(), arrived.size(), false);
              }),
              "GXFMT075E VaultProtocol record [FailingOutput] field [Text] deserialization was "
              "failed. " +
                  reason);
    EXPECT_EQ(ThrownText<QZVaultOutputDeserializationException>([&] {
                  record.DirectFlatten(&VERSION_9_80, arrived.data(), arrived.size(), nullptr,
                                       &network, &host);
              }),
              "GXFMT076E VaultProtocol record [FailingOutput] field [Text] direct flatten was "
              "failed. " +
                  reason);
}

// The wire form of one numeric field holding `value`.
template <class T, bool Native>
std::string Field(T value) {
    // The field is used without a record: it measures, then writes, and the string has exactly the
    // measured size.
    QZVOutputFieldBaseType<T, &VERSION_ANY, Native> field;
    field.SetValue(&value);
    std::string bytes(field.Serialize(&VERSION_9_80, nullptr), '\0');
    field.Serialize(&VERSION_9_80, bytes.data());
    return bytes;
}

// The native flag acts differently by type: an int stays big-endian, a short is written low byte
// first, and a long shrinks to 4 bytes, low byte first. 2147483648 is one more than a signed
// 4-byte number can hold, so it is cut with a warning.
TEST_F(QZVOutputRecordTest, NumericWireForms) {
    struct {
        char const* what;
        std::string (*write)();
        std::string bytes;
    } const cases[] = {
        {"int", [] { return Field<int, false>(0x01020304); }, "\x01\x02\x03\x04"},
        {"int native", [] { return Field<int, true>(0x01020304); }, "\x01\x02\x03\x04"},
        {"short", [] { return Field<short, false>(258); }, "\x01\x02"},
        {"short native", [] { return Field<short, true>(258); }, "\x02\x01"},
        {"long", [] { return Field<long, false>(0x0102030405060708); },
         "\x01\x02\x03\x04\x05\x06\x07\x08"},
        {"long native", [] { return Field<long, true>(5); }, "\x05\x00\x00\x00"s},
        {"long native -1", [] { return Field<long, true>(-1); }, "\xFF\xFF\xFF\xFF"},
        {"long native cut", [] { return Field<long, true>(2147483648L); }, "\x00\x00\x00\x80"s},
        {"bool", [] { return Field<bool, false>(true); }, "\x01"},
    };
    std::string warning;
    for (auto const& c : cases) {
        // Emptied for each case, so the count below belongs to one value. Field measures and
        // writes, yet a single record is expected: the warning must not be repeated by the second
        // pass.
        SedesTestLog::Records().clear();
        EXPECT_EQ(c.write(), c.bytes) << c.what;
        bool const warned = std::string(c.what) == "long native cut";
        ASSERT_EQ(SedesTestLog::Records().size(), warned ? 1u : 0u) << c.what;
        if (warned) {
            // Keeps a copy, because the next case clears the log.
            warning = SedesTestLog::Records()[0].text;
        }
    }
    EXPECT_EQ(warning,
              "GXFMT009S Exception: Code[0] Details: VaultProtocol record field value is too long, "
              "the value will be cutted.");

    QZVOutputFieldBaseType<long, &VERSION_ANY, true> native;
    // Reading widens the 4 wire bytes to 8 with their sign, so FF FF FF FF gives -1 and not
    // 4294967295.
    EXPECT_EQ(native.Deserialize(&VERSION_9_80, "\xFF\xFF\xFF\xFF", 4), 4u);
    EXPECT_EQ(native.GetValue(), -1);
    std::uint64_t network = 0;
    std::uint64_t host = 0;
    // A null output only measures: 4 bytes are taken from the wire, and the long needs 8 in host
    // form.
    native.DirectFlatten(&VERSION_9_80, "\x01\x00\x00\x00", 4, nullptr, &network, &host);
    EXPECT_EQ(network, 4u);
    EXPECT_EQ(host, 8u);
    // A null input is refused when flattening, unlike in Deserialize, where it just returns the
    // field's wire size.
    EXPECT_THROW(native.DirectFlatten(&VERSION_9_80, nullptr, 4, nullptr, &network, &host),
                 QZVaultOutputDeserializationException);
    QZVOutputFieldBaseType<unsigned short, &VERSION_ANY, false> word;
    // An unsigned type is not sign-extended, so FF FF stays 65535.
    word.Deserialize(&VERSION_9_80, "\xFF\xFF", 2);
    EXPECT_EQ(word.GetValue(), 65535);
    EXPECT_EQ(word.Deserialize(&VERSION_9_80, nullptr, 0), 2u) << "a null buffer only measures";
}

}  // namespace
