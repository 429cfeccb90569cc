#include "QZXML/QZXMLRaise.h"

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/StFormatMsg.h"
#include "QZXML/QZXMLText.h"

namespace {

char const kExceptionName[] = "CQZXMLException";

// The library's message in the local code page. Runs inside a handler, so a
// failure of the conversion itself must not replace the exception being
// converted.
std::string Reason(XMLCh const* message) {
    try {
        return QZXMLLocalFromXML(message);
    } catch (...) {
        return std::string();
    }
}

[[noreturn]] void Throw(int code, int codeEx, std::string const& description,
                        QZXMLWhere const& where) {
    throw CQZXMLException(kExceptionName, where.className, description, code, codeEx, where.file,
                          where.line);
}

}  // namespace

void QZXMLRaiseLibrary(xercesc::XMLException const& e, QZXMLWhere const& where) {
    int const code = static_cast<int>(e.getCode());
    std::string const reason = Reason(e.getMessage());
    Throw(0, code, StFormatMsg(CQZXMLException::GetErrString(0), reason.c_str(), code), where);
}

void QZXMLRaiseParse(xercesc::SAXParseException const& e, QZXMLWhere const& where) {
    int const line = static_cast<int>(e.getLineNumber());
    int const column = static_cast<int>(e.getColumnNumber());
    std::string const reason = Reason(e.getMessage());
    Throw(2, line, StFormatMsg(CQZXMLException::GetErrString(2), reason.c_str(), line, column),
          where);
}

void QZXMLRaiseDom(xercesc::DOMException const& e, QZXMLWhere const& where) {
    int const code = static_cast<int>(e.code);
    std::string const reason = Reason(e.getMessage());
    Throw(4, code, StFormatMsg(CQZXMLException::GetErrString(4), reason.c_str(), code), where);
}

void QZXMLRaise(int code, int codeEx, QZXMLWhere const& where, char const* description) {
    Throw(code, codeEx, description ? description : CQZXMLException::GetErrString(code), where);
}
