#pragma once
// The error handler that CQZXMLDomParser installs in the library's parser:
// the first report of any severity, a warning included, ends the parse or
// the schema load by throwing a copy of the report (SAXParseException),
// which the parser converts into CQZXMLException code 2. Keeps no state, so
// resetErrors has nothing to do. Owned by its parser; one thread at a time.

#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>

class CQZXMLErrorHandler : public xercesc::ErrorHandler {
public:
    CQZXMLErrorHandler() = default;
    ~CQZXMLErrorHandler() override;

    void warning(xercesc::SAXParseException const& e) override;
    void error(xercesc::SAXParseException const& e) override;
    void fatalError(xercesc::SAXParseException const& e) override;
    void resetErrors() override;
};
