#pragma once
// One control data record of the su front end's control pipe: a signal the
// front end received (type 1) or the user's new window size (type 2), as the
// text "type,signal,rows,columns" ("1,2,0,0", "2,0,24,80"). The front end
// writes it (ToString), the provider reads it (Parse).
//
// Parse takes (the text as a whole); it reads exactly four decimal integers
// separated by three commas, changes nothing on failure, and keeps the low
// 16 bits of rows and columns.
//
// Failure: CKWDControlDataException with 505E (not three commas), 506E (the
// text could not be formed), 507E (not four numbers). Copyable value type.

#include <sys/ioctl.h>

#include "KeywardProtocol/CKWDProtocolExceptions.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"

class CKWDControlDataException : public CKWDProtocolExceptionBase {
public:
    using CKWDProtocolExceptionBase::CKWDProtocolExceptionBase;
};

class CAppControlData {
public:
    static constexpr int CONTROL_TYPE_NONE = 0;
    static constexpr int CONTROL_TYPE_SIGNAL = 1;
    static constexpr int CONTROL_TYPE_WINDOW_SIZE = 2;
    static MuscleString const MESSAGE_FORMAT;  // "%d,%d,%d,%d"

    CAppControlData() = default;
    explicit CAppControlData(int signal) : m_iType(CONTROL_TYPE_SIGNAL), m_iSignal(signal) {}
    explicit CAppControlData(winsize const& size)
        : m_iType(CONTROL_TYPE_WINDOW_SIZE), m_usRows(size.ws_row), m_usColumns(size.ws_col) {}

    int GetType() const { return m_iType; }
    int GetSignal() const { return m_iSignal; }
    winsize GetWindowSize() const;

    MuscleString ToString() const;
    void Parse(MuscleString const& text);

private:
    int m_iType = CONTROL_TYPE_NONE;
    int m_iSignal = 0;
    unsigned short m_usRows = 0;
    unsigned short m_usColumns = 0;
};
