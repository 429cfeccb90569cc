#include "Nimbet/NimbetGeneric/NimbetSedes/QZVOutputRecordBase.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogMessageInfo.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NStringException.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocolExceptions.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocolLogger.h"

namespace {

constexpr char kThrower[] = "QZVOutputRecordBase";
constexpr char kSourceFile[] = "Nimbet/NimbetGeneric/NimbetSedes/QZVOutputRecordBase";

// Runs `convert` on every field selected for the peer, in list order: a field
// whose logical value another form holds, or that the peer does not support,
// is skipped; the others are assigned first. A Unicode failure becomes the
// pass's protocol exception `code`, naming the record and the field.
template <class TConvert>
void ForEachSelected(std::vector<QZVOutputFieldBase*> const& fields, BINVERSIONINFO const* peer,
                     char const* recordName, char const* code, TConvert convert) {
    for (QZVOutputFieldBase* field : fields) {
        if (field->IsReference() || !field->IsSupportedByVersion(peer)) {
            continue;
        }
        field->AssignSelf();
        try {
            convert(*field);
        } catch (CQZGI18NBaseException const& e) {
            if (std::strcmp(code, "GXFMT073E") == 0) {
                RaiseVaultProtocolException<QZVaultOutputSerializationException>(
                    kThrower, kSourceFile, __LINE__, code, recordName, field->GetName(),
                    e.GetMessage().c_str());
            }
            RaiseVaultProtocolException<QZVaultOutputDeserializationException>(
                kThrower, kSourceFile, __LINE__, code, recordName, field->GetName(),
                e.GetMessage().c_str());
        }
    }
}

}  // namespace

void QZVOutputFieldLogTruncation() {
    CQZGLogMessageInfo record(nullptr, QZVaultProtocolLogger::LC_TRACE);
    record.MessagePrintf("GXFMT009S", 0,
                         "VaultProtocol record field value is too long, the value will be cutted.");
    record.SetSourceInfo("QZVOutputFieldCopyBaseType", kSourceFile, __LINE__);
    QZVaultProtocolLogger::Instance()->LogMessage(record);
}

QZVOutputRecordBase::QZVOutputRecordBase() {
    m_Fields.reserve(kReservedFields);
    m_iOutputId.SetOwner(this, "m_iOutputId");
}

QZVOutputRecordBase::~QZVOutputRecordBase() = default;

void QZVOutputRecordBase::SetRecordName(char const* name) {
    std::memset(m_szName, 0, sizeof m_szName);
    if (name != nullptr) {
        std::memcpy(m_szName, name, strnlen(name, kNameSize - 1));
    }
}

void QZVOutputRecordBase::RegisterField(QZVOutputFieldBase& field, char const* name) {
    field.SetOwner(this, name);
    m_Fields.push_back(&field);
}

void QZVOutputRecordBase::CheckInitialized() const {
    if (!s_bInitialized) {
        RaiseVaultProtocolException<QZVaultProtocolWrongUsageException>(kThrower, kSourceFile,
                                                                        __LINE__, "GXFMT001E");
    }
}

void QZVOutputRecordBase::UnassignAll() {
    for (QZVOutputFieldBase* field : m_Fields) {
        field->Unassign();
    }
}

void QZVOutputRecordBase::ResetFieldLinks() {
    m_nRunningLength = 0;
    UnassignAll();
}

void QZVOutputRecordBase::ClearFields() {
    m_nRunningLength = 0;
    for (QZVOutputFieldBase* field : m_Fields) {
        field->Clear();
    }
}

bool QZVOutputRecordBase::ContainsFieldReference(QZVOutputFieldBase const* field) const {
    return field != nullptr &&
           std::any_of(m_Fields.begin(), m_Fields.end(), [field](QZVOutputFieldBase const* f) {
               return f->GetReferencedField() == field;
           });
}

void QZVOutputRecordBase::PrepareForSerialize(BINVERSIONINFO const*, char*) {}

