// Reading received request parameter texts, written out by hand or produced
// by the writers: where a pair is found, each typed reader's checks and
// messages, hostile and over-long input, and that secret values never reach a
// message.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/CheckI18NName.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVServiceInParms.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocolExceptions.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/tests/SedesTestSupport.h"

namespace {

using namespace std::string_literals;

// A received text: its own writable, NUL-terminated copy.
class Received {
public:
    // The range copy leaves out the string's own terminator, so the NUL is appended by hand;
    // without it a reader given only a char pointer would have no end to stop at.
    explicit Received(std::string const& text) : m_Bytes(text.begin(), text.end()) {
        m_Bytes.push_back('\0');
    }
    // The pointer is into the vector, so a Received has to outlive the readers built on it.
    // RenameRepeatedParm changes these bytes in place, which is why the text can't be a string
    // literal.
    char* Text() { return m_Bytes.data(); }

private:
    std::vector<char> m_Bytes;
};

class QZVServiceInParmsRead : public SedesFixture {
protected:
    // Looks a pair up by id and builds the string from the returned length. A null result becomes
    // "<absent>", which keeps a missing pair apart from a pair that is present with an empty
    // value.
    static std::string Received_(QZVServiceInParms& reader, int id) {
        char value[QZVServiceInParms::kValueBufferSize];
        std::uint64_t length = 0;
        bool found = false;
        char const* result =
            reader.FindParm(value, sizeof value, id, &length, QZVServiceInParms::kValueBufferSize,
                            false, false, &found);
        return result != nullptr ? std::string(result, length) : "<absent>";
    }
    // Fixes the exception type to the one raised for bad received input. Cases that expect a usage
    // or assertion exception call ThrownText directly with their own type.
    template <class F>
    static std::string Refusal(F action) {
        return ThrownText<QZVaultInputReceiveException>(action);
    }
};

// Round trip: pairs go in through keyword constants and come back through plain ids, so it also
// pins the numbers, such as 121 for the user pattern and 191 for the exclude mask.
TEST_F(QZVServiceInParmsRead, EveryPairTheWritersProduceIsReadBack) {
    // Separators may be longer than one byte, so the reader has to match the whole sequence, here
    // up to five bytes.
    for (char const* separator : {"\x1F", "\xFD", "\x1E\x1F", "\x01\x02\x03\x04\x05"}) {
        QZVServiceInParms writer(separator, &VERSION_9_80);
        writer.AddParm(VQSVCKEYWORD_ID_SERVICENAME, "UsersList");
        // The value holds an equals sign; only the first one in a pair ends the id, so "jo=hn" has
        // to come back whole.
        writer.AddParm(VQSVCKEYWORD_ID_USERPATTERN, "jo=hn");
        // A null value is still written as a pair. It reads back as empty rather than absent,
        // which the IsParmEmpty check on id 70 relies on.
        writer.AddParm(VQSVCKEYWORD_ID_DEPARTMENT, nullptr);
        writer.AddLongParm(VQSVCKEYWORD_ID_EXCLUDEUSERSMASK, -3);
        // Runs each text with and without a leading separator, because the first pair has no
        // separator before it unless one is put there.
        for (std::string const& prefix : {""s, std::string(separator)}) {
            Received text(prefix + writer.GetParmsBuffer(-1));
            QZVServiceInParms reader(&VERSION_9_80, text.Text(), separator);
            EXPECT_EQ(Received_(reader, 0), "UsersList") << "the first pair too";
            EXPECT_EQ(Received_(reader, 121), "jo=hn");
            EXPECT_EQ(Received_(reader, 70), "");
            // The range flag, fourth in the list, is false, so the bounds 0 and 0 are not applied
            // and -3 is accepted. The default of 9 would show up if the pair were not found.
            EXPECT_EQ(reader.GetNumberParm(191, false, true, false, 0, 0, true, true, 9), -3);
            EXPECT_TRUE(reader.IsParmEmpty(70));
            EXPECT_FALSE(reader.IsParmPresent(22));
        }
    }
}

TEST_F(QZVServiceInParmsRead, SeparatorIsDetectedWhenNotGiven) {
    // The literals are split because a hex escape takes every hex digit that follows: "\x1F5"
    // would be read as one escape, not as a separator and the digit 5. The 0xFD byte here is part
    // of a value, and 0x1F is still chosen as separator.
    Received us(
        "0=Logon\x1F"
        "5=\xFD\x1F");
    QZVServiceInParms a(&VERSION_9_80, us.Text());
    EXPECT_EQ(std::string(a.GetSeparator()), "\x1F");
    EXPECT_EQ(Received_(a, 5), "\xFD");
    // With no 0x1F anywhere in the text, 0xFD is taken as the separator.
    Received fd(
        "0=Logon\xFD"
        "5=x\xFD");
    QZVServiceInParms b(&VERSION_9_80, fd.Text());
    EXPECT_EQ(std::string(b.GetSeparator()), "\xFD");
    EXPECT_EQ(Received_(b, 5), "x");
    // A null text is refused in the constructor itself, before any pair is asked for.
    EXPECT_EQ(ThrownText<QZVaultInputReceiveException>(
                  [] { QZVServiceInParms reader(&VERSION_9_80, nullptr); }),
              "GXFMT102E Input parameters buffer is empty.");
}

TEST_F(QZVServiceInParmsRead, APairIsOnlyFoundAtAPairBoundary) {
    // "65=" occurs three times: inside the value of pair 1, as the tail of id 165, and as a real
    // pair. Only the last one follows a separator directly, so looking up 65 must give "d".
    Received text(
        "1=a65=b\x1F"
        "165=c\x1F"
        "65=d\x1F");
    QZVServiceInParms reader(&VERSION_9_80, text.Text());
    EXPECT_EQ(Received_(reader, 65), "d");
    // Both "65=" and "165=" end in "5=", yet no pair has the id 5.
    EXPECT_EQ(Received_(reader, 5), "<absent>");
    EXPECT_EQ(Received_(reader, 165), "c");
}

TEST_F(QZVServiceInParmsRead, HostileAndBoundaryTexts) {
    // The last pair has no closing separator, as in a text that was cut short. Its id is found but
    // its end is not, so the reader refuses it instead of returning what is left.
    Received noSuffix(
        "0=Logon\x1F"
        "22=admin");
    QZVServiceInParms cut(&VERSION_9_80, noSuffix.Text());
    char value[QZVServiceInParms::kValueBufferSize];
    std::uint64_t length = 0;
    bool found = false;
    EXPECT_EQ(
        Refusal([&] { cut.FindParm(value, sizeof value, 22, &length, 100, false, false, &found); }),
        "GXFMT112E Input parameter [UserName] is missing a suffix separator.");
    // Pair 1 is not in the text at all, which gives a different message from a pair that lacks its
    // end.
    EXPECT_EQ(Refusal([&] { cut.GetStringParm(1, value, sizeof value, 0, false, true, ""); }),
              "GXFMT111E Input parameter [SafeName] is missing.");

    // Checks both sides of the length limit for numbers: 2560 characters are refused for length,
    // while 2559 pass that check and fail only because they are not numeric.
    std::string const atLimit(2560, 'a');
    Received longValues("5=" + atLimit +
                        "\x1F"
                        "6=" +
                        atLimit.substr(1) + "\x1F");
    QZVServiceInParms reader(&VERSION_9_80, longValues.Text());
    EXPECT_EQ(Refusal([&] { reader.GetNumberParm(5, false, true, false, 0, 0, false, false, 0); }),
              "GXFMT115E Input parameter [Delay] value exceeds its maximum allowed length [2560].");
    EXPECT_EQ(
        Refusal([&] { reader.GetNumberParm(6, false, true, false, 0, 0, false, false, 0); }),
        "GXFMT122E Input parameter [RetPD] value [" + atLimit.substr(1) + "] must be numeric.");

    // The maximum length passed below is -1, yet a value of 30000 characters is still refused
    // against a fixed limit of 20000.
    Received huge("4=" + std::string(30000, 'x') + "\x1F");
    QZVServiceInParms big(&VERSION_9_80, huge.Text());
    CQZGI18NString text;
    EXPECT_EQ(Refusal([&] {
                  big.GetI18NParm(4, text, -1, 0, false, false, &VERSION_7_00,
                                  CQZGI18NString::s_I18N_EMPTY_STRING);
              }),
              "GXFMT115E Input parameter [Description] value exceeds its maximum allowed length "
              "[20000].");

    // This constructor makes an object for writing, with no received text behind it, so a read
    // call on it raises the wrong-usage exception rather than the input one.
    QZVServiceInParms writing("\x1F", &VERSION_9_80);
    EXPECT_EQ(ThrownText<QZVaultProtocolWrongUsageException>([&] { writing.IsParmPresent(1); }),
              "GXFMT103E Input parameters string is null. QZVServiceInParms object was created "
              "with the wrong constructor.");
}

TEST_F(QZVServiceInParmsRead, RequiredPairsAndValues) {
    Received text(
        "22=\x1F"
        "1=Safe\x1F");
    QZVServiceInParms reader(&VERSION_9_80, text.Text());
    char value[64];
    // The first flag demands a value and the second demands the pair. Pair 22 exists but is empty,
    // so the first flag refuses it and the default "d" is not used.
    EXPECT_EQ(Refusal([&] { reader.GetStringParm(22, value, sizeof value, 0, true, true, "d"); }),
              "GXFMT117E Input parameter [UserName] value is required, but is not specified.");
    reader.GetStringParm(22, value, sizeof value, 0, false, true, "dflt");
    EXPECT_STREQ(value, "dflt") << "a pair that must only be present may be empty";
    // Pair 9 is absent and neither flag is set, so the default is returned.
    reader.GetStringParm(9, value, sizeof value, 0, false, false, "none");
    EXPECT_STREQ(value, "none");
    // The 5 selects a content check. "Safe" passes it, while "Sa.fe" further down fails it and the
    // message carries the same number as its code.
    reader.GetStringParm(1, value, sizeof value, 5, true, true, "");
    EXPECT_STREQ(value, "Safe");
    // "Safe" needs five bytes with its terminator. A buffer of 4 leaves room for 3 characters, and
    // that is the limit the message reports.
    EXPECT_EQ(Refusal([&] { reader.GetStringParm(1, value, 4, 0, true, true, ""); }),
              "GXFMT115E Input parameter [SafeName] value exceeds its maximum allowed length [3].");
    Received badSafe("1=Sa.fe\x1F");
    QZVServiceInParms bad(&VERSION_9_80, badSafe.Text());
    EXPECT_EQ(Refusal([&] { bad.GetStringParm(1, value, sizeof value, 5, true, true, ""); }),
              "GXFMT116E Input parameter [SafeName] value is invalid (Code=5).");
    // Both start at 7 so that the zeros expected below prove that an absent optional version is
    // written to the outputs, not just skipped.
    std::int64_t first = 7;
    std::int64_t second = 7;
    bad.GetVersionParm(181, &first, &second, false, true, false, 0, 0, false, false);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
}

TEST_F(QZVServiceInParmsRead, OlderPeersNumberTheMiddleIdsOneLower) {
    // For the 4.60 peer a request for id 300 is looked up as 299, while 219 and 327 keep their
    // numbers, so the shift applies only to ids between those two. The same text read for a 5.00
    // peer has no shift, and 300 is absent.
    Received text(
        "299=shifted\x1F"
        "219=ip\x1F"
        "327=type\x1F");
    QZVServiceInParms old(&VERSION_4_60, text.Text());
    EXPECT_EQ(Received_(old, 300), "shifted");
    EXPECT_EQ(Received_(old, 219), "ip");
    EXPECT_EQ(Received_(old, 327), "type");
    QZVServiceInParms current(&VERSION_5_00, text.Text());
    EXPECT_EQ(Received_(current, 300), "<absent>");
}

TEST_F(QZVServiceInParmsRead, CharactersFlagsAndNumbers) {
    // Each pair is the input for one case below; the ids matter only for the parameter names shown
    // in the messages.
    Received text(
        "9=Y\x1F"
        "16=YES\x1F"
        "17=X\x1F"
        "18=\x1F"
        "5=00\x1F"
        "6=0\x1F"
        "7=12abc\x1F"
        "8=4294967296\x1F"
        "10=-5\x1F"
        "11=140101\x1F"
        "12=101\x1F"
        "13=5\x1F");
    QZVServiceInParms reader(&VERSION_9_80, text.Text());
    char c = 'q';
    reader.GetCharParm(9, c, "YN", false, false, 'D');
    EXPECT_EQ(c, 'Y');
    EXPECT_EQ(Refusal([&] { reader.GetCharParm(16, c, "YN", false, false, 'D'); }),
              "GXFMT120E Input parameter [FlagsMask] value [YES] is invalid. Specify only one "
              "character.");
    // The output is cleared before the value is refused, so a caller that catches the exception
    // does not see the earlier 'Y'.
    EXPECT_EQ(c, '\0');
    EXPECT_EQ(Refusal([&] { reader.GetCharParm(17, c, "YN", false, false, 'D'); }),
              "GXFMT121E Input parameter [VirusFree] value [X] is invalid. Specify one of the "
              "following characters [YN].");
    // The default 'D' stands in only for an absent pair. A pair that is present but empty gives
    // NUL, unlike GetStringParm, which returns its default for an empty value.
    reader.GetCharParm(18, c, "YN", false, false, 'D');
    EXPECT_EQ(c, '\0') << "empty and optional";
    reader.GetCharParm(99, c, "YN", false, false, 'D');
    EXPECT_EQ(c, 'D') << "missing";
    EXPECT_TRUE(reader.GetBoolParm(9, false, false, false));
    // The same empty pair reads as true here, with true passed as the last argument.
    EXPECT_TRUE(reader.GetBoolParm(18, false, false, true));

    // Optional pair, zero allowed, no range. The default -99 appears nowhere in the text, so
    // getting it back means the pair was not found.
    auto const number = [&](int id) {
        return reader.GetNumberParm(id, false, true, false, 0, 0, false, false, -99);
    };
    // "0" is accepted as zero but "00" is not taken as a number.
    EXPECT_EQ(Refusal([&] { number(5); }),
              "GXFMT122E Input parameter [Delay] value [00] must be numeric.");
    EXPECT_EQ(number(6), 0);
    // Reading stops at the first character that is not a digit, so "12abc" gives 12 and is not
    // refused.
    EXPECT_EQ(number(7), 12);
    // 4294967296 is 2 to the power 32; cut to 32 bits it would become 0.
    EXPECT_EQ(number(8), 4294967296LL) << "64-bit values are numbers";
    EXPECT_EQ(number(98), -99);
    // The first flag after the id demands a positive number, the next one allows zero, and the
    // third switches on the bounds that follow it; the three refusals here take them in turn.
    EXPECT_EQ(Refusal([&] { reader.GetNumberParm(10, true, true, false, 0, 0, false, false, 0); }),
              "GXFMT124E Input parameter [MonthlyVersions] value [-5] must be positive.");
    EXPECT_EQ(Refusal([&] { reader.GetNumberParm(6, false, false, false, 0, 0, false, false, 0); }),
              "GXFMT125E Input parameter [RetPD] value [0] must not be zero.");
    EXPECT_EQ(Refusal([&] { reader.GetNumberParm(7, false, true, true, 0, 10, false, false, 0); }),
              "GXFMT133E Input parameter [KeyType] value [12] is out of boundaries.");
    std::int64_t first = 0;
    std::int64_t second = 0;
    // The two parts are packed into one number, the first in the low 16 bits and the second above
    // them: 140101 = 2 * 65536 + 9029.
    reader.GetVersionParm(11, &first, &second, false, true, false, 0, 0, true, true);
    EXPECT_EQ(first, 9029);
    EXPECT_EQ(second, 2);
    // The second argument picks a value check by number. Check 19 accepts 5, while check 16
    // refuses 101 and its number appears in the message as the code.
    EXPECT_EQ(reader.GetTypedNumberParm(13, 19, true, true, 0), 5);
    EXPECT_EQ(Refusal([&] { reader.GetTypedNumberParm(12, 16, true, true, 0); }),
              "GXFMT116E Input parameter [YearlyVersions] value is invalid (Code=16).");
}

// Two hex digits make one byte and both letter cases are accepted, so three bytes need exactly six
// digits. The three-digit value is refused, and so is one of the right length with letters outside
// the hex range.
TEST_F(QZVServiceInParmsRead, HexValues) {
    Received text(
        "42=0A0bFF\x1F"
        "43=0A0\x1F"
        "44=zz00zz\x1F");
    QZVServiceInParms reader(&VERSION_9_80, text.Text());
    unsigned char bytes[3] = {};
    reader.GetHexParm(42, bytes, 3, true, true, "");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 3), "\x0A\x0B\xFF");
    EXPECT_EQ(Refusal([&] { reader.GetHexParm(43, bytes, 3, true, true, ""); }),
              "GXFMT116E Input parameter [ModifyObject] value is invalid (Code=6).");
    EXPECT_THROW(reader.GetHexParm(44, bytes, 3, true, true, ""), QZVaultInputReceiveException);
}

