#include "QZCache/QZOMQueryText.h"

#include <cctype>
#include <charconv>

#include "QZCache/CQZCacheExceptions.h"

namespace {

constexpr char kUnit[] = "QZCache/QZOMQueryText";

}  // namespace

void QZOMRefuseQuery(std::string const& query, int diagnostic, std::string const& className) {
    QZ_CACHE_RAISE(OMQueryNotValidException, className, QZ_OM_MSG_080E, query.c_str(), diagnostic);
}

namespace {

enum class ParseFault { None, Element, NoElement };

ParseFault Parse(std::string const& query, QZOMStringMap& elements) {
    size_t start = 0;
    while (start < query.size()) {
        size_t const end = query.find(';', start);
        std::string const element =
            query.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (element.empty())
            return elements.empty() ? ParseFault::NoElement : ParseFault::Element;
        size_t const assignment = element.find('=');
        if (assignment == std::string::npos)
            return ParseFault::Element;
        elements[Stringic(element.substr(0, assignment).c_str())] =
            Stringic(element.substr(assignment + 1).c_str());
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return elements.empty() ? ParseFault::NoElement : ParseFault::None;
}

}  // namespace

QZOMStringMap QZOMParseQueryText(std::string const& query, QZOMQueryDiagnostics diagnostics,
                                 std::string const& className) {
    QZOMStringMap elements;
    switch (Parse(query, elements)) {
        case ParseFault::None:
            break;
        case ParseFault::Element:
            QZOMRefuseQuery(query, diagnostics.elementWithoutAssignment, className);
        case ParseFault::NoElement:
            QZOMRefuseQuery(query, diagnostics.noElement, className);
    }
    return elements;
}

std::optional<QZOMStringMap> QZOMTryParseQueryText(std::string const& query) {
    QZOMStringMap elements;
    if (Parse(query, elements) != ParseFault::None)
        return std::nullopt;
    return elements;
}

std::string QZOMLower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool QZOMSameLowered(std::string_view one, std::string_view other) {
    if (one.size() != other.size())
        return false;
    for (std::size_t i = 0; i < one.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(one[i])) !=
            std::tolower(static_cast<unsigned char>(other[i])))
            return false;
    return true;
}

namespace {

// "<length>:" of a term part in `digits`; its length.
std::size_t PartLength(char (&digits)[24], std::size_t length) {
    char* const end = std::to_chars(digits, digits + sizeof digits - 1, length).ptr;
    *end = ':';
    return static_cast<std::size_t>(end + 1 - digits);
}

char Lowered(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

}  // namespace

void QZOMAppendTermPart(std::string& term, std::string_view part) {
    char digits[24];
    term.append(digits, PartLength(digits, part.size()));
    term += part;
}

void QZOMAppendLoweredTermPart(std::string& term, std::string_view part) {
    char digits[24];
    term.append(digits, PartLength(digits, part.size()));
    std::size_t const at = term.size();
    term.append(part);
    for (std::size_t i = at; i < term.size(); ++i)
        term[i] = Lowered(term[i]);
}

void QZOMTermMatch::Text(std::string_view text) {
    if (!m_same || m_rest.substr(0, text.size()) != text) {
        m_same = false;
        return;
    }
    m_rest.remove_prefix(text.size());
}

void QZOMTermMatch::Length(std::size_t length) {
    char digits[24];
    Text(std::string_view(digits, PartLength(digits, length)));
}

void QZOMTermMatch::Part(std::string_view part) {
    Length(part.size());
    Text(part);
}

void QZOMTermMatch::LoweredPart(std::string_view part) {
    Length(part.size());
    LoweredText(part);
}

void QZOMTermMatch::LoweredText(std::string_view text) {
    if (!m_same || m_rest.size() < text.size()) {
        m_same = false;
        return;
    }
    for (std::size_t i = 0; i < text.size(); ++i)
        if (m_rest[i] != Lowered(text[i])) {
            m_same = false;
            return;
        }
    m_rest.remove_prefix(text.size());
}
