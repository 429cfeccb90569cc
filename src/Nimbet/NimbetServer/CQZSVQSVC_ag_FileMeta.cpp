#include "Nimbet/NimbetServer/CQZSVQSVC_ag_FileMeta.h"

#include <string>

namespace {

constexpr QZSRecordRule kCategoryRecords[] = {
    {41, false, 0, "FileCategory", "", &QZSReadInto<SQZGFileCategory>},
};
constexpr QZSRecordRule kCategoriesListRecords[] = {
    {41, false, 0, "FileCategory", "", &QZSReadAppended<&SQZGFileCategoriesList::Categorys>},
};
constexpr QZSRecordRule kVersionsRecords[] = {
    {12, false, 0, "File", "", &QZSReadAppended<&SQZGFilesList::Files>},
    {83, false, 0, "FileIdentifier", "", &QZSReadAppended<&SQZGFilesList::FileIdentifiers>},
};
constexpr QZSRecordRule kFileRecords[] = {
    {12, false, 0, "File", "", &QZSReadInto<SQZGFile>},
};
constexpr QZSRecordRule kMetadataRecords[] = {
    {106, false, 0, "AccountMetadataItem", "",
     &QZSReadAppended<&SQZGAccountMetadata::AccountMetadataItems>},
};
constexpr QZSRecordRule kSessionMetadataRecords[] = {
    {107, false, 0, "SessionMetadata", "", &QZSReadInto<SQZGSessionMetadata>},
};
constexpr QZSRecordRule kRecordingsRecords[] = {
    {83, false, 0, "FileIdentifier", "", &QZSReadAppended<&SQZGFilesList::FileIdentifiers>},
};

// The last position of `separator` in the name, when it comes after the
// name's first character; npos otherwise.
std::string::size_type SeparatorAfterFirst(std::string const& name, char separator) {
    std::string::size_type const at = name.rfind(separator);
    return at != std::string::npos && at > 0 ? at : std::string::npos;
}

}  // namespace

template <int TMode>
std::span<QZSRecordRule const> QZSFileAddUpdateCategoryRow<TMode>::Records() {
    return kCategoryRecords;
}

template <int TMode>
void QZSFileAddUpdateCategoryRow<TMode>::UpdateMDC(IQZSServiceCallContext& manager,
                                                   Parms const& parms, Result const& result) {
    if (TMode == QZS_FILE_CATEGORY_ADD)
        manager.UpdateMDCAfterFileCategoryAdd(parms, result);
    else
        manager.UpdateMDCAfterFileCategoryUpdate(parms, result);
}

void QZSFileDeleteCategoryRow::UpdateMDC(IQZSServiceCallContext& manager, Parms const& parms) {
    manager.UpdateMDCAfterFileCategoryDelete(parms);
}

std::span<QZSRecordRule const> QZSFileListCategoriesRow::Records() {
    return kCategoriesListRecords;
}

std::span<QZSRecordRule const> QZSFileVersionsRow::Records() {
    return kVersionsRecords;
}

void QZSFileVersionsRow::AfterReading(Parms const& parms, Result& result) {
    std::string const name = parms.FileName.Cstr();
    std::string::size_type const at = SeparatorAfterFirst(name, '\\');
    std::string const folder = at == std::string::npos ? name : name.substr(0, at + 1);
    for (SQZGFile* file : result.Files) {
        file->SafeName = parms.SafeName;
        file->Path = CQZGVaultFileName(folder.c_str());
    }
}

std::span<QZSRecordRule const> QZSValidateObjectContentRow::Records() {
    return kFileRecords;
}

void QZSValidateObjectContentRow::AfterReading(Parms const& parms, Result& result) {
    CQZSVQSVCValidateObjectContent::SetResultLocation(parms, result);
}

void QZSValidateObjectContentRow::UpdateMDC(IQZSServiceCallContext& manager, CQZSVQSVC const& call,
                                            Parms const& /*parms*/, Result const& result) {
    manager.UpdateMDCAfterValidateObjectContent(call, result);
}

void CQZSVQSVCValidateObjectContent::SetResultLocation(Parms const& parms, Result& result) {
    result.SafeName = Stringic(QZSValidateObjectContentRow::SafeName(parms).Cstr());
    std::string const name = QZSNarrowSafeName(parms.GetFileNameI18N()).Cstr();
    std::string::size_type const at = SeparatorAfterFirst(name, '\\');
    if (at != std::string::npos)
        result.Path = CQZGVaultFileName(name.substr(0, at).c_str());
}

void QZSCheckPasswordHistoryMatchRow::ReadRaw(Result& result, UITSOutput const& collector,
                                              BINVERSIONINFO const* peer) {
    QZSReadFirstItem(collector, [&](char const*& cursor, char const* end) {
        result.ReadFromOutputRecord(peer, cursor, end);
    });
}

std::span<QZSRecordRule const> QZSGetAccountMetadataRow::Records() {
    return kMetadataRecords;
}

std::span<QZSRecordRule const> QZSUpdateAccountMetadataRow::Records() {
    return kMetadataRecords;
}

std::span<QZSRecordRule const> QZSUpdateSessionRiskScoreRow::Records() {
    return kSessionMetadataRecords;
}

std::span<QZSRecordRule const> QZSFindRecordingsRow::Records() {
    return kRecordingsRecords;
}

template struct QZSFileAddUpdateCategoryRow<QZS_FILE_CATEGORY_ADD>;
template struct QZSFileAddUpdateCategoryRow<QZS_FILE_CATEGORY_UPDATE>;
template class CQZSVQSVCGenerated<QZSFileAddUpdateCategoryRow<QZS_FILE_CATEGORY_ADD>>;
template class CQZSVQSVCGenerated<QZSFileAddUpdateCategoryRow<QZS_FILE_CATEGORY_UPDATE>>;
template class CQZSVQSVCGenerated<QZSFileDeleteCategoryRow>;
template class CQZSVQSVCGenerated<QZSFileListCategoriesRow>;
template class CQZSVQSVCGenerated<QZSFileVersionsRow>;
template class CQZSVQSVCGenerated<QZSValidateObjectContentRow>;
template class CQZSVQSVCGenerated<QZSCheckPasswordHistoryMatchRow>;
template class CQZSVQSVCGenerated<QZSGetAccountMetadataRow>;
template class CQZSVQSVCGenerated<QZSUpdateAccountMetadataRow>;
template class CQZSVQSVCGenerated<QZSUpdateSessionRiskScoreRow>;
template class CQZSVQSVCGenerated<QZSEnableVaultFileCategoriesRow>;
template class CQZSVQSVCGenerated<QZSFindRecordingsRow>;
