#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessagesLoader.h"

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessages.h"

namespace {

// Every built-in message belongs to the service library.
constexpr char const* kProduct = "Nimb";

}  // namespace

CQZGMessagesLoader::~CQZGMessagesLoader() = default;

int CQZGMessagesLoader::Insert(MuscleString const& code, MuscleString const& text,
                               char const* product) {
    return CQZGMessages::GetInstance()->Insert(code, text, product);
}

void CQZGMessagesLoader::InsertRows(std::span<SRow const> rows) {
    for (SRow const& row : rows)
        Insert(MuscleString(row.code), MuscleString(row.text), kProduct);
}
