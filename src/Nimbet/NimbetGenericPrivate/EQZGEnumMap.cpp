/*
 * Supplies the constant rows that the look-ups of EQZGEnumMap walk. Row order shows outside, as it
 * fixes the choice list, for example "None,Radius,LDAP". The data word is 0 in every row, so
 * GetData gives the same answer for known and unknown values here; IsValid tells them apart.
 */
#include "Nimbet/NimbetGenericPrivate/EQZGEnumMap.h"

SQZGEnumMapRow const EQZGCredFileTypes::ms_EnumMap[6] = {
    {ePassword, 0, "Password"},
    {eEnhancedPasswordMachine, 0, "EnhancedPasswordMachine"},
    {eEnhancedPasswordUser, 0, "EnhancedPasswordUser"},
    {ePKI, 0, "PKI"},
    {eToken, 0, "Token"},
    {eProxy, 0, "Proxy"},
};

SQZGEnumMapRow const EQZGExternalAuthenticationTypes::ms_EnumMap[3] = {
    {eNone, 0, "None"},
    {eRadius, 0, "Radius"},
    {eLDAP, 0, "LDAP"},
};

SQZGEnumMapRow const EQZGLogonTypes::ms_EnumMap[8] = {
    {ePassword, 0, "Password"},
    {ePKI, 0, "PKI"},
    {eToken, 0, "Token"},
    {eFullImp, 0, "FullImp"},
    {ePartialImp, 0, "PartialImp"},
    {eRadius, 0, "Radius"},
    {eLDAP, 0, "LDAP"},
    {eNTAuth, 0, "NTAuth"},
};

SQZGEnumMapRow const EQZGProxyType::ms_EnumMap[5] = {
    {eSOCKS4, 0, "SOCKS4"}, {eSOCKS5, 0, "SOCKS5"},   {eHTTPS, 0, "HTTPS"},
    {eHTTP, 0, "HTTP"},     {eNOPROXY, 0, "NOPROXY"},
};

SQZGEnumMapRow const EQZGDistributedVaults::ms_EnumMap[3] = {
    {eNO, 0, "NO"},
    {eYES, 0, "YES"},
    {eSTATIC, 0, "STATIC"},
};
