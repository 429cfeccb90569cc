#pragma once
// QZVOutputFieldBase: one field of an answer record (a number, a time, a text,
// an array) in one wire layout, present from a minimum protocol version.
//
// One logical value may exist in several forms: the primary (newest layout)
// and reference forms for older peers, registered right after it, newest
// first. The primary's link tells which form takes part for the current peer:
// null (none yet), the primary itself, or one of its references. A record pass
// (QZVOutputRecordBase) skips a field whose IsReference is true or that the
// peer does not support, assigns the rest (AssignSelf) and converts them.
//
// Reading is bounded: Deserialize and DirectFlatten get the bytes that are
// left of what arrived and a field that needs more raises
// QZVaultOutputDeserializationException (GXFMT075E reading, GXFMT076E direct
// flattening) before it reads anything. With a null buffer, Deserialize only
// reports the width (numeric and character kinds) or raises GXFMT071E (Unicode
// kinds); DirectFlatten raises GXFMT072E.
//
// A field is a member of its record object; it owns no memory outside itself
// and holds no lock: one thread at a time, with its record.

#include <cstdint>

#include "Owbglbl/BinVersionInfo.h"

class QZVOutputRecordBase;

class QZVOutputFieldBase {
public:
    // Names hold at most 31 characters and a NUL.
    static constexpr int kNameSize = 32;
    // The "available" of a pass that reads no bytes (a null buffer).
    static constexpr std::uint64_t kNoLimit = ~std::uint64_t{0};

    QZVOutputFieldBase(void* value, std::uint64_t size);
    QZVOutputFieldBase(QZVOutputFieldBase const&) = delete;
    QZVOutputFieldBase& operator=(QZVOutputFieldBase const&) = delete;
    virtual ~QZVOutputFieldBase() = default;

    virtual bool IsSupportedByVersion(BINVERSIONINFO const* peer) const = 0;
    // Writes the field's wire form at buffer (null: only measures); the bytes.
    virtual std::uint64_t Serialize(BINVERSIONINFO const* peer, char* buffer) = 0;
    // Reads the value from buffer, of which `available` bytes arrived; the
    // bytes consumed.
    virtual std::uint64_t Deserialize(BINVERSIONINFO const* peer, char const* buffer,
                                      std::uint64_t available) = 0;
    // Unassigns the field and empties its value.
    virtual void Clear() = 0;
    // Converts the wire form at buffer (`available` bytes left) into the host
    // form at host (null: only measures); reports both widths; returns 0.
    virtual int DirectFlatten(BINVERSIONINFO const* peer, char const* buffer,
                              std::uint64_t available, char* host, std::uint64_t* networkLength,
                              std::uint64_t* hostLength) = 0;
    virtual void Unassign() { m_pLink = nullptr; }
    // The owner record holds a reference form of this field.
    virtual bool IsReferencedInRecord() const;
    virtual bool IsActive(BINVERSIONINFO const* peer) const {
        return IsSupportedByVersion(peer) || IsReferencedInRecord();
    }
    // A hook before the kind writes; a non-zero result is taken as the length.
    virtual std::uint64_t SerializeOverride(char* /*buffer*/) { return 0; }
    virtual bool IsReference() const { return m_pLink != nullptr && m_pLink != this; }
    virtual void AssignSelf() { m_pLink = this; }
    // The primary of a reference form; null for a primary.
    virtual QZVOutputFieldBase* GetReferencedField() const { return nullptr; }

    // Registration of a primary: owner and name (at most 31 characters kept).
    QZVOutputFieldBase* SetOwner(QZVOutputRecordBase* owner, char const* name);
    char const* GetName() const { return m_szName; }
    QZVOutputRecordBase* GetOwner() const { return m_pOwner; }
    // The record named in messages: the owner's, or for a reference form its
    // primary's owner's.
    char const* GetRecordName() const;

    // The link of the logical value (the templates work on their primary's).
    QZVOutputFieldBase* GetLink() const { return m_pLink; }
    void SetLink(QZVOutputFieldBase* link) { m_pLink = link; }
    void* GetValuePtr() const { return m_pValue; }
    std::uint64_t GetSize() const { return m_nSize; }

protected:
    // Raises GXFMT075E (or GXFMT076E when `flattening`) unless `needed` bytes
    // are available.
    void RequireAvailable(std::uint64_t needed, std::uint64_t available, bool flattening) const;
    // GXFMT071E / GXFMT072E for a null buffer.
    [[noreturn]] void RaiseNullBuffer(bool flattening) const;
    void CopyName(char const* name);

    QZVOutputFieldBase* m_pLink = nullptr;
    std::uint64_t m_nSize;
    QZVOutputRecordBase* m_pOwner = nullptr;
    char m_szName[kNameSize] = {};
    std::uint64_t m_nCapacity;  // width in host form
    std::uint64_t m_nLength;    // width in wire form
    void* m_pValue;
};

// The fields that compare values and whose widths the copiers read.
class QZVOutputFieldBaseOperatorEq : public QZVOutputFieldBase {
public:
    using QZVOutputFieldBase::QZVOutputFieldBase;

    virtual bool operator==(QZVOutputFieldBase const& other) const = 0;
    virtual bool operator!=(QZVOutputFieldBase const& other) const { return !(*this == other); }

    std::uint64_t* GetCapacityPtr() { return &m_nCapacity; }
    std::uint64_t* GetLengthPtr() { return &m_nLength; }
    void SetCapacity(std::uint64_t const* capacity) { m_nCapacity = *capacity; }
    void SetLength(std::uint64_t const* length) { m_nLength = *length; }
};
