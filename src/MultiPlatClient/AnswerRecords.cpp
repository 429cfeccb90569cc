#include "MultiPlatClient/AnswerRecords.h"

#include "MultiPlatClient/UICallbacks.h"
#include "Owbglbl/VQTypeVer.h"
#include "vqserv/VaultProtocol/QZVAnswerConverter.h"

#include <cstring>

namespace {

std::uint64_t AlignUp8(std::uint64_t n) {
    return (n + 7) & ~std::uint64_t{7};
}

}  // namespace

long SizeAnswerRecords(QZVAnswerConverter* manager, char const* records, std::uint64_t available,
                       std::int64_t count, std::uint64_t* networkSize, std::uint64_t* hostSize,
                       std::uint64_t* largest, unsigned serviceId) {
    (void)serviceId;
    std::uint64_t consumed = 0;
    std::uint64_t hostPos = 0;
    std::uint64_t biggest = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        std::uint64_t network = 0;
        QZVAnswerItem item;
        if (manager->ConvertRecord(records + consumed, available - consumed, nullptr, 0, &hostPos,
                                   &network, &item) != QZVAnswerConverter::Result::Converted)
            return VQ_REFUSED;
        consumed += network;
        if (item.length > biggest)
            biggest = item.length;
    }
    *networkSize += consumed;
    *hostSize += AlignUp8(hostPos) + 8 * static_cast<std::uint64_t>(count);
    *largest += biggest;
    return 0;
}

long ConvertAnswerRecords(QZVAnswerConverter* manager, BINVERSIONINFO const* version,
                          char const* records, std::uint64_t available, std::int64_t count,
                          char* host, std::uint64_t hostCapacity, std::uint64_t* networkSize,
                          std::uint64_t* hostSize, unsigned serviceId, bool collect,
                          UIContext* context, QZVOutputRecordBase* callerRecord) {
    std::uint64_t const index = collect ? 8 * static_cast<std::uint64_t>(count) : 0;
    if (index > hostCapacity)
        return VQ_REFUSED;
    char* area = host + index;
    std::uint64_t const capacity = hostCapacity - index;
    std::uint64_t consumed = 0;
    std::uint64_t hostPos = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        char const* record = records + consumed;
        std::uint64_t network = 0;
        QZVAnswerItem item;
        if (!collect)
            hostPos = 0;
        if (manager->ConvertRecord(record, available - consumed, area, capacity, &hostPos, &network,
                                   &item) != QZVAnswerConverter::Result::Converted)
            return VQ_REFUSED;
        if (callerRecord != nullptr)
            callerRecord->Deserialize(version, record, network, false);
        if (collect) {
            std::int32_t const entry[2] = {item.type, static_cast<std::int32_t>(item.offset)};
            std::memcpy(host + 8 * i, entry, sizeof entry);
        } else {
            UIOutputFinalizeOneItem(serviceId, item.type, area + item.offset,
                                    static_cast<long>(item.length), context);
        }
        consumed += network;
    }
    *networkSize += consumed;
    if (collect)
        *hostSize += AlignUp8(hostPos) + index;
    return 0;
}
