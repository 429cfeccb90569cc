#pragma once
// The input of ChangeToRandomPasswordFromFile, the change of the session
// user's password to a new random one through its credential file (the
// daemon's parameters and cache refresh, the server's periodic password
// change and its credential-file logon). The operation reads nothing from it:
// no fields, no bundle information; any two are equal. An input of a local
// service: a holder of its own, GetMaxCacheEntries 1, no dump, CheckValid 0.

#include <tuple>

#include "Nimbet/NimbetStructs/SQZGBase/SQZGStructPattern.h"

struct SQZGChangeToRandomPasswordFromFileParms
    : SQZGStruct<SQZGChangeToRandomPasswordFromFileParms, SQZGInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGChangeToRandomPasswordFromFileParms)
    static constexpr auto Fields() { return std::tuple<>(); }
};

// Made once, in the area's source: every unit that uses a structure would
// otherwise make the pattern's members again for it.
extern template class SQZGStruct<SQZGChangeToRandomPasswordFromFileParms, SQZGInputKind>;
