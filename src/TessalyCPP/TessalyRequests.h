#pragma once
// What the set-up steps share: the step exception, the reason of a failed
// request (the newest error of level "OWB" on the thread's error stack),
// the check of a request's result against its accepted codes, the codes a
// request answers without failure, and the failure line of a step. Internal
// to the tool.

#include <cstdint>
#include <initializer_list>
#include <string>

#include "Nimbet/NimbetClient/CQZCSession.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessages.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/StFormatMsg.h"
#include "TessalyCPP/Tessaly.h"

namespace tessaly_steps {

inline constexpr char kClass[] = "Tessaly";

[[noreturn]] inline void Raise(std::string const& message, int line) {
    throw CQZGException("Tessaly Exception", kClass, message, -1, -1, __FILE__, line);
}

// The reason of a failed request, never empty: the newest "OWB" error, else
// the newest error of any level, else the request's result (a request can
// fail without a Vault text, as a FilesList answered without a record does
// when it is read as a failure).
inline std::string Reason(std::int64_t result = -1) {
    CQZGError const& errors = g_ThreadError.GetRef();
    std::string text = errors.GetErrorMessageFromLevel("OWB").Cstr();
    if (text.empty())
        text = errors.GetLastErrorMessage().Cstr();
    if (text.empty())
        text = StFormatMsg("The request ended with result %lld and no error text.",
                           static_cast<long long>(result));
    return text;
}

// 0 or one of the codes: true; anything else raises the step's exception.
inline void Expect(std::int64_t result, std::initializer_list<char const*> accepted, int line) {
    if (result == 0)
        return;
    for (char const* code : accepted)
        if (result == CQZGMessages::GetCode(MuscleString(code)))
            return;
    Raise(Reason(result), line);
}

// The session, told that its next request may be answered with one of the
// codes, which the step counts as done (an object that already exists): the
// answer then goes to the service library's trace, not to its error log. It
// still reaches the error stack, where the step reads it.
inline CQZCSession& Accepting(CQZCSession& session, std::initializer_list<char const*> codes) {
    for (char const* code : codes)
        session.AddIgnoredMessage(code);
    return session;
}

inline bool Is(std::int64_t result, char const* code) {
    return result == CQZGMessages::GetCode(MuscleString(code));
}

// Logs the step's failure line and gives its -1; a failure without a text
// of its own is given the reason the error stack holds.
inline int Failed(char const* format, CQZGException const& e) {
    std::string const reason = e.GetMessage().empty() ? Reason() : e.GetMessage();
    Tessaly::LogMessage(StFormatMsg(format, reason.c_str()).c_str());
    return -1;
}

inline MuscleString Join(std::initializer_list<MuscleString> parts) {
    MuscleString text;
    for (MuscleString const& part : parts)
        text += part;
    return text;
}

}  // namespace tessaly_steps
