#pragma once
// The field templates under every answer-record field kind, and the numeric,
// time, array and narrow text kinds:
//   QZVOutputFieldVersionNoOperatorEq<&V>, QZVOutputFieldVersion<&V>
//       the minimum version V; a field is present for a peer not older than V;
//   QZVOutputFieldReference<&V>
//       an older form of a primary: works on the primary's link and value;
//   QZVOutputFieldBaseType<T, &V, B>
//       one number of type T (1, 2, 4 or 8 bytes), big-endian on the wire; the
//       native flag B sends a 16-bit value least significant byte first and a
//       64-bit one as its low 32 bits, least significant byte first;
//   QZVOutputFieldTimeT32<&V, B>
//       a time value held in 8 bytes and carried as 4 (big-endian; read back
//       zero-extended);
//   QZVOutputFieldBaseTypeReference<T, &V, U>
//       the older form of a numeric primary of type U, carried as T (the low
//       bits, big-endian); read back zero-extended into an unsigned U (an
//       option mask: the bits an old peer never sent stay clear) and
//       sign-extended into a signed one;
//   QZVOutputFieldTypeArray<T, N, &V>
//       N elements of T (the storage of the array and narrow text kinds,
//       wiped when cleared and when the field goes);
//   QZVOutputFieldCharArray<N, &V>, QZVOutputFieldFixedCharArray<N, &V>
//       a narrow text of at most N bytes with its NUL: the text and its NUL
//       (1 to N bytes), or exactly N bytes;
//   QZVOutputFieldFixedSizeCharArrayReference<N, &V>
//       the older form of a narrow primary, exactly N bytes;
//   QZVOutputFieldBaseTypeArray<T, N, &V>
//       N numbers, each big-endian, N x sizeof(T) bytes;
//   QZVOutputFieldCopyBaseType<T>
//       the scalar copier between host and wire form.
// The Unicode text kinds are in QZVOutputFieldTemplateI18N.h.
//
// Reading is bounded by the bytes that arrived (QZVOutputFieldBase): a narrow
// text is taken up to its NUL but never from beyond its N bytes, and a text or
// number that runs into the end of what arrived is refused (GXFMT075E,
// GXFMT076E). Texts longer than their field are cut to N - 1 bytes when they
// travel (the wire forms allow no more); SetText refuses them instead.
//
// The direct gets (HostFrmtBufferToSqzg) read a value back from a record's
// host form (the output of DirectFlatten for the same peer) at a cursor that
// they advance, bounded by `end`; a value that does not travel for the peer
// reads as empty and leaves the cursor.

#include <string.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "Nimbet/NimbetGeneric/NimbetSedes/QZVOutputFieldBase.h"

// Logs the truncation warning GXFMT009S of a native 64-bit value above the
// 32-bit range (LC_TRACE of the protocol logger).
void QZVOutputFieldLogTruncation();

template <BINVERSIONINFO const* V>
class QZVOutputFieldVersionNoOperatorEq : public QZVOutputFieldBase {
public:
    QZVOutputFieldVersionNoOperatorEq(void* value, std::uint64_t size)
        : QZVOutputFieldBase(value, size) {}
    bool IsSupportedByVersion(BINVERSIONINFO const* peer) const override {
        return BinVersionIsLess(peer, m_pMinVersion) == 0;
    }

protected:
    BINVERSIONINFO const* m_pMinVersion = V;
};

template <BINVERSIONINFO const* V>
class QZVOutputFieldVersion : public QZVOutputFieldBaseOperatorEq {
public:
    QZVOutputFieldVersion(void* value, std::uint64_t size)
        : QZVOutputFieldBaseOperatorEq(value, size) {}
    bool IsSupportedByVersion(BINVERSIONINFO const* peer) const override {
        return BinVersionIsLess(peer, m_pMinVersion) == 0;
    }

protected:
    BINVERSIONINFO const* m_pMinVersion = V;
};

template <BINVERSIONINFO const* V>
class QZVOutputFieldReference : public QZVOutputFieldVersion<V> {
public:
    explicit QZVOutputFieldReference(std::uint64_t size)
        : QZVOutputFieldVersion<V>(nullptr, size) {}

