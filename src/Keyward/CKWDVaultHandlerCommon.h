#pragma once
// What the Vault handler's source files share: the source position texts of
// its log lines and exceptions and the texts of its messages.
// Internal to the handler.

#include "QZProviderEngine/CKWDKeywardLogger.h"

class CKWDPasswordQuery;

namespace kwdvaulthandler {

inline constexpr char kUnit[] = "KWDVaultHandler";
// The source class of the handler's lines and exceptions.
inline constexpr char kHandlerClass[] = "P16CKWDVaultHandler";
inline constexpr char kRootFolder[] = "Root";
inline constexpr int kQueryFormatRegexp = 2;

inline constexpr char kMsg004E[] =
    "004E Password object matching query [%s] was not found (Diagnostic Info: %d). Please check "
    "that there is a password object that answers your query in the Vault and that both the "
    "Provider and the application user have the appropriate permissions needed in order to use "
    "the password.";
inline constexpr char kMsg324E[] =
    "324E Password object matching query [%s] was not found (Diagnostic Info: %d). Please check "
    "that there is a password object with a DualAccountStatus property (Active/Inactive) that "
    "answers your query in the Vault and that both the Provider and the application user have "
    "the appropriate permissions needed in order to use the password.";
inline constexpr char kMsg007E[] =
    "007E Connection to the Vault has failed (Error: %s, Diagnostic Info: %d)";
inline constexpr char kMsg008E[] =
    "008E Problem occurred while trying to use user in the Vault (Error: %s Diagnostic Info: %d)";
inline constexpr char kMsg055E[] =
    "055E Vault transaction has failed during %s (Error:%s Diagnostic Info: %d)";
inline constexpr char kMsg080E[] = "080E Query [%s] is not valid (Diagnostic Info: %d)";
inline constexpr char kMsg093E[] = "093E The user %s failed to get details for user %s (Error: %s)";
inline constexpr char kMsg249E[] =
    "249E Failed to get application's valid passwords list from the Vault (Error: %s; Diagnostic "
    "Info: %d)";
inline constexpr char kMsg321I[] =
    "321I Dual account is enabled. Returning one of the available password objects.";

// The diagnostics of "not found": the provider's search found no such
// object, its fetch found none, the application may use none of the found.
inline constexpr int kNotFoundByFetch = 4;
inline constexpr int kNotFoundBySearch = 5;
inline constexpr int kNotForApplication = 6;

// The not-found exception `E` of `query`: 324E for a dual-account query,
// else 004E. The call site names what the Vault said of the object:
// CKWDKeywardObjectGoneFromVault (the provider's own search or fetch found
// none), CKWDKeywardObjectNotForApplication (the application may use none of
// the found), else CKWDKeywardPasswordNotFoundException.
template <class E>
[[noreturn]] void RaiseNotFound(CKWDPasswordQuery const& query, int diagnostic);

}  // namespace kwdvaulthandler

#define KWD_LOG(mask, ...)                                                                 \
    CKWDKeywardLogger::Write(mask, kwdvaulthandler::kHandlerClass, kwdvaulthandler::kUnit, \
                             __LINE__, __VA_ARGS__)
