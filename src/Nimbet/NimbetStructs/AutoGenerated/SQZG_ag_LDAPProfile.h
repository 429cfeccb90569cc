#pragma once
// One LDAP directory profile of the Vault's LDAP integration settings
// (record 64 of "GetLDAPConfigurationDataServ"): 56 names of object classes,
// attributes and settings that the system carries and never interprets (none
// is a secret; UserPassword names an attribute). A result: it dumps and owns
// no request parameter text holder. Texts are Unicode only, compared ignoring
// case; ObjectSID and AlternativeAuthenticationIdentifier are run-dependent.
// The reader takes a record's host form at [cursor, end) and raises the
// answer records' protocol exception for a short or malformed one, changing
// nothing; every member is written (empty when the field does not travel).
// No sort field. One thread at a time.

#include <cstdint>

#include "Nimbet/NimbetStructs/SQZGBase/SQZGStructPattern.h"
#include "vqserv/VaultProtocol/QZVOutputDirectoryRecords.h"

struct SQZGLDAPProfile : SQZGStruct<SQZGLDAPProfile, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGLDAPProfile)
    SQZG_I18N_EXPOSED(LDAPProfile)
    static constexpr char kDumpName[] = "LDAPProfile";
    using OutputRecord = LDAPProfileOutputNG;
    static constexpr auto Fields() {
        using S = SQZGLDAPProfile;
        constexpr unsigned V = kSQZGVolatile;
        return SQZGRows(
            SQZGField("ProfileName", &S::ProfileName, "I18NString"),
            SQZGField("BaseContext", &S::BaseContext, "I18NString"),
            SQZGField("ObjectSID", &S::ObjectSID, "I18NString", V),
            SQZGField("ObjectCommonName", &S::ObjectCommonName, "I18NString"),
            SQZGField("ObjectClass", &S::ObjectClass, "I18NString"),
            SQZGField("ObjectClassDomain", &S::ObjectClassDomain, "I18NString"),
            SQZGField("ObjectClassOU", &S::ObjectClassOU, "I18NString"),
            SQZGField("UserObjectClass", &S::UserObjectClass, "I18NString"),
            SQZGField("UserLogonName", &S::UserLogonName, "I18NString"),
            SQZGField("UserFirstName", &S::UserFirstName, "I18NString"),
            SQZGField("UserMiddleName", &S::UserMiddleName, "I18NString"),
            SQZGField("UserLastName", &S::UserLastName, "I18NString"),
            SQZGField("UserTel", &S::UserTel, "I18NString"),
            SQZGField("UserTelHome", &S::UserTelHome, "I18NString"),
            SQZGField("UserTelMobile", &S::UserTelMobile, "I18NString"),
            SQZGField("UserTelFax", &S::UserTelFax, "I18NString"),
            SQZGField("UserPager", &S::UserPager, "I18NString"),
            SQZGField("UserMail", &S::UserMail, "I18NString"),
            SQZGField("UserWWWSite", &S::UserWWWSite, "I18NString"),
            SQZGField("UserTitle", &S::UserTitle, "I18NString"),
            SQZGField("UserOrganization", &S::UserOrganization, "I18NString"),
            SQZGField("UserDepartment", &S::UserDepartment, "I18NString"),
            SQZGField("UserHomeStreetAddr", &S::UserHomeStreetAddr, "I18NString"),
            SQZGField("UserHomeCity", &S::UserHomeCity, "I18NString"),
            SQZGField("UserHomeState", &S::UserHomeState, "I18NString"),
            SQZGField("UserHomeCountry", &S::UserHomeCountry, "I18NString"),
            SQZGField("UserHomeZip", &S::UserHomeZip, "I18NString"),
            SQZGField("UserNotes", &S::UserNotes, "I18NString"),
            SQZGField("UserAccountControl", &S::UserAccountControl, "I18NString"),
            SQZGField("UserAccountDisabled", &S::UserAccountDisabled, "I18NString"),
            SQZGField("UserAccountExpires", &S::UserAccountExpires, "I18NString"),
            SQZGField("UserCertificate", &S::UserCertificate, "I18NString"),
            SQZGField("UserGroups", &S::UserGroups, "I18NString"),
            SQZGField("UserPrimaryGroup", &S::UserPrimaryGroup, "I18NString"),
            SQZGField("UserLocked", &S::UserLocked, "I18NString"),
            SQZGField("UserNameDNElement", &S::UserNameDNElement, "I18NString"),
            SQZGField("GroupsSearchMethod", &S::GroupsSearchMethod, "I18NString"),
            SQZGField("GroupMembers", &S::GroupMembers, "I18NString"),
            SQZGField("GroupObjectClass", &S::GroupObjectClass, "I18NString"),
            SQZGField("GroupRecursiveSearch", &S::GroupRecursiveSearch, "I18NString"),
            SQZGField("GroupDescription", &S::GroupDescription, "I18NString"),
            SQZGField("AlternativeAuthenticationIdentifier",
                      &S::AlternativeAuthenticationIdentifier, "I18NString", V),
            SQZGField("UserPassword", &S::UserPassword, "I18NString"),
            SQZGField("PasswordChangeEncoding", &S::PasswordChangeEncoding, "I18NString"),
            SQZGField("PasswordChangeMethod", &S::PasswordChangeMethod, "I18NString"),
            SQZGField("PasswordChangeAddQuotes", &S::PasswordChangeAddQuotes, "I18NString"),
            SQZGField("UserExpirationDate", &S::UserExpirationDate, "I18NString"),
            SQZGField("GroupObjectCommonName", &S::GroupObjectCommonName, "I18NString"),
            SQZGField("RootDSE", &S::RootDSE, "I18NString"),
            SQZGField("RootDSEDefaultNamingContext", &S::RootDSEDefaultNamingContext, "I18NString"),
            SQZGField("RootDSERootDomainNamingContext", &S::RootDSERootDomainNamingContext,
                      "I18NString"),
            SQZGField("DomainCfgBaseContext", &S::DomainCfgBaseContext, "I18NString"),
            SQZGField("DomainCfgFullDomainName", &S::DomainCfgFullDomainName, "I18NString"),
            SQZGField("DomainCfgFriendlyDomainName", &S::DomainCfgFriendlyDomainName, "I18NString"),
            SQZGField("ManagersGroupDN", &S::ManagersGroupDN, "I18NString"),
            SQZGField("UserSSHPublicKey", &S::UserSSHPublicKey, "I18NString"));
    }
    static constexpr auto Reads() {
        using S = SQZGLDAPProfile;
        return SQZGRows(
            SQZGRead("i18nProfileName", &S::ProfileName),
            SQZGRead("i18nBaseContextAttr", &S::BaseContext),
            SQZGRead("i18nObjectSIDAttr", &S::ObjectSID),
            SQZGRead("i18nObjectCommonNameAttr", &S::ObjectCommonName),
            SQZGRead("i18nObjectClassAttr", &S::ObjectClass),
            SQZGRead("i18nObjectClassDomainAttr", &S::ObjectClassDomain),
            SQZGRead("i18nObjectClassOUAttr", &S::ObjectClassOU),
            SQZGRead("i18nUserObjectClassAttr", &S::UserObjectClass),
            SQZGRead("i18nUserLogonNameAttr", &S::UserLogonName),
            SQZGRead("i18nUserFirstNameAttr", &S::UserFirstName),
            SQZGRead("i18nUserMiddleNameAttr", &S::UserMiddleName),
            SQZGRead("i18nUserLastNameAttr", &S::UserLastName),
            SQZGRead("i18nUserTelAttr", &S::UserTel),
            SQZGRead("i18nUserTelHomeAttr", &S::UserTelHome),
            SQZGRead("i18nUserTelMobileAttr", &S::UserTelMobile),
            SQZGRead("i18nUserTelFaxAttr", &S::UserTelFax),
            SQZGRead("i18nUserPagerAttr", &S::UserPager),
            SQZGRead("i18nUserMailAttr", &S::UserMail),
            SQZGRead("i18nUserWWWSiteAttr", &S::UserWWWSite),
            SQZGRead("i18nUserTitleAttr", &S::UserTitle),
            SQZGRead("i18nUserOrganizationAttr", &S::UserOrganization),
            SQZGRead("i18nUserDepartmentAttr", &S::UserDepartment),
            SQZGRead("i18nUserHomeStreetAddrAttr", &S::UserHomeStreetAddr),
            SQZGRead("i18nUserHomeCityAttr", &S::UserHomeCity),
            SQZGRead("i18nUserHomeStateAttr", &S::UserHomeState),
            SQZGRead("i18nUserHomeCountryAttr", &S::UserHomeCountry),
            SQZGRead("i18nUserHomeZipAttr", &S::UserHomeZip),
            SQZGRead("i18nUserNotesAttr", &S::UserNotes),
            SQZGRead("i18nUserAccountControlAttr", &S::UserAccountControl),
            SQZGRead("i18nUserAccountDisabledAttr", &S::UserAccountDisabled),
            SQZGRead("i18nUserAccountExpiresAttr", &S::UserAccountExpires),
            SQZGRead("i18nUserCertificateAttr", &S::UserCertificate),
            SQZGRead("i18nUserGroupsAttr", &S::UserGroups),
            SQZGRead("i18nUserPrimaryGroupAttr", &S::UserPrimaryGroup),
            SQZGRead("i18nUserLockedAttr", &S::UserLocked),
            SQZGRead("i18nUserNameDNElementAttr", &S::UserNameDNElement),
            SQZGRead("i18nGroupsSearchMethodAttr", &S::GroupsSearchMethod),
            SQZGRead("i18nGroupMembersAttr", &S::GroupMembers),
            SQZGRead("i18nGroupObjectClassAttr", &S::GroupObjectClass),
            SQZGRead("i18nGroupRecursiveSearch", &S::GroupRecursiveSearch),
            SQZGRead("i18nGroupDescriptionAttr", &S::GroupDescription),
            SQZGRead("i18nAlternativeAuthenticationIdentifier",
                     &S::AlternativeAuthenticationIdentifier),
            SQZGRead("i18nUserPassword", &S::UserPassword),
            SQZGRead("i18nPasswordChangeEncoding", &S::PasswordChangeEncoding),
            SQZGRead("i18nPasswordChangeMethod", &S::PasswordChangeMethod),
            SQZGRead("i18nPasswordChangeAddQuotes", &S::PasswordChangeAddQuotes),
            SQZGRead("i18nUserExpirationDate", &S::UserExpirationDate),
            SQZGRead("i18nGroupObjectCommonName", &S::GroupObjectCommonName),
            SQZGRead("i18nRootDSE", &S::RootDSE),
            SQZGRead("i18nRootDSEDefaultNamingContext", &S::RootDSEDefaultNamingContext),
            SQZGRead("i18nRootDSERootDomainNamingContext", &S::RootDSERootDomainNamingContext),
            SQZGRead("i18nDomainCfgBaseContext", &S::DomainCfgBaseContext),
            SQZGRead("i18nDomainCfgFullDomainName", &S::DomainCfgFullDomainName),
            SQZGRead("i18nDomainCfgFriendlyDomainName", &S::DomainCfgFriendlyDomainName),
            SQZGRead("i18nManagersGroupDN", &S::ManagersGroupDN),
            SQZGRead("i18nUserSSHPublicKey", &S::UserSSHPublicKey));
    }
    // One record 64 into `target`.
    static int LDAPProfileOutput2SQZGLDAPProfile(SQZGLDAPProfile& target,
                                                 BINVERSIONINFO const* peer, char const*& cursor,
                                                 char const* end) {
        return target.ReadFromOutputRecord(peer, cursor, end);
    }

    CQZGI18NString ProfileName;
    CQZGI18NString BaseContext;
    CQZGI18NString ObjectSID;
    CQZGI18NString ObjectCommonName;
    CQZGI18NString ObjectClass;
    CQZGI18NString ObjectClassDomain;
    CQZGI18NString ObjectClassOU;
    CQZGI18NString UserObjectClass;
    CQZGI18NString UserLogonName;
    CQZGI18NString UserFirstName;
    CQZGI18NString UserMiddleName;
    CQZGI18NString UserLastName;
    CQZGI18NString UserTel;
    CQZGI18NString UserTelHome;
    CQZGI18NString UserTelMobile;
    CQZGI18NString UserTelFax;
    CQZGI18NString UserPager;
    CQZGI18NString UserMail;
    CQZGI18NString UserWWWSite;
    CQZGI18NString UserTitle;
    CQZGI18NString UserOrganization;
    CQZGI18NString UserDepartment;
    CQZGI18NString UserHomeStreetAddr;
    CQZGI18NString UserHomeCity;
    CQZGI18NString UserHomeState;
    CQZGI18NString UserHomeCountry;
    CQZGI18NString UserHomeZip;
    CQZGI18NString UserNotes;
    CQZGI18NString UserAccountControl;
    CQZGI18NString UserAccountDisabled;
    CQZGI18NString UserAccountExpires;
    CQZGI18NString UserCertificate;
    CQZGI18NString UserGroups;
    CQZGI18NString UserPrimaryGroup;
    CQZGI18NString UserLocked;
    CQZGI18NString UserNameDNElement;
    CQZGI18NString GroupsSearchMethod;
    CQZGI18NString GroupMembers;
    CQZGI18NString GroupObjectClass;
    CQZGI18NString GroupRecursiveSearch;
    CQZGI18NString GroupDescription;
    CQZGI18NString AlternativeAuthenticationIdentifier;
    CQZGI18NString UserPassword;
    CQZGI18NString PasswordChangeEncoding;
    CQZGI18NString PasswordChangeMethod;
    CQZGI18NString PasswordChangeAddQuotes;
    CQZGI18NString UserExpirationDate;
    CQZGI18NString GroupObjectCommonName;
    CQZGI18NString RootDSE;
    CQZGI18NString RootDSEDefaultNamingContext;
    CQZGI18NString RootDSERootDomainNamingContext;
    CQZGI18NString DomainCfgBaseContext;
    CQZGI18NString DomainCfgFullDomainName;
    CQZGI18NString DomainCfgFriendlyDomainName;
    CQZGI18NString ManagersGroupDN;
    CQZGI18NString UserSSHPublicKey;
};

extern template class SQZGStruct<SQZGLDAPProfile, SQZGResultKind>;
