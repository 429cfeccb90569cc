#include "Owbglbl/ParmText.h"
#include "Owbglbl/Db_remcell_process_block.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
const std::string US = "\x1F";
const std::string FD = "\xFD";

struct GetParmCase {
    std::string text;
    int index;
    bool found;
    std::string name, value;
};

TEST(ParmTextGetParm, ItemsByPosition) {
    const GetParmCase cases[] = {
        {"0=UsersList" + US + "12=abc" + US, 0, true, "0", "UsersList"},
        {"0=UsersList" + US + "12=abc" + US, 1, true, "12", "abc"},
        {"0=UsersList" + US + "12=abc" + US, 2, false, "", ""},
        {"0=UsersList" + US + "12=abc", 1, true, "12", "abc"},  // last item without separator
        {"=abc" + US, 0, false, "", ""},                        // empty name
        {"abc" + US, 0, false, "", ""},                         // no '='
        {"5=a=b" + US, 0, true, "5", "a=b"},                    // value holding '='
        {"7=" + US + "8=x" + US, 0, true, "7", ""},             // empty value
        {"1=a" + US + "junk" + US + "3=c" + US, 1, false, "",
         ""},  // an item without '=' ends a walk
        {"", 0, false, "", ""},
    };
    for (const GetParmCase& c : cases) {
        std::vector<char> name(PARM_TEXT_CAP + 1, '#'), value(PARM_TEXT_CAP + 1, '#');
        char* r = GetParm(c.text.c_str(), c.index, name.data(), value.data(), US.c_str());
        ASSERT_EQ(c.found, r != nullptr) << c.text << " #" << c.index;
        if (c.found) {
            EXPECT_EQ(value.data(), r);
            EXPECT_EQ(c.name, std::string(name.data()));
            EXPECT_EQ(c.value, std::string(value.data()));
        }
    }
    char n[8], v[8];
    EXPECT_EQ(nullptr, GetParm(nullptr, 0, n, v, US.c_str()));
}

TEST(ParmTextGetParm, LongNamesAndValuesAreCut) {
    const std::string longValue(3000, 'v');
    const std::string text = "1=" + longValue + US + "2=x" + US;
    std::vector<char> name(PARM_TEXT_CAP + 1), value(PARM_TEXT_CAP + 1);
    ASSERT_NE(nullptr, GetParm(text.c_str(), 0, name.data(), value.data(), US.c_str()));
    EXPECT_EQ(std::string(2560, 'v'), std::string(value.data()));

    char n100[100], v100[100];
    ASSERT_NE(nullptr, GetParmEx(text.c_str(), 0, 100, n100, v100, US.c_str()));
    EXPECT_EQ(std::string(99, 'v'), std::string(v100));
    ASSERT_NE(nullptr, GetParmEx(text.c_str(), 1, 100, n100, v100, US.c_str()));
    EXPECT_STREQ("2", n100);

    // A long name is cut the same way; its value is still read after its '='.
    const std::string longName(3000, 'n');
    const std::string named = longName + "=val" + US;
    ASSERT_NE(nullptr, GetParm(named.c_str(), 0, name.data(), value.data(), US.c_str()));
    EXPECT_EQ(std::string(2560, 'n'), std::string(name.data()));
    EXPECT_STREQ("val", value.data());
    ASSERT_NE(nullptr, GetParmEx(named.c_str(), 0, 100, n100, v100, US.c_str()));
    EXPECT_EQ(std::string(99, 'n'), std::string(n100));
    EXPECT_STREQ("val", v100);
    EXPECT_EQ(nullptr, GetParmEx(named.c_str(), 0, 0, n100, v100, US.c_str()));
}

TEST(ParmTextGetParm, SeparatorOfSeveralCharacters) {
    char n[16], v[16];
    ASSERT_NE(nullptr, GetParm("a=1;;b=2;;", 1, n, v, ";;"));
    EXPECT_STREQ("b", n);
    EXPECT_STREQ("2", v);
    EXPECT_EQ(nullptr, GetParm("a=1", 0, n, v, ""));
}

struct Block {
    std::vector<char> data;
    Db_remcell_process_block block{};
    explicit Block(const std::string& text) {
        data.assign(16, 'T');  // the ticket may hold anything, also separators
        data[3] = '\x1F';
        data.insert(data.end(), text.begin(), text.end());
        data.push_back('\0');
        data.push_back('\0');
        block.DataLength = static_cast<std::int64_t>(text.size() + 17);
        block.Data = data.data();
    }
};

