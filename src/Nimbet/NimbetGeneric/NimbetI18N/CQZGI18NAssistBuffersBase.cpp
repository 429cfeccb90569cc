/*
 * Supplies the state and defaults that the encoding-specific buffers inherit. Validity rests on
 * m_pData alone, so Reset makes the content stale by nulling that pointer. ICU access goes through
 * RequireContainer to the owning container, which is how the buffers of one string share one ICU
 * string and one status word.
 */
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NAssistBuffersBase.h"

#include <typeinfo>

#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NContainer.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NStringException.h"

namespace {

constexpr char kSourceFile[] = "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NAssistBuffersBase";

}  // namespace

const float CQZGI18NAssistBufferBase::BUFFER_DYNAMIC_EXTRA_ALLOCATION = 1.1f;

CQZGI18NAssistBufferBase::~CQZGI18NAssistBufferBase() = default;

void const* CQZGI18NAssistBufferBase::GetData() const {
    return m_pData;
}

bool CQZGI18NAssistBufferBase::IsValid() const {
    return m_pData != nullptr;
}

int CQZGI18NAssistBufferBase::GetSize() const {
    // Stale content counts 0 bytes whatever m_iSize still holds; GetLength has no such guard, so
    // test IsValid before relying on it.
    return IsValid() ? m_iSize : 0;
}

int CQZGI18NAssistBufferBase::GetLength() const {
    return m_iLength;
}

void CQZGI18NAssistBufferBase::Reset() {
    m_pData = nullptr;
    m_iSize = 0;
    m_iLength = 0;
}

bool CQZGI18NAssistBufferBase::IsDestructible() const {
    return m_pContainer != nullptr && m_pContainer->IsDestructible();
}

bool CQZGI18NAssistBufferBase::IsReusableExternalBuffer() const {
    // While this is false, the container's ReleaseAssistBuffer deletes the buffer; an override
    // that returns true keeps it alive.
    return false;
}
bool CQZGI18NAssistBufferBase::IsCopiedInputExternalBuffer() const {
    return false;
}
bool CQZGI18NAssistBufferBase::IsInputOnlyExternalBuffer() const {
    return false;
}
bool CQZGI18NAssistBufferBase::IsDirectExternalBuffer() const {
    return false;
}
bool CQZGI18NAssistBufferBase::IsDataOutsideBuffer() const {
    return false;
}

CQZGI18NContainer* CQZGI18NAssistBufferBase::RequireContainer() const {
    if (m_pContainer == nullptr)
        RaiseI18NException<CQZGI18NAssistBufferAssertionException>(typeid(this).name(), kSourceFile,
                                                                   __LINE__, "QZS8N103E");
    return m_pContainer;
}

icu::UnicodeString* CQZGI18NAssistBufferBase::GetIcuString() const {
    // The container creates a missing ICU string on this call, so even a const read can allocate.
    return RequireContainer()->GetIcuString();
}

void CQZGI18NAssistBufferBase::ResetIcuStatus() {
    RequireContainer()->ResetIcuStatus();
}

UErrorCode* CQZGI18NAssistBufferBase::GetIcuStatusPtr() const {
    return RequireContainer()->GetIcuStatusPtr();
}

int CQZGI18NAssistBufferBase::GetIcuStatus() const {
    return RequireContainer()->GetIcuStatus();
}

bool CQZGI18NAssistBufferBase::IsIcuFailure() const {
    return RequireContainer()->IsIcuFailure();
}

bool CQZGI18NAssistBufferBase::IsIcuFailureOtherThan(int code) const {
    // Lets a caller tolerate one expected error: with status 15, code 15 gives false and code 7
    // gives true.
    return RequireContainer()->IsIcuFailureOtherThan(code);
}
