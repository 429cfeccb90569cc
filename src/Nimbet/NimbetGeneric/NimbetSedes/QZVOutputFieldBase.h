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
// A value is active for a peer (IsActive) only when some form of it travels
// to that peer: the primary, or one of its reference forms registered in the
// owner record. A value that does not travel is read back as empty (0, an
// empty text) and takes no host bytes.
//
// Beside the wire operations every field answers the value access below, so
// that code holding fields only through a record's list (table-built
// records, test peers, readers of host forms) can set and read values; a
// kind answers for what it holds and returns false otherwise.
//
// A field is a member of its record object (or owned by it); it owns no
// memory outside itself and holds no lock: one thread at a time, with its
// record.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Owbglbl/BinVersionInfo.h"

class CQZGI18NString;
class QZVOutputRecordBase;

// The shape a text form leaves in a record's host form (DirectFlatten).
enum class QZVHostTextForm { None, CodePage, Unicode, UTF8 };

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
    // Some form of this value travels for the peer (see above).
    virtual bool IsActive(BINVERSIONINFO const* peer) const {
        return GetSelectedForm(peer) != nullptr;
    }
    // A hook before the kind writes; a non-zero result is taken as the length.
    virtual std::uint64_t SerializeOverride(char* /*buffer*/) { return 0; }
    virtual bool IsReference() const { return m_pLink != nullptr && m_pLink != this; }
    virtual void AssignSelf() { m_pLink = this; }
    // The primary of a reference form; null for a primary.
    virtual QZVOutputFieldBase* GetReferencedField() const { return nullptr; }

    // The form of this value that travels for the peer: this field when the
    // peer supports it, else the first supported reference form in the owner
    // record; null when none travels. A reference form answers for itself.
    QZVOutputFieldBase const* GetSelectedForm(BINVERSIONINFO const* peer) const;

    // ---- Value access (false: the kind holds no value of that sort) ----
    // Numbers as 64-bit values (stored cut to the field's width).
    virtual bool SetNumber(std::int64_t /*value*/) { return false; }
    virtual bool GetNumber(std::int64_t* /*value*/) const { return false; }
    // Texts: UTF-8 for the Unicode kinds, the bytes as they are for the narrow
    // kinds. A text the field cannot hold whole is refused, never cut.
    virtual bool SetText(char const* /*text*/) { return false; }
    virtual bool GetText(std::string* /*text*/) const { return false; }
    // Byte arrays, and the narrow texts with their NUL: `size` bytes exactly.
    virtual bool SetBytes(void const* /*data*/, std::size_t /*size*/) { return false; }
    virtual bool GetBytes(void* /*data*/, std::size_t /*size*/) const { return false; }
    // The value storage a reference form works on: a Unicode text primary's
    // string, a narrow primary's characters (with their capacity).
    virtual CQZGI18NString* GetI18NValue() const { return nullptr; }
    virtual char* GetCharStorage(std::uint64_t* /*capacity*/) const { return nullptr; }
    // A reference form accepts `primary` as the value it carries.
    virtual bool LinksTo(QZVOutputFieldBase const& /*primary*/) const { return false; }
    // The shape this text form leaves in a host form for the peer.
    virtual QZVHostTextForm GetHostTextForm(BINVERSIONINFO const* /*peer*/) const {
        return QZVHostTextForm::None;
    }
    // Takes this primary's own value back from a record's host form at
    // `host` (`available` bytes left), `selected` being the form that
    // travelled (null: none, the value becomes empty and nothing is taken).
    // Returns the host bytes taken; a host form that ends early raises
    // GXFMT075E.
    virtual std::uint64_t LoadHostForm(BINVERSIONINFO const* peer,
                                       QZVOutputFieldBase const* selected, char const* host,
                                       std::uint64_t available);

    // Registration of a primary: owner and name (at most 31 characters kept).
    QZVOutputFieldBase* SetOwner(QZVOutputRecordBase* owner, char const* name);
    char const* GetName() const { return m_szName; }
    // The field is registered under `name` (held cut to 31 characters).
    bool HasName(char const* name) const;
    QZVOutputRecordBase* GetOwner() const { return m_pOwner; }
    // The record named in messages: the owner's, or for a reference form its
    // primary's owner's.
    char const* GetRecordName() const;

    // The link of the logical value (the templates work on their primary's).
    QZVOutputFieldBase* GetLink() const { return m_pLink; }
    void SetLink(QZVOutputFieldBase* link) { m_pLink = link; }
    void* GetValuePtr() const { return m_pValue; }
    std::uint64_t GetSize() const { return m_nSize; }

    // ---- Checks the kinds share ----
    // Raises GXFMT075E (or GXFMT076E when `flattening`) unless `needed` bytes
    // are available.
    void RequireAvailable(std::uint64_t needed, std::uint64_t available, bool flattening) const;
    // GXFMT071E / GXFMT072E for a null buffer.
    [[noreturn]] void RaiseNullBuffer(bool flattening) const;
    // The start of DirectFlatten for a form `wire` bytes wide on the wire and
    // `host` bytes in host form: a null buffer raises GXFMT072E, fewer than
    // `wire` bytes GXFMT076E; sets the two lengths.
    void StartFlatten(char const* buffer, std::uint64_t available, std::uint64_t wire,
                      std::uint64_t host, std::uint64_t* networkLength,
                      std::uint64_t* hostLength) const;
    // The bytes a narrow text of at most n bytes (NUL included) takes at
    // buffer: its length and NUL, or n when no NUL comes within n bytes (the
    // text is then cut to n - 1). Raises GXFMT075E (GXFMT076E) when the text
    // runs into the end of what arrived.
    std::uint64_t NarrowTextLength(char const* buffer, std::uint64_t available, std::uint64_t n,
                                   bool flattening) const;
    // Raises `code` (GXFMT073E writing, GXFMT075E reading, GXFMT076E
    // flattening) naming the record and this field, with `reason`.
    [[noreturn]] void RaiseFieldError(char const* code, char const* reason) const;

protected:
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
