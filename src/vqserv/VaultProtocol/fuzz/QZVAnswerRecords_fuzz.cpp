// Fuzz target of answer parsing: one byte choosing the peer version, then an
// answer as the transport receives it (records, each with its type number).
// The answer is converted record by record, measuring and then writing into
// a buffer of the measured size (a record that fails writes nothing), the
// items are nested as the road's service
// calls nest them and every class-form item is read back from its host form;
// the same bytes are read as the handshake's session info and as a process
// end block. Every refusal must be a protocol or Unicode exception; nothing
// may read past the input or write past the measured host size.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NStringException.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocolExceptions.h"
#include "vqserv/VaultProtocol/QZVAnswerConverter.h"
#include "vqserv/VaultProtocol/QZVAnswerNesting.h"
#include "vqserv/VaultProtocol/QZVOutputEngine.h"
#include "vqserv/VaultProtocol/QZVOutputLogonRecords.h"
#include "vqserv/VaultProtocol/QZVOutputProcessRecords.h"

namespace {

BINVERSIONINFO const* const kPeers[] = {&VERSION_3_10, &VERSION_4_60,         &VERSION_5_00,
                                        &VERSION_5_50, &VERSION_6_00,         &VERSION_7_00,
                                        &VERSION_9_80, &VERSION_UNINITIALIZED};

template <class TRead>
void Guarded(TRead read) {
    try {
        read();
    } catch (QZVaultProtocolBaseException const&) {
    } catch (CQZGI18NBaseException const&) {
    }
}

// Converts the whole answer; the items converted before a refusal are kept.
std::uint64_t ConvertAll(std::vector<char> const& answer, BINVERSIONINFO const* peer, char* host,
                         std::uint64_t capacity, std::vector<QZVAnswerItem>* items) {
    QZVAnswerConverter manager(peer);
    std::uint64_t position = 0;
    Guarded([&] {
        for (std::uint64_t at = 0; at < answer.size();) {
            std::uint64_t taken = 0;
            QZVAnswerItem item;
            if (manager.ConvertRecord(answer.data() + at, answer.size() - at, host, capacity,
                                      &position, &taken,
                                      &item) != QZVAnswerConverter::Result::Converted) {
                return;
            }
            items->push_back(item);
            at += taken;
        }
    });
    return position;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SQZGI18NGlobal settings;
    settings.m_strCodepageName = "ISO-8859-1";
    CQZGI18NString::s_I18NGlobal = settings;
    CQZGI18NString::Init(settings);
    QZVaultProtocol::Init(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    if (!CQZGI18NString::s_bInitialized) {
        LLVMFuzzerInitialize(nullptr, nullptr);
    }
    BINVERSIONINFO const* peer = kPeers[data[0] % std::size(kPeers)];
    std::vector<char> const answer(data + 1, data + size);

    std::vector<QZVAnswerItem> measured;
    std::uint64_t const hostSize = ConvertAll(answer, peer, nullptr, 0, &measured);
    // Exactly the measured size: a write past it is caught by the sanitizer.
    std::vector<char> host(hostSize);
    std::vector<QZVAnswerItem> items;
    ConvertAll(answer, peer, host.data(), host.size(), &items);

    std::vector<int> types;
    for (QZVAnswerItem const& item : items) {
        types.push_back(item.type);
        std::unique_ptr<QZVOutputRecordBase> record(
            QZVOutputEngine::CreateOutputRecord(nullptr, item.type));
        if (record != nullptr) {
            Guarded([&] { record->LoadHostForm(peer, host.data() + item.offset, item.length); });
        }
    }
    for (QZVAnswerNesting const* nesting : {&kFileFindListNesting, &kUserSafesListNesting,
                                            &kOlacGetObjectRulesNesting, &kFindUserNesting}) {
        Guarded([&] { QZVNestAnswerItems(*nesting, types); });
    }

    char const* bytes = answer.empty() ? "" : answer.data();
    LogonSessionInfoNG session;
    Guarded([&] { session.Deserialize(peer, bytes, answer.size(), true); });
    Db_process_end_block_NG end;
    Guarded([&] { end.Deserialize(peer, bytes, answer.size(), false); });
    return 0;
}