// Each secret is read through a reader that must refuse it, since a refusal is where a value would
// normally be quoted. When a parameter with a secret value is added, it belongs in this text and
// in both search lists.
TEST_F(QZVServiceInParmsRead, SecretValuesNeverReachAMessage) {
    Received text(
        "65=hunter2\x1F"
        "103=N3wSecret\x1F"
        "166=T1cket\\x\x1F");
    QZVServiceInParms reader(&VERSION_9_80, text.Text());
    char c = 0;
    char value[64];
    char folder[64];
    // The initializer runs the three refusals in order. "hunter2" is not a number, "N3wSecret" is
    // longer than one character, and the last value does not end in a backslash, so it is no
    // folder.
    std::vector<std::string> const messages = {
        Refusal([&] { reader.GetNumberParm(65, false, true, false, 0, 0, true, true, 0); }),
        Refusal([&] { reader.GetCharParm(103, c, "YN", true, true, 'N'); }),
        Refusal([&] {
            reader.GetFolderParm(166, value, sizeof value, folder, sizeof folder, true, true);
        }),
    };
    EXPECT_EQ(messages[0], "GXFMT122E Input parameter [Password] value [*****] must be numeric.");
    EXPECT_EQ(messages[1],
              "GXFMT120E Input parameter [NewPassword] value [*****] is invalid. Specify only "
              "one character.");
    for (std::string const& message : messages) {
        for (char const* secret : {"hunter2", "N3wSecret", "T1cket"}) {
            EXPECT_EQ(message.find(secret), std::string::npos) << message;
        }
    }
    // The log is searched too, because masking the exception text alone would still let a value
    // out through a logged record.
    for (SedesLoggedRecord const& record : SedesTestLog::Records()) {
        for (char const* secret : {"hunter2", "N3wSecret", "T1cket"}) {
            EXPECT_EQ(record.text.find(secret), std::string::npos) << record.text;
        }
    }
}

