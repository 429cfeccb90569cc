#pragma once
// One frame of the call stack that an application may send with a request:
// its level in the chain of callers, the attribute-exists flag, the method,
// and the path and hash of the executable. A frame is valid when its level
// is set (not -1) and its executable path is not empty; only valid frames
// enter a call stack.
//
// A plain value; copies are independent. A call stack (CKWDCallStack) holds
// its frames by value, keyed and ordered by level, so a request that is
// copied carries copies of its frames and nothing is shared or leaked.
// Not synchronised.

#include <map>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"

class CKWDStackFrame {
public:
    CKWDStackFrame() = default;
    CKWDStackFrame(int level, bool attributeExists, MuscleString method,
                   MuscleString executablePath, MuscleString executableHash);

    CKWDStackFrame* Clone() const { return new CKWDStackFrame(*this); }

    void SetLevel(int level) { m_level = level; }
    void SetAttributeExists(bool exists) { m_attributeExists = exists; }
    void SetMethod(MuscleString method) { m_method = method; }
    void SetExecutablePath(MuscleString path) { m_executablePath = path; }
    void SetExecutableHash(MuscleString hash) { m_executableHash = hash; }

    int GetLevel() const { return m_level; }
    bool GetAttributeExists() const { return m_attributeExists; }
    MuscleString GetMethod() const { return m_method; }
    MuscleString GetExecutablePath() const { return m_executablePath; }
    MuscleString GetExecutableHash() const { return m_executableHash; }

    bool IsValid() const { return m_level != -1 && m_executablePath.Length() > 0; }

private:
    int m_level = -1;
    bool m_attributeExists = false;
    MuscleString m_method;
    MuscleString m_executablePath;
    MuscleString m_executableHash;
};

// A request's call stack: frames by level, in ascending order.
using CKWDCallStack = std::map<int, CKWDStackFrame>;
