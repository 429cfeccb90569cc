/*
 * Supplies the record tables that say where an answer's Safe file category is stored, and
 * instantiates the category services. Add and update share a table that fills one
 * SQZGSafeFileCategory; the list service appends to Categorys instead. Both tables name the same
 * converter, so changing it affects all three.
 */
#include "Nimbet/NimbetServer/CQZSVQSVC_ag_SafeCategory.h"

namespace {

constexpr QZSRecordRule kCategoryRecords[] = {
    {39, false, 0, "SafeFileCategory", "",
     &QZSReadInto<SQZGSafeFileCategory,
                  &SQZGSafeFileCategory::SafeFileCategoryOutput2SQZGSafeFileCategory>},
};
constexpr QZSRecordRule kCategoriesListRecords[] = {
    {39, false, 0, "SafeFileCategory", "",
     &QZSReadAppended<&SQZGSafeFileCategoriesList::Categorys,
                      &SQZGSafeFileCategory::SafeFileCategoryOutput2SQZGSafeFileCategory>},
};

}  // namespace

std::span<QZSRecordRule const> QZSAddSafeFileCategoryRow::Records() {
    return kCategoryRecords;
}

std::span<QZSRecordRule const> QZSSafeFileCategoriesListRow::Records() {
    return kCategoriesListRecords;
}

std::span<QZSRecordRule const> QZSUpdateSafeFileCategoryRow::Records() {
    return kCategoryRecords;
}

template class CQZSVQSVCGenerated<QZSAddSafeFileCategoryRow>;
template class CQZSVQSVCGenerated<QZSSafeFileCategoriesListRow>;
template class CQZSVQSVCGenerated<QZSUpdateSafeFileCategoryRow>;
template class CQZSVQSVCGenerated<QZSDeleteSafeFileCategoryRow>;
