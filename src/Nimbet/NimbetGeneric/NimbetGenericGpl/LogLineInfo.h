#pragma once
// The calling thread's context of its next log line: source (product, class,
// file, line), request (user, Vault, Safe, request id) and the category the
// error stack writes its entries under. One per thread, reached through
// CQZGLogsMgr; never shared, so no lock.

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"

struct LogLineInfo {
    MuscleString m_strProduct;
    MuscleString m_strClass;
    MuscleString m_strFile;
    int m_nLine = 0;
    Stringic m_strUser;
    Stringic m_strVault;
    Stringic m_strSafe;
    MuscleString m_strRequestId;
    long m_nLogCategory = 0;
};
