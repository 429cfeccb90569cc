#pragma once
// The record template: an answer record class as data. A record is its type
// number, its name and a table of field rows in wire order, one row per
// field form: a primary (QZVField<Kind>("Name")) or a reference form right
// behind its primary or the primary's previous form, newest first
// (QZVFormOf<Kind>("Name_5_00", "Name")). A table is made of parts (spans of
// rows) so that records sharing a block of fields (a file list and a found
// file, a user's personal details) share its rows.
//
//   constexpr QZVOutputFieldRow kRows[] = {...};
//   constexpr std::span<QZVOutputFieldRow const> kParts[] = {kRows};
//   extern QZVOutputRecordTable const kSafesListTable{kParts};
//   using SafesListOutputNG = QZVOutputTableRecord<1, SafesListOutputName, kSafesListTable>;
//
// Construction builds one field per row (the record owns them), registers a
// primary under its name and links a reference form to the primary before
// it (names are held cut to 31 characters, as every field name). A row whose
// form cannot carry that primary (another kind or a smaller text) and a
// reference that names another primary than the one before it are table
// faults, refused when the record is built
// (QZVaultProtocolAssertionException GXFMT073E naming the row). A table may name a hook that
// rewrites values for old peers in the measuring pass of Serialize (PrepareForSerialize).
//
// Records are used like every record (QZVOutputRecordBase); tables are
// constant and shared by all threads.

#include <cstddef>
#include <memory>
#include <span>

#include "Nimbet/NimbetGeneric/NimbetSedes/QZVOutputFieldTemplateI18N.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVOutputRecordBase.h"

// Makes the field of a row; a reference form is linked to `primary`.
using QZVOutputFieldMaker = std::unique_ptr<QZVOutputFieldBase> (*)(QZVOutputFieldBase* primary,
                                                                    char const* name);

struct QZVOutputFieldRow {
    char const* name;
    QZVOutputFieldMaker make;
    char const* formOf;  // null for a primary
};

struct QZVOutputRecordTable {
    std::span<std::span<QZVOutputFieldRow const> const> parts;
    // Runs before the fields are written (buffer null in the measuring pass).
    void (*prepare)(QZVOutputRecordBase& record, BINVERSIONINFO const* peer,
                    char* buffer) = nullptr;
};

template <class TField>
std::unique_ptr<QZVOutputFieldBase> QZVMakePrimary(QZVOutputFieldBase* /*primary*/,
                                                   char const* /*name*/) {
    return std::make_unique<TField>();
}

template <class TForm>
std::unique_ptr<QZVOutputFieldBase> QZVMakeForm(QZVOutputFieldBase* primary, char const* name) {
    auto form = std::make_unique<TForm>();
    if (primary == nullptr || !form->LinksTo(*primary)) {
        return nullptr;
    }
    form->SetReference(primary, name);
    return form;
}

template <class TField>
constexpr QZVOutputFieldRow QZVField(char const* name) {
    return QZVOutputFieldRow{name, &QZVMakePrimary<TField>, nullptr};
}

template <class TForm>
constexpr QZVOutputFieldRow QZVFormOf(char const* name, char const* primary) {
    return QZVOutputFieldRow{name, &QZVMakeForm<TForm>, primary};
}

template <int N, char const* Name, QZVOutputRecordTable const& Table>
class QZVOutputTableRecord : public QZVOutputRecord<N, Name> {
public:
    static constexpr int kOutputId = N;

    QZVOutputTableRecord() { this->RegisterTable(Table); }
    void PrepareForSerialize(BINVERSIONINFO const* peer, char* buffer) override {
        if (Table.prepare != nullptr) {
            Table.prepare(*this, peer, buffer);
        }
    }
};
