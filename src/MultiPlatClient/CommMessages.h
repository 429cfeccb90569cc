#pragma once
// The texts the transport leaves in a connection block's error text, and the
// service numbers with rules of their own. The texts are the Vault client's
// own (a five-letter component prefix, three digits, a severity letter); a
// "%d" or "%s" is filled where the operation says.

// Service numbers.
inline constexpr unsigned kServiceLogon = 1;
inline constexpr unsigned kServiceLogoff = 2;
inline constexpr unsigned kServiceUserUnlock = 65;
inline constexpr unsigned kServiceNinetyFive = 95;
inline constexpr unsigned kServiceTwoFifteen = 215;
inline constexpr unsigned kServiceGetServerCertificate = 217;
inline constexpr unsigned kServiceWaitForNotification = 249;
inline constexpr unsigned kServicePublishNotification = 251;

// Connections and framing.
inline constexpr char kOWBCM002S[] = "OWBCM002S Unable to resolve %s IP address\n";
inline constexpr char kOWBCM003S[] =
    "OWBCM003S Communication error.\n(Diagnostic information:503,%d)\n";
inline constexpr char kOWBCM004S[] =
    "OWBCM004S Communication error.\n(Diagnostic information:504,%d)\n";
inline constexpr char kOWBCM005S[] =
    "OWBCM005S Communication error.\n(Diagnostic information:505,%d)\n";
inline constexpr char kOWBCM008S[] =
    "OWBCM008S Communication error.\n(Diagnostic information:508,%d)\n";
inline constexpr char kOWBCM009S[] =
    "OWBCM009S The server could not complete the operation because the vault was temporarily "
    "unavailable.\n\nIf this error recurs, please logoff from the vault, logon again and retry the "
    "operation.\n(Diagnostic information: 509,%d,%d)\n";
inline constexpr char kOWBCM010S[] =
    "OWBCM010S Communication error.\n(Diagnostic information: 510)\n";
inline constexpr char kOWBCM011S[] =
    "OWBCM011S Communication error.\n(Diagnostic information: 511,%d)\n";
inline constexpr char kOWBCM012S[] = "OWBCM012S Timeout has expired.\n";
inline constexpr char kOWBCM014S[] =
    "OWBCM014S Communication error.\n(Diagnostic information: 514,%d,%d)\n";
inline constexpr char kOWBCM015S[] = "OWBCM015S Open Parameter file failed.\n";
inline constexpr char kOWBCM016S[] = "OWBCM016S Invalid Parameter line.\n";
inline constexpr char kOWBCM017S[] =
    "OWBCM017S The server could not complete the operation because the vault was temporarily "
    "unavailable.\n\nIf this error recurs, please logoff from the vault, logon again and retry the "
    "operation.\n(Diagnostic information: 517,%d,%d)\n";
inline constexpr char kOWBCM020S[] =
    "OWBCM020S The server could not complete the operation because the vault was temporarily "
    "unavailable.\n\nIf this error recurs, please logoff from the vault, logon again and retry the "
    "operation.\n(Diagnostic information: 520,%d,%d)\n";
// The system's text follows the error number, and the Vault's address and
// port end the line, so that a refused or unreachable address is named.
inline constexpr char kOWBCM022S[] =
    "OWBCM022S Unable to connect to the vault (Code: %d,%d%s) at address %s port %u\n";
inline constexpr char kOWBCM023S[] =
    "OWBCM023S Communication error (Diagnostic information: 523)\n";
inline constexpr char kOWBCM024S[] =
    "OWBCM024S Communication error (Diagnostic information: 524)\n";
inline constexpr char kOWBCM025S[] =
    "OWBCM025S Communication error (Diagnostic information: 525)\n";
inline constexpr char kOWBCM026S[] =
    "OWBCM026S Communication error (Diagnostic information: 526)\n";
inline constexpr char kOWBCM027S[] =
    "OWBCM027S Communication error.\n(Diagnostic information: 527, %d, %d)\n";
