#pragma once
// The Unicode text kinds of the answer records:
//   QZVOutputFieldI18NString<N, &V>
//       the primary; holds its value as a CQZGI18NString. To a peer from 6.00
//       it travels in the Unicode form (the 27-byte header record
//       I18NSerializedStringBufferHeaderNG, then the text; an empty text is
//       the single byte 0), to an older peer as code-page text of at most N
//       bytes with its NUL. N bounds only the narrow form.
//   QZVOutputFieldCharArrayReferenceToI18NString<N, &V>
//       an older form: code-page text and its NUL, at most N bytes;
//   QZVOutputFieldFixedSizeCharArrayReferenceToI18NString<N, &V>
//       an older form: code-page text in exactly N bytes (zero-filled);
//   QZVOutputFieldI18NStringReference<N, &V>
//       an older form that keeps the primary's own layouts;
//   QZVOutputFieldReferenceToI18NStringWithoutMinVersion<N, &V>
//       an older form: UTF-8 text and its NUL, at most N bytes; a longer text
//       is refused (QZS8N102E), never cut.
// The reference forms work on their primary's string and link only to a
// Unicode primary.
//
// The switch CQZGI18NString::SetDontUseI18N makes the primary write the
// code-page form to every peer; a received Unicode form is then flattened
// into host form as code-page text and its NUL, and the host length reported
// is that text's, so the direct get (which reads code-page text under the
// switch) stays aligned with DirectFlatten.
//
// Host forms (DirectFlatten): a Unicode form is copied whole (its header
// checked: 27 bytes, overall = header + text, text bytes matching the
// length, all within what arrived); every narrow form becomes its text and
// NUL. The direct get reads the shape the travelling form left: Unicode when
// that form is the primary or a Unicode reference and the peer is from 6.00,
// UTF-8 for the UTF-8 form, code-page text otherwise.
//
// Failures of the Unicode layer (CQZGI18NBaseException) pass out of the field
// operations; the record pass reports them as GXFMT073E, GXFMT075E or
// GXFMT076E. A null buffer given to Deserialize raises GXFMT071E, to
// DirectFlatten GXFMT072E. A record with Unicode fields can be built only once
// the Unicode layer is started (QZS8N001E otherwise).

#include <cstddef>
#include <cstdint>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVOutputFieldTemplates.h"

// The operations the Unicode kinds share, apart from their N and V.
namespace qzv_i18n {

// The Unicode form travels: a peer from 6.00 with the switch off.
bool PeerTakesUnicode(BINVERSIONINFO const* peer);
// Writes (measures, with a null buffer) `text` in `method` with bound n.
std::uint64_t WriteText(CQZGI18NString& text, BINVERSIONINFO const* peer, char* buffer,
                        enSerializationMethod method, std::uint64_t n);
// The primary's layouts: the Unicode form, or code-page text below 6.00 and
// under the switch.
std::uint64_t WritePrimaryText(CQZGI18NString& text, BINVERSIONINFO const* peer, char* buffer,
                               std::uint64_t n);
// The readers and flatteners below raise GXFMT071E (reading) or GXFMT072E
// (flattening) for a null buffer, naming `field`.
//
// Reads the primary's layouts into `text` (Unicode from 6.00, the switch
// not consulted); the bytes taken.
std::uint64_t ReadPrimaryText(QZVOutputFieldBase const& field, CQZGI18NString& text,
                              BINVERSIONINFO const* peer, char const* buffer,
                              std::uint64_t available, std::uint64_t n);
// Reads a code-page (or, with utf8, UTF-8) text of at most n bytes; the
// bytes it takes on the wire (n when no NUL comes within them).
std::uint64_t ReadNarrowText(QZVOutputFieldBase const& field, CQZGI18NString& text,
                             char const* buffer, std::uint64_t available, std::uint64_t n,
                             bool utf8);
// DirectFlatten of the primary's layouts.
void FlattenPrimaryText(QZVOutputFieldBase const& field, BINVERSIONINFO const* peer,
                        char const* buffer, std::uint64_t available, std::uint64_t n, char* host,
                        std::uint64_t* networkLength, std::uint64_t* hostLength);
// DirectFlatten of a narrow form of at most (fixed: exactly) n bytes.
void FlattenNarrowText(QZVOutputFieldBase const& field, char const* buffer, std::uint64_t available,
                       std::uint64_t n, bool fixed, char* host, std::uint64_t* networkLength,
                       std::uint64_t* hostLength);
// The direct get: `text` from the host form the selected form left; the host
// bytes taken (0, and an empty text, when nothing travelled).
std::uint64_t ReadHostText(QZVOutputFieldBase const& field, CQZGI18NString& text,
                           BINVERSIONINFO const* peer, QZVOutputFieldBase const* selected,
                           char const* host, std::uint64_t available);
// Value access on a string: UTF-8 in and out.
bool SetUTF8Text(CQZGI18NString& text, char const* utf8);
bool GetUTF8Text(CQZGI18NString const& text, std::string* utf8);
// The primary's string of a reference form (GXFMT073E when it has none).
CQZGI18NString& PrimaryText(QZVOutputFieldBase const& reference, QZVOutputFieldBase const* primary);

}  // namespace qzv_i18n

