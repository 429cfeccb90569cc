#include "Nimbet/NimbetGeneric/NimbetSedes/QZVOutputFieldBase.h"

#include <cstdio>
#include <cstring>

#include "Nimbet/NimbetGeneric/NimbetSedes/QZVOutputRecordBase.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocolExceptions.h"

namespace {

constexpr char kSourceFile[] = "Nimbet/NimbetGeneric/NimbetSedes/QZVOutputFieldBase";

}  // namespace

QZVOutputFieldBase::QZVOutputFieldBase(void* value, std::uint64_t size)
    : m_nSize(size), m_nCapacity(size), m_nLength(size), m_pValue(value) {}

bool QZVOutputFieldBase::IsReferencedInRecord() const {
    return m_pOwner != nullptr && m_pOwner->ContainsFieldReference(this);
}

void QZVOutputFieldBase::CopyName(char const* name) {
    if (name != nullptr) {
        std::memset(m_szName, 0, sizeof m_szName);
        std::memcpy(m_szName, name, strnlen(name, kNameSize - 1));
    }
}

QZVOutputFieldBase* QZVOutputFieldBase::SetOwner(QZVOutputRecordBase* owner, char const* name) {
    m_pOwner = owner;
    CopyName(name);
    return this;
}

char const* QZVOutputFieldBase::GetRecordName() const {
    QZVOutputRecordBase const* owner = m_pOwner;
    if (owner == nullptr && GetReferencedField() != nullptr) {
        owner = GetReferencedField()->GetOwner();
    }
    return owner != nullptr ? owner->GetName() : "";
}

void QZVOutputFieldBase::RequireAvailable(std::uint64_t needed, std::uint64_t available,
                                          bool flattening) const {
    if (needed <= available) {
        return;
    }
    char reason[128];
    std::snprintf(
        reason, sizeof reason, "the answer ends within the field (%llu bytes needed, %llu left).",
        static_cast<unsigned long long>(needed), static_cast<unsigned long long>(available));
    RaiseVaultProtocolException<QZVaultOutputDeserializationException>(
        "QZVOutputFieldBase", kSourceFile, __LINE__, flattening ? "GXFMT076E" : "GXFMT075E",
        GetRecordName(), GetName(), reason);
}

void QZVOutputFieldBase::RaiseNullBuffer(bool flattening) const {
    RaiseVaultProtocolException<QZVaultOutputDeserializationException>(
        "QZVOutputFieldBase", kSourceFile, __LINE__, flattening ? "GXFMT072E" : "GXFMT071E",
        GetRecordName(), GetName());
}
