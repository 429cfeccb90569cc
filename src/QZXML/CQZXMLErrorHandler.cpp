/*
 * Turns each report the library hands over, whatever its severity, into a C++ exception, so
 * control never returns normally to the reporting code.
 */
#include "QZXML/CQZXMLErrorHandler.h"

CQZXMLErrorHandler::~CQZXMLErrorHandler() = default;

void CQZXMLErrorHandler::warning(xercesc::SAXParseException const& e) {
    throw xercesc::SAXParseException(e);
}

void CQZXMLErrorHandler::error(xercesc::SAXParseException const& e) {
    throw xercesc::SAXParseException(e);
}

void CQZXMLErrorHandler::fatalError(xercesc::SAXParseException const& e) {
    throw xercesc::SAXParseException(e);
}

void CQZXMLErrorHandler::resetErrors() {}
