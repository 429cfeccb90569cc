#include "Nimbet/NimbetGeneric/NimbetSedes/QZVOutputTableRecord.h"

#include <cstring>

#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocolExceptions.h"

namespace {

constexpr char kSourceFile[] = "Nimbet/NimbetGeneric/NimbetSedes/QZVOutputTableRecord";

[[noreturn]] void RaiseTableFault(char const* record, char const* row, char const* reason) {
    RaiseVaultProtocolException<QZVaultProtocolAssertionException>(
        "QZVOutputRecordBase", kSourceFile, __LINE__, "GXFMT073E", record, row, reason);
}

}  // namespace

void QZVOutputRecordBase::RegisterTable(QZVOutputRecordTable const& table) {
    QZVOutputFieldBase* primary = nullptr;
    for (std::span<QZVOutputFieldRow const> part : table.parts) {
        for (QZVOutputFieldRow const& row : part) {
            if (row.formOf == nullptr) {
                std::unique_ptr<QZVOutputFieldBase> field = row.make(nullptr, row.name);
                RegisterField(*field, row.name);
                primary = field.get();
                m_OwnedFields.push_back(std::move(field));
                continue;
            }
            if (primary == nullptr || !primary->HasName(row.formOf)) {
                RaiseTableFault(m_szName, row.name,
                                "a reference form must follow the primary it carries.");
            }
            std::unique_ptr<QZVOutputFieldBase> form = row.make(primary, row.name);
            if (form == nullptr) {
                RaiseTableFault(m_szName, row.name, "the form cannot carry that primary.");
            }
            m_Fields.push_back(form.get());
            m_OwnedFields.push_back(std::move(form));
        }
    }
}
