// Fuzz target of the transport's answer conversion: one byte for the number
// of end blocks (0 to 3), one choosing the peer version, then the
// uncompressed answer body as it follows the final header (end blocks, each
// followed by its answer records). The body is converted in place as the
// exchange converts it, and every end block of the result is read back as
// the exchange hands the answers out. Every refusal must be a result code
// or a protocol or Unicode exception; nothing may read past the input.

#include "MultiPlatClient/XtcpSreq.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NStringException.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocol.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocolExceptions.h"
#include "Owbglbl/TaggedAlloc.h"
#include "Owbglbl/VQTransportRecords.h"
#include "vqserv/VaultProtocol/QZVOutputProcessRecords.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace {

BINVERSIONINFO const* const kPeers[] = {&VERSION_4_60, &VERSION_5_00, &VERSION_5_50, &VERSION_7_00,
                                        &VERSION_9_80};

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
    if (size < 2)
        return 0;
    if (!CQZGI18NString::s_bInitialized)
        LLVMFuzzerInitialize(nullptr, nullptr);
    std::size_t const body = size - 2;
    char* answer = static_cast<char*>(TaggedAlloc(sizeof(PROCESS_HEADER) + body + 1));
    auto* header = reinterpret_cast<PROCESS_HEADER*>(answer);
    std::memset(header, 0, sizeof *header);
    header->Operation = VQ_OPERATION_ANSWER;
    header->BlockCount = data[0] % 4;
    header->TotalLength = static_cast<std::int64_t>(sizeof(PROCESS_HEADER) + body);
    std::memcpy(answer + sizeof(PROCESS_HEADER), data + 2, body);
    BINVERSIONINFO const* peer = kPeers[data[1] % std::size(kPeers)];
    char error[257] = {};
    int collect = 1;
    if (UITSProcessEndBlock(&answer, peer, 215, error, &collect, nullptr, nullptr) == 0) {
        // The converted answer, block by block.
        header = reinterpret_cast<PROCESS_HEADER*>(answer);
        std::size_t const total = static_cast<std::size_t>(header->TotalLength);
        std::size_t cursor = sizeof(PROCESS_HEADER);
        try {
            Db_process_end_block_NG end;
            for (std::int64_t i = 0; i < header->BlockCount && cursor < total; ++i) {
                std::uint64_t const taken =
                    end.Deserialize(peer, answer + cursor, total - cursor, true);
                std::int64_t const output = end.GetNumber("Output_size");
                if (taken == 0 || output < 0 ||
                    static_cast<std::uint64_t>(output) > total - cursor - taken)
                    break;
                cursor += taken + static_cast<std::size_t>(output);
            }
        } catch (QZVaultProtocolBaseException const&) {
        } catch (CQZGI18NBaseException const&) {
        }
    }
    TaggedFree(reinterpret_cast<void**>(&answer));
    return 0;
}
