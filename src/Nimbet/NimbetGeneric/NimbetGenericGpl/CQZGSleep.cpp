#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGSleep.h"

#include "VQOSLib/xtime.h"

void CQZGSleep::Sleep(long totalMs, long sliceMs, void* context, bool (*shouldStop)(void*)) {
    if (sliceMs <= 0)
        return;
    int64_t const total = totalMs;
    int32_t const slices = static_cast<int32_t>(total / sliceMs);
    int64_t const rest = total % sliceMs;
    for (int32_t i = 0; i < slices; ++i) {
        if (shouldStop != nullptr && shouldStop(context))
            break;
        XSleep(static_cast<uint32_t>(sliceMs));
    }
    if (rest != 0 && (shouldStop == nullptr || !shouldStop(context)))
        XSleep(static_cast<uint32_t>(rest));
}

void CQZGSleep::Sleep(unsigned long ms) {
    XSleep(static_cast<uint32_t>(ms));
}
