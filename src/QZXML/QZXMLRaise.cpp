/*
 * Turns the library exception being handled into a CQZXMLException. QZXMLRaiseCaught rethrows it
 * to find its kind, then passes the message and numbers to ThrowCoded or Throw, which fill in the
 * text for the code. Kinds that `convert` does not cover leave unchanged. QZXMLRaise and
 * QZXMLRaiseNotCompact raise failures the layer finds itself, and end in the same Throw.
 */
#include "QZXML/QZXMLRaise.h"

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/StFormatMsg.h"
#include "QZXML/QZXMLText.h"

#include <xercesc/dom/DOMException.hpp>
#include <xercesc/sax/SAXException.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/XMLException.hpp>

namespace {

char const kExceptionName[] = "CQZXMLException";

// Code 3 is absent because no library exception maps to it; QZXMLRequire raises it for an empty
// handle.
constexpr int kLibraryError = 0;
constexpr int kOutOfMemory = 1;
constexpr int kParseError = 2;
constexpr int kDomError = 4;

// The library's message in the local code page. Runs inside a handler, so a
// failure of the conversion itself must not replace the exception being
// converted.
std::string Reason(XMLCh const* message) {
    try {
        return QZXMLLocalFromXML(message);
    } catch (...) {
        // The exception then carries an empty reason, but still its code and number.
        return std::string();
    }
}

[[noreturn]] void Throw(int code, int codeEx, std::string const& description,
                        QZXMLWhere const& where) {
    throw CQZXMLException(kExceptionName, where.className, description, code, codeEx, where.file,
                          where.line);
}

// Code 0 or 4: a message and a number that is also the extra code.
[[noreturn]] void ThrowCoded(int code, XMLCh const* message, int number, QZXMLWhere const& where) {
    std::string const reason = Reason(message);
    Throw(code, number, StFormatMsg(CQZXMLException::GetErrString(code), reason.c_str(), number),
          where);
}

}  // namespace

void QZXMLRaiseCaught(QZXMLWhere const& where, QZXMLConvert convert) {
    bool const all = convert == QZXMLConvert::kAll;
    bool const dom = all || convert == QZXMLConvert::kDom;
    // The most derived kinds first: SAXParseException is a SAXException,
    // DOMLSException a DOMException.
    try {
        // Needs an exception in flight: with none, a bare throw ends the process. A kind that no
        // handler below names, such as CQZXMLException, leaves from here unchanged.
        throw;
    } catch (xercesc::XMLException const& e) {
        ThrowCoded(kLibraryError, e.getMessage(), static_cast<int>(e.getCode()), where);
    } catch (xercesc::DOMException const& e) {
        // A throw inside a handler is not caught by the handlers beside it, so the original
        // exception reaches the caller. XMLException needs no such test, as every QZXMLConvert
        // value covers it.
        if (!dom)
            throw;
        ThrowCoded(kDomError, e.getMessage(), static_cast<int>(e.code), where);
    } catch (xercesc::SAXParseException const& e) {
        if (!all)
            throw;
        int const line = static_cast<int>(e.getLineNumber());
        int const column = static_cast<int>(e.getColumnNumber());
        std::string const reason = Reason(e.getMessage());
        Throw(kParseError, line,
              StFormatMsg(CQZXMLException::GetErrString(kParseError), reason.c_str(), line, column),
              where);
    } catch (xercesc::SAXException const& e) {
        if (!all)
            throw;
        // A plain SAXException carries no error number, so 0 stands in the text and as the extra
        // code.
        ThrowCoded(kLibraryError, e.getMessage(), 0, where);
    } catch (xercesc::OutOfMemoryException const&) {
        if (!all)
            throw;
        QZXMLRaise(kOutOfMemory, 0, where);
    }
}

void QZXMLRaise(int code, int codeEx, QZXMLWhere const& where, char const* description) {
    Throw(code, codeEx, description ? description : CQZXMLException::GetErrString(code), where);
}

void QZXMLRaiseNotCompact(QZXMLWhere const& where) {
    QZXMLRaise(0, 0, where,
               StFormatMsg(CQZXMLException::GetErrString(0),
                           "the operation is not available on a compact document", 0)
                   .c_str());
}
