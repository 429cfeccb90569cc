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
