#include "QZCache/QZOMQueryText.h"

#include <cctype>

#include "QZCache/CQZCacheExceptions.h"

namespace {

constexpr char kUnit[] = "QZCache/QZOMQueryText";

}  // namespace

void QZOMRefuseQuery(std::string const& query, int diagnostic, std::string const& className) {
    QZ_CACHE_RAISE(OMQueryNotValidException, className, QZ_OM_MSG_080E, query.c_str(), diagnostic);
}

QZOMStringMap QZOMParseQueryText(std::string const& query, QZOMQueryDiagnostics diagnostics,
                                 std::string const& className) {
    QZOMStringMap elements;
    size_t start = 0;
    while (start < query.size()) {
        size_t const end = query.find(';', start);
        std::string const element =
            query.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (element.empty())
            QZOMRefuseQuery(
                query,
                elements.empty() ? diagnostics.noElement : diagnostics.elementWithoutAssignment,
                className);
        size_t const assignment = element.find('=');
        if (assignment == std::string::npos)
            QZOMRefuseQuery(query, diagnostics.elementWithoutAssignment, className);
        elements[Stringic(element.substr(0, assignment).c_str())] =
            Stringic(element.substr(assignment + 1).c_str());
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    if (elements.empty())
        QZOMRefuseQuery(query, diagnostics.noElement, className);
    return elements;
}

std::string QZOMLower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}
