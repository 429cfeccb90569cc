#pragma once
// The object-level access rules of the Vault and the list of the Safes a user
// can reach: a rule's bags (records 75, 76, 77), a rule (68) and a list of
// rules, a user's effective permission on a file (70) with the rule behind
// it, the Safes (7) and files (69) of the user-Safes list and the list
// itself; and the inputs of the three rule services and of the user-Safes
// list ("UserSafesListServ", on the road of every password request).
//
// The answer of the user-Safes list is a tree: list, Safes, files, effective
// permissions, and under each permission the deciding rule with its bags.
// Each reader reads its own record only: the permission's reader reads the
// record 70 and leaves its rule alone; a record 68 that follows fills the
// rule through the rule's reader (the service object's walk). A file without
// a permission record has no permission (FirstEffectivePermission null).
//
// Details and lists dump and own no request parameter text holder; lists
// compare by value, element by element, and own their elements. Readers take
// a record's host form at [cursor, end) and raise the answer records'
// protocol exception (QZVaultOutputDeserializationException) for a short or
// malformed one, changing nothing. A reader of several records in a row that
// fails drops only what that call added and passes the exception on. No class
// sorts its elements (a sorted dump of two or more throws kSQZGNoSortField).
//
// The inputs are Vault-service inputs (holder, bundle information, one cache
// entry, no dump). One thread at a time.

#include <cstdint>
#include <vector>

#include "Nimbet/NimbetStructs/SQZGBase/SQZGStructPattern.h"
#include "vqserv/VaultProtocol/QZVOutputRuleRecords.h"
#include "vqserv/VaultProtocol/QZVOutputUserRecords.h"

// ---- Rule bags ---------------------------------------------------------------

// The five values of one bag; the three kinds differ only in their record and
// their dump's name. Names compare exactly.
template <class TDerived>
struct SQZGOlacObjectRuleBag : SQZGStruct<TDerived, SQZGResultKind> {
    static constexpr auto Fields() {
        using S = SQZGOlacObjectRuleBag;
        return SQZGRows(SQZGField("Type", &S::Type, "int"), SQZGField("Name", &S::Name, "String"),
                        SQZGField("Operator", &S::Operator, "int"),
                        SQZGField("StringValue", &S::StringValue, "String"),
                        SQZGField("NumericValue", &S::NumericValue, "int"));
    }
    static constexpr auto Reads() {
        using S = SQZGOlacObjectRuleBag;
        return SQZGRows(SQZGRead("Type", &S::Type), SQZGRead("Name", &S::Name),
                        SQZGRead("Operator", &S::Operator),
                        SQZGRead("StringValue", &S::StringValue),
                        SQZGRead("NumericValue", &S::NumericValue));
    }
    std::int32_t Type = 0;
    MuscleString Name;
    std::int32_t Operator = 0;
    MuscleString StringValue;
    std::int32_t NumericValue = 0;

protected:
    SQZGOlacObjectRuleBag() = default;
    SQZGOlacObjectRuleBag(SQZGOlacObjectRuleBag const& other)
        : SQZGStruct<TDerived, SQZGResultKind>(other) {}
    SQZGOlacObjectRuleBag& operator=(SQZGOlacObjectRuleBag const&) { return *this; }
};

struct SQZGOlacObjectRuleResourceBag : SQZGOlacObjectRuleBag<SQZGOlacObjectRuleResourceBag> {
    SQZG_STRUCT_MEMBERS_OF(SQZGOlacObjectRuleResourceBag, SQZGOlacObjectRuleBag)
    SQZG_I18N_EXPOSED(OlacObjectRuleResourceBag)
    static constexpr char kDumpName[] = "OlacObjectRuleResourceBag";
    using OutputRecord = OlacObjectRuleResourceBagOutputNG;
    // One record 75 into `target`.
    static int OlacObjectRuleResourceBagOutput2SQZGOlacObjectRuleResourceBag(
        SQZGOlacObjectRuleResourceBag& target, BINVERSIONINFO const* peer, char const*& cursor,
        char const* end) {
        return target.ReadFromOutputRecord(peer, cursor, end);
    }
};

