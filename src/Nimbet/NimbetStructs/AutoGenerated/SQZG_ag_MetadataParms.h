#pragma once
// The inputs of the recording search ("FindRecordingsServ"), of the read and
// update of an account's metadata ("GetAccountMetadataServ",
// "UpdateAccountMetadataServ") and of a session's risk score
// ("UpdateSessionRiskScoreServ").
//
// All are Vault-service inputs (holder, bundle information, one cache entry,
// no dump). Texts compare by the operative collation ignoring case (a pair
// through its accessor), numbers exactly. CheckValid of the recording search
// bounds each "Search in all" list to 500 code points (QZSVL020E on the
// thread's error stack); the others check nothing. One thread at a time.

#include <cstdint>

#include "Nimbet/NimbetStructs/SQZGBase/SQZGStructPattern.h"

struct SQZGFindRecordingsParms : SQZGStruct<SQZGFindRecordingsParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGFindRecordingsParms)
    static constexpr auto Fields() {
        using S = SQZGFindRecordingsParms;
        char const* const text = "I18NString";
        return SQZGRows(SQZG_PAIR_ROW(S, SearchInAllCategoryList, text),
                        SQZG_PAIR_ROW(S, SearchInAllValues, text),
                        SQZGField("FromLimit", &S::FromLimit, "int64"),
                        SQZGField("ToLimit", &S::ToLimit, "int64"),
                        SQZGField("XMLSortRequest", &S::XMLSortRequest, text),
                        SQZGField("MaxFilesNumber", &S::MaxFilesNumber, "int64"));
    }
    int CheckValid() const;

    SQZG_PAIR(Stringic, SearchInAllCategoryList)  // "SearchInAllCategoyList"
    SQZG_PAIR(Stringic, SearchInAllValues)
    std::int64_t FromLimit = 0;
    std::int64_t ToLimit = 0;
    CQZGI18NString XMLSortRequest;
    std::int64_t MaxFilesNumber = 0;
};

// The account named by Safe, folder and name ("FileName" is the folder, "\"
// and the name) and the metadata type.
template <class TDerived>
struct SQZGAccountMetadataParmsBase : SQZGStruct<TDerived, SQZGVaultInputKind> {
    int CheckValid() const { return 0; }

    CQZGI18NString SafeName;
    CQZGI18NString Folder;
    CQZGI18NString FileName;
    CQZGI18NString AccountMetadataTypeName;

protected:
    SQZGAccountMetadataParmsBase() = default;
    SQZGAccountMetadataParmsBase(SQZGAccountMetadataParmsBase const& other)
        : SQZGStruct<TDerived, SQZGVaultInputKind>(other) {}
    SQZGAccountMetadataParmsBase& operator=(SQZGAccountMetadataParmsBase const&) { return *this; }
};

#define SQZG_ACCOUNT_METADATA_ROWS(S)                      \
    SQZGField("SafeName", &S::SafeName, "I18NString"),     \
        SQZGField("Folder", &S::Folder, "I18NString"),     \
        SQZGField("FileName", &S::FileName, "I18NString"), \
        SQZGField("AccountMetadataTypeName", &S::AccountMetadataTypeName, "I18NString")

struct SQZGGetAccountMetadataParms : SQZGAccountMetadataParmsBase<SQZGGetAccountMetadataParms> {
    SQZG_STRUCT_MEMBERS_OF(SQZGGetAccountMetadataParms, SQZGAccountMetadataParmsBase)
    static constexpr auto Fields() {
        using S = SQZGGetAccountMetadataParms;
        return SQZGRows(SQZG_ACCOUNT_METADATA_ROWS(S));
    }
};

struct SQZGUpdateAccountMetadataParms
    : SQZGAccountMetadataParmsBase<SQZGUpdateAccountMetadataParms> {
    SQZG_STRUCT_MEMBERS_OF(SQZGUpdateAccountMetadataParms, SQZGAccountMetadataParmsBase)
    static constexpr auto Fields() {
        using S = SQZGUpdateAccountMetadataParms;
        return SQZGRows(SQZG_ACCOUNT_METADATA_ROWS(S),
                        SQZGField("AddList", &S::AddList, "I18NString"),
                        SQZGField("DeleteList", &S::DeleteList, "I18NString"));
    }
    CQZGI18NString AddList;
    CQZGI18NString DeleteList;
};

#undef SQZG_ACCOUNT_METADATA_ROWS

struct SQZGUpdateSessionRiskScoreParms
    : SQZGStruct<SQZGUpdateSessionRiskScoreParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGUpdateSessionRiskScoreParms)
    static constexpr auto Fields() {
        using S = SQZGUpdateSessionRiskScoreParms;
        return SQZGRows(SQZGField("SessionUUID", &S::SessionUUID, "I18NString"),
                        SQZGField("RiskScore", &S::RiskScore, "int"),
                        SQZGField("IncidentDetails", &S::IncidentDetails, "I18NString"));
    }
    int CheckValid() const { return 0; }

    CQZGI18NString SessionUUID;
    std::int32_t RiskScore = 0;
    CQZGI18NString IncidentDetails;
};
