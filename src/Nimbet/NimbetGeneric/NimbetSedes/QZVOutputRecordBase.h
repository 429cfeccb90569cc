#pragma once
// QZVOutputRecordBase: the base of every typed answer record of the Vault
// protocol. A record is its type number (m_iOutputId) and an ordered list of
// fields (members of the concrete record class, registered in wire order). Its
// wire form for a peer version is
//     [type number, 4 bytes big-endian, when it is > 0 and not suppressed]
//     then, per logical field, the one form selected for the peer
// with nothing else: no header, length, count or padding.
//
// Passes:
//   Serialize    two passes: a null buffer measures (and fixes the selection
//                for the peer), then writes into a buffer of that length for
//                the same peer (GXFMT017E without the measuring pass, GXFMT018E
//                for another peer);
//   Deserialize  reads the fields from a received record, never beyond the
//                `length` bytes that arrived (GXFMT075E); client role only
//                unless raw (GXFMT003E); a type number other than the
//                record's is refused (GXFMT075E);
//   DirectFlatten converts a received record straight into the caller's host
//                form, bounded the same way (GXFMT076E, also for another
//                type number); client role only (GXFMT005E); a null buffer
//                is GXFMT032E;
//   LoadHostForm takes the primaries' values back from such a host form (for
//                the same peer), each through the form that travelled.
// Each measuring pass, Deserialize and DirectFlatten start the selection
// afresh (every field unassigned), so one record object serves peers of
// different versions one after the other. All passes need QZVaultProtocol::Init
// (GXFMT001E). A Unicode failure inside a field becomes GXFMT073E, GXFMT075E or
// GXFMT076E naming the record and the field; other exceptions pass through and
// the fields converted so far keep their values.
//
// Fields: a hand-written record class has its fields as members and
// registers them (RegisterField, RegisterReference: each reference form right
// behind its primary or the primary's previous form, newest first); a
// table-built record (QZVOutputTableRecord.h) owns fields made from its rows.
// The value accessors by name (SetNumber, GetText, ...) reach the primaries
// of either kind; a name the record lacks, or a value of another sort, is
// refused with GXFMT073E (setting) or GXFMT075E (reading).
//
// One thread at a time.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetSedes/QZVOutputFieldTemplates.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocol.h"

struct QZVOutputRecordTable;

class QZVOutputRecordBase : public QZVaultProtocol {
public:
    static constexpr int kNameSize = 32;
    // Room reserved in the field list, so that registration never reallocates.
    static constexpr std::size_t kReservedFields = 250;

    QZVOutputRecordBase();
    QZVOutputRecordBase(QZVOutputRecordBase const&) = delete;
    QZVOutputRecordBase& operator=(QZVOutputRecordBase const&) = delete;
    ~QZVOutputRecordBase() override;

    virtual char const* GetName() const { return m_szName; }
    virtual QZVOutputRecordBase* GetOutputRecord() { return this; }
    // Running length 0, every field unassigned.
    virtual void ResetFieldLinks();
    // The record's network length for the peer; with a buffer, writes it.
    virtual std::uint64_t Serialize(BINVERSIONINFO const* peer, char* buffer,
                                    bool suppressTypeNumber);
    // Reads the record from `buffer`, of which `length` bytes arrived; raw
    // reads no type number and is allowed in either role. The bytes consumed.
    virtual std::uint64_t Deserialize(BINVERSIONINFO const* peer, char const* buffer,
                                      std::uint64_t length, bool raw);
    // Running length 0, every field cleared; the type number stays.
    virtual void ClearFields();
    // Converts the record at `buffer` (`length` bytes arrived) into host form
    // at `host` (null: only measures); both counters are set. Returns 0.
    virtual int DirectFlatten(BINVERSIONINFO const* peer, char const* buffer, std::uint64_t length,
                              char* host, std::uint64_t* networkLength, std::uint64_t* hostLength);
    // Some field of the list has `field` as its primary.
    virtual bool ContainsFieldReference(QZVOutputFieldBase const* field) const;
    // Runs before the fields are written (buffer null in the measuring pass);
    // records that adapt values for old peers override it.
    virtual void PrepareForSerialize(BINVERSIONINFO const* peer, char* buffer);

