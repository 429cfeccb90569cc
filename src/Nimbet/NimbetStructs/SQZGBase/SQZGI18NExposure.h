#pragma once
// The process-wide I18N exposure switches of the answer classes whose readers
// handle narrow/Unicode pairs (one per class, 42 in all). True, the initial
// value, makes a reader leave a read text in the pair's Unicode member; false
// makes it hand the text to the narrow member (cut on a character boundary)
// and empty the Unicode member. The client infrastructure sets all of them
// together: false when it is constructed, true when it exposes Unicode values.
//
// A class takes part by naming its switch inside its body:
//   SQZG_I18N_EXPOSED(File)   // SQZGFile::bIsSQZGI18NExposed
// which declares kI18NClass and the static reference bIsSQZGI18NExposed to
// its switch. The switches are atomic: readers on any thread read them while
// the infrastructure may write them.

#include <atomic>
#include <cstddef>

enum class ESQZGI18NClass : unsigned {
    BackupFile,
    File,
    FileCategory,
    FilesStat,
    CategoriesStat,
    FindFilesStatsList,
    FileTransferDetails,
    LogOutput,
    Request,
    RequestList,
    ConfirmationStatus,
    ConfirmationStatusList,
    NotificationDetails,
    PublishNotificationDetails,
    OlacObjectRuleResourceBag,
    OlacObjectRuleEnvironmentBag,
    OlacObjectRuleObligationBag,
    OlacObjectRuleDetails,
    OlacObjectEffectivePermission,
    FileMinDetails,
    SafeMinDetails,
    SafeDetails,
    Safe,
    SafeOwner,
    SafeFileCategory,
    SafeFileCategoryStatus,
    SafeEvent,
    SafeEventsList,
    Location,
    LDAPProfile,
    LDAPHost,
    LDAPDirectory,
    UserPersonalDetails,
    UserDetails,
    UserGroup,
    GroupMember,
    GroupDetails,
    User,
    FindUser,
    ExternalObjectDetails,
    Area,
    LDAPBranchDetails,
    Count
};

inline constexpr std::size_t kSQZGI18NClassCount = static_cast<std::size_t>(ESQZGI18NClass::Count);

// The switch of one class.
std::atomic<bool>& SQZGI18NExposedFlag(ESQZGI18NClass which);
// Sets every switch (the client infrastructure's constructor: false).
void SQZGSetAllI18NExposed(bool exposed);
// The class's name ("SQZGFile"), for diagnostics.
char const* SQZGI18NClassName(ESQZGI18NClass which);

#define SQZG_I18N_EXPOSED(Name)                                        \
    static constexpr ESQZGI18NClass kI18NClass = ESQZGI18NClass::Name; \
    inline static std::atomic<bool>& bIsSQZGI18NExposed = SQZGI18NExposedFlag(ESQZGI18NClass::Name);