struct SQZGOlacObjectRuleEnvironmentBag : SQZGOlacObjectRuleBag<SQZGOlacObjectRuleEnvironmentBag> {
    SQZG_STRUCT_MEMBERS_OF(SQZGOlacObjectRuleEnvironmentBag, SQZGOlacObjectRuleBag)
    SQZG_I18N_EXPOSED(OlacObjectRuleEnvironmentBag)
    static constexpr char kDumpName[] = "OlacObjectRuleEnvironmentBag";
    using OutputRecord = OlacObjectRuleEnvironmentBagOutputNG;
    // One record 76 into `target`.
    static int OlacObjectRuleEnvironmentBagOutput2SQZGOlacObjectRuleEnvironmentBag(
        SQZGOlacObjectRuleEnvironmentBag& target, BINVERSIONINFO const* peer, char const*& cursor,
        char const* end) {
        return target.ReadFromOutputRecord(peer, cursor, end);
    }
};

struct SQZGOlacObjectRuleObligationBag : SQZGOlacObjectRuleBag<SQZGOlacObjectRuleObligationBag> {
    SQZG_STRUCT_MEMBERS_OF(SQZGOlacObjectRuleObligationBag, SQZGOlacObjectRuleBag)
    SQZG_I18N_EXPOSED(OlacObjectRuleObligationBag)
    static constexpr char kDumpName[] = "OlacObjectRuleObligationBag";
    using OutputRecord = OlacObjectRuleObligationBagOutputNG;
    // One record 77 into `target`.
    static int OlacObjectRuleObligationBagOutput2SQZGOlacObjectRuleObligationBag(
        SQZGOlacObjectRuleObligationBag& target, BINVERSIONINFO const* peer, char const*& cursor,
        char const* end) {
        return target.ReadFromOutputRecord(peer, cursor, end);
    }
};

// ---- Rules and permissions ---------------------------------------------------

// One access rule with its bags (record 68). The user or group name is a
// pair compared through its value, ignoring case.
struct SQZGOlacObjectRuleDetails : SQZGStruct<SQZGOlacObjectRuleDetails, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGOlacObjectRuleDetails)
    SQZG_I18N_EXPOSED(OlacObjectRuleDetails)
    static constexpr char kDumpName[] = "OlacObjectRuleDetails";
    using OutputRecord = OlacObjectRuleDetailsOutputNG;
    // One record 68 into `target`.
    static int OlacObjectRuleDetailsOutput2SQZGOlacObjectRuleDetails(
        SQZGOlacObjectRuleDetails& target, BINVERSIONINFO const* peer, char const*& cursor,
        char const* end) {
        return target.ReadFromOutputRecord(peer, cursor, end);
    }
    static constexpr auto Fields() {
        using S = SQZGOlacObjectRuleDetails;
        constexpr unsigned V = kSQZGVolatile;
        return SQZGRows(SQZGField("i64RuleId", &S::i64RuleId, "int64", V),
                        SQZG_PAIR_ROW(S, UserName, "GroupOrUserNameI18N"),
                        SQZGField("i64UserId", &S::i64UserId, "int64", V),
                        SQZGField("SafeName", &S::SafeName, "SafeName"),
                        SQZGField("i64SafeId", &S::i64SafeId, "int64", V),
                        SQZGField("i64ObjectId", &S::i64ObjectId, "int64", V),
                        SQZGField("FullObjectName", &S::FullObjectName, "VQFullPath"),
                        SQZGField("Effect", &S::Effect, "RuleEffect"),
                        SQZGField("RuleCreationDate", &S::RuleCreationDate, "XVQTIME", V),
                        SQZGField("AttributesXmlStream", &S::AttributesXmlStream, "icString"),
                        SQZGField("i64Options", &S::i64Options, "int64"),
                        SQZGField("ExternalObject", &S::ExternalObject, "String"),
                        SQZGField("RuleDescription", &S::RuleDescription, "String"),
                        SQZGField("ResourceLists", &S::ResourceLists, ""),
                        SQZGField("ObligationsLists", &S::ObligationsLists, ""),
                        SQZGField("EnvironmentLists", &S::EnvironmentLists, ""));
    }
    static constexpr auto Reads() {
        using S = SQZGOlacObjectRuleDetails;
        return SQZGRows(
            SQZGRead("i64RuleId", &S::i64RuleId), SQZG_READ_PAIR(S, UserName, "UserName", 129),
            SQZGRead("i64UserId", &S::i64UserId), SQZGRead("SafeName", &S::SafeName),
            SQZGRead("i64SafeId", &S::i64SafeId), SQZGRead("i64ObjectId", &S::i64ObjectId),
            SQZGRead("FullObjectName", &S::FullObjectName), SQZGRead("Effect", &S::Effect),
            SQZGRead("RuleCreationDate", &S::RuleCreationDate),
            SQZGRead("szAttributesXmlStream", &S::AttributesXmlStream),
            SQZGRead("i64Options", &S::i64Options), SQZGRead("ExternalObject", &S::ExternalObject),
            SQZGRead("RuleDescription", &S::RuleDescription));
    }

    // Reads `count` resource bags, then `count` obligation bags, then `count`
    // environment bags from [cursor, end) into the three lists, and moves the
    // cursor behind them. A bag that fails drops the bags this call added to
    // any list (never the earlier ones), leaves the cursor and passes the
    // exception on.
    void AddFromOutputRecords(BINVERSIONINFO const* peer, char const*& cursor, char const* end,
                              std::uint32_t count);

    std::int64_t i64RuleId = 0;
    SQZG_PAIR(Stringic, UserName)
    std::int64_t i64UserId = 0;
    Stringic SafeName;
    std::int64_t i64SafeId = 0;
    std::int64_t i64ObjectId = 0;
    CQZGVaultFileName FullObjectName;
    std::int32_t Effect = 0;  // as the Vault sends it
    std::int64_t RuleCreationDate = 0;
    Stringic AttributesXmlStream;
    std::int64_t i64Options = 0;
    MuscleString ExternalObject;   // compared exactly
    MuscleString RuleDescription;  // compared exactly
    SQZGList<SQZGOlacObjectRuleResourceBag> ResourceLists;
    SQZGList<SQZGOlacObjectRuleObligationBag> ObligationsLists;
    SQZGList<SQZGOlacObjectRuleEnvironmentBag> EnvironmentLists;
};