    // The form of `primary`'s value that travels for the peer (see
    // QZVOutputFieldBase::GetSelectedForm); null when none does.
    QZVOutputFieldBase const* SelectedForm(QZVOutputFieldBase const* primary,
                                           BINVERSIONINFO const* peer) const;
    // Loads every primary's value from the host form that DirectFlatten left
    // for `peer` (`length` bytes); returns the host bytes taken.
    std::uint64_t LoadHostForm(BINVERSIONINFO const* peer, char const* host, std::uint64_t length);

    // The field registered under `name` (null when none), and the value
    // accessors by field name.
    QZVOutputFieldBase* FindField(char const* name) const;
    std::size_t GetFieldCount() const { return m_Fields.size(); }
    QZVOutputFieldBase* GetField(std::size_t index) const { return m_Fields.at(index); }
    void SetNumber(char const* name, std::int64_t value);
    std::int64_t GetNumber(char const* name) const;
    void SetText(char const* name, char const* text);
    std::string GetText(char const* name) const;
    void SetBytes(char const* name, void const* data, std::size_t size);
    void GetBytes(char const* name, void* data, std::size_t size) const;

    int GetOutputId() const { return m_iOutputId.GetValue(); }
    // The type number in the first 4 bytes (big-endian) of a record that
    // arrived with `length` bytes; -1 when fewer arrived.
    static void ReadOutputId(char const* buffer, std::uint64_t length, int* outputId);

    // A record is no output buffer: converting it to one raises GXFMT016E.
    operator char*() const;

protected:
    // Registration by the concrete record's constructor, in wire order.
    void RegisterField(QZVOutputFieldBase& field, char const* name);
    template <BINVERSIONINFO const* V>
    void RegisterReference(QZVOutputFieldReference<V>& reference, QZVOutputFieldBase& primary,
                           char const* name) {
        reference.SetReference(&primary, name);
        m_Fields.push_back(&reference);
    }
    void SetRecordName(char const* name);
    // Builds and registers the fields of `table` (QZVOutputTableRecord.h),
    // owned by this record.
    void RegisterTable(QZVOutputRecordTable const& table);

    char m_szName[kNameSize] = {};
    std::vector<QZVOutputFieldBase*> m_Fields;
    QZVOutputFieldBaseType<int, &VERSION_ANY, false> m_iOutputId;
    BINVERSIONINFO m_SizingVersion{};
    bool m_bSized = false;
    std::uint64_t m_nRunningLength = 0;
    std::vector<std::unique_ptr<QZVOutputFieldBase>> m_OwnedFields;

private:
    void CheckInitialized() const;
    void UnassignAll();
    // Reads the type number at buffer and refuses another than the record's.
    void CheckTypeNumber(char const* buffer, std::uint64_t length, bool flattening);
    // The primary named `name`, or `code` naming the record and the field.
    QZVOutputFieldBase& NamedField(char const* name, char const* code) const;
    [[noreturn]] void RaiseAccess(char const* code, char const* name, char const* reason) const;
};

// The class between the record base and every record class: N is the record
// type number, Name the record's name for messages.
template <int N, char const* Name>
class QZVOutputRecord : public QZVOutputRecordBase {
public:
    QZVOutputRecord() {
        int const outputId = N;
        m_iOutputId.SetValue(&outputId);
        SetRecordName(Name);
    }
    using QZVOutputRecordBase::Serialize;
    // The record with its type number.
    virtual std::uint64_t Serialize(BINVERSIONINFO const* peer, char* buffer) {
        return QZVOutputRecordBase::Serialize(peer, buffer, false);
    }
};
