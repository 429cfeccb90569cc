#pragma once
// The base of the client kit's request and response objects: it keeps the
// last error reported on the object, so that a flat interface can hand out
// a handle and later the code and text of the handle's last failure.
//
// Code 0 and the empty text at construction and after SetEmptyError. A
// failure is recorded with SetErrorFromException: its code is the daemon's
// error code for the daemon's error answer and -1 for every failure found
// on the client side (CQRLNErrorCode), its text the exception's message.
// Not synchronised: one thread uses an object at a time.

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"

class CQRLNObject {
public:
    CQRLNObject() = default;
    virtual ~CQRLNObject();
    CQRLNObject(CQRLNObject const&) = delete;
    CQRLNObject& operator=(CQRLNObject const&) = delete;

    void SetError(int code, Stringic const& text);
    void SetEmptyError() { SetError(0, Stringic()); }
    void SetErrorFromException(CQZGException const& failure);
    int GetErrorCode() const { return m_iErrorCode; }
    // Valid while the object lives and until its next SetError.
    Stringic const& GetErrorMsg() const { return m_strErrorMsg; }

private:
    Stringic m_strErrorMsg;
    int m_iErrorCode = 0;
};
