/*
 * Passes its arguments unchanged to the library's exception base, so that a failed memory request
 * has a type of its own to catch. The destructor is defined here, out of line, and has nothing to
 * release.
 */
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CommonUtilsNoMemoryoException.h"

CommonUtilsNoMemoryoException::CommonUtilsNoMemoryoException(std::string const& name,
                                                             std::string const& className,
                                                             int codeEx, std::string const& file,
                                                             int line, bool useProductPrefix,
                                                             bool useComponentPrefix)
    : CQZGenGplExceptionBase(name, className, codeEx, file, line, useProductPrefix,
                             useComponentPrefix) {}

CommonUtilsNoMemoryoException::~CommonUtilsNoMemoryoException() = default;
