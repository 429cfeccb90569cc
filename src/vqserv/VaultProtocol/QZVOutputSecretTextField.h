#pragma once
// QZVOutputFieldSecretI18NString<N, &V>: a Unicode text field for a secret (a
// directory's bind password). Its wire and host forms are exactly those of
// QZVOutputFieldI18NString<N, &V>; only its value lives in a destructible
// CQZGI18NString, whose storage is zero-filled when the value is cleared or
// replaced and when the field goes, so a secret read from an answer does not
// stay behind in freed memory. Its value goes into no message: the record's
// messages name the field only.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetSedes/QZVOutputFieldTemplateI18N.h"

template <std::size_t N, BINVERSIONINFO const* V>
class QZVOutputFieldSecretI18NString : public QZVOutputFieldVersionNoOperatorEq<V> {
public:
    QZVOutputFieldSecretI18NString() : QZVOutputFieldVersionNoOperatorEq<V>(&m_Value, N) {
        m_Value.SetSpecifiedLength(static_cast<int>(N));
    }
    ~QZVOutputFieldSecretI18NString() override { m_Value.Clear(); }

    std::uint64_t Serialize(BINVERSIONINFO const* peer, char* buffer) override {
        if (std::uint64_t const handled = this->SerializeOverride(buffer)) {
            return handled;
        }
        this->m_nSize = qzv_i18n::WritePrimaryText(m_Value, peer, buffer, N);
        return this->m_nSize;
    }
    std::uint64_t Deserialize(BINVERSIONINFO const* peer, char const* buffer,
                              std::uint64_t available) override {
        return qzv_i18n::ReadPrimaryText(*this, m_Value, peer, buffer, available, N);
    }
    void Clear() override {
        this->Unassign();
        m_Value.Clear();
    }
    int DirectFlatten(BINVERSIONINFO const* peer, char const* buffer, std::uint64_t available,
                      char* hostOut, std::uint64_t* networkLength,
                      std::uint64_t* hostLength) override {
        qzv_i18n::FlattenPrimaryText(*this, peer, buffer, available, N, hostOut, networkLength,
                                     hostLength);
        return 0;
    }

    CQZGI18NString& GetValue() const { return m_Value; }
    CQZGI18NString* GetI18NValue() const override { return &m_Value; }
    QZVHostTextForm GetHostTextForm(BINVERSIONINFO const* peer) const override {
        return qzv_i18n::PeerTakesUnicode(peer) ? QZVHostTextForm::Unicode
                                                : QZVHostTextForm::CodePage;
    }
    bool SetText(char const* text) override { return qzv_i18n::SetUTF8Text(m_Value, text); }
    bool GetText(std::string* text) const override { return qzv_i18n::GetUTF8Text(m_Value, text); }

    // The direct get into the caller's string (make it destructible too);
    // returns N, or 0 (text empty, cursor kept) when the value does not
    // travel.
    std::uint64_t HostFrmtBufferToSqzg(BINVERSIONINFO const* peer, char const*& cursor,
                                       char const* end, CQZGI18NString& text) const {
        QZVOutputFieldBase const* selected = this->GetSelectedForm(peer);
        cursor += qzv_i18n::ReadHostText(*this, text, peer, selected, cursor,
                                         static_cast<std::uint64_t>(end - cursor));
        return selected != nullptr ? N : 0;
    }
    std::uint64_t LoadHostForm(BINVERSIONINFO const* peer, QZVOutputFieldBase const* selected,
                               char const* host, std::uint64_t available) override {
        return qzv_i18n::ReadHostText(*this, m_Value, peer, selected, host, available);
    }

private:
    mutable CQZGI18NString m_Value{1};
};