// The answer of the listing of an object's rules.
struct SQZGOlacObjectRulesList : SQZGStruct<SQZGOlacObjectRulesList, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGOlacObjectRulesList)
    static constexpr char kDumpName[] = "OlacObjectRulesList";
    static constexpr auto Fields() {
        return SQZGRows(
            SQZGField("OlacObjectRules", &SQZGOlacObjectRulesList::OlacObjectRules, ""));
    }
    SQZGList<SQZGOlacObjectRuleDetails> OlacObjectRules;
};

// A user's effective permission on a file (record 70) and the rule that
// decides it (filled from a following record 68, else a default rule).
struct SQZGOlacObjectEffectivePermission
    : SQZGStruct<SQZGOlacObjectEffectivePermission, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGOlacObjectEffectivePermission)
    SQZG_I18N_EXPOSED(OlacObjectEffectivePermission)
    static constexpr char kDumpName[] = "OlacObjectEffectivePermission";
    using OutputRecord = OlacObjectEffectivePermissionOutputNG;
    // One record 70 into `target`.
    static int OlacObjectEffectivePermissionOutput2SQZGOlacObjectEffectivePermission(
        SQZGOlacObjectEffectivePermission& target, BINVERSIONINFO const* peer, char const*& cursor,
        char const* end) {
        return target.ReadFromOutputRecord(peer, cursor, end);
    }
    static constexpr auto Fields() {
        using S = SQZGOlacObjectEffectivePermission;
        return SQZGRows(SQZGField("AccessLevel", &S::AccessLevel, "unsigned long"),
                        SQZGField("Effect", &S::Effect, "RuleEffect"),
                        SQZGField("EffectiveRuleId", &S::EffectiveRuleId, "int64", kSQZGVolatile),
                        SQZGField("SafeOwnershipOptions", &S::SafeOwnershipOptions, "long"),
                        SQZGField("RuleDetails", &S::RuleDetails, ""));
    }
    static constexpr auto Reads() {
        using S = SQZGOlacObjectEffectivePermission;
        return SQZGRows(SQZGRead("AccessLevel", &S::AccessLevel), SQZGRead("Effect", &S::Effect),
                        SQZGRead("i64EffectiveRuleId", &S::EffectiveRuleId),
                        SQZGRead("SafeOwnershipOptions", &S::SafeOwnershipOptions));
    }
    std::uint64_t AccessLevel = 0;
    std::int32_t Effect = 0;
    std::int64_t EffectiveRuleId = 0;
    std::int64_t SafeOwnershipOptions = 0;
    SQZGOlacObjectRuleDetails RuleDetails;
};

