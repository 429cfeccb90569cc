/*
 * Holds one constant client identity record and hands out its address.
 */
#include "MultiPlatClient/ServiceCallTypes.h"

namespace {
const NimbetClientAppInfo kClientAppInfo{{{9, 80, 0, 0}}, "QZVO", "OWB"};
}  // namespace

NimbetClientAppInfo const* GetNimbetClientAppInfo() {
    return &kClientAppInfo;
}
