#include "Nimbet/NimbetClient/CQZCTrace.h"

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogsMgr.h"

void QZCTraceV(char const* className, char const* source, int line, char const* format,
               va_list args) {
    constexpr unsigned long kTrace = 8;
    CQZGLogsMgr* logs = CQZGLogsMgr::GetInstance();
    logs->PrepareSource("Nimb", className, source, line);
    logs->Write(kTrace, 0, format, args);
}
