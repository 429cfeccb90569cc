#pragma once
// What the structure fuzz targets share: the start of the layers the
// readers need (UTF-8 texts, the Vault protocol, no I18N exposure), and the
// run of one reader, picked by the first byte for the peer the second byte
// picks, over the rest in a buffer of its own (so that a read past it is
// seen). A reader must stay within the bytes given or raise the answer
// records' protocol exception; a cursor outside them traps.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocol.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocolExceptions.h"
#include "Nimbet/NimbetStructs/SQZGBase/SQZGI18NExposure.h"

namespace struct_fuzz {

using Reader = std::function<void(BINVERSIONINFO const*, char const*&, char const*)>;

inline void Start() {
    SQZGI18NGlobal settings;
    settings.m_strCodepageName = "UTF-8";
    CQZGI18NString::s_I18NGlobal = settings;
    CQZGI18NString::Init(settings);
    QZVaultProtocol::Init(0);
    SQZGSetAllI18NExposed(false);
}

template <std::size_t N>
int RunPicked(uint8_t const* data, size_t size, std::vector<Reader> const& readers,
              BINVERSIONINFO const* const (&peers)[N]) {
    if (size < 2) {
        return 0;
    }
    Reader const& read = readers[data[0] % readers.size()];
    BINVERSIONINFO const* peer = peers[data[1] % N];
    std::string const host(reinterpret_cast<char const*>(data) + 2, size - 2);
    char const* cursor = host.data();
    try {
        read(peer, cursor, host.data() + host.size());
    } catch (QZVaultProtocolBaseException const&) {
        return 0;
    }
    if (cursor < host.data() || cursor > host.data() + host.size()) {
        __builtin_trap();
    }
    return 0;
}

}  // namespace struct_fuzz