// ---- The user-Safes list -----------------------------------------------------

// One file of a listed Safe (record 69) with the user's permissions on it.
struct SQZGFileMinDetails : SQZGStruct<SQZGFileMinDetails, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGFileMinDetails)
    SQZG_I18N_EXPOSED(FileMinDetails)
    static constexpr char kDumpName[] = "FileMinDetails";
    using OutputRecord = UserSafeFilesListOutputNG;
    // One record 69 into `target`.
    static int UserSafeFilesListOutput2SQZGFileMinDetails(SQZGFileMinDetails& target,
                                                          BINVERSIONINFO const* peer,
                                                          char const*& cursor, char const* end) {
        return target.ReadFromOutputRecord(peer, cursor, end);
    }
    static constexpr auto Fields() {
        using S = SQZGFileMinDetails;
        return SQZGRows(SQZGField("Folder", &S::Folder, "VQFolderName"),
                        SQZGField("FolderNumber", &S::FolderNumber, "long"),
                        SQZGField("FileName", &S::FileName, "VQFileName"),
                        SQZGField("FileNumber", &S::FileNumber, "long", kSQZGVolatile),
                        SQZGField("EffectivePermissions", &S::EffectivePermissions, ""));
    }
    static constexpr auto Reads() {
        using S = SQZGFileMinDetails;
        return SQZGRows(SQZGRead("Folder", &S::Folder), SQZGRead("FolderNumber", &S::FolderNumber),
                        SQZGRead("FileName", &S::FileName), SQZGRead("FileNumber", &S::FileNumber));
    }
    // The permission that decides on the file: the first one; null when the
    // answer gave none, which is no permission.
    SQZGOlacObjectEffectivePermission const* FirstEffectivePermission() const {
        return EffectivePermissions.empty() ? nullptr : EffectivePermissions[0];
    }

    CQZGVaultFileName Folder;
    std::int64_t FolderNumber = 0;
    CQZGVaultFileName FileName;
    std::int64_t FileNumber = 0;
    SQZGList<SQZGOlacObjectEffectivePermission> EffectivePermissions;
};

// One Safe the user can reach (record 7) with its listed files. The daemon
// reads bit 0x2 of AccessLevel.
struct SQZGSafeMinDetails : SQZGStruct<SQZGSafeMinDetails, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGSafeMinDetails)
    SQZG_I18N_EXPOSED(SafeMinDetails)
    static constexpr char kDumpName[] = "SafeMinDetails";
    using OutputRecord = UserSafesListOutputNG;
    // One record 7 into `target`.
    static int UserSafesListOutput2SQZGSafeMinDetails(SQZGSafeMinDetails& target,
                                                      BINVERSIONINFO const* peer,
                                                      char const*& cursor, char const* end) {
        return target.ReadFromOutputRecord(peer, cursor, end);
    }
    static constexpr auto Fields() {
        using S = SQZGSafeMinDetails;
        return SQZGRows(SQZGField("SafeName", &S::SafeName, "SafeName"),
                        SQZGField("AccessLevel", &S::AccessLevel, "long"),
                        SQZGField("Expdt", &S::Expdt, "time_t", kSQZGVolatile),
                        SQZGField("SafeOwnershipOptions", &S::SafeOwnershipOptions, "long"),
                        SQZGField("Files", &S::Files, ""));
    }
    static constexpr auto Reads() {
        using S = SQZGSafeMinDetails;
        return SQZGRows(SQZGRead("SafeName", &S::SafeName),
                        SQZGRead("AccessLevel", &S::AccessLevel), SQZGRead("Expdt", &S::Expdt),
                        SQZGRead("SafeOwnershipOptions", &S::SafeOwnershipOptions));
    }
    Stringic SafeName;
    std::int64_t AccessLevel = 0;
    std::int64_t Expdt = 0;
    std::int64_t SafeOwnershipOptions = 0;
    SQZGList<SQZGFileMinDetails> Files;
};

struct SQZGSafeMinDetailsList : SQZGStruct<SQZGSafeMinDetailsList, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGSafeMinDetailsList)
    static constexpr char kDumpName[] = "SafeMinDetailsList";
    static constexpr auto Fields() {
        return SQZGRows(SQZGField("Safes", &SQZGSafeMinDetailsList::Safes, ""));
    }
    SQZGList<SQZGSafeMinDetails> Safes;
};