TEST_F(QZVServiceInParmsRead, FileNamesAndFolders) {
    // ParseFileName works only on its arguments, so an object built for writing, with no received
    // text, is enough.
    QZVServiceInParms writing("\x1F", &VERSION_9_80);
    char folder[261];
    char file[261];
    struct {
        char const* name;
        char const* folder;
        char const* file;
    } const splits[] = {
        {"a", "", ""},
        {"Root\\a.txt", "Root\\", "a.txt"},
        {"a.txt", "", "a.txt"},
        {"Root\\Sub\\", "Root\\Sub\\", ""},
    };
    for (auto const& s : splits) {
        EXPECT_TRUE(writing.ParseFileName(s.name, folder, sizeof folder, file, sizeof file));
        EXPECT_STREQ(folder, s.folder) << s.name;
        EXPECT_STREQ(file, s.file) << s.name;
    }
    // Null output buffers are treated as a caller's mistake and raise the assertion exception, not
    // the one for bad input.
    EXPECT_THROW(writing.ParseFileName("a\\b", nullptr, 0, file, sizeof file),
                 QZVaultProtocolAssertionException);
    EXPECT_EQ(ThrownText<QZVaultProtocolAssertionException>(
                  [&] { writing.ParseFileName("a\\b", folder, sizeof folder, nullptr, 0); }),
              "GXFMT132E Internal error: QZVServiceInParms::ParseFileName() pszFile is NULL.");

    Received text(
        "27=Root\\a.txt\x1F"
        "19=Root\\Sub\\\x1F"
        "38=Root\\Sub\\f\x1F"
        "39=a.txt\x1F");
    QZVServiceInParms reader(&VERSION_9_80, text.Text());
    char full[300];
    reader.GetFullFileNameParm(27, full, sizeof full, folder, sizeof folder, file, sizeof file,
                               true, true);
    EXPECT_STREQ(folder, "Root\\");
    EXPECT_STREQ(file, "a.txt");
    // Both parts are required here. "a.txt" has no folder, and the message shows the two parts as
    // they were split, the missing one as empty brackets.
    EXPECT_EQ(Refusal([&] {
                  reader.GetAnyFileNameParm(39, full, sizeof full, folder, sizeof folder, file,
                                            sizeof file, true, true);
              }),
              "GXFMT119E Input parameter [LocalFile] is partial missing. Specify either folder [] "
              "or filename [a.txt].");
    reader.GetFolderParm(19, full, sizeof full, folder, sizeof folder, true, true);
    EXPECT_STREQ(folder, "Root\\Sub\\");
    // A folder value has to end in a backslash; the trailing "f" counts as a file name and the
    // value is refused.
    EXPECT_EQ(Refusal([&] {
                  reader.GetFolderParm(38, full, sizeof full, folder, sizeof folder, true, true);
              }),
              "GXFMT116E Input parameter [LocalFolder] value is invalid (Code=11).");
}

