/*
 * Walks a run of answer records from the Vault and converts them to host form, in two passes that
 * must agree. SizeAnswerRecords converts without a target to learn the sizes, and
 * ConvertAnswerRecords writes into the caller's buffer, either collecting all records behind an
 * index or handing each to the output callback. Both go through a ConverterInUse, which changes
 * converter when a version record turns up, so both read the later records at the same version.
 */
#include "MultiPlatClient/AnswerRecords.h"

#include "MultiPlatClient/UICallbacks.h"
#include "Owbglbl/VQTypeVer.h"
#include "vqserv/VaultProtocol/QZVAnswerConverter.h"

#include <cstring>
#include <memory>

namespace {

// Rounds up to a multiple of 8: 13 gives 16, and 16 stays 16.
std::uint64_t AlignUp8(std::uint64_t n) {
    return (n + 7) & ~std::uint64_t{7};
}

constexpr unsigned kServerCertificateService = 217;
constexpr std::int32_t kVersionRecordType = 56;

// The server-certificate answer carries the Vault's version as a record of
// type 56: the records after it are converted at that version (before the
// logon the session knows no version of the Vault). False when the record
// does not hold one.
bool ReadVersionRecord(char const* record, std::uint64_t available, BINVERSIONINFO* version) {
    // Keeps available - 4 below from wrapping; the version data starts after the record's first
    // four bytes.
    if (available < 4)
        return false;
    std::size_t in = 0;
    std::size_t out = 0;
    return VQ_TypeVerNtoh(&VQ_TYPEVER0_BINVERSIONINFO, record + 4, 0, version, &in, &out,
                          static_cast<std::int64_t>(available - 4)) == VQ_OK;
}

// The converter records after a version record go through.
class ConverterInUse {
public:
    // The first converter is borrowed from the caller; only one made by SwitchTo is owned here.
    explicit ConverterInUse(QZVAnswerConverter* first) : m_current(first) {}
    QZVAnswerConverter* Get() const { return m_current; }
    void SwitchTo(BINVERSIONINFO const& version) {
        // The copy comes first because the new converter is given a pointer to m_version, not to
        // the caller's short-lived variable.
        m_version = version;
        m_own = std::make_unique<QZVAnswerConverter>(&m_version);
        m_current = m_own.get();
    }
    BINVERSIONINFO const* Version(BINVERSIONINFO const* fallback) const {
        return m_own != nullptr ? &m_version : fallback;
    }

private:
    QZVAnswerConverter* m_current;
    BINVERSIONINFO m_version{};
    std::unique_ptr<QZVAnswerConverter> m_own;
};

}  // namespace

// Adds to the three totals, so the caller must set them beforehand; a refusal leaves them
// untouched. The host size includes 8 index bytes per record: three records ending at position 21
// add 24 + 24 = 48.
long SizeAnswerRecords(QZVAnswerConverter* manager, char const* records, std::uint64_t available,
                       std::int64_t count, std::uint64_t* networkSize, std::uint64_t* hostSize,
                       std::uint64_t* largest, unsigned serviceId) {
    std::uint64_t consumed = 0;
    std::uint64_t hostPos = 0;
    std::uint64_t biggest = 0;
    ConverterInUse converter(manager);
    for (std::int64_t i = 0; i < count; ++i) {
        std::uint64_t network = 0;
        QZVAnswerItem item;
        if (converter.Get()->ConvertRecord(records + consumed, available - consumed, nullptr, 0,
                                           &hostPos, &network,
                                           &item) != QZVAnswerConverter::Result::Converted)
            return VQ_REFUSED;
        if (serviceId == kServerCertificateService && item.type == kVersionRecordType) {
            BINVERSIONINFO version{};
            if (!ReadVersionRecord(records + consumed, available - consumed, &version))
                return VQ_REFUSED;
            converter.SwitchTo(version);
        }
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
    // When collecting, the buffer starts with one 8-byte entry per record, and the converted data
    // follows: with three records, area is host + 24.
    std::uint64_t const index = collect ? 8 * static_cast<std::uint64_t>(count) : 0;
    if (index > hostCapacity)
        return VQ_REFUSED;
    char* area = host + index;
    std::uint64_t const capacity = hostCapacity - index;
    std::uint64_t consumed = 0;
    std::uint64_t hostPos = 0;
    ConverterInUse converter(manager);
    for (std::int64_t i = 0; i < count; ++i) {
        char const* record = records + consumed;
        std::uint64_t network = 0;
        QZVAnswerItem item;
        // Without collecting, each record reuses the start of the area, so the callback must be
        // done with one before the next is converted.
        if (!collect)
            hostPos = 0;
        if (converter.Get()->ConvertRecord(record, available - consumed, area, capacity, &hostPos,
                                           &network,
                                           &item) != QZVAnswerConverter::Result::Converted)
            return VQ_REFUSED;
        // Must run before the switch below: a version record is itself read at the version in
        // force before it.
        if (callerRecord != nullptr)
            callerRecord->Deserialize(converter.Version(version), record, network, false);
        if (serviceId == kServerCertificateService && item.type == kVersionRecordType) {
            BINVERSIONINFO peer{};
            if (!ReadVersionRecord(record, available - consumed, &peer))
                return VQ_REFUSED;
            converter.SwitchTo(peer);
        }
        if (collect) {
            // An entry holds the type and the offset, which counts from the area behind the index,
            // not from host.
            std::int32_t const entry[2] = {item.type, static_cast<std::int32_t>(item.offset)};
            std::memcpy(host + 8 * i, entry, sizeof entry);
        } else {
            UIOutputFinalizeOneItem(serviceId, item.type, area + item.offset,
                                    static_cast<long>(item.length), context);
        }
        consumed += network;
    }
    *networkSize += consumed;
    // Without collecting nothing stays in the buffer for the caller, so hostSize is left alone.
    if (collect)
        *hostSize += AlignUp8(hostPos) + index;
    return 0;
}
