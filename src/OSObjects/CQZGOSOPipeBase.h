#pragma once
// The common base of the pipe objects: a descriptor (CQZGOSOFD), whether a
// direction was opened or chosen, and that direction (0 read, 1 write; 2
// none yet). The exception classes of both pipe kinds are declared here.
//
// Not copyable. Not synchronised.

#include "OSObjects/CQZGOSOExceptions.h"
#include "OSObjects/CQZGOSOFD.h"

OSO_DECLARE_EXCEPTION(NamedPipesUtilsGeneralException, CQZGOSOExceptionBase)
OSO_DECLARE_EXCEPTION(PipesGeneralException, CQZGOSOExceptionBase)

class CQZGOSOPipeBase : public CQZGOSOFD {
public:
    static constexpr int kRead = 0;
    static constexpr int kWrite = 1;
    static constexpr int kNoMode = 2;

    CQZGOSOPipeBase() = default;
    ~CQZGOSOPipeBase() override;

protected:
    bool m_bOpen = false;
    int m_iMode = kNoMode;
};
