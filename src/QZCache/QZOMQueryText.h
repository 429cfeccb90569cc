#pragma once
// The query texts of the cached objects' matchers (application, connection
// and configuration-file objects): elements written key "=" value and joined
// by ";", keys compared without regard to case, a later element of the same
// key replacing an earlier one. Each class has its own diagnostic numbers for
// OMQueryNotValidException ("080E Query [%s] is not valid (Diagnostic Info:
// %d)", with the whole query text).
//
// Parsing: an element without "=" is refused with the element diagnostic; a
// text that yields no element (empty, or starting with ";") with the empty
// diagnostic; an empty element inside the text ("AppID=x;;CredFile=y") is
// refused with the element diagnostic, so that a malformed query never
// matches more objects than it names. One ";" at the very end is allowed.
//
// Plain functions; thread-safe.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"

using QZOMStringMap = std::map<Stringic, Stringic>;

struct QZOMQueryDiagnostics {
    int elementWithoutAssignment;  // and an empty element inside the text
    int noElement;
};

// The elements of the text; `className` is the raising class of the 080E.
QZOMStringMap QZOMParseQueryText(std::string const& query, QZOMQueryDiagnostics diagnostics,
                                 std::string const& className);
// The same elements, or none (nothing raised) where the above raises.
std::optional<QZOMStringMap> QZOMTryParseQueryText(std::string const& query);
// Raises the 080E of the query with the diagnostic.
[[noreturn]] void QZOMRefuseQuery(std::string const& query, int diagnostic,
                                  std::string const& className);
// The text turned to lower case byte by byte (the C library's tolower).
std::string QZOMLower(std::string text);
// Whether the two texts are equal once each is turned to lower case as
// QZOMLower turns it, without making either lowered copy.
bool QZOMSameLowered(std::string_view one, std::string_view other);
// Appends one part of a look-up term (CQZOMObjectBase::GetLookupTerms): its
// length, ":" and the part, so that no two lists of parts make one term.
void QZOMAppendTermPart(std::string& term, std::string_view part);
// The same with the part in lower case (QZOMLower's), without a lowered copy
// of it: the terms of a request and of each candidate it finds are made on
// every look-up.
void QZOMAppendLoweredTermPart(std::string& term, std::string_view part);

// Whether a term given part by part is a given text, told without making
// the term: Text, Part and LoweredPart take what a term's maker appends as
// it stands, with QZOMAppendTermPart and with QZOMAppendLoweredTermPart.
// A candidate the cache finds by its term's hash is compared so.
class QZOMTermMatch {
public:
    explicit QZOMTermMatch(std::string_view term) : m_rest(term) {}
    void Text(std::string_view text);
    void Part(std::string_view part);
    void LoweredPart(std::string_view part);
    // A text in lower case (QZOMLower's) without a length before it.
    void LoweredText(std::string_view text);
    // Whether every part given so far matched and the text is all matched.
    bool Same() const { return m_same && m_rest.empty(); }

private:
    void Length(std::size_t length);

    std::string_view m_rest;
    bool m_same = true;
};