std::uint64_t QZVOutputRecordBase::Serialize(BINVERSIONINFO const* peer, char* buffer,
                                             bool suppressTypeNumber) {
    CheckInitialized();
    if (buffer == nullptr) {
        // The measuring pass chooses the forms for this peer afresh; the
        // writing pass that follows keeps its choice.
        ResetFieldLinks();
        m_SizingVersion = *peer;
        m_bSized = true;
    } else {
        if (m_nRunningLength == 0) {
            RaiseVaultProtocolException<QZVaultProtocolWrongUsageException>(kThrower, kSourceFile,
                                                                            __LINE__, "GXFMT017E");
        }
        if (!m_bSized || BinVersionIsEqual(peer, &m_SizingVersion) == 0) {
            RaiseVaultProtocolException<QZVaultProtocolWrongUsageException>(kThrower, kSourceFile,
                                                                            __LINE__, "GXFMT018E");
        }
    }
    m_nRunningLength = 0;
    char* cursor = buffer;
    if (m_iOutputId.GetValue() > 0 && !suppressTypeNumber) {
        std::uint64_t const written = m_iOutputId.Serialize(peer, cursor);
        m_nRunningLength += written;
        if (cursor != nullptr) {
            cursor += written;
        }
    }
    PrepareForSerialize(peer, buffer);
    ForEachSelected(m_Fields, peer, m_szName, "GXFMT073E", [&](QZVOutputFieldBase& field) {
        std::uint64_t const written = field.Serialize(peer, cursor);
        m_nRunningLength += written;
        if (cursor != nullptr) {
            cursor += written;
        }
    });
    return m_nRunningLength;
}

std::uint64_t QZVOutputRecordBase::Deserialize(BINVERSIONINFO const* peer, char const* buffer,
                                               std::uint64_t length, bool raw) {
    CheckInitialized();
    if (!s_bClient && !raw) {
        RaiseVaultProtocolException<QZVaultProtocolWrongUsageException>(
            kThrower, kSourceFile, __LINE__, "GXFMT003E", m_szName);
    }
    ResetFieldLinks();
    std::uint64_t consumed = 0;
    char const* cursor = buffer;
    auto const read = [&](QZVOutputFieldBase& field) {
        std::uint64_t const left =
            buffer != nullptr ? length - consumed : QZVOutputFieldBase::kNoLimit;
        std::uint64_t const taken = field.Deserialize(peer, cursor, left);
        consumed += taken;
        if (cursor != nullptr) {
            cursor += taken;
        }
    };
    if (m_iOutputId.GetValue() > 0 && !raw) {
        if (cursor != nullptr) {
            CheckTypeNumber(cursor, length, false);
            cursor += 4;
        }
        consumed += 4;
    }
    ForEachSelected(m_Fields, peer, m_szName, "GXFMT075E", read);
    return consumed;
}

int QZVOutputRecordBase::DirectFlatten(BINVERSIONINFO const* peer, char const* buffer,
                                       std::uint64_t length, char* host,
                                       std::uint64_t* networkLength, std::uint64_t* hostLength) {
    CheckInitialized();
    if (!s_bClient) {
        RaiseVaultProtocolException<QZVaultProtocolWrongUsageException>(
            kThrower, kSourceFile, __LINE__, "GXFMT005E", m_szName);
    }
    *networkLength = 0;
    *hostLength = 0;
    if (buffer == nullptr) {
        RaiseVaultProtocolException<QZVaultProtocolAssertionException>(
            kThrower, kSourceFile, __LINE__, "GXFMT032E", m_szName);
    }
    ResetFieldLinks();
    char const* cursor = buffer;
    char* hostCursor = host;
    if (m_iOutputId.GetValue() > 0) {
        // The type number is checked and stepped over, never copied to the
        // host form.
        CheckTypeNumber(cursor, length, true);
        *networkLength += 4;
        cursor += 4;
    }
    ForEachSelected(m_Fields, peer, m_szName, "GXFMT076E", [&](QZVOutputFieldBase& field) {
        std::uint64_t network = 0;
        std::uint64_t produced = 0;
        field.DirectFlatten(peer, cursor, length - *networkLength, hostCursor, &network, &produced);
        *networkLength += network;
        cursor += network;
        *hostLength += produced;
        if (hostCursor != nullptr) {
            hostCursor += produced;
        }
    });
    return 0;
}

void QZVOutputRecordBase::CheckTypeNumber(char const* buffer, std::uint64_t length,
                                          bool flattening) {
    m_iOutputId.RequireAvailable(4, length, flattening);
    auto const found =
        static_cast<int>(static_cast<std::uint32_t>(qzv_detail::GetBigEndian(buffer, 4)));
    if (found != m_iOutputId.GetValue()) {
        char reason[96];
        std::snprintf(reason, sizeof reason, "the record's type number is %d, not %d.", found,
                      m_iOutputId.GetValue());
        m_iOutputId.RaiseFieldError(flattening ? "GXFMT076E" : "GXFMT075E", reason);
    }
}

QZVOutputFieldBase const* QZVOutputRecordBase::SelectedForm(QZVOutputFieldBase const* primary,
                                                            BINVERSIONINFO const* peer) const {
    if (primary->IsSupportedByVersion(peer)) {
        return primary;
    }
    auto it = std::find(m_Fields.begin(), m_Fields.end(), primary);
    if (it == m_Fields.end()) {
        return nullptr;
    }
    // The reference forms stand right behind their primary, newest first.
    for (++it; it != m_Fields.end() && (*it)->GetReferencedField() == primary; ++it) {
        if ((*it)->IsSupportedByVersion(peer)) {
            return *it;
        }
    }
    return nullptr;
}

