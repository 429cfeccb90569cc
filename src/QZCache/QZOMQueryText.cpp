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

namespace {

// "<length>:" of a term part.
void AppendPartLength(std::string& term, std::size_t length) {
    char digits[24];
    auto const written = std::to_chars(digits, digits + sizeof digits, length);
    term.append(digits, written.ptr).append(1, ':');
}

}  // namespace

void QZOMAppendTermPart(std::string& term, std::string const& part) {
    AppendPartLength(term, part.size());
    term += part;
}

void QZOMAppendLoweredTermPart(std::string& term, std::string_view part) {
    AppendPartLength(term, part.size());
    std::size_t const at = term.size();
    term.append(part);
    for (std::size_t i = at; i < term.size(); ++i)
        term[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(term[i])));
}
