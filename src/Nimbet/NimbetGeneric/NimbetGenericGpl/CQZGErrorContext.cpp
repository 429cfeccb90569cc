/*
 * Hands the log manager the raising place and the category, so it has to run before the SetError
 * call whose record should carry them.
 */
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGErrorContext.h"

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogsMgr.h"

void PrepareErrorContext(char const* className, char const* sourceFile, int line, long category) {
    CQZGLogsMgr* logs = CQZGLogsMgr::GetInstance();
    logs->PrepareWriter(MuscleString("Nimb"), MuscleString(className), MuscleString(sourceFile),
                        line, Stringic(""), Stringic(""), Stringic(""), MuscleString(""));
    logs->SetLogCategory(category);
}
