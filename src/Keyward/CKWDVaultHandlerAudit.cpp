// The Vault handler's external audit record.

#include <string>

#include "Keyward/CKWDVaultHandler.h"
#include "Keyward/CKWDVaultHandlerCommon.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetServer/IQZSessionTransactions.h"
#include "QZProviderEngine/CKWDAuditSvc.h"
#include "QZProviderEngine/CKWDExceptions.h"
#include "QZProviderEngine/CKWDKeyward.h"
#include "QZProviderEngine/CQZProviderSessionSupplier.h"
#include "QZProviderEngine/QZConfVaultSession.h"
#include "QZProviderEngine/QZProviderVaultAccess.h"
#include "QZProviderEngine/QZRegCompLoggerBase.h"
#include "QZProviderEngine/QZServiceCommon.h"

using namespace kwdvaulthandler;

namespace {

using L = QZRegCompLoggerBase;

// The Safe log message codes of the record.
constexpr int kAuditCodeTrue = 319;
constexpr int kAuditCodeFalse = 320;

// Logged in place of the Vault's own error text when the failure is OWBTS023E, so the log line
// tells the administrator which right to look at.
constexpr char kProviderCannotOpenSafe[] =
    "The provider user failed to open the Safe. Make sure the provider user is an owner of the "
    "Safe with all the necessary authorizations.";

std::string Text(Stringic const& value) {
    return std::string(value.Cstr(), value.Length());
}

}  // namespace

void CKWDVaultHandler::WriteExternalAudit(bool flag, Stringic const& appId,
                                          Stringic const& location, Stringic const& reason) {
    Stringic safe;
    Stringic folder;
    Stringic object;
    ParseLocationQuery(location, safe, folder, object);
    Stringic const* const values[] = {&appId, &safe, &folder, &object, &reason};
    // The location is parsed first so that the Safe, folder and object are checked in the form the
    // record will carry. An empty reason passes here and is replaced by the default further down.
    for (Stringic const* value : values)
        if (CKWDAuditSvc::HoldsSeparator(Text(*value)))
            KWD_THROW(CKWDKeywardInvalidParameter, kHandlerClass, -1, KWD_MSG_001E,
                      CKWDKeyward::GetEngineName().c_str(),
                      "an audit value holds a record separator", 19);

    // Folder "Root" and object "db1" give "Root\db1", which serves both as the file the audit
    // entry is written for and as the record's third field.
    std::string const fileName = Text(folder) + "\\" + Text(object);
    SQZGWriteAuditLogParms parms;
    parms.SafeName = safe;
    parms.FileName = CQZGVaultFileName(fileName.c_str());

    constexpr char end = CKWDAuditSvc::kFieldEnd;
    Stringic const& why = reason.Length() != 0 ? reason : DEFAULT_OPERATION_REASON;
    // Five fields, each closed by its end mark. The host's address and name share the fourth, as
    // "IP:<address>;Hostname:<name>;", where the semicolons are plain text and end no field.
    std::string data = Text(appId) + end + Text(safe) + end + fileName + end +
                       "IP:" + Text(CKWDKeyward::GetLocalIPAddress()) +
                       ";Hostname:" + Text(CKWDKeyward::GetLocalHostname()) + ";" + end +
                       Text(why) + end;
    // Shortens the record in place, so it has to run before the text is copied into
    // SafeLogMsgData.
    CKWDAuditSvc::FitRecord(data, 0);
    parms.iSafeLogMsgCode = flag ? kAuditCodeTrue : kAuditCodeFalse;
    parms.SafeLogMsgData = Stringic(data.c_str());

    // Only a failed WriteAuditLog becomes a log line: an exception raised here or by GetSession
    // passes through to the caller.
    QZServiceCommon::CheckVaultConnection(CQZProviderSessionSupplier::GetInstance());
    SQZGSessionTransactionGenericResult result;
    if (GetSession()->WriteAuditLog(parms, result) == 0)
        return;
    // Diagnostic 7 marks the Safe that could not be opened, with the fixed advice; 8 marks any
    // other failure, with the Vault's own error text.
    bool const notOpened = QZVaultErrorIs(kQZVaultLevelOWB, {"OWBTS023E"});
    std::string const error =
        notOpened ? std::string(kProviderCannotOpenSafe) : QZConfVaultErrorText();
    KWD_LOG(L::LOG_CATEGORY_ERRORS, kMsg055E, "External audit write", error.c_str(),
            notOpened ? 7 : 8);
}