TEST(ParmTextTsParm, SeparatorChosenFromTheText) {
    char n[PARM_TEXT_CAP + 1], v[PARM_TEXT_CAP + 1];
    Block fd("1=a" + FD + "2=b" + FD);
    ASSERT_NE(nullptr, TsParm(&fd.block, 1, n, v));
    EXPECT_STREQ("2", n);
    EXPECT_STREQ("b", v);
    ASSERT_NE(nullptr, TsParmEx(&fd.block, 0, 8, n, v));
    EXPECT_STREQ("a", v);

    // One 0x1F anywhere: split on 0x1F only, 0xFD is part of the value.
    Block us("1=a" + FD + "x" + US + "2=b");
    ASSERT_NE(nullptr, TsParm(&us.block, 0, n, v));
    EXPECT_EQ("a" + FD + "x", std::string(v));
    ASSERT_NE(nullptr, TsParmEx(&us.block, 1, 8, n, v));
    EXPECT_STREQ("b", v);

    EXPECT_EQ(nullptr, TsParm(nullptr, 0, n, v));
    EXPECT_EQ(nullptr, TsParmEx(nullptr, 0, 8, n, v));
    Db_remcell_process_block empty{};
    EXPECT_EQ(nullptr, TsParm(&empty, 0, n, v));
}

TEST(ParmTextGetParmPos, OffsetOfTheValue) {
    const std::string text = "12=abc" + US + "13=x";
    EXPECT_EQ(10u, GetParmPos(text.c_str(), 1));
    EXPECT_EQ(3u, GetParmPos(text.c_str(), 0));
    EXPECT_EQ(0u, GetParmPos(nullptr, 0));
    // An item without '=': the position of its end.
    EXPECT_EQ(3u, GetParmPos(("abc" + US).c_str(), 0));
}

TEST(ParmTextCursor, WalksAllItems) {
    const std::string text = "1=a" + US + "2=b" + US;
    char n[8], v[8];
    const char* c = VQSVCGetNextKeyWordInfo(text.c_str(), n, sizeof n, v, sizeof v, nullptr);
    ASSERT_EQ(text.c_str() + 4, c);
    EXPECT_STREQ("1", n);
    EXPECT_STREQ("a", v);
    c = VQSVCGetNextKeyWordInfo(text.c_str(), n, sizeof n, v, sizeof v, c);
    EXPECT_EQ(nullptr, c);
    EXPECT_STREQ("2", n);
    EXPECT_STREQ("b", v);

    // Buffers may be left out.
    EXPECT_EQ(text.c_str() + 4,
              VQSVCGetNextKeyWordInfo(text.c_str(), nullptr, 0, nullptr, 0, nullptr));

    const std::string fd = "1=a" + FD + "2=b" + FD;
    c = VQSVCGetNextKeyWordInfo(fd.c_str(), n, sizeof n, v, sizeof v, nullptr);
    EXPECT_EQ(fd.c_str() + 4, c);
    EXPECT_STREQ("a", v);
}

TEST(ParmTextCursor, MalformedTexts) {
    char n[8], v[8];
    EXPECT_EQ(VQSVC_KEYWORD_MALFORMED,
              VQSVCGetNextKeyWordInfo("1=a", n, sizeof n, v, sizeof v, nullptr));
    EXPECT_EQ(VQSVC_KEYWORD_MALFORMED,
              VQSVCGetNextKeyWordInfo(("abc" + US).c_str(), n, sizeof n, v, sizeof v, nullptr));
    // Item without '=' before a later item that has one.
    const std::string noEq = "abc" + US + "2=b" + US;
    EXPECT_EQ(VQSVC_KEYWORD_MALFORMED,
              VQSVCGetNextKeyWordInfo(noEq.c_str(), n, sizeof n, v, sizeof v, nullptr));
    EXPECT_EQ(VQSVC_KEYWORD_MALFORMED,
              VQSVCGetNextKeyWordInfo(nullptr, n, sizeof n, v, sizeof v, nullptr));
    // A value or name that does not fit its buffer is refused, never cut or overrun.
    const std::string longValue = "1=" + std::string(8, 'x') + US;
    EXPECT_EQ(VQSVC_KEYWORD_MALFORMED,
              VQSVCGetNextKeyWordInfo(longValue.c_str(), n, sizeof n, v, sizeof v, nullptr));
    const std::string longName = std::string(8, 'n') + "=1" + US;
    EXPECT_EQ(VQSVC_KEYWORD_MALFORMED,
              VQSVCGetNextKeyWordInfo(longName.c_str(), n, sizeof n, v, sizeof v, nullptr));
    const std::string fits = std::string(7, 'n') + "=" + std::string(7, 'x') + US;
    EXPECT_EQ(nullptr, VQSVCGetNextKeyWordInfo(fits.c_str(), n, sizeof n, v, sizeof v, nullptr));
    EXPECT_EQ(std::string(7, 'x'), std::string(v));
}
}  // namespace
