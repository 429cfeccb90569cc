#pragma once
// Inside the XML layer only: how the layer turns failures into
// CQZXMLException. Every operation runs its calls into the library through
// QZXMLRun (or QZXMLRunDom / QZXMLRunParse where the operation also converts
// DOM or parse errors). The work is a lambda: when the library throws, the
// lambda's own locals (transcoded texts, transcoders, targets, sources) are
// destroyed before the conversion, so everything the operation allocated is
// given back first. Exceptions of any other kind, a CQZXMLException raised
// inside the lambda included, pass through unchanged.
//
// `where` names the raising object the way the platform's type information
// spells its pointer type (typeid(this).name(): "P13CQZXMLDomNode",
// "PK15CQZXMLDomWriter") or "STATIC", and the raising module
// ("QZXML/QZXMLDomNode"); the line is the caller's.

#include "QZXML/CQZXMLException.h"

#include <xercesc/dom/DOMException.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/XMLException.hpp>

#include <utility>

struct QZXMLWhere {
    char const* className;
    char const* file;
    int line;
};

// Code 0: a library exception, with its message in the local code page and
// its error code (also the extra code).
[[noreturn]] void QZXMLRaiseLibrary(xercesc::XMLException const& e, QZXMLWhere const& where);
// Code 2: a parse error, with its message, line and column; extra code the line.
[[noreturn]] void QZXMLRaiseParse(xercesc::SAXParseException const& e, QZXMLWhere const& where);
// Code 4: a DOM exception, with its message and DOM code (also the extra code).
[[noreturn]] void QZXMLRaiseDom(xercesc::DOMException const& e, QZXMLWhere const& where);
// A code whose text takes no values (1 and 3), or -1 with its own text.
[[noreturn]] void QZXMLRaise(int code, int codeEx, QZXMLWhere const& where,
                             char const* description = nullptr);

template <class Work>
decltype(auto) QZXMLRun(QZXMLWhere const& where, Work&& work) {
    try {
        return std::forward<Work>(work)();
    } catch (xercesc::XMLException const& e) {
        QZXMLRaiseLibrary(e, where);
    }
}

// As QZXMLRun, and a DOM exception becomes code 4.
template <class Work>
decltype(auto) QZXMLRunDom(QZXMLWhere const& where, Work&& work) {
    try {
        return QZXMLRun(where, std::forward<Work>(work));
    } catch (xercesc::DOMException const& e) {
        QZXMLRaiseDom(e, where);
    }
}

// As QZXMLRun, and a parse error becomes code 2.
template <class Work>
decltype(auto) QZXMLRunParse(QZXMLWhere const& where, Work&& work) {
    try {
        return QZXMLRun(where, std::forward<Work>(work));
    } catch (xercesc::SAXParseException const& e) {
        QZXMLRaiseParse(e, where);
    }
}

// The place of the statement that uses it, for the class named `cls`.
#define QZXML_HERE(cls, file) (QZXMLWhere{(cls), (file), __LINE__})
