#include "KeywardProtocol/IKWDMaterial.h"

#include <string.h>

#include <new>

#include "KeywardProtocol/CKWDProtocolExceptions.h"

namespace {

constexpr char kUnit[] = "KWDMaterial";

void FreeSlots(IKWDMaterial::Slot* slots, int count) {
    if (slots == nullptr)
        return;
    explicit_bzero(slots, sizeof(IKWDMaterial::Slot) * static_cast<size_t>(count));
    delete[] slots;
}

}  // namespace

IKWDMaterial::~IKWDMaterial() {
    ResetKeyMaterialArray();
}

void IKWDMaterial::addMaterial(MuscleString const& text) {
    if (text.Length() == 0)
        return;
    AllocOrExpandKeyMaterialsArray();
    MuscleString const lower = text.ToLowerCase();
    unsigned const length =
        lower.Length() < kMaxMaterialLength ? lower.Length() : kMaxMaterialLength;
    memcpy(m_pArray[m_count], lower.Cstr(), length);
    m_pArray[m_count][length] = '\0';
    ++m_count;
}

void IKWDMaterial::AllocOrExpandKeyMaterialsArray() {
    if (m_pArray != nullptr && m_count < m_allocated)
        return;
    int const allocated = m_pArray == nullptr ? 2 : m_allocated * 2;
    Slot* slots = new (std::nothrow) Slot[allocated]();
    if (slots == nullptr)
        KWD_RAISE(CKWDProtocolFailedToAllocateMemoryException, kKWDStaticClass,
                  m_pArray == nullptr ? -1 : -2, KWD_MSG_508E);
    if (m_pArray != nullptr)
        memcpy(slots, m_pArray, sizeof(Slot) * static_cast<size_t>(m_count));
    FreeSlots(m_pArray, m_allocated);
    m_pArray = slots;
    m_allocated = allocated;
}

void IKWDMaterial::ResetKeyMaterialArray() {
    FreeSlots(m_pArray, m_allocated);
    m_pArray = nullptr;
    m_count = 0;
    m_allocated = 0;
}
