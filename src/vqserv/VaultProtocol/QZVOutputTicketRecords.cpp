#include "vqserv/VaultProtocol/QZVOutputTicketRecords.h"

#include "vqserv/VaultProtocol/QZVOutputRecordKinds.h"

using namespace qzv_kinds;

namespace {

constexpr QZVOutputFieldRow kDecryptTicketHeaderRows[] = {
    QZVField<Number<std::uint32_t, &VERSION_9_60>>("DecryptTicketInputLength"),
};
constexpr std::span<QZVOutputFieldRow const> kDecryptTicketHeaderParts[] = {
    kDecryptTicketHeaderRows};

constexpr QZVOutputFieldRow kDecryptTicketsInputRows[] = {
    QZVField<Number<std::uint64_t, &VERSION_9_60>>("CipherID"),
    QZVField<Chars<51200, &VERSION_9_60>>("Cipher"),
    QZVField<Number<std::int32_t, &VERSION_9_60>>("CipherSuite"),
    QZVField<Number<std::uint32_t, &VERSION_9_60>>("NumberOfKeys"),
};
constexpr std::span<QZVOutputFieldRow const> kDecryptTicketsInputParts[] = {
    kDecryptTicketsInputRows};

constexpr QZVOutputFieldRow kDecryptionKeyInfoRows[] = {
    QZVField<Number<std::int32_t, &VERSION_9_60>>("KeyType"),
    QZVField<Number<std::int32_t, &VERSION_9_60>>("KeyVersion"),
    QZVField<Number<std::int32_t, &VERSION_9_60>>("DecryptionResult"),
    QZVField<FixedChars<256, &VERSION_9_60>>("DomainFrom"),
    QZVField<FixedChars<256, &VERSION_9_60>>("DomainTo"),
    QZVField<FixedChars<256, &VERSION_9_70>>("CacheId"),
};
constexpr std::span<QZVOutputFieldRow const> kDecryptionKeyInfoParts[] = {kDecryptionKeyInfoRows};

// The decrypted content, 256 raw bytes.
constexpr QZVOutputFieldRow kDecryptTicketFieldRows[] = {
    QZVField<Number<std::uint32_t, &VERSION_9_60>>("FieldID"),
    QZVField<Numbers<unsigned char, 256, &VERSION_9_60>>("FieldValue"),
};
constexpr std::span<QZVOutputFieldRow const> kDecryptTicketFieldParts[] = {kDecryptTicketFieldRows};

constexpr QZVOutputFieldRow kDecryptTicketStatusRows[] = {
    QZVField<Number<std::uint64_t, &VERSION_9_60>>("CipherID"),
    QZVField<Number<std::int32_t, &VERSION_9_60>>("DecryptionResult"),
};
constexpr std::span<QZVOutputFieldRow const> kDecryptTicketStatusParts[] = {
    kDecryptTicketStatusRows};

constexpr QZVOutputFieldRow kKeyCacheDomainInfoOutputRows[] = {
    QZVField<Number<std::int32_t, &VERSION_9_60>>("OperationResult"),
    QZVField<Chars<256, &VERSION_9_60>>("Domain"),
    QZVField<Chars<256, &VERSION_9_70>>("CacheId"),
};
constexpr std::span<QZVOutputFieldRow const> kKeyCacheDomainInfoOutputParts[] = {
    kKeyCacheDomainInfoOutputRows};

constexpr QZVOutputFieldRow kRegisterSlaveDetailsOutputRows[] = {
    QZVField<Number<std::int64_t, &VERSION_9_60>>("MasterVirtualPort"),
    QZVField<Number<std::int64_t, &VERSION_9_60>>("SlaveVirtualPort"),
};
constexpr std::span<QZVOutputFieldRow const> kRegisterSlaveDetailsOutputParts[] = {
    kRegisterSlaveDetailsOutputRows};

}  // namespace

QZVOutputRecordTable const kDecryptTicketHeaderTable{kDecryptTicketHeaderParts};
QZVOutputRecordTable const kDecryptTicketsInputTable{kDecryptTicketsInputParts};
QZVOutputRecordTable const kDecryptionKeyInfoTable{kDecryptionKeyInfoParts};
QZVOutputRecordTable const kDecryptTicketFieldTable{kDecryptTicketFieldParts};
QZVOutputRecordTable const kDecryptTicketStatusTable{kDecryptTicketStatusParts};
QZVOutputRecordTable const kKeyCacheDomainInfoOutputTable{kKeyCacheDomainInfoOutputParts};
QZVOutputRecordTable const kRegisterSlaveDetailsOutputTable{kRegisterSlaveDetailsOutputParts};
