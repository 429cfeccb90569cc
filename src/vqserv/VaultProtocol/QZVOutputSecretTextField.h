#pragma once
// QZVOutputFieldSecretI18NString<N, &V>: a Unicode text field for a secret (a
// directory's bind password). Its wire and host forms are exactly those of
// QZVOutputFieldI18NString<N, &V>; only its value lives in a destructible
// CQZGI18NString, whose storage is zero-filled when the value is cleared or
// replaced and when the field goes, so a secret read from an answer does not
// stay behind in freed memory. Its value goes into no message: the record's
// messages name the field only.

#include <cstddef>

#include "Nimbet/NimbetGeneric/NimbetSedes/QZVOutputFieldTemplateI18N.h"

template <std::size_t N, BINVERSIONINFO const* V>
using QZVOutputFieldSecretI18NString = QZVOutputFieldI18NString<N, V, true>;
