/*
 * Hands out a newly opened ICU converter for each request and deletes it when it is given back.
 * The short GetConverter forms go through the full one, so there is a single place of allocation.
 */
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NIcuConvertersPool.h"

#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"

CQZGI18NIcuConvertersPool* CQZGI18NIcuConvertersPool::s_pIcuConvertersPool = nullptr;

CQZGI18NIcuConvertersPool* CQZGI18NIcuConvertersPool::GetInstance() {
    if (s_pIcuConvertersPool == nullptr)
        s_pIcuConvertersPool = new CQZGI18NIcuConvertersPool();
    return s_pIcuConvertersPool;
}

void CQZGI18NIcuConvertersPool::DestroyInstance() {
    // Works without an instance too, as deleting null does nothing. Nulling the pointer lets a
    // later GetInstance make a new one.
    delete s_pIcuConvertersPool;
    s_pIcuConvertersPool = nullptr;
}

CQZGI18NIcuConvertersPool::~CQZGI18NIcuConvertersPool() = default;

CQZGI18NIcuConverter* CQZGI18NIcuConvertersPool::GetConverter(enEncodingType type,
                                                              char const* codepageName,
                                                              int stopToUnicode,
                                                              int stopFromUnicode) {
    // The converter's constructor closes what it opened before it throws, and
    // new frees the object, so a failure leaves nothing allocated.
    return new CQZGI18NIcuConverter(type, codepageName, stopToUnicode, stopFromUnicode);
}

CQZGI18NIcuConverter* CQZGI18NIcuConvertersPool::GetConverter() {
    // Without a name the converter's constructor looks for one itself.
    return GetConverter(I18N_ENCODING_ASCII, nullptr, false, false);
}

CQZGI18NIcuConverter* CQZGI18NIcuConvertersPool::GetConfiguredCodepageConverter() {
    return GetConverter(I18N_ENCODING_ASCII, CQZGI18NString::GetCodepageName(), false, false);
}

void CQZGI18NIcuConvertersPool::ReleaseConverter(CQZGI18NIcuConverter*& converter) {
    // Null is accepted, and the pointer is nulled through the reference, so a second release of
    // the same variable does nothing.
    delete converter;
    converter = nullptr;
}