TEST_F(QZVServiceInParmsRead, UnicodeValues) {
    // The same accented letter is sent as UTF-8 in pair 22 and as a single ISO-8859-1 byte in pair
    // 23. Pair 24 can't be valid UTF-8.
    Received text(
        "22=caf\xC3\xA9\x1F"
        "23=caf\xE9\x1F"
        "24=\xFF\xFE\x1F"
        "25=abcdef\x1F");
    CQZGI18NString value;
    CQZGI18NString const fallback(I18N_ENCODING_ASCII, "fallback");
    QZVServiceInParms current(&VERSION_9_80, text.Text());
    // The version argument is the level from which a peer's text is read as UTF-8. 9.80 is above
    // 7.00, so pair 22 is decoded as UTF-8; the 6.00 peer below falls under it.
    current.GetI18NParm(22, value, -1, 0, true, true, &VERSION_7_00, fallback);
    EXPECT_STREQ(value.GetUTF8(), "caf\xC3\xA9");
    current.GetI18NParm(99, value, -1, 0, false, false, &VERSION_7_00, fallback);
    EXPECT_STREQ(value.GetUTF8(), "fallback");
    // Searching backwards from position 0 can match only at the start, so this checks the prefix
    // and leaves the rest of the conversion reason open.
    EXPECT_EQ(
        Refusal([&] { current.GetI18NParm(24, value, -1, 0, true, true, &VERSION_7_00, fallback); })
            .rfind("GXFMT114E Input parameter [Expdt] I18N string conversion has failed. "
                   "Reason: QZS8N202E",
                   0),
        0u);
    EXPECT_EQ(
        Refusal([&] { current.GetI18NParm(25, value, 5, 0, true, true, &VERSION_7_00, fallback); }),
        "GXFMT115E Input parameter [StagingArea] value exceeds its maximum allowed length "
        "[5].");
    EXPECT_TRUE(value.IsEmpty()) << "cleared before the refusal";

    QZVServiceInParms old(&VERSION_6_00, text.Text());
    old.GetI18NParm(23, value, -1, 0, true, true, &VERSION_7_00, fallback);
    EXPECT_STREQ(value.GetUTF8(), "caf\xC3\xA9") << "code page from an older peer";
    BINVERSIONINFO const unset = VERSION_UNINITIALIZED;
    QZVServiceInParms unknown(&unset, text.Text());
    unknown.GetI18NParm(22, value, -1, 0, true, true, &VERSION_9_80, fallback);
    EXPECT_STREQ(value.GetUTF8(), "caf\xC3\xA9") << "an unset peer version reads UTF-8";
}

