#pragma once
// What the session supplier's source files share: the source position of
// its lines and the texts of its messages. Internal to the supplier.

#include "QZProviderEngine/CKWDKeywardLogger.h"
#include "QZProviderEngine/QZRegCompLoggerBase.h"

namespace qzsupplier {

using L = QZRegCompLoggerBase;

inline constexpr char kUnit[] = "QZProviderSessionSupplier";
inline constexpr char kClass[] = "P26CQZProviderSessionSupplier";
inline constexpr char kInstalledProvidersText[] = "Number of Installed providers";
inline constexpr char kProviderUserTypeText[] = "Provider user type";

inline constexpr char kMsg007E[] =
    "007E Connection to the Vault has failed (Error: %s, Diagnostic Info: %d)";
inline constexpr char kMsg006E[] =
    "006E Failed to create Vault session from cred file <%s> (Error: %s Diagnostic Info: %d)";
inline constexpr char kMsg008E[] =
    "008E Problem occurred while trying to use user in the Vault (Error: %s Diagnostic Info: %d)";
inline constexpr char kMsg099E[] = "099E Failed to delete %s session (Error: %s)";
inline constexpr char kMsg100E[] =
    "100E Failed to connect the Provider to the Vault (Error: %s, Diagnostic Info: %d)";
inline constexpr char kMsg192E[] = "192E Failed to retrieve the [%s] from cache (Error: %s)";
inline constexpr char kMsg194I[] = "194I Vault was unavailable. Retrieving the [%s] from cache";
inline constexpr char kMsg288I[] =
    "288I Total number of installed providers on the Vault is [%d]. (Initialized from %s.)";

}  // namespace qzsupplier

#define SUPPLIER_LOG(mask, ...) \
    CKWDKeywardLogger::Write(mask, qzsupplier::kClass, qzsupplier::kUnit, __LINE__, __VA_ARGS__)
