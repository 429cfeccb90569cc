#include "vqserv/VaultProtocol/QZVOutputTicketRecords.h"

#include <string.h>

#include <cstring>

#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocolExceptions.h"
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

namespace {

constexpr char kSourceFile[] = "vqserv/VaultProtocol/QZVOutputTicketRecords";
constexpr std::size_t kCipherLimit = 51199;
constexpr std::size_t kKeyTextLimit = 255;

[[noreturn]] void RefuseTransfer(char const* record, char const* field, char const* reason) {
    RaiseVaultProtocolException<QZVaultOutputSerializationException>(
        "QZVSendDecryptTicketRecords", kSourceFile, __LINE__, "GXFMT073E", record, field, reason);
}

void CheckTickets(std::span<QZVTicketToDecrypt const> tickets, bool sealed) {
    if (!sealed) {
        RefuseTransfer(DecryptTicketsInputName, "Cipher",
                       "tickets travel only on a Vault connection with a session seal.");
    }
    for (QZVTicketToDecrypt const& ticket : tickets) {
        if (ticket.cipher.size() > kCipherLimit) {
            RefuseTransfer(DecryptTicketsInputName, "Cipher",
                           "the cipher text is longer than the 51199 bytes the record holds.");
        }
        if (ticket.cipher.find('\0') != std::string::npos) {
            RefuseTransfer(DecryptTicketsInputName, "Cipher", "the cipher text holds a NUL byte.");
        }
        for (QZVTicketKey const& key : ticket.keys) {
            for (std::string const* text : {&key.cacheId, &key.domainFrom, &key.domainTo}) {
                if (text->size() > kKeyTextLimit || text->find('\0') != std::string::npos) {
                    RefuseTransfer(DecryptionKeyInfoName, "DomainFrom",
                                   "a key's domain or cache text does not fit its 256 bytes.");
                }
            }
        }
    }
}

// Writes the record without its type number and hands it over; the buffer
// is wiped after.
int SendRecord(QZVOutputRecordBase& record, BINVERSIONINFO const* peer,
               std::function<int(char const*, std::uint64_t)> const& send) {
    std::uint64_t const length = record.Serialize(peer, nullptr, true);
    std::vector<char> bytes(length);
    if (length > 0) {
        record.Serialize(peer, bytes.data(), true);
    }
    int const result = send(bytes.data(), length);
    if (!bytes.empty()) {
        explicit_bzero(bytes.data(), bytes.size());
    }
    return result;
}

}  // namespace

int QZVSendDecryptTicketRecords(BINVERSIONINFO const* peer,
                                std::span<QZVTicketToDecrypt const> tickets, bool sealed,
                                std::function<int(char const*, std::uint64_t)> const& send) {
    CheckTickets(tickets, sealed);
    DecryptTicketsInputNG input;
    DecryptionKeyInfoNG key;
    for (QZVTicketToDecrypt const& ticket : tickets) {
        input.SetNumber("CipherID", ticket.cipherId);
        input.SetText("Cipher", ticket.cipher.c_str());
        input.SetNumber("CipherSuite", ticket.cipherSuite);
        input.SetNumber("NumberOfKeys", static_cast<std::int64_t>(ticket.keys.size()));
        DecryptTicketHeaderNG header;
        header.SetNumber("DecryptTicketInputLength",
                         static_cast<std::int64_t>(input.Serialize(peer, nullptr, true)));
        if (int const result = SendRecord(header, peer, send); result != 0) {
            return result;
        }
        if (int const result = SendRecord(input, peer, send); result != 0) {
            return result;
        }
        for (QZVTicketKey const& each : ticket.keys) {
            key.SetText("CacheId", each.cacheId.c_str());
            key.SetText("DomainFrom", each.domainFrom.c_str());
            key.SetText("DomainTo", each.domainTo.c_str());
            key.SetNumber("KeyType", each.keyType);
            key.SetNumber("KeyVersion", each.keyVersion);
            key.SetNumber("DecryptionResult", 0);
            if (int const result = SendRecord(key, peer, send); result != 0) {
                return result;
            }
        }
    }
    return 0;
}
