#include "Nimbet/NimbetGeneric/NimbetI18N/SQZGI18NGlobal.h"

SQZGI18NGlobal::SQZGI18NGlobal() = default;

SQZGI18NGlobal::SQZGI18NGlobal(SQZGI18NGlobal const& other) {
    CopyFrom(other);
}

SQZGI18NGlobal& SQZGI18NGlobal::operator=(SQZGI18NGlobal const& other) {
    if (this != &other)
        CopyFrom(other);
    return *this;
}

SQZGI18NGlobal::~SQZGI18NGlobal() = default;

// The data directory travels too: nothing reads it from a copy, and a copy
// that drops one field of four would surprise the next reader.
void SQZGI18NGlobal::CopyFrom(SQZGI18NGlobal const& other) {
    m_iImplementationType = other.m_iImplementationType;
    m_iCodepageId = other.m_iCodepageId;
    m_strI18NDataDirectory = other.m_strI18NDataDirectory;
    m_strCodepageName = other.m_strCodepageName;
}
