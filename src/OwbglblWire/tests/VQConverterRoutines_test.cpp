// The shared converter routines: the user-name tag rewrite and the
// file-details block.
#include "OwbglblWire/VQConverterRoutines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Rewrite(std::string const& text, char const* separator, char const* tag) {
    std::vector<char> out(text.size() + 1, 'x');
    EXPECT_EQ(VQ_RewriteUserTagsForPeer(text.c_str(), separator, tag, out.data()), 0);
    return out.data();
}

TEST(RewriteUserTags, NamesBehindTheTagAreCutTo28) {
    std::string const forty(40, 'n');
    std::string const cut(28, 'n');
    struct Case {
        std::string text;
        char const* tag;
        std::string expected;
    } const cases[] = {
        {"U=" + forty + "/S=Main", "U=", "U=" + cut + "/S=Main"},
        {"S=Main/U=" + forty + "/F=a/U=bob/I=7", "U=", "S=Main/U=" + cut + "/F=a/U=bob/I=7"},
        // "/Ur=" holds no "/U=": the first pass leaves it, the second cuts it.
        {"S=x/Ur=" + forty + "/I=1", "U=", "S=x/Ur=" + forty + "/I=1"},
        {"S=x/Ur=" + forty + "/I=1", "Ur=", "S=x/Ur=" + cut + "/I=1"},
        // The last tag without a separator behind it.
        {"S=x/U=" + forty, "U=", "S=x/U=" + cut},
        {"no tags here", "U=", "no tags here"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(Rewrite(c.text, "/", c.tag), c.expected) << c.text;
    EXPECT_EQ(Rewrite("a\x1EU=" + forty +
                          "\x1E"
                          "b",
                      "\x1E", "U="),
              "a\x1EU=" + cut +
                  "\x1E"
                  "b");
}

TEST(FileDetailsBlock, ClearsAndSkipsTheWholeBlock) {
    std::vector<unsigned char> host(1200, 0xEE);
    std::size_t pos = 8;
    VQ_ClearFileDetailsBlock(host.data(), &pos);
    EXPECT_EQ(pos, 1104u);
    for (std::size_t i = 8; i < 1104; ++i)
        ASSERT_EQ(host[i], 0) << i;
    EXPECT_EQ(host[7], 0xEE);
    EXPECT_EQ(host[1104], 0xEE);
    pos = 8;
    VQ_ClearFileDetailsBlock(nullptr, &pos);
    EXPECT_EQ(pos, 1104u);
    pos = 3;
    VQ_SkipFileDetailsBlock(&pos);
    EXPECT_EQ(pos, 8u + 1096u);
}

}  // namespace