// `Secret`: the value is a secret (a directory's bind password): it lives in a
// destructible CQZGI18NString, whose storage is zero-filled when the value is
// cleared or replaced and when the field goes. The wire and host forms are
// the same either way.
template <std::size_t N, BINVERSIONINFO const* V, bool Secret = false>
class QZVOutputFieldI18NString : public QZVOutputFieldVersionNoOperatorEq<V> {
public:
    QZVOutputFieldI18NString() : QZVOutputFieldVersionNoOperatorEq<V>(&m_Value, N) {
        m_Value.SetSpecifiedLength(static_cast<int>(N));
    }
    ~QZVOutputFieldI18NString() override {
        if constexpr (Secret)
            m_Value.Clear();
    }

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

    // The direct get: `text` from the host form at the cursor; returns N, or
    // 0 (text empty, cursor kept) when the value does not travel.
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
    mutable CQZGI18NString m_Value{Secret ? 1 : 0};
};

// What the four reference kinds share: the link to a Unicode primary, and
// the reading of a narrow form of at most N bytes (code page, or UTF-8 for
// the form that says so).
template <std::size_t N, BINVERSIONINFO const* V>
class QZVOutputFieldI18NReferenceBase : public QZVOutputFieldReference<V> {
public:
    QZVOutputFieldI18NReferenceBase() : QZVOutputFieldReference<V>(N) {}
    bool LinksTo(QZVOutputFieldBase const& primary) const override {
        return primary.GetI18NValue() != nullptr;
    }
    std::uint64_t Deserialize(BINVERSIONINFO const* /*peer*/, char const* buffer,
                              std::uint64_t available) override {
        return qzv_i18n::ReadNarrowText(*this, Text(), buffer, available, N,
                                        GetHostTextForm(nullptr) == QZVHostTextForm::UTF8);
    }
    int DirectFlatten(BINVERSIONINFO const* /*peer*/, char const* buffer, std::uint64_t available,
                      char* hostOut, std::uint64_t* networkLength,
                      std::uint64_t* hostLength) override {
        qzv_i18n::FlattenNarrowText(*this, buffer, available, N, false, hostOut, networkLength,
                                    hostLength);
        return 0;
    }
    QZVHostTextForm GetHostTextForm(BINVERSIONINFO const* /*peer*/) const override {
        return QZVHostTextForm::CodePage;
    }

protected:
    CQZGI18NString& Text() const { return qzv_i18n::PrimaryText(*this, this->m_pPrimary); }
};

template <std::size_t N, BINVERSIONINFO const* V>
class QZVOutputFieldCharArrayReferenceToI18NString : public QZVOutputFieldI18NReferenceBase<N, V> {
public:
    std::uint64_t Serialize(BINVERSIONINFO const* peer, char* buffer) override {
        if (std::uint64_t const handled = this->SerializeOverride(buffer)) {
            return handled;
        }
        this->m_nSize = qzv_i18n::WriteText(this->Text(), peer, buffer, FLAT_ASCII, N);
        return this->m_nSize;
    }
};

