#pragma once
// The field templates under every answer-record field kind, and the numeric
// kinds:
//   QZVOutputFieldVersionNoOperatorEq<&V>, QZVOutputFieldVersion<&V>
//       the minimum version V; a field is present for a peer not older than V;
//   QZVOutputFieldReference<&V>
//       an older form of a primary: works on the primary's link and value;
//   QZVOutputFieldBaseType<T, &V, B>
//       one number of type T (1, 2, 4 or 8 bytes), big-endian on the wire; the
//       native flag B sends a 16-bit value least significant byte first and a
//       64-bit one as its low 32 bits, least significant byte first;
//   QZVOutputFieldBaseTypeReference<T, &V, U>
//       the older form of a numeric primary of type U, carried as T (the low
//       bits, big-endian; read back sign-extended);
//   QZVOutputFieldCopyBaseType<T>
//       the scalar copier between host and wire form.
// The Unicode, character-array, time and numeric-array kinds build on the same
// templates. Reading is bounded by the bytes that arrived (QZVOutputFieldBase).

#include <cstdint>
#include <cstring>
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
        if (buffer == nullptr) {
            this->RaiseNullBuffer(true);
        }
        std::uint64_t host = sizeof(T);
        std::uint64_t wire = sizeof(T);
        QZVOutputFieldCopyBaseType<T>(nullptr, nullptr, 1, m_bNative, &host, &wire, nullptr);
        this->RequireAvailable(wire, available, true);
        *networkLength = wire;
        *hostLength = sizeof(T);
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

protected:
    T m_Value = 0;
    bool m_bNative = B;
};

template <class T, BINVERSIONINFO const* V, class U>
class QZVOutputFieldBaseTypeReference : public QZVOutputFieldReference<V> {
public:
    QZVOutputFieldBaseTypeReference() : QZVOutputFieldReference<V>(sizeof(T)) {}

    std::uint64_t Serialize(BINVERSIONINFO const* /*peer*/, char* buffer) override {
        if (std::uint64_t const handled = this->SerializeOverride(buffer)) {
            return handled;
        }
        if (buffer != nullptr && this->m_pPrimary != nullptr) {
            U primary;
            std::memcpy(&primary, this->m_pPrimary->GetValuePtr(), sizeof(U));
            qzv_detail::PutBigEndian(buffer, static_cast<std::uint64_t>(primary), sizeof(T));
        }
        return sizeof(T);
    }
    std::uint64_t Deserialize(BINVERSIONINFO const* /*peer*/, char const* buffer,
                              std::uint64_t available) override {
        if (buffer != nullptr) {
            this->RequireAvailable(sizeof(T), available, false);
            if (this->m_pPrimary != nullptr) {
                U const value = Widen(buffer);
                std::memcpy(this->m_pPrimary->GetValuePtr(), &value, sizeof(U));
            }
        }
        return sizeof(T);
    }
    int DirectFlatten(BINVERSIONINFO const* /*peer*/, char const* buffer, std::uint64_t available,
                      char* hostOut, std::uint64_t* networkLength,
                      std::uint64_t* hostLength) override {
        if (buffer == nullptr) {
            this->RaiseNullBuffer(true);
        }
        this->RequireAvailable(sizeof(T), available, true);
        *networkLength = sizeof(T);
        *hostLength = sizeof(U);
        if (hostOut != nullptr) {
            U const value = Widen(buffer);
            std::memcpy(hostOut, &value, sizeof(U));
        }
        return 0;
    }

private:
    // The wire value read big-endian and sign-extended to U.
    static U Widen(char const* buffer) {
        auto const bits =
            static_cast<std::make_unsigned_t<T>>(qzv_detail::GetBigEndian(buffer, sizeof(T)));
        return static_cast<U>(static_cast<std::int64_t>(static_cast<std::make_signed_t<T>>(bits)));
    }
};
