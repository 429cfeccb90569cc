#pragma once
// SQZGBundleParms: the bundle information that every input structure of a
// Vault service embeds (BundleParms), one per request: the request's bundle
// condition type and two values carried with it that no operation of the
// system interprets. It is itself an input structure (its own parameter text
// holder, the cache flags, one cache entry), with no bundle information of
// its own; the embedding structure copies it first and never compares or
// clears it. Threads and failures: as every structure.

#include <cstdint>

#include "Nimbet/NimbetStructs/SQZGBase/SQZGStructPattern.h"

struct SQZGBundleParms : SQZGStruct<SQZGBundleParms, SQZGInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGBundleParms)
    static constexpr auto Fields() {
        using S = SQZGBundleParms;
        return SQZGRows(SQZGField("iBundleConditionType", &S::iBundleConditionType, "int"),
                        SQZGField("sBundleValue", &S::sBundleValue, "short"),
                        SQZGField("BundleValueText", &S::BundleValueText, "icString"));
    }

    // The condition a service object gives its call's bundle condition
    // block: 0, 1, 3 and 4 as they are, every other value 0.
    std::int16_t GetCallConditionType() const;

    std::int32_t iBundleConditionType = 0;
    std::int16_t sBundleValue = 0;
    Stringic BundleValueText;
};

// Made once, in the area's source: every unit that uses a structure would
// otherwise make the pattern's members again for it.
extern template class SQZGStruct<SQZGBundleParms, SQZGInputKind>;