inline constexpr char kOWBCM028S[] =
    "OWBCM028S Communication error.\n(Diagnostic information: 528,%d)\n";
inline constexpr char kOWBCM030S[] =
    "OWBCM030S Object compression failed.\n(Diagnostic information: %d,%d)\n";
inline constexpr char kOWBCM031S[] =
    "OWBCM031S Communication error.\n(Diagnostic information: %s,%d)\n";
inline constexpr char kOWBCM033E[] =
    "OWBCM033E Communication error.\n(Diagnostic information: 533,%d)\n";
inline constexpr char kOWBCM034E[] =
    "OWBCM034E Communication error.\n(Diagnostic information: 534,%d)\n";
inline constexpr char kOWBCM034E_Size[] =
    "OWBCM034E Network format error, cannot calculate data size.\n(Diagnostic information: "
    "534,%d,%d)\n";
inline constexpr char kOWBCM035E[] =
    "OWBCM035E Communication error.\n(Diagnostic information: 535,%d)\n";
inline constexpr char kOWBCM035E_Two[] =
    "OWBCM035E Communication error.\n(Diagnostic information: 535,%d,%d)\n";
inline constexpr char kOWBCM035E_Pushed[] =
    "OWBCM035E Communication error.\n(Diagnostic information: 535,%d,%d,%s)\n";
inline constexpr char kOWBCM036E[] =
    "OWBCM036E Communication error.\n(Diagnostic information: 536,%d)\n";
inline constexpr char kOWBCM036E_Encode[] =
    "OWBCM036E Network format error, cannot encode data.\n(Diagnostic information: 536,%d,%d)\n";
inline constexpr char kOWBCM038S[] = "OWBCM038S Error in using temporary object\n";
inline constexpr char kOWBCM040S[] =
    "OWBCM040S User was automatically logged off from Vault %s (Diagnostic information: "
    "540).\n\nLogoff from the Vault and logon again.\n";
inline constexpr char kOWBCM042S[] = "OWBCM042S Operation was canceled by the User\n";
inline constexpr char kOWBCM043S[] = "OWBCM043S Open communication with %s has failed:\n\n      %s";
inline constexpr char kOWBCM045S[] = "OWBCM045S Operation was canceled by User\n";
inline constexpr char kOWBCM049S[] =
    "OWBCM049S Communication error.\n(Diagnostic information: 549,%d)\n";
inline constexpr char kOWBCM057S[] =
    "OWBCM057S Not enough free space on drive %s to complete the operation.\n";
inline constexpr char kOWBCM058S[] = "OWBCM058S Write file error.\n";
inline constexpr char kOWBCM060S[] =
    "OWBCM060S Communication error.\n(Diagnostic information: 560,%d)\n";
inline constexpr char kOWBCM061W[] = "OWBCM061W Bundled transaction chained.\n";
inline constexpr char kOWBCM062S[] =
    "OWBCM062S Communication error (Diagnostic information: 562)\n";
inline constexpr char kOWBCM063S[] =
    "OWBCM063S Communication error (Diagnostic information: 563,%d).\n";
inline constexpr char kOWBCM068S[] = "OWBCM068S Illegal use of separator in transaction.\n";
inline constexpr char kOWBCM083E[] = "OWBCM083E Internal error, code=%d\n";
inline constexpr char kOWBCM092E[] =
    "OWBCM092E Output construction error during BundleExecute. Some services implements "
    "UIOutputFinalizeOneItem callback, and others do not.\n";
inline constexpr char kOWBCM094E[] =
    "OWBCM094E Abandon transaction. Reason: service max duration exceeded.\n";
inline constexpr char kOWBUI405S[] = "OWBUI405S Out of memory\n";
inline constexpr char kIllegalResponse[] = "\nIllegal response from server";
inline constexpr char kCanceledByUser[] = "Operation was canceled by user";

inline constexpr char kOWBCM087E[] = "OWBCM087E Proxy communication error (Code %d).\nReason: %s\n";
