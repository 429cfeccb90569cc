#pragma once
// The start settings of the Unicode layer. A program fills one record and
// hands it to CQZGI18NString::Init; the string class keeps one process-wide
// copy (CQZGI18NString::s_I18NGlobal) that the string operations read.
//
// A plain value: no lock. The stored copy is written only by Init (under the
// string class's start lock) and read afterwards without one.

#include <string>

struct SQZGI18NGlobal {
    // 1 = the ICU implementation, the only one there is. 0 names an "Ascii"
    // implementation that does not exist (refused with QZS8N005E); any other
    // value is refused with QZS8N002E.
    static constexpr int kImplementationIcu = 1;
    static constexpr int kImplementationAscii = 0;

    SQZGI18NGlobal();
    SQZGI18NGlobal(SQZGI18NGlobal const& other);
    SQZGI18NGlobal& operator=(SQZGI18NGlobal const& other);
    virtual ~SQZGI18NGlobal();

    int m_iImplementationType = kImplementationIcu;
    // 0 = the machine's default code page; an id of the string class's code
    // page list selects that code page; an unknown id acts as 0.
    int m_iCodepageId = 0;
    // Folder in which Init first looks for the ICU data file; used only when
    // not empty and at most 259 characters long. Init reads it from the
    // caller's record.
    std::string m_strI18NDataDirectory;
    // When not empty, Init makes it ICU's default converter name.
    std::string m_strCodepageName;

private:
    // The one copy step of the copy constructor and the assignment.
    void CopyFrom(SQZGI18NGlobal const& other);
};
