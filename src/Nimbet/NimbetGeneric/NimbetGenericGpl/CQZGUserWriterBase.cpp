/*
 * Supplies the default hook, which empties the text and returns 0.
 */
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGUserWriterBase.h"

int CQZGUserWriterBase::UserPrepareForWrite(unsigned long, MuscleString& text) {
    text = "";
    return 0;
}
