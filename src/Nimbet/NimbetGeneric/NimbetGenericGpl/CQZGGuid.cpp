/*
 * Keeps a UUID in libuuid's binary form: Generate() overwrites the bytes in place, and ToStr()
 * formats them without changing them.
 */
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGGuid.h"

#include <uuid/uuid.h>

#include <cstring>

// m_Value is handed to libuuid as a uuid_t, so both must have the same size.
static_assert(sizeof(uuid_t) == 16, "a UUID is 16 bytes");

CQZGGuid::CQZGGuid() {
    uuid_clear(m_Value);
}

CQZGGuid::~CQZGGuid() = default;

void CQZGGuid::Generate() {
    uuid_generate_time(m_Value);
}

Stringic CQZGGuid::ToStr() const {
    char text[37] = {};  // 36 characters and the terminator
    uuid_unparse_lower(m_Value, text);
    return Stringic(text);
}