std::uint64_t QZVOutputRecordBase::LoadHostForm(BINVERSIONINFO const* peer, char const* host,
                                                std::uint64_t length) {
    CheckInitialized();
    std::uint64_t used = 0;
    for (std::size_t i = 0; i < m_Fields.size(); ++i) {
        QZVOutputFieldBase* field = m_Fields[i];
        if (field->GetReferencedField() != nullptr) {
            continue;
        }
        QZVOutputFieldBase const* selected = field->IsSupportedByVersion(peer) ? field : nullptr;
        for (std::size_t j = i + 1; selected == nullptr && j < m_Fields.size() &&
                                    m_Fields[j]->GetReferencedField() == field;
             ++j) {
            if (m_Fields[j]->IsSupportedByVersion(peer)) {
                selected = m_Fields[j];
            }
        }
        try {
            used += field->LoadHostForm(peer, selected, host == nullptr ? nullptr : host + used,
                                        length - used);
        } catch (CQZGI18NBaseException const& e) {
            field->RaiseFieldError("GXFMT075E", e.GetMessage().c_str());
        }
    }
    return used;
}

QZVOutputFieldBase* QZVOutputRecordBase::FindField(char const* name) const {
    auto const it = std::find_if(m_Fields.begin(), m_Fields.end(),
                                 [name](QZVOutputFieldBase* f) { return f->HasName(name); });
    return it == m_Fields.end() ? nullptr : *it;
}

void QZVOutputRecordBase::RaiseAccess(char const* code, char const* name,
                                      char const* reason) const {
    if (std::strcmp(code, "GXFMT073E") == 0) {
        RaiseVaultProtocolException<QZVaultOutputSerializationException>(
            kThrower, kSourceFile, __LINE__, code, m_szName, name, reason);
    }
    RaiseVaultProtocolException<QZVaultOutputDeserializationException>(
        kThrower, kSourceFile, __LINE__, code, m_szName, name, reason);
}

QZVOutputFieldBase& QZVOutputRecordBase::NamedField(char const* name, char const* code) const {
    QZVOutputFieldBase* field = FindField(name);
    if (field == nullptr || field->GetReferencedField() != nullptr) {
        RaiseAccess(code, name, "the record has no value of that name.");
    }
    return *field;
}

void QZVOutputRecordBase::SetNumber(char const* name, std::int64_t value) {
    if (!NamedField(name, "GXFMT073E").SetNumber(value)) {
        RaiseAccess("GXFMT073E", name, "the value is no number.");
    }
}

std::int64_t QZVOutputRecordBase::GetNumber(char const* name) const {
    std::int64_t value = 0;
    if (!NamedField(name, "GXFMT075E").GetNumber(&value)) {
        RaiseAccess("GXFMT075E", name, "the value is no number.");
    }
    return value;
}

void QZVOutputRecordBase::SetText(char const* name, char const* text) {
    if (!NamedField(name, "GXFMT073E").SetText(text)) {
        RaiseAccess("GXFMT073E", name, "the value is no text, or the text does not fit it.");
    }
}

std::string QZVOutputRecordBase::GetText(char const* name) const {
    std::string text;
    if (!NamedField(name, "GXFMT075E").GetText(&text)) {
        RaiseAccess("GXFMT075E", name, "the value is no text.");
    }
    return text;
}

void QZVOutputRecordBase::SetBytes(char const* name, void const* data, std::size_t size) {
    if (!NamedField(name, "GXFMT073E").SetBytes(data, size)) {
        RaiseAccess("GXFMT073E", name, "the value is no byte array of that size.");
    }
}

void QZVOutputRecordBase::GetBytes(char const* name, void* data, std::size_t size) const {
    if (!NamedField(name, "GXFMT075E").GetBytes(data, size)) {
        RaiseAccess("GXFMT075E", name, "the value is no byte array of that size.");
    }
}

void QZVOutputRecordBase::ReadOutputId(char const* buffer, std::uint64_t length, int* outputId) {
    *outputId = -1;
    if (buffer == nullptr || length < 4) {
        return;
    }
    *outputId = static_cast<int>(static_cast<std::uint32_t>(qzv_detail::GetBigEndian(buffer, 4)));
}

QZVOutputRecordBase::operator char*() const {
    RaiseVaultProtocolException<QZVaultProtocolWrongUsageException>(kThrower, kSourceFile, __LINE__,
                                                                    "GXFMT016E", m_szName);
}
