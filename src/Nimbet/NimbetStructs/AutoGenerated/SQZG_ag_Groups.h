#pragma once
// The user area's group, user-list and external-object answers: one member
// of a group (record 5), a group with its members (6, the answer of the
// group details, add and update services), one user of the user list (3)
// and the list, and the user name an external-object operation answers (67).
//
// Results: they dump and own no request parameter text holder. A
// narrow/Unicode pair counts with whichever member holds its text: it is
// copied and cleared in both members and compared through its value,
// ignoring case. While the class's I18N switch is false a reader narrows the
// text into the narrow member, cut on a character boundary to the record
// field's width, and empties the Unicode member. Readers take a record's host
// form at [cursor, end) and raise the answer records' protocol exception for
// a short or malformed one, changing nothing; a reader of several records
// that fails drops only the elements that call added. Lists own their
// elements and compare them by value. No class sorts (a sorted dump of two or
// more elements throws kSQZGNoSortField). One thread at a time.

#include <cstdint>

#include "Nimbet/NimbetStructs/SQZGBase/SQZGStructPattern.h"
#include "vqserv/VaultProtocol/QZVOutputUserRecords.h"

struct SQZGGroupMember : SQZGStruct<SQZGGroupMember, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGGroupMember)
    SQZG_I18N_EXPOSED(GroupMember)
    static constexpr char kDumpName[] = "GroupMember";
    using OutputRecord = GroupMemberOutputNG;
    static constexpr auto Fields() {
        using S = SQZGGroupMember;
        return SQZGRows(SQZG_PAIR_ROW(S, UserName, "UserNameI18N"),
                        SQZGField("i64UserObjectId", &S::i64UserObjectId, "int64", kSQZGVolatile),
                        SQZGField("iMemberOptions", &S::iMemberOptions, "int"));
    }
    static constexpr auto Reads() {
        using S = SQZGGroupMember;
        return SQZGRows(SQZG_READ_PAIR(S, UserName, "UserName", 129),
                        SQZGRead("i64UserObjectId", &S::i64UserObjectId),
                        SQZGRead("iMemberOptions", &S::iMemberOptions));
    }
    // One record 5 into `target`.
    static int HostFrmtBufferToSqzg(SQZGGroupMember& target, BINVERSIONINFO const* peer,
                                    char const*& cursor, char const* end) {
        return target.ReadFromOutputRecord(peer, cursor, end);
    }

    SQZG_PAIR(Stringic, UserName)
    std::int64_t i64UserObjectId = 0;
    std::int32_t iMemberOptions = 0;
};

struct SQZGGroupDetails : SQZGStruct<SQZGGroupDetails, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGGroupDetails)
    SQZG_I18N_EXPOSED(GroupDetails)
    static constexpr char kDumpName[] = "GroupDetails";
    using OutputRecord = GroupDetailsOutputNG;
    static constexpr auto Fields() {
        using S = SQZGGroupDetails;
        return SQZGRows(
            SQZG_PAIR_ROW(S, Description, "I18NString"), SQZG_PAIR_ROW(S, LDAPFullDN, "I18NString"),
            SQZG_PAIR_ROW(S, LDAPDirName, "I18NString"), SQZG_PAIR_ROW(S, GroupName, "I18NString"),
            SQZG_PAIR_ROW(S, CreatorName, "I18NString"),
            SQZGField("i64CreatorObjectId", &S::i64CreatorObjectId, "int64", kSQZGVolatile),
            SQZG_PAIR_ROW(S, ExternalGroupName, "I18NString"),
            SQZGField("iGroupOptions", &S::iGroupOptions, "int"),
            SQZGField("GroupMemberLists", &S::GroupMemberLists, ""));
    }
    static constexpr auto Reads() {
        using S = SQZGGroupDetails;
        return SQZGRows(SQZG_READ_PAIR(S, Description, "i18nDescription", 101),
                        SQZG_READ_PAIR(S, LDAPFullDN, "i18nLDAPFullDN", 1025),
                        SQZG_READ_PAIR(S, LDAPDirName, "i18nLDAPDirName", 257),
                        SQZG_READ_PAIR(S, GroupName, "i18nGroupName", 129),
                        SQZG_READ_PAIR(S, CreatorName, "i18nCreatorName", 129),
                        SQZGRead("i64CreatorObjectId", &S::i64CreatorObjectId),
                        SQZG_READ_PAIR(S, ExternalGroupName, "i18nExternalGroupName", 129),
                        SQZGRead("iGroupOptions", &S::iGroupOptions));
    }
    // One record 6 into `target`; the members stay as they are.
    static int HostFrmtBufferToSqzg(SQZGGroupDetails& target, BINVERSIONINFO const* peer,
                                    char const*& cursor, char const* end) {
        return target.ReadFromOutputRecord(peer, cursor, end);
    }
    // `count` records 5 in a row, appended to the members.
    static int HostFrmtBufferToSqzgList(SQZGGroupDetails& target, BINVERSIONINFO const* peer,
                                        char const*& cursor, char const* end, std::uint32_t count) {
        target.GroupMemberLists.AddFromOutputRecords(peer, cursor, end, count);
        return 0;
    }

    SQZG_PAIR(Stringic, Description)
    SQZG_PAIR(Stringic, LDAPFullDN)
    SQZG_PAIR(Stringic, LDAPDirName)
    SQZG_PAIR(Stringic, GroupName)
    SQZG_PAIR(Stringic, CreatorName)
    std::int64_t i64CreatorObjectId = 0;
    SQZG_PAIR(Stringic, ExternalGroupName)
    std::int32_t iGroupOptions = 0;  // from 4.50
    SQZGList<SQZGGroupMember> GroupMemberLists;
};

