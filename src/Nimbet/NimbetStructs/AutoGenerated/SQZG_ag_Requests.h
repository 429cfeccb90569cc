#pragma once
// The access requests of a Safe as the Vault reports them: one request
// (SQZGRequest, record 33) and a list of them (SQZGRequestList, the answer of
// "ReqList"); the confirmations of a request (SQZGConfirmationStatus, record
// 54) and their list (SQZGConfirmationStatusList).
//
// Details and lists: dumps, no request parameter text holder,
// GetMaxCacheEntries 0, no sort field. A narrow/Unicode pair compares and
// dumps through its value: Safe, user and request names ignoring case, the
// full file name exactly; notes by the operative collation ignoring case.
// Lists compare by value (a cached copy equals its source). Readers take the
// record's host form at [cursor, end) and raise the answer records' protocol
// exception (GXFMT075E) for a short one before any member changes; the list
// converters read at most `count` records, each bounded by the answer, and a
// failure leaves the list as it was. One thread at a time.

#include <cstdint>

#include "Nimbet/NimbetStructs/SQZGBase/SQZGStructPattern.h"
#include "vqserv/VaultProtocol/QZVOutputRequestRecords.h"

enum RequestAccessDurationType : std::int32_t { RequestAccessDurationNone = 0 };
enum RequestActionType : std::int32_t { RequestActionNone = 0 };

struct SQZGRequest : SQZGStruct<SQZGRequest, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGRequest)
    SQZG_I18N_EXPOSED(Request)
    static constexpr char kDumpName[] = "Request";
    using OutputRecord = SafeRequestOutputNG;
    static constexpr auto Fields() {
        using S = SQZGRequest;
        constexpr unsigned V = kSQZGVolatile;
        return SQZGRows(
            SQZGField("RequestId", &S::RequestId, "int64", V),
            SQZG_PAIR_ROW(S, Request, "I18NString", V),
            SQZGField("Reserved", &S::Reserved, "icString"),
            SQZG_PAIR_ROW(S, UserName, "UserNameI18N"),
            SQZGField("RequestNote", &S::RequestNote, "RequestNoteI18N"),
            SQZGField("SafeObjectId", &S::SafeObjectId, "int64", V),
            SQZGField("UserObjectId", &S::UserObjectId, "int64", V),
            SQZGField("ObjectType", &S::ObjectType, "int"),
            SQZG_PAIR_ROW(S, SafeName, "SafeNameI18N"),
            SQZG_PAIR_ROW(S, FullFileName, "FSFileNameI18N"),
            SQZGField("RequestState", &S::RequestState, "int"),
            SQZGField("InvalidReason", &S::InvalidReason, "int"),
            SQZGField("iConfirmersCount", &S::iConfirmersCount, "int"),
            SQZGField("iRejectersCount", &S::iRejectersCount, "int"),
            SQZGField("iLeftCount", &S::iLeftCount, "int"),
            SQZGField("tCreationDate", &S::tCreationDate, "time_t", V),
            SQZGField("tExpirationDate", &S::tExpirationDate, "time_t", V),
            SQZGField("tLastExecuteDate", &S::tLastExecuteDate, "time_t", V),
            SQZGField("RequestType", &S::RequestType, "RequestAccessDurationType"),
            SQZGField("tRequestUsableFrom", &S::tRequestUsableFrom, "time_t", V),
            SQZGField("tRequestUsableTo", &S::tRequestUsableTo, "time_t", V),
            SQZGField("FileNumber", &S::FileNumber, "int"),
            SQZGField("CurrentLevel", &S::CurrentLevel, "int"),
            SQZGField("RequiredConfirmLevels", &S::RequiredConfirmLevels, "int"),
            SQZGField("RequiredConfirmersCountLevel2", &S::RequiredConfirmersCountLevel2, "int"));
    }
    static constexpr auto Reads() {
        using S = SQZGRequest;
        return SQZGRows(
            SQZGRead("ReqId", &S::RequestId), SQZG_READ_PAIR(S, Request, "Req", 4100),
            SQZGRead("Reserved", &S::Reserved), SQZG_READ_PAIR(S, UserName, "UserName", 129),
            SQZGRead("szReqNote", &S::RequestNote), SQZGRead("i64SafeObjectId", &S::SafeObjectId),
            SQZGRead("i64UserObjectId", &S::UserObjectId), SQZGRead("iObjectType", &S::ObjectType),
            SQZG_READ_PAIR(S, SafeName, "i18nSafeName", 29),
            SQZG_READ_PAIR(S, FullFileName, "i18nFullFileName", 171),
            SQZGRead("iRequestState", &S::RequestState),
            SQZGRead("iInvalidReason", &S::InvalidReason),
            SQZGRead("iConfirmersCount", &S::iConfirmersCount),
            SQZGRead("iRejectersCount", &S::iRejectersCount),
            SQZGRead("iLeftCount", &S::iLeftCount), SQZGRead("ttCreationDate", &S::tCreationDate),
            SQZGRead("ttExpirationDate", &S::tExpirationDate),
            SQZGRead("ttLastExecuteDate", &S::tLastExecuteDate),
            SQZGRead("iRequestType", &S::RequestType),
            SQZGRead("ttRequestUsableFrom", &S::tRequestUsableFrom),
            SQZGRead("ttRequestUsableTo", &S::tRequestUsableTo),
            SQZGRead("FileNumber", &S::FileNumber), SQZGRead("CurrentLevel", &S::CurrentLevel),
            SQZGRead("RequiredConfirmLevels", &S::RequiredConfirmLevels),
            SQZGRead("RequiredConfirmersCountLevel2", &S::RequiredConfirmersCountLevel2));
    }
    // One record 33 into `target` (a later record overwrites an earlier one).
    static int SafeRequestOutput2SQZGRequest(SQZGRequest& target, BINVERSIONINFO const* peer,
                                             char const*& cursor, char const* end) {
        return target.ReadFromOutputRecord(peer, cursor, end);
    }

    std::int64_t RequestId = 0;
    SQZG_PAIR(Stringic, Request)
    Stringic Reserved;
    SQZG_PAIR(Stringic, UserName)
    CQZGI18NString RequestNote;
    std::int64_t SafeObjectId = 0;
    std::int64_t UserObjectId = 0;
    std::int32_t ObjectType = 0;
    SQZG_PAIR(Stringic, SafeName)
    SQZG_PAIR(CQZGUnixFSFileName, FullFileName)
    std::int32_t RequestState = 0;
    std::int32_t InvalidReason = 0;
    std::int32_t iConfirmersCount = 0;
    std::int32_t iRejectersCount = 0;
    std::int32_t iLeftCount = 0;
    std::int64_t tCreationDate = 0;
    std::int64_t tExpirationDate = 0;
    std::int64_t tLastExecuteDate = 0;
    RequestAccessDurationType RequestType = RequestAccessDurationNone;
    std::int64_t tRequestUsableFrom = 0;
    std::int64_t tRequestUsableTo = 0;
    std::int32_t FileNumber = 0;    // from 3.51
    std::int32_t CurrentLevel = 0;  // from 8.60
    std::int32_t RequiredConfirmLevels = 0;
    std::int32_t RequiredConfirmersCountLevel2 = 0;
};

