#include "vqserv/VaultProtocol/QZVAnswerConverter.h"

#include <cstdio>

#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocolExceptions.h"
#include "Owbglbl/VQTypeVer.h"
#include "OwbglblWire/VQAnswerRecordLayouts.h"
#include "vqserv/VaultProtocol/QZVOutputEngine.h"

namespace {

constexpr char kSourceFile[] = "vqserv/VaultProtocol/QZVAnswerConverter";
constexpr std::uint64_t kTypeNumberSize = 4;
// Type ids from here on are the versioned model's kinds and the transport's
// own records, never answer records: an answer record of such a type without
// a class has no layout.
constexpr int kFirstTransportType = 75;

[[noreturn]] void RaiseAnswerError(int type, char const* reason) {
    char record[32];
    std::snprintf(record, sizeof record, "answer record %d", type);
    RaiseVaultProtocolException<QZVaultOutputDeserializationException>(
        "QZVAnswerConverter", kSourceFile, __LINE__, "GXFMT076E", record, "", reason);
}

// A record's host form must fit the caller's host buffer.
void RequireRoom(int type, std::uint64_t position, std::uint64_t length, std::uint64_t capacity) {
    if (position > capacity || length > capacity - position) {
        RaiseAnswerError(type, "the record's host form does not fit the host buffer.");
    }
}

}  // namespace

QZVAnswerConverter::QZVAnswerConverter(BINVERSIONINFO const* peer) : m_pPeer(peer) {
    VQ_InstallAnswerRecordLayouts();
}

QZVAnswerConverter::~QZVAnswerConverter() = default;

QZVOutputRecordBase* QZVAnswerConverter::GetRecord(int outputId) {
    if (m_bHasLast && m_iLastType == outputId) {
        return m_pLastRecord;
    }
    QZVOutputRecordBase* record = nullptr;
    if (auto const found = m_Records.find(outputId); found != m_Records.end()) {
        record = found->second.get();
    } else if (QZVOutputRecordBase* made = QZVOutputEngine::CreateOutputRecord(nullptr, outputId)) {
        record = made;
        m_Records.emplace(outputId, std::unique_ptr<QZVOutputRecordBase>(made));
    }
    m_iLastType = outputId;
    m_pLastRecord = record;
    m_bHasLast = true;
    return record;
}

QZVAnswerConverter::Result QZVAnswerConverter::ConvertRecord(
    char const* wire, std::uint64_t available, char* host, std::uint64_t hostCapacity,
    std::uint64_t* hostPos, std::uint64_t* networkLength, QZVAnswerItem* item) {
    *networkLength = 0;
    int type = -1;
    QZVOutputRecordBase::ReadOutputId(wire, available, &type);
    if (wire == nullptr || available < kTypeNumberSize) {
        RaiseAnswerError(type, "the answer ends within a record's type number.");
    }
    item->type = type;
    if (type <= 0) {
        // Records of negative types (the session info, the end block) are
        // exchanged on their own, never inside an answer stream.
        return Result::NoLayout;
    }
    if (QZVOutputRecordBase* record = GetRecord(type)) {
        std::uint64_t produced = 0;
        record->DirectFlatten(m_pPeer, wire, available, nullptr, networkLength, &produced);
        if (host != nullptr) {
            RequireRoom(type, *hostPos, produced, hostCapacity);
            record->DirectFlatten(m_pPeer, wire, available, host + *hostPos, networkLength,
                                  &produced);
        }
        item->offset = *hostPos;
        item->length = produced;
        *hostPos += produced;
        return Result::Converted;
    }
    VQ_TYPEVER const* descriptor = nullptr;
    if (type >= kFirstTransportType ||
        VQ_FindTypeVer(static_cast<std::uint64_t>(type), m_pPeer, &descriptor) != VQ_OK) {
        return Result::NoLayout;
    }
    // Each versioned host form starts at a multiple of 8 (no layout aligns
    // more), so that the item's offset is where its fields begin.
    std::size_t position = static_cast<std::size_t>((*hostPos + 7) / 8 * 8);
    std::size_t const start = position;
    std::size_t consumed = 0;
    auto const limit = static_cast<std::int64_t>(available - kTypeNumberSize);
    VQ_STATUS status =
        VQ_TypeVerNtohSizeEx(descriptor, wire + kTypeNumberSize, 0, &consumed, &position, limit);
    if (status == VQ_OK && host != nullptr) {
        RequireRoom(type, start, position - start, hostCapacity);
        position = start;
        status = VQ_TypeVerNtohEx(descriptor, wire + kTypeNumberSize, 0, host, &consumed, &position,
                                  limit);
    }
    if (status != VQ_OK) {
        char reason[96];
        std::snprintf(reason, sizeof reason,
                      "the record does not fit its layout or the answer (status %lld).",
                      static_cast<long long>(status));
        RaiseAnswerError(type, reason);
    }
    *networkLength = kTypeNumberSize + consumed;
    item->offset = start;
    item->length = position - start;
    *hostPos = position;
    return Result::Converted;
}