// One user of the user list; the 32-bit numbers widened with their sign.
struct SQZGUser : SQZGStruct<SQZGUser, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGUser)
    SQZG_I18N_EXPOSED(User)
    static constexpr char kDumpName[] = "User";
    using OutputRecord = UsersListOutputNG;
    static constexpr auto Fields() {
        using S = SQZGUser;
        constexpr unsigned V = kSQZGVolatile;
        return SQZGRows(
            SQZG_PAIR_ROW(S, UserName, "GroupOrUserNameI18N"),
            SQZG_PAIR_ROW(S, Location, "VQEntityNameI18N"),
            SQZG_PAIR_ROW(S, FirstName, "I18NString"), SQZG_PAIR_ROW(S, LastName, "I18NString"),
            SQZGField("Auth", &S::Auth, "long"), SQZGField("Options", &S::Options, "long"),
            SQZGField("nQuota", &S::nQuota, "long"),
            SQZGField("nUsedQuota", &S::nUsedQuota, "long"),
            SQZGField("i64UserObjectId", &S::i64UserObjectId, "int64", V),
            SQZGField("i64LocationId", &S::i64LocationId, "int64", V));
    }
    static constexpr auto Reads() {
        using S = SQZGUser;
        return SQZGRows(SQZG_READ_PAIR(S, UserName, "UserName", 129),
                        SQZG_READ_PAIR(S, Location, "Location", 129),
                        SQZG_READ_PAIR(S, FirstName, "FirstName", 30),
                        SQZG_READ_PAIR(S, LastName, "LastName", 30), SQZGRead("Auth", &S::Auth),
                        SQZGRead("Options", &S::Options), SQZGRead("nQuota", &S::nQuota),
                        SQZGRead("nUsedQuota", &S::nUsedQuota),
                        SQZGRead("i64UserObjectId", &S::i64UserObjectId),
                        SQZGRead("i64LocationId", &S::i64LocationId));
    }
    // One record 3 into `target`.
    static int HostFrmtBufferToSqzg(SQZGUser& target, BINVERSIONINFO const* peer,
                                    char const*& cursor, char const* end) {
        return target.ReadFromOutputRecord(peer, cursor, end);
    }

    SQZG_PAIR(Stringic, UserName)
    SQZG_PAIR(Stringic, Location)
    SQZG_PAIR(Stringic, FirstName)
    SQZG_PAIR(Stringic, LastName)
    std::int64_t Auth = 0;
    std::int64_t Options = 0;
    std::int64_t nQuota = 0;
    std::int64_t nUsedQuota = 0;
    std::int64_t i64UserObjectId = 0;
    std::int64_t i64LocationId = 0;
};

struct SQZGUsersList : SQZGStruct<SQZGUsersList, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGUsersList)
    static constexpr char kDumpName[] = "UsersList";
    static constexpr auto Fields() {
        return SQZGRows(SQZGField("Users", &SQZGUsersList::Users, ""));
    }
    SQZGList<SQZGUser> Users;
};

// The user name an external-object operation answers (each record 67
// overwrites the one before).
struct SQZGExternalObjectDetails : SQZGStruct<SQZGExternalObjectDetails, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGExternalObjectDetails)
    SQZG_I18N_EXPOSED(ExternalObjectDetails)
    static constexpr char kDumpName[] = "ExternalObjectDetails";
    using OutputRecord = ExternalObjectOperationOutputNG;
    static constexpr auto Fields() {
        return SQZGRows(SQZG_PAIR_ROW(SQZGExternalObjectDetails, UserName, "GroupOrUserNameI18N"));
    }
    static constexpr auto Reads() {
        return SQZGRows(SQZG_READ_PAIR(SQZGExternalObjectDetails, UserName, "i18nUserName", 129));
    }
    // One record 67 into `target`.
    static int HostFrmtBufferToSqzg(SQZGExternalObjectDetails& target, BINVERSIONINFO const* peer,
                                    char const*& cursor, char const* end) {
        return target.ReadFromOutputRecord(peer, cursor, end);
    }
    SQZG_PAIR(Stringic, UserName)
};

extern template class SQZGStruct<SQZGGroupMember, SQZGResultKind>;
extern template class SQZGStruct<SQZGGroupDetails, SQZGResultKind>;
extern template class SQZGStruct<SQZGUser, SQZGResultKind>;
extern template class SQZGStruct<SQZGUsersList, SQZGResultKind>;
extern template class SQZGStruct<SQZGExternalObjectDetails, SQZGResultKind>;
