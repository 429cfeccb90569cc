#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NContainer.h"

#include <string.h>

#include <cstddef>
#include <cstring>
#include <typeinfo>

#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NStringException.h"

namespace {

constexpr char kSourceFile[] = "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NContainer";

bool Within(UChar const* p, unsigned short const* area, int count) {
    auto const* begin = reinterpret_cast<UChar const*>(area);
    return area != nullptr && count > 0 && p >= begin && p < begin + count;
}

}  // namespace

icu::Locale* CQZGI18NContainer::s_pDefaultLocale = nullptr;
icu::Locale* CQZGI18NContainer::s_pOperativeLocale = nullptr;
icu::Collator* CQZGI18NContainer::s_pCollatorDefault = nullptr;
icu::Collator* CQZGI18NContainer::s_pCollatorDefaultIgnoreCase = nullptr;
icu::Collator* CQZGI18NContainer::s_pCollatorOperative = nullptr;
icu::Collator* CQZGI18NContainer::s_pCollatorOperativeIgnoreCase = nullptr;

CQZGI18NContainer::CQZGI18NContainer(int destructible) : m_bDestructible(destructible == 1) {}

CQZGI18NContainer::~CQZGI18NContainer() {
    m_bIcuStringIsCurrent = false;
    m_pLastWrittenBuffer = nullptr;
    // The ICU string may alias the UTF-16 buffer's storage: it goes first.
    DeleteIcuString();
    delete m_pAssistBufferAscii;
    delete m_pAssistBufferUTF8;
    delete m_pAssistBufferUChar;
}

void CQZGI18NContainer::CreateIcuString() {
    if (m_pIcuString == nullptr)
        m_pIcuString = new icu::UnicodeString();  // ICU's operator new: null when out of memory
}

icu::UnicodeString* CQZGI18NContainer::GetIcuString() {
    CreateIcuString();
    return m_pIcuString;
}

void CQZGI18NContainer::CreateAsciiBuffer() {
    if (m_pAssistBufferAscii == nullptr)
        m_pAssistBufferAscii = new CQZGI18NAssistBufferAscii(this);
}

void CQZGI18NContainer::CreateUTF8Buffer() {
    if (m_pAssistBufferUTF8 == nullptr)
        m_pAssistBufferUTF8 = new CQZGI18NAssistBufferUTF8(this);
}

void CQZGI18NContainer::CreateUCharBuffer() {
    if (m_pAssistBufferUChar == nullptr)
        m_pAssistBufferUChar = new CQZGI18NAssistBufferUChar(this);
}

void CQZGI18NContainer::InvalidateAssistBuffers() {
    if (m_pAssistBufferAscii != nullptr)
        m_pAssistBufferAscii->Invalidate();
    if (m_pAssistBufferUTF8 != nullptr)
        m_pAssistBufferUTF8->Invalidate();
    if (m_pAssistBufferUChar != nullptr)
        m_pAssistBufferUChar->InvalidateKeepBinding();
}

bool CQZGI18NContainer::IcuStringUsesUCharStorage() const {
    if (m_pIcuString == nullptr || m_pAssistBufferUChar == nullptr)
        return false;
    UChar const* units = m_pIcuString->getBuffer();
    if (units == nullptr)
        return false;
    CQZGI18NAssistBufferUChar* b = m_pAssistBufferUChar;
    return Within(units, b->GetStaticBuffer(), 8) ||
           Within(units, b->GetDynamicBuffer(), b->GetDynamicCapacity()) ||
           Within(units, b->GetWorkingStorage(), b->GetWorkingCapacity());
}

// A caller's read-only UTF-16 text adopted in place must never be written.
bool CQZGI18NContainer::IcuStringIsReadOnlyCallerText() const {
    return IcuStringUsesUCharStorage() &&
           m_pAssistBufferUChar->GetExternalBufferType() == ReadOnlyReusableExternalBuffer;
}

void CQZGI18NContainer::ZeroIcuString() {
    if (m_pIcuString == nullptr || m_pIcuString->isBogus())
        return;
    if (IcuStringIsReadOnlyCallerText()) {
        *m_pIcuString = icu::UnicodeString();  // drops the alias without writing
        return;
    }
    UChar* units = m_pIcuString->getBuffer(-1);
    if (units == nullptr)
        return;
    int32_t const capacity = m_pIcuString->getCapacity();
    if (capacity > 0)
        explicit_bzero(units, static_cast<std::size_t>(capacity) * sizeof(UChar));
    m_pIcuString->releaseBuffer(0);
}

void CQZGI18NContainer::DeleteIcuString() {
    if (m_bDestructible)
        ZeroIcuString();
    delete m_pIcuString;
    m_pIcuString = nullptr;
}

void CQZGI18NContainer::ClearAll() {
    if (m_pIcuString != nullptr) {
        if (m_bDestructible)
            ZeroIcuString();
        else
            m_pIcuString->remove();  // also makes a bogus value valid; ICU keeps the capacity
    }
    m_bIcuStringIsCurrent = true;
    ForEachAssistBuffer([](CQZGI18NAssistBufferBase& buffer) { buffer.Reset(); });
    m_pLastWrittenBuffer = nullptr;
}

