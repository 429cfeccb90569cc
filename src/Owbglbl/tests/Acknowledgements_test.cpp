/*
 * Checks the two-call use of GetAcknowledgementInformation and the text it builds for a group
 * mask. Acks asks for the size with a null buffer, then fills a buffer of that size, so the text
 * comparisons also test that both calls agree. The last test passes a buffer that is too small and
 * looks for writes behind it.
 */
#include "Owbglbl/Acknowledgements.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {
// The reported size counts the terminating zero, hence the checks at size - 1 and the final resize
// that drops it.
std::string Acks(unsigned mask) {
    std::size_t size = 0;
    EXPECT_EQ(0, GetAcknowledgementInformation(mask, nullptr, &size));
    std::string text(size, '\0');
    std::size_t given = size;
    EXPECT_EQ(0, GetAcknowledgementInformation(mask, text.data(), &given));
    EXPECT_EQ(size, given);
    EXPECT_EQ('\0', text[size - 1]);
    EXPECT_EQ(size - 1, std::strlen(text.c_str()));
    text.resize(size - 1);
    return text;
}

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        ++n;
    return n;
}

TEST(AcknowledgementsText, GroupsByMask) {
    const std::string none = Acks(0);
    const std::string client = Acks(0x2);
    const std::string both = Acks(0xFFFF);
    // The closing paragraph alone: a newline, one sentence, two newlines.
    EXPECT_EQ('\n', none.front());
    EXPECT_EQ("\n\n", none.substr(none.size() - 2));
    EXPECT_EQ(0, Count(none, "\"")) << "no notices without a group";
    EXPECT_EQ(none, client.substr(client.size() - none.size()));
    EXPECT_EQ(none, both.substr(both.size() - none.size()));

    EXPECT_EQ(1, Count(client, "Apache License, Version 2.0"));
    EXPECT_EQ(1, Count(client, "OpenSSL Project"));
    EXPECT_EQ(2, Count(both, "OpenSSL Project")) << "shared notices once per group";
    EXPECT_EQ(2, Count(both, "Secure Remote Password"));
    EXPECT_EQ(2, Count(both, "International Components for Unicode"));
    EXPECT_EQ(1, Count(both, "Apache License"));
    EXPECT_EQ(0, Count(Acks(0x1), "Apache License"));
    // Server group first in table order.
    EXPECT_LT(both.find("Vault server software"), both.find("Client software"));
    // Each notice is a quoted paragraph ended by a newline.
    EXPECT_NE(std::string::npos, client.find("\"\n\"A font"));
}

TEST(AcknowledgementsText, SmallOutputIsCutNotOverrun) {
    std::size_t needed = 0;
    GetAcknowledgementInformation(0xFFFF, nullptr, &needed);
    char small[24];
    std::memset(small, '#', sizeof small);
    // Claims 16 of the 24 bytes: 15 characters and a zero may be written, and byte 16 must keep
    // its '#'. Afterwards size holds the full length needed, not the 15 written, so a caller can
    // detect the cut.
    std::size_t size = 16;
    EXPECT_EQ(0, GetAcknowledgementInformation(0xFFFF, small, &size));
    EXPECT_EQ(needed, size);
    EXPECT_EQ(15u, std::strlen(small));
    EXPECT_EQ('#', small[16]);
}
}  // namespace