struct SQZGRequestList : SQZGStruct<SQZGRequestList, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGRequestList)
    SQZG_I18N_EXPOSED(RequestList)
    static constexpr char kDumpName[] = "RequestList";
    static constexpr auto Fields() {
        return SQZGRows(SQZGField("Requests", &SQZGRequestList::Requests, ""));
    }
    // Appends `count` records read from [cursor, end); one that does not fit
    // or is malformed raises and leaves the list and the cursor as they were.
    static int SafeRequestOutput2SQZGRequestList(SQZGRequestList& list, BINVERSIONINFO const* peer,
                                                 char const*& cursor, char const* end,
                                                 std::uint32_t count);

    SQZGList<SQZGRequest> Requests;
};

struct SQZGConfirmationStatus : SQZGStruct<SQZGConfirmationStatus, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGConfirmationStatus)
    SQZG_I18N_EXPOSED(ConfirmationStatus)
    static constexpr char kDumpName[] = "ConfirmationStatus";
    using OutputRecord = ConfirmationStatusListOutputNG;
    static constexpr auto Fields() {
        using S = SQZGConfirmationStatus;
        constexpr unsigned V = kSQZGVolatile;
        return SQZGRows(
            SQZG_PAIR_ROW(S, SupervisorName, "UserNameI18N"),
            SQZG_PAIR_ROW(S, GroupSupervisorName, "GroupNameI18N"),
            SQZGField("SupervisorUserObjectId", &S::SupervisorUserObjectId, "int64", V),
            SQZGField("GroupSupervisorUserObjectId", &S::GroupSupervisorUserObjectId, "int64", V),
            SQZGField("Action", &S::Action, "RequestActionType"),
            SQZGField("tActionDate", &S::tActionDate, "TimeNG", V),
            SQZGField("Notes", &S::Notes, "RequestNoteI18N"));
    }
    static constexpr auto Reads() {
        using S = SQZGConfirmationStatus;
        return SQZGRows(SQZG_READ_PAIR(S, SupervisorName, "i18nSupervisorName", 129),
                        SQZG_READ_PAIR(S, GroupSupervisorName, "i18nGroupSupervisorName", 129),
                        SQZGRead("i64SupervisorUserObjectId", &S::SupervisorUserObjectId),
                        SQZGRead("i64GroupSupervisorUserObjectId", &S::GroupSupervisorUserObjectId),
                        SQZGRead("iAction", &S::Action), SQZGRead("ttActionDate", &S::tActionDate),
                        SQZGRead("szNotes", &S::Notes));
    }
    static int ConfirmationStatusListOutput2SQZGConfirmationStatus(SQZGConfirmationStatus& target,
                                                                   BINVERSIONINFO const* peer,
                                                                   char const*& cursor,
                                                                   char const* end) {
        return target.ReadFromOutputRecord(peer, cursor, end);
    }

    SQZG_PAIR(Stringic, SupervisorName)
    SQZG_PAIR(Stringic, GroupSupervisorName)
    std::int64_t SupervisorUserObjectId = 0;
    std::int64_t GroupSupervisorUserObjectId = 0;
    RequestActionType Action = RequestActionNone;
    std::int32_t tActionDate = 0;  // kept at 32 bits
    CQZGI18NString Notes;
};

struct SQZGConfirmationStatusList : SQZGStruct<SQZGConfirmationStatusList, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGConfirmationStatusList)
    SQZG_I18N_EXPOSED(ConfirmationStatusList)
    static constexpr char kDumpName[] = "ConfirmationStatusList";
    static constexpr auto Fields() {
        return SQZGRows(
            SQZGField("ConfirmationStatuss", &SQZGConfirmationStatusList::ConfirmationStatuss, ""));
    }
    static int ConfirmationStatusListOutput2SQZGConfirmationStatusList(
        SQZGConfirmationStatusList& list, BINVERSIONINFO const* peer, char const*& cursor,
        char const* end, std::uint32_t count);

    SQZGList<SQZGConfirmationStatus> ConfirmationStatuss;
};