TEST_F(QZVServiceInParmsRead, UnicodeFileNamesSplitWithoutTheCodePage) {
    // The file part holds Cyrillic letters that ISO-8859-1 cannot hold.
    std::string const name = "Root\\D\xC3\xA9p\\\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB.txt";
    Received text("27=" + name +
                  "\x1F"
                  "28=plain.txt\x1F"
                  "39=Root\\D\xC3\xA9p\\f.txt\x1F");
    QZVServiceInParms reader(&VERSION_9_80, text.Text());
    CQZGI18NString full;
    CQZGI18NString folder;
    CQZGI18NString file;
    // The split is done on the Unicode text, so letters outside the code page survive in the file
    // part.
    reader.GetI18NFileNameParm(27, full, folder, file, true, true);
    EXPECT_STREQ(full.GetUTF8(), name.c_str());
    EXPECT_STREQ(folder.GetUTF8(), "Root\\D\xC3\xA9p\\");
    EXPECT_STREQ(file.GetUTF8(), "\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB.txt");
    // A full file name is checked on its code-page text, where the letters
    // the code page lacks are refused.
    EXPECT_EQ(Refusal([&] { reader.GetI18NFullFileNameParm(27, full, folder, file, true, true); }),
              "GXFMT116E Input parameter [FileName] value is invalid (Code=6).");
    // The accented letter in this folder exists in ISO-8859-1, so the stricter reader accepts it.
    reader.GetI18NFullFileNameParm(39, full, folder, file, true, true);
    EXPECT_STREQ(folder.GetUTF8(), "Root\\D\xC3\xA9p\\");
    EXPECT_STREQ(file.GetUTF8(), "f.txt");
    EXPECT_EQ(Refusal([&] { reader.GetI18NFileNameParm(28, full, folder, file, true, true); }),
              "GXFMT119E Input parameter [FileHash] is partial missing. Specify either folder [] "
              "or filename [plain.txt].");
    // An absent optional name must leave both parts empty, whatever earlier calls put in them.
    reader.GetI18NFileNameParm(29, full, folder, file, false, false);
    EXPECT_TRUE(folder.IsEmpty());
    EXPECT_TRUE(file.IsEmpty());
}

