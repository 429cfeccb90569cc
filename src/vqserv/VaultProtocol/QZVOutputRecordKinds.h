#pragma once
// Short names of the field kinds, so that a record's table reads one row per
// line. Each stands for exactly one kind of the field templates:
//   Number<T, &V>          QZVOutputFieldBaseType<T, &V, false>  (big-endian)
//   NativeNumber<T, &V>    QZVOutputFieldBaseType<T, &V, true>   (peer order)
//   Time<&V>               QZVOutputFieldTimeT32<&V, false>
//   ShortForm<&V>          QZVOutputFieldBaseTypeReference<std::int16_t, &V,
//                          std::uint32_t>  (16-bit form of an option mask)
//   Numbers<T, N, &V>      QZVOutputFieldBaseTypeArray<T, N, &V>
//   Text<N, &V>            QZVOutputFieldI18NString<N, &V>
//   SecretText<N, &V>      QZVOutputFieldSecretI18NString<N, &V>  (wiped storage)
//   TextForm<N, &V>        QZVOutputFieldCharArrayReferenceToI18NString<N, &V>
//   TextFixedForm<N, &V>   QZVOutputFieldFixedSizeCharArrayReferenceToI18NString<N, &V>
//   TextUnicodeForm<N, &V> QZVOutputFieldI18NStringReference<N, &V>
//   TextUTF8Form<N, &V>    QZVOutputFieldReferenceToI18NStringWithoutMinVersion<N, &V>
//   Chars<N, &V>           QZVOutputFieldCharArray<N, &V>
//   FixedChars<N, &V>      QZVOutputFieldFixedCharArray<N, &V>
//   CharsFixedForm<N, &V>  QZVOutputFieldFixedSizeCharArrayReference<N, &V>
// For the record tables' source files only.

#include <cstddef>
#include <cstdint>

#include "Nimbet/NimbetGeneric/NimbetSedes/QZVOutputTableRecord.h"
#include "vqserv/VaultProtocol/QZVOutputSecretTextField.h"

namespace qzv_kinds {

template <class T, BINVERSIONINFO const* V>
using Number = QZVOutputFieldBaseType<T, V, false>;
template <class T, BINVERSIONINFO const* V>
using NativeNumber = QZVOutputFieldBaseType<T, V, true>;
template <BINVERSIONINFO const* V>
using Time = QZVOutputFieldTimeT32<V, false>;
template <BINVERSIONINFO const* V>
using ShortForm = QZVOutputFieldBaseTypeReference<std::int16_t, V, std::uint32_t>;
template <class T, std::size_t N, BINVERSIONINFO const* V>
using Numbers = QZVOutputFieldBaseTypeArray<T, N, V>;
template <std::size_t N, BINVERSIONINFO const* V>
using Text = QZVOutputFieldI18NString<N, V>;
template <std::size_t N, BINVERSIONINFO const* V>
using SecretText = QZVOutputFieldSecretI18NString<N, V>;
template <std::size_t N, BINVERSIONINFO const* V>
using TextForm = QZVOutputFieldCharArrayReferenceToI18NString<N, V>;
template <std::size_t N, BINVERSIONINFO const* V>
using TextFixedForm = QZVOutputFieldFixedSizeCharArrayReferenceToI18NString<N, V>;
template <std::size_t N, BINVERSIONINFO const* V>
using TextUnicodeForm = QZVOutputFieldI18NStringReference<N, V>;
template <std::size_t N, BINVERSIONINFO const* V>
using TextUTF8Form = QZVOutputFieldReferenceToI18NStringWithoutMinVersion<N, V>;
template <std::size_t N, BINVERSIONINFO const* V>
using Chars = QZVOutputFieldCharArray<N, V>;
template <std::size_t N, BINVERSIONINFO const* V>
using FixedChars = QZVOutputFieldFixedCharArray<N, V>;
template <std::size_t N, BINVERSIONINFO const* V>
using CharsFixedForm = QZVOutputFieldFixedSizeCharArrayReference<N, V>;

}  // namespace qzv_kinds
