/*
 * Holds what output fields share: their name and owning record, the bounds checks made before
 * bytes are read from an answer, and the exceptions raised when these fail. The checks end in the
 * raise methods, which add the record and field names to the error. Callers rely on those methods
 * to throw, since the code continues as if the check had passed.
 */
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVOutputFieldBase.h"

#include <cstdio>
#include <cstring>
#include <string>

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

// A null name leaves the old one in place. Otherwise the array is zeroed and at most kNameSize - 1
// characters are copied, so a longer name is cut but still ends in a NUL.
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

bool QZVOutputFieldBase::HasName(char const* name) const {
    // Cut to the same length as in CopyName, so an overlong name still matches its stored form.
    // The NUL test keeps "Count" from matching a stored "Count2".
    std::size_t const n = strnlen(name, kNameSize - 1);
    return std::strncmp(m_szName, name, n) == 0 && m_szName[n] == 0;
}

char const* QZVOutputFieldBase::GetRecordName() const {
    QZVOutputRecordBase const* owner = m_pOwner;
    // A field without an owner reports the owner of the field it refers to, one step away; failing
    // that, the name is empty.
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

QZVOutputFieldBase const* QZVOutputFieldBase::GetSelectedForm(BINVERSIONINFO const* peer) const {
    // The owning record makes the choice; a field on its own can offer just itself, or null for an
    // unsupported version.
    if (m_pOwner != nullptr) {
        return m_pOwner->SelectedForm(this, peer);
    }
    return IsSupportedByVersion(peer) ? this : nullptr;
}

std::uint64_t QZVOutputFieldBase::LoadHostForm(BINVERSIONINFO const*, QZVOutputFieldBase const*,
                                               char const*, std::uint64_t) {
    return 0;
}

void QZVOutputFieldBase::StartFlatten(char const* buffer, std::uint64_t available,
                                      std::uint64_t wire, std::uint64_t host,
                                      std::uint64_t* networkLength,
                                      std::uint64_t* hostLength) const {
    if (buffer == nullptr) {
        RaiseNullBuffer(true);
    }
    RequireAvailable(wire, available, true);
    *networkLength = wire;
    *hostLength = host;
}

std::uint64_t QZVOutputFieldBase::NarrowTextLength(char const* buffer, std::uint64_t available,
                                                   std::uint64_t n, bool flattening) const {
    // With n = 10 and 4 bytes left, "ab" and its NUL give 3, the NUL included. An empty window
    // skips the search, so the buffer is not touched.
    std::uint64_t const window = available < n ? available : n;
    void const* end = window == 0 ? nullptr : std::memchr(buffer, 0, window);
    if (end != nullptr) {
        return static_cast<std::uint64_t>(static_cast<char const*>(end) - buffer) + 1;
    }
    // No NUL within the field: a field of n bytes is cut to n - 1; a text that
    // runs into the end of the answer is refused.
    RequireAvailable(n, available, flattening);
    return n;
}

void QZVOutputFieldBase::RaiseFieldError(char const* code, char const* reason) const {
    // GXFMT073E is the one code raised as a serialization error.
    if (std::strcmp(code, "GXFMT073E") == 0) {
        RaiseVaultProtocolException<QZVaultOutputSerializationException>(
            "QZVOutputFieldBase", kSourceFile, __LINE__, code, GetRecordName(), GetName(), reason);
    }
    RaiseVaultProtocolException<QZVaultOutputDeserializationException>(
        "QZVOutputFieldBase", kSourceFile, __LINE__, code, GetRecordName(), GetName(), reason);
}