void CQZGI18NContainer::FillUnusedCapacity() {
    if (m_pIcuString != nullptr && !IcuStringIsReadOnlyCallerText()) {
        int32_t const length = m_pIcuString->length();
        UChar* units = m_pIcuString->getBuffer(-1);
        if (units != nullptr) {
            int32_t const capacity = m_pIcuString->getCapacity();
            if (capacity > length)
                std::memset(units + length, 0xCC,
                            static_cast<std::size_t>(capacity - length) * sizeof(UChar));
            m_pIcuString->releaseBuffer(length);
        }
    }
    // The UTF-16 buffer records no size for converted or formatted content,
    // so its fill would take the storage the ICU string uses in place for
    // spare room and overwrite the value.
    bool const keepUChar = IcuStringUsesUCharStorage();
    ForEachAssistBuffer([&](auto& buffer) {
        if (!keepUChar || static_cast<void*>(&buffer) != m_pAssistBufferUChar)
            buffer.FillSpareStorage();
    });
    m_pLastWrittenBuffer = nullptr;
}

int CQZGI18NContainer::GetUCharBufferCapacity(CQZGI18NAssistBufferUChar* buffer) {
    return buffer != nullptr && buffer->IsValid() ? buffer->GetWorkingCapacity() : 0;
}

void CQZGI18NContainer::AssignFromUCharBuffer(CQZGI18NAssistBufferUChar* buffer, int length) {
    int const capacity = GetUCharBufferCapacity(buffer);
    auto* text = buffer != nullptr
                     ? const_cast<UChar*>(static_cast<UChar const*>(buffer->GetData()))
                     : nullptr;
    CreateIcuString();
    if (m_pIcuString != nullptr) {
        // The array the ICU string leaves behind may hold an earlier secret.
        if (m_bDestructible && !IcuStringUsesUCharStorage())
            ZeroIcuString();
        if (text != nullptr && buffer->GetExternalBufferType() == ReadOnlyReusableExternalBuffer)
            AliasReadOnlyText(text, length, capacity);
        else
            m_pIcuString->setTo(text, length, capacity);
    }
    m_bIcuStringIsCurrent = true;
    if (m_pIcuString != nullptr && m_pIcuString->isBogus()) {
        int const status = m_IcuStatus;
        RaiseI18NException<CQZGI18NIcuException>(typeid(this).name(), kSourceFile, __LINE__,
                                                 "QZS8N203E", length, capacity, status,
                                                 u_errorName(static_cast<UErrorCode>(status)));
    }
}

// A caller's read-only text is shared as read-only: a writable alias would
// let ICU write into it (the terminator of getTerminatedBuffer, an edit that
// fits the capacity), which corrupts the caller's text or faults on
// read-only memory. ICU copies a read-only alias before it changes it. The
// same lengths are refused as for a writable alias.
void CQZGI18NContainer::AliasReadOnlyText(UChar* text, int length, int capacity) {
    if (length < -1 || capacity < 0 || length > capacity) {
        m_pIcuString->setToBogus();
        return;
    }
    if (length == -1) {
        int measured = 0;
        while (measured < capacity && text[measured] != 0)
            ++measured;
        length = measured;
    }
    bool const terminated = length < capacity && text[length] == 0;
    m_pIcuString->setTo(terminated, text, length);
}

void CQZGI18NContainer::DetachIcuStringFromUCharBuffer() {
    if (!IcuStringUsesUCharStorage())
        return;
    icu::UnicodeString own(*m_pIcuString);  // a copy of an alias owns its units
    *m_pIcuString = own;
    if (m_bDestructible) {
        // The temporary's own array (inside it for a short text) goes unwiped otherwise.
        int32_t const capacity = own.getCapacity();
        UChar* units = own.getBuffer(-1);
        if (units != nullptr) {
            explicit_bzero(units, static_cast<std::size_t>(capacity) * sizeof(UChar));
            own.releaseBuffer(0);
        }
    }
}

bool CQZGI18NContainer::IsIcuStringUsable() const {
    return m_pIcuString == nullptr || !m_pIcuString->isBogus();
}

// The last-written mark must not outlive the buffer it names.
void CQZGI18NContainer::ForgetReleasedLastWritten() {
    CQZGI18NAssistBufferBase* const kept[] = {m_pAssistBufferAscii, m_pAssistBufferUTF8,
                                              m_pAssistBufferUChar};
    for (CQZGI18NAssistBufferBase* buffer : kept)
        if (buffer != nullptr && buffer == m_pLastWrittenBuffer)
            return;
    m_pLastWrittenBuffer = nullptr;
}

void CQZGI18NContainer::ReleaseAll() {
    DeleteIcuString();
    ReleaseAssistBuffer(m_pAssistBufferAscii);
    ReleaseAssistBuffer(m_pAssistBufferUTF8);
    ReleaseAssistBuffer(m_pAssistBufferUChar);
    ForgetReleasedLastWritten();
    InvalidateAssistBuffers();
}

void CQZGI18NContainer::ReleaseNarrowBuffers() {
    ReleaseAssistBuffer(m_pAssistBufferAscii);
    ReleaseAssistBuffer(m_pAssistBufferUTF8);
    ForgetReleasedLastWritten();
    InvalidateAssistBuffers();
}
