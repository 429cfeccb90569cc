#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Utf8Lead.h"

Utf8Lead Utf8LeadOf(unsigned char lead) {
    Utf8Lead of;
    if (lead >= 0xC2 && lead <= 0xDF) {
        of.length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        of.length = 3;
        of.low = lead == 0xE0 ? 0xA0 : 0x80;
        of.high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        of.length = 4;
        of.low = lead == 0xF0 ? 0x90 : 0x80;
        of.high = lead == 0xF4 ? 0x8F : 0xBF;
    }
    return of;
}