// Renaming overwrites the id of the second occurrence inside the received text. The new id needs
// as many digits as the old one, so that no other byte has to move; otherwise the call returns
// false.
TEST_F(QZVServiceInParmsRead, ARepeatedPairIsRenumbered) {
    Received text(
        "0=Svc\x1F"
        "22=first\x1F"
        "5=x\x1F"
        "22=second\x1F");
    QZVServiceInParms reader(&VERSION_9_80, text.Text());
    EXPECT_FALSE(reader.RenameRepeatedParm(22, 100)) << "different digit counts";
    EXPECT_FALSE(reader.RenameRepeatedParm(5, 6)) << "no second occurrence";
    EXPECT_TRUE(reader.RenameRepeatedParm(22, 23));
    EXPECT_EQ(Received_(reader, 22), "first");
    EXPECT_EQ(Received_(reader, 23), "second");
    // Compares the caller's own buffer, which shows that the reader changed it directly: only "22"
    // before "second" became "23".
    EXPECT_STREQ(text.Text(),
                 "0=Svc\x1F"
                 "22=first\x1F"
                 "5=x\x1F"
                 "23=second\x1F");
}

// Zero means the name is accepted and other numbers are reason codes. The loose check lets through
// a slash, and a space as the 28th of 30 characters, both of which the strict check refuses.
TEST_F(QZVServiceInParmsRead, NameChecksOnUnicodeText) {
    auto const name = [](std::string const& text) {
        return CQZGI18NString(I18N_ENCODING_UTF8, text.c_str());
    };
    struct {
        std::string text;
        int strict;
        int loose;
    } const names[] = {
        {std::string(128, 'a'), 0, 0},
        {std::string(129, 'a'), 4, 4},
        {"", 1, 1},
        {"a/b", 2, 0},
        {"a:b", 2, 2},
        {" ab", 1, 1},
        {"ab.", 9, 9},
        {std::string(27, 'a') + " " + "bc", 1, 0},
        {"J\xC3\xB6rg", 0, 0},
    };
    for (auto const& n : names) {
        EXPECT_EQ(CheckI18NNameStrict(name(n.text)), n.strict) << n.text;
        EXPECT_EQ(CheckI18NNameLoose(name(n.text)), n.loose) << n.text;
    }
    // A path starts with a backslash, has no empty part and does not end in a backslash unless it
    // is the root alone. The last entry is 1 + 127 = 128 characters and already too long, although
    // a name may have 128.
    struct {
        std::string text;
        int result;
    } const paths[] = {
        {"\\", 0},           {"\\Loc\\Sub", 0}, {"Loc", 1},
        {"\\Loc\\\\Sub", 1}, {"\\Loc\\", 1},    {"\\" + std::string(127, 'a'), 4},
    };
    for (auto const& p : paths) {
        EXPECT_EQ(CheckI18NPathName(name(p.text)), p.result) << p.text;
    }
}

}  // namespace
