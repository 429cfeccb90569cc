// The enumeration maps and their choice lists.

#include "Nimbet/NimbetGenericPrivate/EQZGEnumMap.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(EnumMaps, NamesValuesAndChoiceLists) {
    EXPECT_STREQ(EQZGCredFileTypes::GetChoicesStr(),
                 "Password,EnhancedPasswordMachine,EnhancedPasswordUser,PKI,Token,Proxy");
    EXPECT_STREQ(EQZGExternalAuthenticationTypes::GetChoicesStr(), "None,Radius,LDAP");
    EXPECT_STREQ(EQZGLogonTypes::GetChoicesStr(),
                 "Password,PKI,Token,FullImp,PartialImp,Radius,LDAP,NTAuth");
    EXPECT_STREQ(EQZGProxyType::GetChoicesStr(), "SOCKS4,SOCKS5,HTTPS,HTTP,NOPROXY");
    EXPECT_STREQ(EQZGDistributedVaults::GetChoicesStr(), "NO,YES,STATIC");
    // Built once: the same text every time.
    EXPECT_EQ(EQZGProxyType::GetChoicesStr(), EQZGProxyType::GetChoicesStr());

    for (char const* name : {"token", "TOKEN", "Token"}) {
        ASSERT_NE(EQZGCredFileTypes::FromString(name), nullptr);
        EXPECT_EQ(EQZGCredFileTypes::FromString(name)->value, 4);
    }
    EXPECT_EQ(EQZGCredFileTypes::FromString("Tokens"), nullptr);
    EXPECT_EQ(EQZGCredFileTypes::FromString(nullptr), nullptr);
    EXPECT_EQ(EQZGLogonTypes::ToString(-1), nullptr);
    EXPECT_STREQ(EQZGLogonTypes::ToString(7), "NTAuth");
    EXPECT_EQ(EQZGProxyType::ToString(5), nullptr);
    EXPECT_FALSE(EQZGProxyType::IsValid(5));
    EXPECT_EQ(EQZGCredFileTypes::GetSize(), 6);
    EXPECT_EQ(EQZGCredFileTypes::GetData(4), 0);

    SQZGEnumMapRow const* row = EQZGDistributedVaults::First();
    int seen = 1;
    while ((row = EQZGDistributedVaults::Next(row)) != nullptr)
        ++seen;
    EXPECT_EQ(seen, 3);
}

}  // namespace
