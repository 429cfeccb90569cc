#pragma once
// CQZGPublicStaticServices: the builder of the access-level rule XML text
// that the client session layer offers to its users.
//
// The two constant texts are set before main and only read afterwards, so
// the builder may be called from any thread. Never fails (allocation apart).

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"

class CQZGPublicStaticServices {
public:
    // Prefix, the level as a signed decimal number, postfix.
    static MuscleString BuildAccessLevelRuleXml(unsigned long accessLevel);
};

extern MuscleString const g_RuleAttributesXmlAccessLevelPrefix;
extern MuscleString const g_RuleAttributesXmlAccessLevelPostfix;
