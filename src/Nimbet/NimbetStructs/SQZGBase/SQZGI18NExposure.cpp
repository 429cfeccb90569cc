/*
 * Keeps one process-wide atomic switch per answer class, together with the class's name, both
 * indexed by the ESQZGI18NClass value. Callers get a reference to the switch itself, so a later
 * store reaches them without another lookup.
 */
#include "Nimbet/NimbetStructs/SQZGBase/SQZGI18NExposure.h"

namespace {

// The order must follow ESQZGI18NClass, since the enumerator is the index: File has value 1 and
// gives "SQZGFile". A new enumerator also needs a further true in g_Flags, or its switch would
// start as false.
constexpr char const* kNames[kSQZGI18NClassCount] = {
    "SQZGBackupFile",
    "SQZGFile",
    "SQZGFileCategory",
    "SQZGFilesStat",
    "SQZGCategoriesStat",
    "SQZGFindFilesStatsList",
    "SQZGFileTransferDetails",
    "SQZGLogOutput",
    "SQZGRequest",
    "SQZGRequestList",
    "SQZGConfirmationStatus",
    "SQZGConfirmationStatusList",
    "SQZGNotificationDetails",
    "SQZGPublishNotificationDetails",
    "SQZGOlacObjectRuleResourceBag",
    "SQZGOlacObjectRuleEnvironmentBag",
    "SQZGOlacObjectRuleObligationBag",
    "SQZGOlacObjectRuleDetails",
    "SQZGOlacObjectEffectivePermission",
    "SQZGFileMinDetails",
    "SQZGSafeMinDetails",
    "SQZGSafeDetails",
    "SQZGSafe",
    "SQZGSafeOwner",
    "SQZGSafeFileCategory",
    "SQZGSafeFileCategoryStatus",
    "SQZGSafeEvent",
    "SQZGSafeEventsList",
    "SQZGLocation",
    "SQZGLDAPProfile",
    "SQZGLDAPHost",
    "SQZGLDAPDirectory",
    "SQZGUserPersonalDetails",
    "SQZGUserDetails",
    "SQZGUserGroup",
    "SQZGGroupMember",
    "SQZGGroupDetails",
    "SQZGUser",
    "SQZGFindUser",
    "SQZGExternalObjectDetails",
    "SQZGArea",
    "SQZGLDAPBranchDetails",
};

// Constant-initialised: true before any code runs.
std::atomic<bool> g_Flags[kSQZGI18NClassCount] = {
    true, true, true, true, true, true, true, true, true, true, true, true, true, true,
    true, true, true, true, true, true, true, true, true, true, true, true, true, true,
    true, true, true, true, true, true, true, true, true, true, true, true, true, true,
};

}  // namespace

std::atomic<bool>& SQZGI18NExposedFlag(ESQZGI18NClass which) {
    return g_Flags[static_cast<std::size_t>(which)];
}

void SQZGSetAllI18NExposed(bool exposed) {
    // Each store is atomic but the loop as a whole is not, so a concurrent reader may see some
    // switches changed and others not yet.
    for (std::atomic<bool>& flag : g_Flags) {
        flag.store(exposed);
    }
}

char const* SQZGI18NClassName(ESQZGI18NClass which) {
    auto const index = static_cast<std::size_t>(which);
    return index < kSQZGI18NClassCount ? kNames[index] : "";
}