// ---- Inputs ------------------------------------------------------------------

// The Safe name (optional, no wildcards) and the object's path (optional,
// by the folder rules) of the rule services.
int SQZGCheckRuleObject(MuscleString const& safeName, CQZGVaultFileName const& fileName);

// "OlacObjectRuleAddServ": RuleOptions is the sum of the set option bits'
// values (1, 2, 4, 8).
struct SQZGOlacObjectRuleAddParms : SQZGStruct<SQZGOlacObjectRuleAddParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGOlacObjectRuleAddParms)
    static constexpr auto Fields() {
        using S = SQZGOlacObjectRuleAddParms;
        return SQZGRows(SQZG_PAIR_ROW(S, UserName, "GroupOrUserNameI18N"),
                        SQZGField("SafeName", &S::SafeName, "SafeName"),
                        SQZGField("FileName", &S::FileName, "VQFullPath"),
                        SQZGField("bRuleOption1", &S::bRuleOption1, "bool"),
                        SQZGField("Effect", &S::Effect, "RuleEffect"),
                        SQZGField("AttributesXmlStream", &S::AttributesXmlStream, "String"),
                        SQZGField("bRuleOption8", &S::bRuleOption8, "bool"),
                        SQZGField("bRuleOption4", &S::bRuleOption4, "bool"),
                        SQZGField("bRuleOption2", &S::bRuleOption2, "bool"),
                        SQZGField("i64ExternalObjectId", &S::i64ExternalObjectId, "int64"),
                        SQZGField("ExternalObjectData", &S::ExternalObjectData, "icString"),
                        SQZGField("i64RuleId", &S::i64RuleId, "int64"));
    }
    // The object (SQZGCheckRuleObject), then QZSVL030E for an Effect outside
    // 0 to 65535: the request carries it in 16 bits, and a wider value would
    // go out as another effect.
    int CheckValid() const;

    SQZG_PAIR(MuscleString, UserName)
    Stringic SafeName;
    CQZGVaultFileName FileName;
    bool bRuleOption1 = false;
    std::int32_t Effect = 0;
    MuscleString AttributesXmlStream;
    bool bRuleOption8 = false;
    bool bRuleOption4 = false;
    bool bRuleOption2 = false;
    std::int64_t i64ExternalObjectId = 0;
    Stringic ExternalObjectData;
    std::int64_t i64RuleId = -1;
};

// The object that the rule delete and the rule listing name, the rows of a
// class S that holds them, and their check (SQZGCheckRuleObject).
struct SQZGRuleObjectFields {
    template <class S>
    static constexpr auto ObjectRows() {
        return SQZGRows(SQZGField("SafeName", &S::SafeName, "SafeName"),
                        SQZGField("FileName", &S::FileName, "VQFullPath"),
                        SQZGField("bRuleOption1", &S::bRuleOption1, "bool"),
                        SQZGField("bRuleOption4", &S::bRuleOption4, "bool"),
                        SQZGField("bRuleOption2", &S::bRuleOption2, "bool"),
                        SQZGField("i64ExternalObjectId", &S::i64ExternalObjectId, "int64"),
                        SQZGField("ExternalObjectData", &S::ExternalObjectData, "String"));
    }
    int CheckObject() const { return SQZGCheckRuleObject(SafeName, FileName); }

    Stringic SafeName;
    CQZGVaultFileName FileName;
    bool bRuleOption1 = false;
    bool bRuleOption4 = false;
    bool bRuleOption2 = false;
    std::int64_t i64ExternalObjectId = 0;
    MuscleString ExternalObjectData;
};

// "OlacObjectRuleDeleteServ".
struct SQZGOlacObjectRuleParms : SQZGStruct<SQZGOlacObjectRuleParms, SQZGVaultInputKind>,
                                 SQZGRuleObjectFields {
    SQZG_STRUCT_MEMBERS(SQZGOlacObjectRuleParms)
    static constexpr auto Fields() {
        using S = SQZGOlacObjectRuleParms;
        return SQZGRowsCat(SQZGRows(SQZGField("i64RuleId", &S::i64RuleId, "int64"),
                                    SQZG_PAIR_ROW(S, UserName, "GroupOrUserNameI18N")),
                           ObjectRows<S>());
    }
    int CheckValid() const { return CheckObject(); }

    std::int64_t i64RuleId = 0;
    SQZG_PAIR(MuscleString, UserName)
};

