#include "OSObjects/CQZGOSOTrace.h"

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogsMgr.h"

#include <cstdarg>

namespace {
constexpr unsigned long kTraceCategory = 8;
}

void OSOTrace(char const* className, char const* file, int line, char const* format, ...) {
    CQZGLogsMgr* manager = CQZGLogsMgr::GetInstance();
    // A trace line no log takes (the common case) costs no source to set.
    if (!manager->WouldWrite(kTraceCategory, 0))
        return;
    if (manager->PrepareWriter(MuscleString("Nimb"), MuscleString(className), MuscleString(file),
                               line, Stringic(), Stringic(), Stringic(), MuscleString()) != 0)
        return;
    va_list args;
    va_start(args, format);
    manager->Write(kTraceCategory, 0, format, args);
    va_end(args);
}
