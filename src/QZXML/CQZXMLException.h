#pragma once
// The one exception of the XML document layer. Every library failure that
// the layer converts (see QZXMLRaise.h) arrives at the caller as this type,
// catchable by its base CQZGException. The code is the index of the text in
// pszErrStrings that built the description (0 to 5), or -1 for an operation
// the layer refuses; the extra code's meaning depends on the code:
//   0  "XERCES error ..."          the library's error code
//   1  "Out of memory"             0
//   2  "SAX parse error ..."       the line of the parse error
//   3  "Invalid node type ..."     0
//   4  "DOM error ..."             the DOM error code
//   5  "File handling error ..."   (not raised by the layer)
// Copyable like its base; adds no data. Not synchronised.

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"

#include <string>

class CQZXMLException : public CQZGException {
public:
    CQZXMLException(std::string const& name, std::string const& className,
                    std::string const& description, int code, int codeEx, std::string const& file,
                    int line);
    ~CQZXMLException() override;

    // The text of entry `index`; any index outside 0 to 5 gives entry 5.
    static char const* GetErrString(int index);

    static char const* const pszErrStrings[6];
};