// "OlacGetObjectRulesServ".
struct SQZGOlacGetObjectRulesParms : SQZGStruct<SQZGOlacGetObjectRulesParms, SQZGVaultInputKind>,
                                     SQZGRuleObjectFields {
    SQZG_STRUCT_MEMBERS(SQZGOlacGetObjectRulesParms)
    static constexpr auto Fields() { return ObjectRows<SQZGOlacGetObjectRulesParms>(); }
    int CheckValid() const { return CheckObject(); }
};

// "UserSafesListServ": the Safes and files a user can reach with the user's
// permissions on them. Patterns compare exactly; CheckValid accepts every
// value.
struct SQZGGetUserSafesListParms : SQZGStruct<SQZGGetUserSafesListParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGGetUserSafesListParms)
    static constexpr auto Fields() {
        using S = SQZGGetUserSafesListParms;
        return SQZGRows(
            SQZG_PAIR_ROW(S, UserName, "UserNameI18N"),
            SQZGField("bUserSafesListFlag1", &S::bUserSafesListFlag1, "bool"),
            SQZGField("SafePattern", &S::SafePattern, "String"),
            SQZGField("FilePattern", &S::FilePattern, "String"),
            SQZGField("bUserSafesListFlag2", &S::bUserSafesListFlag2, "bool"),
            SQZGField("i64UserSafesListReportAuth", &S::i64UserSafesListReportAuth, "int64"),
            SQZGField("ResourceGroupsXML", &S::ResourceGroupsXML, "String"),
            SQZG_PAIR_ROW(S, VaultFileCategoriesNamesFilter, "I18NString"),
            SQZG_PAIR_ROW(S, VaultFileCategoriesValuesFilter, "I18NString"),
            SQZGField("iVaultFileCategoriesFilterType", &S::iVaultFileCategoriesFilterType, "int"),
            SQZGField("i64UserSafesListFlags", &S::i64UserSafesListFlags, "int64"),
            SQZGField("i64SafeOptions", &S::i64SafeOptions, "int64"));
    }

    // A pattern that matches exactly the given names, ignoring case:
    // "^(?i)" + the names joined by "|" + "$", every name escaped whole
    // (regular-expression characters, backslashes included, never left
    // unescaped, whatever the length). For FilePattern each name is the
    // object's folder, "\" and its name.
    static MuscleString ExactNamesPattern(std::vector<MuscleString> const& names);

    SQZG_PAIR(MuscleString, UserName)
    bool bUserSafesListFlag1 = false;
    MuscleString SafePattern;
    MuscleString FilePattern;
    bool bUserSafesListFlag2 = false;
    std::int64_t i64UserSafesListReportAuth = 2;
    MuscleString ResourceGroupsXML;
    SQZG_PAIR(MuscleString, VaultFileCategoriesNamesFilter)
    SQZG_PAIR(MuscleString, VaultFileCategoriesValuesFilter)
    std::int32_t iVaultFileCategoriesFilterType = 0;
    std::int64_t i64UserSafesListFlags = 0;
    std::int64_t i64SafeOptions = 0;
};

// Made once, in the area's source: every unit that uses a structure would
// otherwise make the pattern's members again for it.
extern template class SQZGStruct<SQZGOlacObjectRuleDetails, SQZGResultKind>;
extern template class SQZGStruct<SQZGOlacObjectRulesList, SQZGResultKind>;
extern template class SQZGStruct<SQZGOlacObjectEffectivePermission, SQZGResultKind>;
extern template class SQZGStruct<SQZGFileMinDetails, SQZGResultKind>;
extern template class SQZGStruct<SQZGSafeMinDetails, SQZGResultKind>;
extern template class SQZGStruct<SQZGSafeMinDetailsList, SQZGResultKind>;
extern template class SQZGStruct<SQZGOlacObjectRuleAddParms, SQZGVaultInputKind>;
extern template class SQZGStruct<SQZGOlacObjectRuleParms, SQZGVaultInputKind>;
extern template class SQZGStruct<SQZGOlacGetObjectRulesParms, SQZGVaultInputKind>;
extern template class SQZGStruct<SQZGGetUserSafesListParms, SQZGVaultInputKind>;
