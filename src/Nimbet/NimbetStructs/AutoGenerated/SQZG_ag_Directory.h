#pragma once
// The answers of the network-area list (record 21), the directory-branch
// services (62), the Vault configuration control (84 with its directory
// results 86 and their host results 85, each host belonging to the directory
// record before it) and the look-up of the user name to impersonate (92).
//
// Results: they dump and own no request parameter text holder. A
// narrow/Unicode pair counts with whichever member holds its text: it is
// copied and cleared in both members and compared through its value by the
// narrow type's rule (a Stringic pair ignoring case, a MuscleString or file
// system name pair exactly); while the class's I18N switch is false a reader
// narrows the text into the narrow member, cut on a character boundary to
// the record field's width. Unicode-only texts compare ignoring case.
// Readers take a record's host form at [cursor, end) and raise the answer
// records' protocol exception for a short or malformed one, changing
// nothing; a reader of several records that fails drops only the elements
// that call added. Lists own their elements and compare them by value. No
// class sorts (a sorted dump of two or more elements throws
// kSQZGNoSortField). One thread at a time.

#include <cstdint>

#include "Nimbet/NimbetStructs/SQZGBase/SQZGStructPattern.h"
#include "vqserv/VaultProtocol/QZVOutputConfigRecords.h"

// One network area; a Vault that sends WSSecurityLevel unsigned gives -1 for
// 0xFFFF here, and a 32-bit Options is widened with its sign.
struct SQZGArea : SQZGStruct<SQZGArea, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGArea)
    SQZG_I18N_EXPOSED(Area)
    static constexpr char kDumpName[] = "Area";
    using OutputRecord = AreasListOutputNG;
    static constexpr auto Fields() {
        using S = SQZGArea;
        return SQZGRows(SQZGField("AreaDesc", &S::AreaDesc, "VQEntityName"),
                        SQZGField("WSSecurityLevel", &S::WSSecurityLevel, "short"),
                        SQZGField("Options", &S::Options, "long"));
    }
    static constexpr auto Reads() {
        using S = SQZGArea;
        return SQZGRows(SQZGRead("AreaDesc", &S::AreaDesc),
                        SQZGRead("WSSecurityLevel", &S::WSSecurityLevel),
                        SQZGRead("Options", &S::Options));
    }
    // One record 21 into `target`.
    static int HostFrmtBufferToSqzg(SQZGArea& target, BINVERSIONINFO const* peer,
                                    char const*& cursor, char const* end) {
        return target.ReadFromOutputRecord(peer, cursor, end);
    }
    Stringic AreaDesc;
    std::int16_t WSSecurityLevel = 0;
    std::int64_t Options = 0;
};

struct SQZGAreasList : SQZGStruct<SQZGAreasList, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGAreasList)
    static constexpr char kDumpName[] = "AreasList";
    static constexpr auto Fields() {
        return SQZGRows(SQZGField("Areas", &SQZGAreasList::Areas, ""));
    }
    SQZGList<SQZGArea> Areas;
};

// One branch of a directory mapping.
struct SQZGLDAPBranchDetails : SQZGStruct<SQZGLDAPBranchDetails, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGLDAPBranchDetails)
    SQZG_I18N_EXPOSED(LDAPBranchDetails)
    static constexpr char kDumpName[] = "LDAPBranchDetails";
    using OutputRecord = ObjectLDAPBranchOutputNG;
    static constexpr auto Fields() {
        using S = SQZGLDAPBranchDetails;
        constexpr unsigned V = kSQZGVolatile;
        return SQZGRows(SQZGField("LDAPBranchId", &S::LDAPBranchId, "int64", V),
                        SQZGField("LDAPMapId", &S::LDAPMapId, "int64", V),
                        SQZG_PAIR_ROW(S, LDAPMapName, "VQEntityNameI18N"),
                        SQZG_PAIR_ROW(S, LDAPDirName, "FSFileNameI18N"),
                        SQZG_PAIR_ROW(S, LDAPBranchName, "I18NString"),
                        SQZG_PAIR_ROW(S, LDAPQuery, "I18NString"),
                        SQZG_PAIR_ROW(S, LDAPGroupMatch, "I18NString"));
    }
    static constexpr auto Reads() {
        using S = SQZGLDAPBranchDetails;
        return SQZGRows(SQZGRead("i64OLBRecordId", &S::LDAPBranchId),
                        SQZGRead("i64ObjectId", &S::LDAPMapId),
                        SQZG_READ_PAIR(S, LDAPMapName, "i18nObjectName", 129),
                        SQZG_READ_PAIR(S, LDAPDirName, "i18nLDAPDirName", 257),
                        SQZG_READ_PAIR(S, LDAPBranchName, "i18nLDAPBranchName", 1025),
                        SQZG_READ_PAIR(S, LDAPQuery, "i18nLDAPQuery", 1025),
                        SQZG_READ_PAIR(S, LDAPGroupMatch, "i18nLDAPGroupMatch", 1025));
    }
    // One record 62 into `target`.
    static int HostFrmtBufferToSqzg(SQZGLDAPBranchDetails& target, BINVERSIONINFO const* peer,
                                    char const*& cursor, char const* end) {
        return target.ReadFromOutputRecord(peer, cursor, end);
    }

    std::int64_t LDAPBranchId = 0;
    std::int64_t LDAPMapId = 0;
    SQZG_PAIR(Stringic, LDAPMapName)            // ignoring case
    SQZG_PAIR(CQZGUnixFSFileName, LDAPDirName)  // exactly
    SQZG_PAIR(Stringic, LDAPBranchName)         // ignoring case
    SQZG_PAIR(MuscleString, LDAPQuery)          // exactly
    SQZG_PAIR(MuscleString, LDAPGroupMatch)     // exactly
};

