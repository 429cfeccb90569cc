/*
 * Stores the five values of a frame unchecked; level -1 or an empty path gives one that IsValid
 * rejects.
 */
#include "KeywardProtocol/CKWDStackFrame.h"

CKWDStackFrame::CKWDStackFrame(int level, bool attributeExists, MuscleString method,
                               MuscleString executablePath, MuscleString executableHash)
    : m_level(level),
      m_attributeExists(attributeExists),
      m_method(method),
      m_executablePath(executablePath),
      m_executableHash(executableHash) {}
