#pragma once
// What the set-up steps share: the step exception, the reason of a failed
// request (the newest error of level "OWB" on the thread's error stack),
// the check of a request's result against its accepted codes, and the
// failure line of a step. Internal to the tool.

#include <cstdint>
#include <initializer_list>
#include <string>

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

// The reason of a failed request: the newest "OWB" error, or empty.
inline std::string Reason() {
    return g_ThreadError.GetRef().GetErrorMessageFromLevel("OWB").Cstr();
}

// 0 or one of the codes: true; anything else raises the step's exception.
inline void Expect(std::int64_t result, std::initializer_list<char const*> accepted, int line) {
    if (result == 0)
        return;
    for (char const* code : accepted)
        if (result == CQZGMessages::GetCode(MuscleString(code)))
            return;
    Raise(Reason(), line);
}

inline bool Is(std::int64_t result, char const* code) {
    return result == CQZGMessages::GetCode(MuscleString(code));
}

// Logs the step's failure line and gives its -1.
inline int Failed(char const* format, CQZGException const& e) {
    Tessaly::LogMessage(StFormatMsg(format, e.GetMessage().c_str()).c_str());
    return -1;
}

inline MuscleString Join(std::initializer_list<MuscleString> parts) {
    MuscleString text;
    for (MuscleString const& part : parts)
        text += part;
    return text;
}

}  // namespace tessaly_steps