struct SQZGLDAPBrancesList : SQZGStruct<SQZGLDAPBrancesList, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGLDAPBrancesList)
    static constexpr char kDumpName[] = "LDAPBrancesList";
    static constexpr auto Fields() {
        return SQZGRows(
            SQZGField("LDAPBranchDetailss", &SQZGLDAPBrancesList::LDAPBranchDetails, ""));
    }
    SQZGList<SQZGLDAPBranchDetails> LDAPBranchDetails;
};

// The result of one host's configuration test.
struct SQZGLDAPHostConfTestDetails : SQZGStruct<SQZGLDAPHostConfTestDetails, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGLDAPHostConfTestDetails)
    static constexpr char kDumpName[] = "LDAPHostConfTestDetails";
    using OutputRecord = LDAPHostConfTestDetailsOutputNG;
    static constexpr auto Fields() {
        using S = SQZGLDAPHostConfTestDetails;
        return SQZGRows(SQZGField("Host", &S::Host, "I18NString"),
                        SQZGField("Status", &S::Status, "int"),
                        SQZGField("Message", &S::Message, "I18NString"));
    }
    static constexpr auto Reads() {
        using S = SQZGLDAPHostConfTestDetails;
        return SQZGRows(SQZGRead("Host", &S::Host), SQZGRead("Status", &S::Status),
                        SQZGRead("Message", &S::Message));
    }
    // One record 85 into `target`.
    static int HostFrmtBufferToSqzg(SQZGLDAPHostConfTestDetails& target, BINVERSIONINFO const* peer,
                                    char const*& cursor, char const* end) {
        return target.ReadFromOutputRecord(peer, cursor, end);
    }
    CQZGI18NString Host;
    std::int32_t Status = 0;
    CQZGI18NString Message;
};

// The result of one directory's test with its hosts' results.
struct SQZGLDAPDirectoryConfTestDetails
    : SQZGStruct<SQZGLDAPDirectoryConfTestDetails, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGLDAPDirectoryConfTestDetails)
    static constexpr char kDumpName[] = "LDAPDirectoryConfTestDetails";
    using OutputRecord = LDAPDirectoryConfTestDetailsOutputNG;
    static constexpr auto Fields() {
        using S = SQZGLDAPDirectoryConfTestDetails;
        return SQZGRows(
            SQZGField("Directory", &S::Directory, "I18NString"),
            SQZGField("Status", &S::Status, "int"), SQZGField("Message", &S::Message, "I18NString"),
            SQZGField("LDAPHostConfTestDetailsLists", &S::LDAPHostConfTestDetailsLists, ""));
    }
    static constexpr auto Reads() {
        using S = SQZGLDAPDirectoryConfTestDetails;
        return SQZGRows(SQZGRead("Directory", &S::Directory), SQZGRead("Status", &S::Status),
                        SQZGRead("Message", &S::Message));
    }
    // One record 86 into `target`; the hosts stay as they are.
    static int HostFrmtBufferToSqzg(SQZGLDAPDirectoryConfTestDetails& target,
                                    BINVERSIONINFO const* peer, char const*& cursor,
                                    char const* end) {
        return target.ReadFromOutputRecord(peer, cursor, end);
    }
    // `count` records 85 in a row, appended to the hosts.
    static int HostFrmtBufferToSqzgList(SQZGLDAPDirectoryConfTestDetails& target,
                                        BINVERSIONINFO const* peer, char const*& cursor,
                                        char const* end, std::uint32_t count) {
        target.LDAPHostConfTestDetailsLists.AddFromOutputRecords(peer, cursor, end, count);
        return 0;
    }
    CQZGI18NString Directory;
    std::int32_t Status = 0;
    CQZGI18NString Message;
    SQZGList<SQZGLDAPHostConfTestDetails> LDAPHostConfTestDetailsLists;
};

