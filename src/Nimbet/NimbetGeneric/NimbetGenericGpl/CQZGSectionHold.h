#pragma once
// Holds a CQZGCriticalSection from construction to the end of the scope, so
// that a throw (a failing close, an assertion) never leaves it locked.

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGCriticalSection.h"

class CQZGSectionHold {
public:
    explicit CQZGSectionHold(CQZGCriticalSection& section) : m_section(section) {
        m_section.Lock();
    }
    ~CQZGSectionHold() { m_section.Release(); }
    CQZGSectionHold(CQZGSectionHold const&) = delete;
    CQZGSectionHold& operator=(CQZGSectionHold const&) = delete;

private:
    CQZGCriticalSection& m_section;
};