template <std::size_t N, BINVERSIONINFO const* V>
class QZVOutputFieldFixedSizeCharArrayReferenceToI18NString
    : public QZVOutputFieldI18NReferenceBase<N, V> {
public:
    // The N bytes are zeroed first: nothing of an earlier use of the buffer
    // travels behind the text.
    std::uint64_t Serialize(BINVERSIONINFO const* peer, char* buffer) override {
        if (std::uint64_t const handled = this->SerializeOverride(buffer)) {
            return handled;
        }
        if (buffer != nullptr) {
            std::memset(buffer, 0, N);
        }
        this->m_nSize = qzv_i18n::WriteText(this->Text(), peer, buffer, FLAT_ASCII_FIXED, N);
        return this->m_nSize;
    }
    std::uint64_t Deserialize(BINVERSIONINFO const* /*peer*/, char const* buffer,
                              std::uint64_t available) override {
        if (buffer != nullptr) {
            this->RequireAvailable(N, available, false);
        }
        qzv_i18n::ReadNarrowText(*this, this->Text(), buffer, available, N, false);
        return N;
    }
    int DirectFlatten(BINVERSIONINFO const* /*peer*/, char const* buffer, std::uint64_t available,
                      char* hostOut, std::uint64_t* networkLength,
                      std::uint64_t* hostLength) override {
        qzv_i18n::FlattenNarrowText(*this, buffer, available, N, true, hostOut, networkLength,
                                    hostLength);
        return 0;
    }
};

template <std::size_t N, BINVERSIONINFO const* V>
class QZVOutputFieldI18NStringReference : public QZVOutputFieldI18NReferenceBase<N, V> {
public:
    std::uint64_t Serialize(BINVERSIONINFO const* peer, char* buffer) override {
        if (std::uint64_t const handled = this->SerializeOverride(buffer)) {
            return handled;
        }
        this->m_nSize = qzv_i18n::WritePrimaryText(this->Text(), peer, buffer, N);
        return this->m_nSize;
    }
    std::uint64_t Deserialize(BINVERSIONINFO const* peer, char const* buffer,
                              std::uint64_t available) override {
        return qzv_i18n::ReadPrimaryText(*this, this->Text(), peer, buffer, available, N);
    }
    int DirectFlatten(BINVERSIONINFO const* peer, char const* buffer, std::uint64_t available,
                      char* hostOut, std::uint64_t* networkLength,
                      std::uint64_t* hostLength) override {
        qzv_i18n::FlattenPrimaryText(*this, peer, buffer, available, N, hostOut, networkLength,
                                     hostLength);
        return 0;
    }
    QZVHostTextForm GetHostTextForm(BINVERSIONINFO const* peer) const override {
        return qzv_i18n::PeerTakesUnicode(peer) ? QZVHostTextForm::Unicode
                                                : QZVHostTextForm::CodePage;
    }
};

template <std::size_t N, BINVERSIONINFO const* V>
class QZVOutputFieldReferenceToI18NStringWithoutMinVersion
    : public QZVOutputFieldI18NReferenceBase<N, V> {
public:
    std::uint64_t Serialize(BINVERSIONINFO const* /*peer*/, char* buffer) override {
        if (std::uint64_t const handled = this->SerializeOverride(buffer)) {
            return handled;
        }
        CQZGI18NString& text = this->Text();
        std::uint64_t const length = std::strlen(text.GetUTF8()) + 1;
        if (length > N || buffer != nullptr) {
            // Refuses (QZS8N102E) a form that does not fit N bytes.
            char form[N];
            text.GetUTF8(form, static_cast<int>(N));
            if (buffer != nullptr) {
                std::memcpy(buffer, form, length);
            }
            explicit_bzero(form, N);
        }
        this->m_nSize = length;
        return length;
    }
    QZVHostTextForm GetHostTextForm(BINVERSIONINFO const* /*peer*/) const override {
        return QZVHostTextForm::UTF8;
    }
};
