#include "KeywardProtocol/IKWDMaterial.h"

#include <string.h>

#include <new>

#include "KeywardProtocol/CKWDProtocolExceptions.h"

namespace {

constexpr char kUnit[] = "KWDMaterial";

// The text of a slot and its zero byte: all that was written into it.
size_t Written(IKWDMaterial::Slot const& slot) {
    return strnlen(slot, sizeof slot - 1) + 1;
}

// Wipes the `used` slots (what was written into them: the others hold
// nothing) and frees the array.
void FreeSlots(IKWDMaterial::Slot* slots, int used) {
    if (slots == nullptr)
        return;
    for (int i = 0; i < used; ++i)
        explicit_bzero(slots[i], Written(slots[i]));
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
    // Not zeroed: a slot is written when it is taken (its text and a zero
    // byte), and only that is read, copied and wiped.
    Slot* slots = new (std::nothrow) Slot[allocated];
    if (slots == nullptr)
        KWD_RAISE(CKWDProtocolFailedToAllocateMemoryException, kKWDStaticClass,
                  m_pArray == nullptr ? -1 : -2, KWD_MSG_508E);
    for (int i = 0; i < m_count; ++i)
        memcpy(slots[i], m_pArray[i], Written(m_pArray[i]));
    FreeSlots(m_pArray, m_count);
    m_pArray = slots;
    m_allocated = allocated;
}

void IKWDMaterial::ResetKeyMaterialArray() {
    FreeSlots(m_pArray, m_count);
    m_pArray = nullptr;
    m_count = 0;
    m_allocated = 0;
}
