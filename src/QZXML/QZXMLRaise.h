#pragma once
// Inside the XML layer only: how the layer turns failures into
// CQZXMLException. Every operation runs its calls into the library through
// one of the QZXMLRun forms below, which differ only in the library
// exceptions they convert; the conversion itself is QZXMLRaiseCaught, the
// one place that maps a library exception to a code. The work is a lambda:
// when the library throws, the lambda's own locals (transcoded texts,
// transcoders, targets, sources) are destroyed before the conversion, so
// everything the operation allocated is given back first. Exceptions of any
// other kind, a CQZXMLException raised inside the lambda included, pass
// through unchanged.
//
// `where` names the raising object the way the platform's type information
// spells its pointer type (typeid(this).name(): "P13CQZXMLDomNode",
// "PK15CQZXMLDomWriter") or "STATIC", and the raising module
// ("QZXML/QZXMLDomNode"); the line is the caller's.

#include "QZXML/CQZXMLException.h"

#include <utility>

struct QZXMLWhere {
    char const* className;
    char const* file;
    int line;
};

// The library exceptions an operation converts, and the code each becomes.
enum class QZXMLConvert {
    // XMLException and its kinds: code 0, the library's message and error
    // code (also the extra code). DOM and out-of-memory exceptions pass.
    kLibrary,
    // As kLibrary, and DOMException (DOMLSException too): code 4, the DOM
    // exception's message and code (also the extra code).
    kDom,
    // Every library exception: as kDom, and SAXParseException: code 2 with
    // the message, line and column, extra code the line; any other
    // SAXException: code 0, extra code 0; OutOfMemoryException: code 1
    // "Out of memory", extra code 0. Parsing, schema loading and writing use
    // it, so that nothing of the library escapes them.
    kAll,
};

// Raises the CQZXMLException for the exception being handled when `convert`
// covers it, and rethrows that exception unchanged otherwise. Call only
// inside a catch handler.
[[noreturn]] void QZXMLRaiseCaught(QZXMLWhere const& where, QZXMLConvert convert);

// A code whose text takes no values (1 and 3), or any code with its own text.
[[noreturn]] void QZXMLRaise(int code, int codeEx, QZXMLWhere const& where,
                             char const* description = nullptr);

// Code 0 for an operation that a compact document (CQZXMLCompactTree) or
// its nodes do not answer.
[[noreturn]] void QZXMLRaiseNotCompact(QZXMLWhere const& where);

template <class Work>
decltype(auto) QZXMLRunConverting(QZXMLWhere const& where, QZXMLConvert convert, Work&& work) {
    try {
        return std::forward<Work>(work)();
    } catch (...) {
        QZXMLRaiseCaught(where, convert);
    }
}

template <class Work>
decltype(auto) QZXMLRun(QZXMLWhere const& where, Work&& work) {
    return QZXMLRunConverting(where, QZXMLConvert::kLibrary, std::forward<Work>(work));
}

template <class Work>
decltype(auto) QZXMLRunDom(QZXMLWhere const& where, Work&& work) {
    return QZXMLRunConverting(where, QZXMLConvert::kDom, std::forward<Work>(work));
}

template <class Work>
decltype(auto) QZXMLRunAll(QZXMLWhere const& where, Work&& work) {
    return QZXMLRunConverting(where, QZXMLConvert::kAll, std::forward<Work>(work));
}

// The place of the statement that uses it, for the class named `cls`.
#define QZXML_HERE(cls, file) (QZXMLWhere{(cls), (file), __LINE__})