// The result of "ControlVaultConfiguration": the overall status and the
// directories' results.
struct SQZGControlVaultConfigurationDetails
    : SQZGStruct<SQZGControlVaultConfigurationDetails, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGControlVaultConfigurationDetails)
    static constexpr char kDumpName[] = "ControlVaultConfigurationDetails";
    using OutputRecord = ControlVaultConfigurationOutputNG;
    static constexpr auto Fields() {
        using S = SQZGControlVaultConfigurationDetails;
        return SQZGRows(SQZGField("Status", &S::Status, "int"),
                        SQZGField("Message", &S::Message, "I18NString"),
                        SQZGField("LDAPDirectoryConfTestDetailsLists",
                                  &S::LDAPDirectoryConfTestDetailsLists, ""));
    }
    static constexpr auto Reads() {
        using S = SQZGControlVaultConfigurationDetails;
        return SQZGRows(SQZGRead("Status", &S::Status), SQZGRead("Message", &S::Message));
    }
    // One record 84 into `target`; the directories stay as they are.
    static int HostFrmtBufferToSqzg(SQZGControlVaultConfigurationDetails& target,
                                    BINVERSIONINFO const* peer, char const*& cursor,
                                    char const* end) {
        return target.ReadFromOutputRecord(peer, cursor, end);
    }
    // `count` records 86 in a row, appended to the directories.
    static int HostFrmtBufferToSqzgList(SQZGControlVaultConfigurationDetails& target,
                                        BINVERSIONINFO const* peer, char const*& cursor,
                                        char const* end, std::uint32_t count) {
        target.LDAPDirectoryConfTestDetailsLists.AddFromOutputRecords(peer, cursor, end, count);
        return 0;
    }
    // One answer record of `recordType`: 84 into this structure, 86 into a
    // new directory result, 85 into a new host result of the last directory
    // (a host before any directory raises "VQSVC<service> output error: item
    // [LDAPHostConfTestDetails] out of [LDAPDirectoryConfTestDetails]
    // context."). False (nothing read) for a record of another type.
    bool ReadAnswerRecord(int recordType, BINVERSIONINFO const* peer, char const*& cursor,
                          char const* end, char const* service);

    std::int32_t Status = 0;
    CQZGI18NString Message;
    SQZGList<SQZGLDAPDirectoryConfTestDetails> LDAPDirectoryConfTestDetailsLists;
};

// The Vault user name to impersonate (record 92, from 8.50).
struct SQZGUserNameToImpersonateDetails
    : SQZGStruct<SQZGUserNameToImpersonateDetails, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGUserNameToImpersonateDetails)
    static constexpr char kDumpName[] = "UserNameToImpersonateDetails";
    using OutputRecord = UserNameToImpersonateDetailsOutputNG;
    static constexpr auto Fields() {
        return SQZGRows(
            SQZGField("UserName", &SQZGUserNameToImpersonateDetails::UserName, "I18NString"));
    }
    static constexpr auto Reads() {
        return SQZGRows(SQZGRead("UserName", &SQZGUserNameToImpersonateDetails::UserName));
    }
    // One record 92 into `target`.
    static int HostFrmtBufferToSqzg(SQZGUserNameToImpersonateDetails& target,
                                    BINVERSIONINFO const* peer, char const*& cursor,
                                    char const* end) {
        return target.ReadFromOutputRecord(peer, cursor, end);
    }
    CQZGI18NString UserName;
};

extern template class SQZGStruct<SQZGArea, SQZGResultKind>;
extern template class SQZGStruct<SQZGAreasList, SQZGResultKind>;
extern template class SQZGStruct<SQZGLDAPBranchDetails, SQZGResultKind>;
extern template class SQZGStruct<SQZGLDAPBrancesList, SQZGResultKind>;
extern template class SQZGStruct<SQZGLDAPHostConfTestDetails, SQZGResultKind>;
extern template class SQZGStruct<SQZGLDAPDirectoryConfTestDetails, SQZGResultKind>;
extern template class SQZGStruct<SQZGControlVaultConfigurationDetails, SQZGResultKind>;
extern template class SQZGStruct<SQZGUserNameToImpersonateDetails, SQZGResultKind>;
