#pragma once
// CommonUtilsNoMemoryoException: thrown by the generic layer's process helpers
// (CQZGOS) when a memory block cannot be obtained. A CQZGenGplExceptionBase that
// adds nothing; raised with its own name as exception name, the class "CQZGOS",
// errno as extended code, the throw site's file and line and no prefixes.

#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGenGplExceptionBase.h"

class CommonUtilsNoMemoryoException : public CQZGenGplExceptionBase {
public:
    CommonUtilsNoMemoryoException(std::string const& name, std::string const& className, int codeEx,
                                  std::string const& file, int line, bool useProductPrefix,
                                  bool useComponentPrefix);
    CommonUtilsNoMemoryoException(CommonUtilsNoMemoryoException const& other) = default;
    CommonUtilsNoMemoryoException& operator=(CommonUtilsNoMemoryoException const& other) = default;
    ~CommonUtilsNoMemoryoException() override;
};
