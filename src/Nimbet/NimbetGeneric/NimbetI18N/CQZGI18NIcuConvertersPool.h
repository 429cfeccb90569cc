#pragma once
// The process-wide factory of ICU converters. Despite its name it keeps no
// converters: every conversion opens its own (GetConverter) and gives it back
// (ReleaseConverter), which closes it; ICU caches the shared tables.
//
// GetInstance makes the single instance on first use without a lock: the
// layer's start makes it under its own lock before other threads convert,
// and the layer's stop deletes it (DestroyInstance) when none convert any
// more. Failure: the converter's exceptions (CQZGI18NIcuConverter.h) pass to
// the caller of GetConverter; nothing is left allocated.

#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NIcuConverter.h"

class CQZGI18NIcuConvertersPool {
public:
    static CQZGI18NIcuConvertersPool* GetInstance();
    static void DestroyInstance();

    virtual ~CQZGI18NIcuConvertersPool();

    // A new converter, owned by the caller (give it back with ReleaseConverter).
    CQZGI18NIcuConverter* GetConverter(enEncodingType type, char const* codepageName,
                                       int stopToUnicode, int stopFromUnicode);
    // The default code page: GetConverter(1, none, false, false).
    CQZGI18NIcuConverter* GetConverter();
    // The configured code page: GetConverter(1, GetCodepageName(), false, false).
    CQZGI18NIcuConverter* GetConfiguredCodepageConverter();
    // Deletes the converter, if any, and nulls the caller's pointer.
    void ReleaseConverter(CQZGI18NIcuConverter*& converter);

    static CQZGI18NIcuConvertersPool* s_pIcuConvertersPool;

private:
    CQZGI18NIcuConvertersPool() = default;
};