    // Unassigns the logical value; the primary's value stays.
    void Clear() override {
        if (m_pPrimary != nullptr) {
            m_pPrimary->Unassign();
        }
    }
    bool IsReference() const override {
        return m_pPrimary != nullptr && m_pPrimary->GetLink() != nullptr &&
               m_pPrimary->GetLink() != this;
    }
    void AssignSelf() override {
        if (m_pPrimary != nullptr) {
            m_pPrimary->SetLink(this);
        }
    }
    QZVOutputFieldBase* GetReferencedField() const override { return m_pPrimary; }
    bool operator==(QZVOutputFieldBase const&) const override { return true; }

    // Links the form to its primary under its own name; the owner stays null.
    QZVOutputFieldBase* SetReference(QZVOutputFieldBase* primary, char const* name) {
        m_pPrimary = primary;
        this->CopyName(name);
        return this;
    }

protected:
    QZVOutputFieldBase* m_pPrimary = nullptr;
};

namespace qzv_detail {

inline void PutBigEndian(void* destination, std::uint64_t value, std::size_t width) {
    auto* bytes = static_cast<unsigned char*>(destination);
    for (std::size_t i = 0; i < width; ++i) {
        bytes[width - 1 - i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

inline std::uint64_t GetBigEndian(void const* source, std::size_t width) {
    auto const* bytes = static_cast<unsigned char const*>(source);
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

inline void PutLittleEndian(void* destination, std::uint64_t value, std::size_t width) {
    auto* bytes = static_cast<unsigned char*>(destination);
    for (std::size_t i = 0; i < width; ++i) {
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

inline std::uint64_t GetLittleEndian(void const* source, std::size_t width) {
    auto const* bytes = static_cast<unsigned char const*>(source);
    std::uint64_t value = 0;
    for (std::size_t i = width; i > 0; --i) {
        value = (value << 8) | bytes[i - 1];
    }
    return value;
}

}  // namespace qzv_detail

// Direction 0: the host value at src to wire form at dst; 1: the wire form at
// src to a host value at dst. A null dst or src moves no data; the widths are
// reported either way (hostLength only for a field narrower on the wire than in
// memory; callers preset both to the size of T).
template <class T>
void QZVOutputFieldCopyBaseType(void* dst, void const* src, int direction, bool native,
                                std::uint64_t* hostLength, std::uint64_t* wireLength,
                                QZVOutputFieldBaseOperatorEq* field) {
    static_assert(std::is_integral_v<T> && sizeof(T) <= 8);
    bool const moves = dst != nullptr && src != nullptr;
    if (field != nullptr && *field->GetLengthPtr() < *field->GetCapacityPtr()) {
        std::uint64_t const capacity = *field->GetCapacityPtr();
        std::uint64_t const length = *field->GetLengthPtr();
        if (moves) {
            if (direction == 0) {
                qzv_detail::PutBigEndian(dst, qzv_detail::GetLittleEndian(src, capacity), length);
            } else {
                qzv_detail::PutLittleEndian(dst, qzv_detail::GetBigEndian(src, length), capacity);
            }
        }
        *hostLength = capacity;
        *wireLength = length;
        return;
    }
    if constexpr (sizeof(T) == 8) {
        if (!native) {
            if (moves) {
                std::uint64_t value = 0;
                if (direction == 0) {
                    std::memcpy(&value, src, 8);
                    qzv_detail::PutBigEndian(dst, value, 8);
                } else {
                    value = qzv_detail::GetBigEndian(src, 8);
                    std::memcpy(dst, &value, 8);
                }
            }
            *wireLength = 8;
            return;
        }
        if (moves) {
            if (direction == 0) {
                std::int64_t value = 0;
                std::memcpy(&value, src, 8);
                if (value > INT32_MAX) {
                    QZVOutputFieldLogTruncation();
                }
                qzv_detail::PutLittleEndian(dst, static_cast<std::uint64_t>(value), 4);
            } else {
                auto const low = static_cast<std::uint32_t>(qzv_detail::GetLittleEndian(src, 4));
                std::int64_t const value = static_cast<std::int32_t>(low);
                std::memcpy(dst, &value, 8);
            }
        }
        *wireLength = 4;
    } else if constexpr (sizeof(T) == 4 || sizeof(T) == 2) {
        bool const bigEndian = sizeof(T) == 4 || !native;
        if (moves) {
            if (direction == 0) {
                T value;
                std::memcpy(&value, src, sizeof(T));
                auto const bits =
                    static_cast<std::uint64_t>(static_cast<std::make_unsigned_t<T>>(value));
                bigEndian ? qzv_detail::PutBigEndian(dst, bits, sizeof(T))
                          : qzv_detail::PutLittleEndian(dst, bits, sizeof(T));
            } else {
                auto const bits = bigEndian ? qzv_detail::GetBigEndian(src, sizeof(T))
                                            : qzv_detail::GetLittleEndian(src, sizeof(T));
                T const value = static_cast<T>(static_cast<std::make_unsigned_t<T>>(bits));
                std::memcpy(dst, &value, sizeof(T));
            }
        }
        *wireLength = sizeof(T);
    } else {
        if (moves) {
            std::memcpy(dst, src, 1);
        }
        *wireLength = 1;
    }
}

template <class T, BINVERSIONINFO const* V, bool B>
class QZVOutputFieldBaseType : public QZVOutputFieldVersion<V> {
public:
    QZVOutputFieldBaseType() : QZVOutputFieldVersion<V>(&m_Value, sizeof(T)) {}

    std::uint64_t Serialize(BINVERSIONINFO const* /*peer*/, char* buffer) override {
        if (std::uint64_t const handled = this->SerializeOverride(buffer)) {
            return handled;
        }
        std::uint64_t host = sizeof(T);
        std::uint64_t wire = sizeof(T);
        QZVOutputFieldCopyBaseType<T>(buffer, &m_Value, 0, m_bNative, &host, &wire, this);
        return wire;
    }
    std::uint64_t Deserialize(BINVERSIONINFO const* /*peer*/, char const* buffer,
                              std::uint64_t available) override {
        std::uint64_t host = sizeof(T);
        std::uint64_t wire = sizeof(T);
        QZVOutputFieldCopyBaseType<T>(nullptr, nullptr, 1, m_bNative, &host, &wire, this);
        if (buffer != nullptr) {
            this->RequireAvailable(wire, available, false);
            QZVOutputFieldCopyBaseType<T>(&m_Value, buffer, 1, m_bNative, &host, &wire, this);
        }
        return wire;
    }
    void Clear() override {
        this->Unassign();
        m_Value = 0;
    }
    int DirectFlatten(BINVERSIONINFO const* /*peer*/, char const* buffer, std::uint64_t available,
                      char* hostOut, std::uint64_t* networkLength,
                      std::uint64_t* hostLength) override {
        std::uint64_t host = sizeof(T);
        std::uint64_t wire = sizeof(T);
        QZVOutputFieldCopyBaseType<T>(nullptr, nullptr, 1, m_bNative, &host, &wire, nullptr);
        this->StartFlatten(buffer, available, wire, sizeof(T), networkLength, hostLength);
        if (hostOut != nullptr) {
            QZVOutputFieldCopyBaseType<T>(hostOut, buffer, 1, m_bNative, &host, &wire, nullptr);
        }
        return 0;
    }
    bool operator==(QZVOutputFieldBase const& other) const override {
        auto const* same = dynamic_cast<QZVOutputFieldBaseType const*>(&other);
        return same != nullptr && same->m_Value == m_Value;
    }

    void SetValue(T const* value) { m_Value = *value; }
    T GetValue() const { return m_Value; }

    bool SetNumber(std::int64_t value) override {
        m_Value = static_cast<T>(value);
        return true;
    }
    bool GetNumber(std::int64_t* value) const override {
        *value = static_cast<std::int64_t>(m_Value);
        return true;
    }

    // The direct get: the host value at the cursor, or 0.
    T HostFrmtBufferToSqzg(BINVERSIONINFO const* peer, char const*& cursor, char const* end) const {
        T value = 0;
        cursor += ReadHost(this->GetSelectedForm(peer), cursor,
                           static_cast<std::uint64_t>(end - cursor), &value);
        return value;
    }
    std::uint64_t LoadHostForm(BINVERSIONINFO const* /*peer*/, QZVOutputFieldBase const* selected,
                               char const* host, std::uint64_t available) override {
        return ReadHost(selected, host, available, &m_Value);
    }

protected:
    // Every form of a number leaves the primary's host width (a time value 8
    // bytes, an option mask behind a 16-bit form 4).
    std::uint64_t ReadHost(QZVOutputFieldBase const* selected, char const* host,
                           std::uint64_t available, T* value) const {
        if (selected == nullptr) {
            *value = 0;
            return 0;
        }
        this->RequireAvailable(sizeof(T), available, false);
        std::memcpy(value, host, sizeof(T));
        return sizeof(T);
    }

    T m_Value = 0;
    bool m_bNative = B;
};

template <BINVERSIONINFO const* V, bool B>
class QZVOutputFieldTimeT32 : public QZVOutputFieldBaseType<std::int64_t, V, B> {
public:
    QZVOutputFieldTimeT32() {
        std::uint64_t const capacity = 8;
        std::uint64_t const length = 4;
        this->SetCapacity(&capacity);
        this->SetLength(&length);
    }
    int DirectFlatten(BINVERSIONINFO const* /*peer*/, char const* buffer, std::uint64_t available,
                      char* hostOut, std::uint64_t* networkLength,
                      std::uint64_t* hostLength) override {
        this->StartFlatten(buffer, available, 4, 8, networkLength, hostLength);
        if (hostOut != nullptr) {
            std::uint64_t host = 8;
            std::uint64_t wire = 8;
            QZVOutputFieldCopyBaseType<std::int64_t>(hostOut, buffer, 1, false, &host, &wire, this);
        }
        return 0;
    }
};

template <class T, BINVERSIONINFO const* V, class U>
class QZVOutputFieldBaseTypeReference : public QZVOutputFieldReference<V> {
public:
    QZVOutputFieldBaseTypeReference() : QZVOutputFieldReference<V>(sizeof(T)) {}

    bool LinksTo(QZVOutputFieldBase const& primary) const override {
        std::int64_t value = 0;
        return primary.GetNumber(&value);
    }
    std::uint64_t Serialize(BINVERSIONINFO const* /*peer*/, char* buffer) override {
        if (std::uint64_t const handled = this->SerializeOverride(buffer)) {
            return handled;
        }
        std::int64_t primary = 0;
        if (buffer != nullptr && this->m_pPrimary != nullptr &&
            this->m_pPrimary->GetNumber(&primary)) {
            qzv_detail::PutBigEndian(buffer, static_cast<std::uint64_t>(primary), sizeof(T));
        }
        return sizeof(T);
    }
    std::uint64_t Deserialize(BINVERSIONINFO const* /*peer*/, char const* buffer,
                              std::uint64_t available) override {
        if (buffer != nullptr) {
            this->RequireAvailable(sizeof(T), available, false);
            if (this->m_pPrimary != nullptr) {
                this->m_pPrimary->SetNumber(static_cast<std::int64_t>(Widen(buffer)));
            }
        }
        return sizeof(T);
    }
    int DirectFlatten(BINVERSIONINFO const* /*peer*/, char const* buffer, std::uint64_t available,
                      char* hostOut, std::uint64_t* networkLength,
                      std::uint64_t* hostLength) override {
        this->StartFlatten(buffer, available, sizeof(T), sizeof(U), networkLength, hostLength);
        if (hostOut != nullptr) {
            U const value = Widen(buffer);
            std::memcpy(hostOut, &value, sizeof(U));
        }
        return 0;
    }

private:
    // The wire value read big-endian and widened to U: an unsigned primary
    // (an option mask) gets zeros above the bits that travelled, a signed
    // one the sign.
    static U Widen(char const* buffer) {
        auto const bits =
            static_cast<std::make_unsigned_t<T>>(qzv_detail::GetBigEndian(buffer, sizeof(T)));
        if constexpr (std::is_unsigned_v<U>) {
            return static_cast<U>(bits);
        } else {
            return static_cast<U>(
                static_cast<std::int64_t>(static_cast<std::make_signed_t<T>>(bits)));
        }
    }
};

namespace qzv_detail {

// Copies a narrow text of `count` bytes: up to the source's NUL, the rest of
// the count NUL bytes, the last byte always NUL.
inline void CopyNarrow(char* destination, char const* source, std::size_t count) {
    if (count == 0) {
        return;
    }
    std::size_t const text = strnlen(source, count);
    std::memcpy(destination, source, text);
    std::memset(destination + text, 0, count - text);
    destination[count - 1] = 0;
}

}  // namespace qzv_detail

template <class T, std::size_t N, BINVERSIONINFO const* V>
class QZVOutputFieldTypeArray : public QZVOutputFieldVersion<V> {
    static_assert(N > 0 && std::is_integral_v<T> && sizeof(T) <= 8);

public:
    QZVOutputFieldTypeArray() : QZVOutputFieldVersion<V>(m_Elements, N * sizeof(T)) {}
    // Keys, tickets and passwords live in these arrays: wiped on the way out.
    ~QZVOutputFieldTypeArray() override { explicit_bzero(m_Elements, sizeof m_Elements); }

    void Clear() override {
        this->Unassign();
        explicit_bzero(m_Elements, sizeof m_Elements);
    }
    bool operator==(QZVOutputFieldBase const& other) const override {
        auto const* same = dynamic_cast<QZVOutputFieldTypeArray const*>(&other);
        return same != nullptr && std::memcmp(same->m_Elements, m_Elements, sizeof m_Elements) == 0;
    }

    // Index N or more: null, and SetElement does nothing.
    virtual T* GetElementPtr(unsigned index) { return index < N ? &m_Elements[index] : nullptr; }
    virtual std::uint32_t GetArrayLength() const { return static_cast<std::uint32_t>(N); }
    virtual std::uint32_t GetArraySize() const { return static_cast<std::uint32_t>(N * sizeof(T)); }
    virtual void SetElement(T const* value, unsigned index) {
        if (index < N) {
            m_Elements[index] = *value;
        }
    }

protected:
    T m_Elements[N] = {};
};

template <std::size_t N, BINVERSIONINFO const* V>
class QZVOutputFieldCharArray : public QZVOutputFieldTypeArray<char, N, V> {
public:
    std::uint64_t Serialize(BINVERSIONINFO const* /*peer*/, char* buffer) override {
        if (std::uint64_t const handled = this->SerializeOverride(buffer)) {
            return handled;
        }
        if (buffer == nullptr) {
            this->m_Elements[N - 1] = 0;
            this->m_nSize = std::strlen(this->m_Elements) + 1;
        } else {
            qzv_detail::CopyNarrow(buffer, this->m_Elements, this->m_nSize);
        }
        return this->m_nSize;
    }
    std::uint64_t Deserialize(BINVERSIONINFO const* /*peer*/, char const* buffer,
                              std::uint64_t available) override {
        if (buffer == nullptr) {
            this->m_Elements[N - 1] = 0;
            return std::strlen(this->m_Elements) + 1;
        }
        std::uint64_t const taken = this->NarrowTextLength(buffer, available, N, false);
        Store(buffer, taken);
        return taken;
    }
    void Clear() override {
        this->Unassign();
        explicit_bzero(this->m_Elements, N);
    }
    int DirectFlatten(BINVERSIONINFO const* /*peer*/, char const* buffer, std::uint64_t available,
                      char* hostOut, std::uint64_t* networkLength,
                      std::uint64_t* hostLength) override {
        if (buffer == nullptr) {
            this->RaiseNullBuffer(true);
        }
        std::uint64_t const taken = this->NarrowTextLength(buffer, available, N, true);
        *networkLength = taken;
        *hostLength = taken;
        if (hostOut != nullptr) {
            qzv_detail::CopyNarrow(hostOut, buffer, taken);
        }
        return 0;
    }
    bool operator==(QZVOutputFieldBase const& other) const override {
        auto const* same = dynamic_cast<QZVOutputFieldCharArray const*>(&other);
        return same != nullptr && std::strncmp(same->m_Elements, this->m_Elements, N) == 0;
    }

    static constexpr char DummyCharArray[1] = {};

    // The text, whatever the index.
    char* GetElementPtr(unsigned /*index*/) override { return this->m_Elements; }
    // Copies a whole text, whatever the index, cut to N - 1 characters.
    void SetElement(char const* value, unsigned /*index*/) override {
        qzv_detail::CopyNarrow(this->m_Elements, value, N);
    }

    bool SetText(char const* text) override {
        std::size_t const length = strnlen(text, N);
        if (length >= N) {
            return false;
        }
        Store(text, length + 1);
        return true;
    }
    bool GetText(std::string* text) const override {
        text->assign(this->m_Elements, strnlen(this->m_Elements, N));
        return true;
    }
    // The text with its NUL, `size` bytes (at most N).
    bool SetBytes(void const* data, std::size_t size) override {
        if (size == 0 || size > N) {
            return false;
        }
        Store(static_cast<char const*>(data), size);
        return true;
    }
    bool GetBytes(void* data, std::size_t size) const override {
        if (size == 0 || size > N) {
            return false;
        }
        qzv_detail::CopyNarrow(static_cast<char*>(data), this->m_Elements, size);
        return true;
    }
    char* GetCharStorage(std::uint64_t* capacity) const override {
        *capacity = N;
        return const_cast<char*>(this->m_Elements);
    }

    // The direct get: the text at the cursor (a pointer into the host form),
    // or, for a field the peer's version does not carry, the shared empty
    // text DummyCharArray (never written) with the cursor left where it is.
    char const* HostFrmtBufferToSqzg(BINVERSIONINFO const* peer, char const*& cursor,
                                     char const* end) const {
        QZVOutputFieldBase const* selected = this->GetSelectedForm(peer);
        if (selected == nullptr) {
            return DummyCharArray;
        }
        char const* text = cursor;
        cursor += HostLength(selected, cursor, static_cast<std::uint64_t>(end - cursor));
        return text;
    }
    std::uint64_t LoadHostForm(BINVERSIONINFO const* /*peer*/, QZVOutputFieldBase const* selected,
                               char const* host, std::uint64_t available) override {
        if (selected == nullptr) {
            explicit_bzero(this->m_Elements, N);
            return 0;
        }
        std::uint64_t const taken = HostLength(selected, host, available);
        Store(host, taken);
        return taken;
    }

protected:
    // The host form is the counted text whichever form travelled; only a
    // fixed-width primary that travelled itself leaves its N bytes.
    virtual bool LeavesFixedHostForm() const { return false; }

    std::uint64_t HostLength(QZVOutputFieldBase const* selected, char const* host,
                             std::uint64_t available) const {
        if (selected == this && LeavesFixedHostForm()) {
            this->RequireAvailable(N, available, false);
            return N;
        }
        std::uint64_t const window = available < N ? available : N;
        if (window == 0 || std::memchr(host, 0, window) == nullptr) {
            this->RaiseFieldError("GXFMT075E", "the host form holds no terminated text here.");
        }
        return strnlen(host, window) + 1;
    }
    // The value from `count` bytes of text, cut and terminated; the rest 0.
    void Store(char const* text, std::uint64_t count) {
        qzv_detail::CopyNarrow(this->m_Elements, text, count);
        std::memset(this->m_Elements + count, 0, N - count);
    }
};

template <std::size_t N, BINVERSIONINFO const* V>
class QZVOutputFieldFixedCharArray : public QZVOutputFieldCharArray<N, V> {
public:
    std::uint64_t Serialize(BINVERSIONINFO const* /*peer*/, char* buffer) override {
        if (std::uint64_t const handled = this->SerializeOverride(buffer)) {
            return handled;
        }
        this->m_nSize = N;
        if (buffer != nullptr) {
            qzv_detail::CopyNarrow(buffer, this->m_Elements, N);
        }
        return N;
    }
    std::uint64_t Deserialize(BINVERSIONINFO const* /*peer*/, char const* buffer,
                              std::uint64_t available) override {
        if (buffer != nullptr) {
            this->RequireAvailable(N, available, false);
            qzv_detail::CopyNarrow(this->m_Elements, buffer, N);
        }
        this->m_Elements[N - 1] = 0;
        return N;
    }
    int DirectFlatten(BINVERSIONINFO const* /*peer*/, char const* buffer, std::uint64_t available,
                      char* hostOut, std::uint64_t* networkLength,
                      std::uint64_t* hostLength) override {
        this->StartFlatten(buffer, available, N, N, networkLength, hostLength);
        if (hostOut != nullptr) {
            qzv_detail::CopyNarrow(hostOut, buffer, N);
        }
        return 0;
    }

protected:
    bool LeavesFixedHostForm() const override { return true; }
};

template <std::size_t N, BINVERSIONINFO const* V>
class QZVOutputFieldFixedSizeCharArrayReference : public QZVOutputFieldReference<V> {
public:
    QZVOutputFieldFixedSizeCharArrayReference() : QZVOutputFieldReference<V>(N) {}

    // A narrow primary that holds at least N bytes.
    bool LinksTo(QZVOutputFieldBase const& primary) const override {
        std::uint64_t capacity = 0;
        return primary.GetCharStorage(&capacity) != nullptr && capacity >= N;
    }
    std::uint64_t Serialize(BINVERSIONINFO const* /*peer*/, char* buffer) override {
        if (std::uint64_t const handled = this->SerializeOverride(buffer)) {
            return handled;
        }
        this->m_nSize = N;
        if (buffer != nullptr) {
            qzv_detail::CopyNarrow(buffer, Storage(), N);
        }
        return N;
    }
    std::uint64_t Deserialize(BINVERSIONINFO const* /*peer*/, char const* buffer,
                              std::uint64_t available) override {
        char* storage = Storage();
        if (buffer != nullptr) {
            this->RequireAvailable(N, available, false);
            qzv_detail::CopyNarrow(storage, buffer, N);
        }
        storage[N - 1] = 0;
        return N;
    }
    int DirectFlatten(BINVERSIONINFO const* /*peer*/, char const* buffer, std::uint64_t available,
                      char* hostOut, std::uint64_t* networkLength,
                      std::uint64_t* hostLength) override {
        this->StartFlatten(buffer, available, N, N, networkLength, hostLength);
        std::uint64_t const host = strnlen(buffer, N - 1) + 1;
        *hostLength = host;
        if (hostOut != nullptr) {
            qzv_detail::CopyNarrow(hostOut, buffer, host);
        }
        return 0;
    }

private:
    char* Storage() const {
        std::uint64_t capacity = 0;
        char* storage =
            this->m_pPrimary != nullptr ? this->m_pPrimary->GetCharStorage(&capacity) : nullptr;
        if (storage == nullptr || capacity < N) {
            this->RaiseFieldError("GXFMT073E",
                                  "the form is not linked to a narrow text of its size.");
        }
        return storage;
    }
};

template <class T, std::size_t N, BINVERSIONINFO const* V>
class QZVOutputFieldBaseTypeArray : public QZVOutputFieldTypeArray<T, N, V> {
    static constexpr std::uint64_t kWidth = N * sizeof(T);

public:
    std::uint64_t Serialize(BINVERSIONINFO const* /*peer*/, char* buffer) override {
        if (std::uint64_t const handled = this->SerializeOverride(buffer)) {
            return handled;
        }
        if (buffer != nullptr) {
            Convert(buffer, this->m_Elements, 0);
        }
        return kWidth;
    }
    std::uint64_t Deserialize(BINVERSIONINFO const* /*peer*/, char const* buffer,
                              std::uint64_t available) override {
        if (buffer != nullptr) {
            this->RequireAvailable(kWidth, available, false);
            Convert(this->m_Elements, buffer, 1);
        }
        return kWidth;
    }
    int DirectFlatten(BINVERSIONINFO const* /*peer*/, char const* buffer, std::uint64_t available,
                      char* hostOut, std::uint64_t* networkLength,
                      std::uint64_t* hostLength) override {
        this->StartFlatten(buffer, available, kWidth, kWidth, networkLength, hostLength);
        if (hostOut != nullptr) {
            Convert(hostOut, buffer, 1);
        }
        return 0;
    }

    bool SetBytes(void const* data, std::size_t size) override {
        if (size != kWidth) {
            return false;
        }
        std::memcpy(this->m_Elements, data, kWidth);
        return true;
    }
    bool GetBytes(void* data, std::size_t size) const override {
        if (size != kWidth) {
            return false;
        }
        std::memcpy(data, this->m_Elements, kWidth);
        return true;
    }

    // The direct get: the N elements at the cursor into `out`, or zeros.
    void HostFrmtBufferToSqzg(BINVERSIONINFO const* peer, char const*& cursor, char const* end,
                              T* out) const {
        cursor += ReadHost(this->GetSelectedForm(peer), cursor,
                           static_cast<std::uint64_t>(end - cursor), out);
    }
    std::uint64_t LoadHostForm(BINVERSIONINFO const* /*peer*/, QZVOutputFieldBase const* selected,
                               char const* host, std::uint64_t available) override {
        return ReadHost(selected, host, available, this->m_Elements);
    }

private:
    std::uint64_t ReadHost(QZVOutputFieldBase const* selected, char const* host,
                           std::uint64_t available, T* out) const {
        if (selected == nullptr) {
            std::memset(out, 0, kWidth);
            return 0;
        }
        this->RequireAvailable(kWidth, available, false);
        std::memcpy(out, host, kWidth);
        return kWidth;
    }
    // Element by element, each big-endian on the wire (direction as the
    // copier's).
    static void Convert(void* destination, void const* source, int direction) {
        for (std::size_t i = 0; i < N; ++i) {
            std::uint64_t host = sizeof(T);
            std::uint64_t wire = sizeof(T);
            QZVOutputFieldCopyBaseType<T>(static_cast<char*>(destination) + i * sizeof(T),
                                          static_cast<char const*>(source) + i * sizeof(T),
                                          direction, false, &host, &wire, nullptr);
        }
    }
};
