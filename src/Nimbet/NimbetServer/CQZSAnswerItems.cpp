#include "Nimbet/NimbetServer/CQZSAnswerItems.h"

#include <cstring>

#include "MultiPlatClient/ServiceCallTypes.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocolExceptions.h"

namespace {

constexpr char kSourceFile[] = "Nimbet/NimbetServer/CQZSAnswerItems";

struct IndexEntry {
    std::int32_t type;
    std::int32_t offset;
};

IndexEntry EntryAt(UITSOutput const& collector, std::size_t i) {
    IndexEntry entry;
    std::memcpy(&entry, collector.pIndex + 8 * i, sizeof entry);
    return entry;
}

}  // namespace

void QZSRaiseAnswerError(char const* record, char const* reason) {
    RaiseVaultProtocolException<QZVaultOutputDeserializationException>(
        "QZSAnswerItems", kSourceFile, __LINE__, "GXFMT075E", record, "-", reason);
}

QZSAnswerItems::QZSAnswerItems(UITSOutput const& collector) : m_Collector(collector) {
    if (collector.pIndex == nullptr || collector.pData == nullptr || collector.iRecordCount <= 0)
        return;
    std::int64_t previous = 0;
    for (std::int32_t i = 0; i < collector.iRecordCount; ++i) {
        IndexEntry const entry = EntryAt(collector, static_cast<std::size_t>(i));
        if (entry.offset < previous || entry.offset > collector.lLength)
            QZSRaiseAnswerError("ItemTable", "an item offset lies outside the answer");
        previous = entry.offset;
    }
    m_uCount = static_cast<std::size_t>(collector.iRecordCount);
}

QZSAnswerItem QZSAnswerItems::At(std::size_t i) const {
    IndexEntry const entry = EntryAt(m_Collector, i);
    std::int64_t const last =
        i + 1 < m_uCount ? EntryAt(m_Collector, i + 1).offset : m_Collector.lLength;
    return {entry.type, m_Collector.pData + entry.offset, m_Collector.pData + last};
}
