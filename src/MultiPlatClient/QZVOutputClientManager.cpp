#include "MultiPlatClient/QZVOutputClientManager.h"

#include "MultiPlatClient/UICallbacks.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVOutputRecordBase.h"
#include "Owbglbl/VQTypeVer.h"
#include "vqserv/VaultProtocol/QZVOutputEngine.h"

#include <cstring>

namespace {

std::uint64_t AlignUp8(std::uint64_t n) {
    return (n + 7) & ~std::uint64_t{7};
}

// One record: its type, the network bytes it takes and the host bytes it
// gives (converted into `target` when that is not null).
struct OneRecord {
    int type = 0;
    std::uint64_t network = 0;
    std::uint64_t host = 0;
};

long ConvertOne(QZVOutputClientManager* manager, BINVERSIONINFO const* version, char const* record,
                std::uint64_t available, char* target, OneRecord* out) {
    if (QZVOutputRecordBase* object = manager->GetRecord(record, available)) {
        object->DirectFlatten(version, record, available, target, &out->network, &out->host);
        out->type = object->GetOutputId();
        return 0;
    }
    if (available < 4)
        return VQ_PAST_LIMIT;
    std::int64_t type = 0;
    std::size_t sourcePos = 0;
    std::size_t hostPos = 0;
    VQ_STATUS status = VQ_TYPEVER0_LONG.ntoh(record, 0, &type, &sourcePos, &hostPos,
                                             static_cast<std::int64_t>(available));
    if (status != VQ_OK)
        return status;
    VQ_TYPEVER const* descriptor = nullptr;
    status = VQ_FindTypeVer(static_cast<std::uint64_t>(type), version, &descriptor);
    if (status != VQ_OK)
        return status;
    std::size_t consumed = 0;
    std::size_t produced = 0;
    std::int64_t const limit = static_cast<std::int64_t>(available - sourcePos);
    status =
        target != nullptr
            ? VQ_TypeVerNtoh(descriptor, record + sourcePos, 0, target, &consumed, &produced, limit)
            : VQ_TypeVerNtohSize(descriptor, record + sourcePos, 0, &consumed, &produced, limit);
    if (status != VQ_OK)
        return status;
    out->type = static_cast<int>(type);
    out->network = sourcePos + consumed;
    out->host = produced;
    return 0;
}

}  // namespace

QZVOutputClientManager::~QZVOutputClientManager() {
    m_pMemoRecord = nullptr;
    m_Records.clear();
}

QZVOutputRecordBase* QZVOutputClientManager::GetRecord(char const* networkRecord,
                                                       std::uint64_t available) {
    int type = -1;
    QZVOutputRecordBase::ReadOutputId(networkRecord, available, &type);
    if (type == -1)
        return nullptr;
    if (m_bMemoSet && type == m_iMemoType)
        return m_pMemoRecord;
    QZVOutputRecordBase* found = nullptr;
    auto const it = m_Records.find(type);
    if (it != m_Records.end()) {
        found = it->second.get();
    } else {
        ++m_iFactoryCalls;
        found = QZVOutputEngine::CreateOutputRecord(networkRecord, type);
        if (found != nullptr)
            m_Records.emplace(type, std::unique_ptr<QZVOutputRecordBase>(found));
    }
    m_iMemoType = type;
    m_pMemoRecord = found;
    m_bMemoSet = true;
    return found;
}

long SizeAnswerRecords(QZVOutputClientManager* manager, BINVERSIONINFO const* version,
                       char const* records, std::uint64_t available, std::int64_t count,
                       std::uint64_t* networkSize, std::uint64_t* hostSize, std::uint64_t* largest,
                       unsigned serviceId) {
    (void)serviceId;
    std::uint64_t consumed = 0;
    std::uint64_t hostTotal = 0;
    std::uint64_t biggest = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        OneRecord one;
        long const status =
            ConvertOne(manager, version, records + consumed, available - consumed, nullptr, &one);
        if (status != 0)
            return status;
        consumed += one.network;
        hostTotal += AlignUp8(one.host);
        if (one.host > biggest)
            biggest = one.host;
    }
    *networkSize += consumed;
    *hostSize += hostTotal + 8 * static_cast<std::uint64_t>(count);
    *largest += biggest;
    return 0;
}

long ConvertAnswerRecords(QZVOutputClientManager* manager, BINVERSIONINFO const* version,
                          char const* records, std::uint64_t available, std::int64_t count,
                          char* host, std::uint64_t* networkSize, std::uint64_t* hostSize,
                          unsigned serviceId, bool collect, UIContext* context,
                          QZVOutputRecordBase* callerRecord) {
    std::uint64_t consumed = 0;
    std::uint64_t offset = 0;
    char* target = collect ? host + 8 * static_cast<std::uint64_t>(count) : host;
    for (std::int64_t i = 0; i < count; ++i) {
        OneRecord one;
        char const* record = records + consumed;
        long const status =
            ConvertOne(manager, version, record, available - consumed, target + offset, &one);
        if (status != 0)
            return status;
        if (callerRecord != nullptr)
            callerRecord->Deserialize(version, record, one.network, false);
        if (collect) {
            std::int32_t const entry[2] = {one.type, static_cast<std::int32_t>(offset)};
            std::memcpy(host + 8 * i, entry, sizeof entry);
            offset += AlignUp8(one.host);
        } else {
            UIOutputFinalizeOneItem(serviceId, one.type, target, static_cast<long>(one.host),
                                    context);
            offset = 0;
        }
        consumed += one.network;
    }
    *networkSize += consumed;
    if (collect)
        *hostSize += offset + 8 * static_cast<std::uint64_t>(count);
    return 0;
}
