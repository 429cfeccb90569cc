// The host form of one Vault request block (record type PROCESS_BLOCK): the
// transport fills it for every service request of a request message and
// converts it to and from its wire layouts. The parameter-text readers of
// this layer (TsParm, TsParmEx) read the request text inside its data.
//
// Plain data; the transport owns the block and its data.
#pragma once

#include <cstddef>
#include <cstdint>
#include "Owbglbl/VQHostForm.h"

// Two words that the transport sets to 0 when it builds a block.
struct DB_ACTIVATOR_DATA {
    std::int64_t ActivatorWord1;
    std::int64_t ActivatorWord2;
};

// Offset of the request text in the data: the data begins with the
// connection's 16-byte ticket, copied unchanged when a request is adapted to
// an older Vault.
inline constexpr std::size_t DB_REMCELL_DATA_PREFIX = 16;

struct Db_remcell_process_block {
    std::int64_t SessionWord;         // the connection's user index
    DB_ACTIVATOR_DATA ActivatorData;  // both words 0 as built
    std::int16_t ProcessType;         // the request's process type
    std::int64_t DataLength;          // ticket + request text + its NUL (text length + 17)
    unsigned char ConditionData[16];  // the bundle condition values of the request
    // DataLength + 1 bytes: the 16-byte ticket, the NUL-terminated parameter
    // text (name=value items, each followed by 0x1F, or 0xFD in texts without
    // 0x1F) and one further zero byte.
    char* Data;
};

// The host layout the Vault records are converted from: 64 bytes.
VQ_HOST_FORM_ASSERT(sizeof(Db_remcell_process_block) == 64);
VQ_HOST_FORM_ASSERT(offsetof(Db_remcell_process_block, DataLength) == 32);
VQ_HOST_FORM_ASSERT(offsetof(Db_remcell_process_block, Data) == 56);
