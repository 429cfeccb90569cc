#include "Nimbet/NimbetServer/CQZSVQSVC_ag_SafeCategory.h"

namespace {

constexpr QZSRecordRule kCategoryRecords[] = {
    {39, false, 0, "SafeFileCategory", "", &QZSReadInto<SQZGSafeFileCategory>},
};

}  // namespace

MuscleString QZSAddSafeFileCategoryRow::SafeName(Parms const& parms) {
    return QZSNarrowSafeName(parms.GetSafeNameI18N());
}

void QZSAddSafeFileCategoryRow::Fill(Input& input, Parms const& parms, UITSOutput* collector) {
    parms.ToInfo(input);
    input.pOutput = collector;
}

std::span<QZSRecordRule const> QZSAddSafeFileCategoryRow::Records() {
    return kCategoryRecords;
}

template class CQZSVQSVCGenerated<QZSAddSafeFileCategoryRow>;
