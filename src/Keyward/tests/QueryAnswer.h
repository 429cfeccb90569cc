#pragma once
// The answer of an object's IsMatch for a query as a number: 1 or 0, the
// negative 080E / 094E diagnostic when the matcher refuses the query, -100
// for another refusal of the cache library and -200 for the protocol's
// password query refusal (502E / 503E).

#include <string>

#include "KeywardProtocol/CKWDProtocolExceptions.h"
#include "QZCache/CQZCacheExceptions.h"
#include "QZCache/CQZOMObjectBase.h"

inline int DiagnosticOf(std::string const& message) {
    size_t const at = message.find("Diagnostic Info: ");
    return at == std::string::npos ? -100 : -std::stoi(message.substr(at + 17));
}

template <class Call>
int AnswerOf(Call const& call) {
    try {
        return call() ? 1 : 0;
    } catch (OMQueryNotValidException const& e) {
        return DiagnosticOf(e.GetMessage());
    } catch (CKWDPasswordQueryInvalidException const&) {
        return -200;
    }
}

inline int Answer(CQZOMObjectBase& object, std::string query) {
    return AnswerOf([&] { return object.IsMatch(query); });
}
