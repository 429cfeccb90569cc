#include "Nimbet/NimbetStructs/SQZGBase/SQZGBundleParms.h"

std::int16_t SQZGBundleParms::GetCallConditionType() const {
    switch (iBundleConditionType) {
        case 0:
        case 1:
        case 3:
        case 4:
            return static_cast<std::int16_t>(iBundleConditionType);
        default:
            return 0;
    }
}

// The copy, assignment and destructor of the structures, and the pattern's
// members made once for each (SQZGStructPattern.h, the header's extern templates).
SQZG_STRUCT_DEFINE(SQZGBundleParms)
template class SQZGStruct<SQZGBundleParms, SQZGInputKind>;
