/*
 * Builds one audit record from the caller's values and sends it through the Vault session,
 * throwing on whatever stops it. WriteAuditLog checks for null and empty input, refuses
 * separators, builds the text, cuts it with FitRecord, turns line feeds into spaces and sends. The
 * separator check has to precede the building: FitRecord counts field ends and could not tell a
 * caller's byte from a real one.
 */
#include "QZProviderEngine/CKWDAuditSvc.h"

#include <algorithm>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetServer/IQZSessionTransactions.h"
#include "QZProviderEngine/CKWDExceptions.h"
#include "QZProviderEngine/CKWDKeywardLogger.h"
#include "QZProviderEngine/CQZProviderSessionSupplier.h"
#include "QZProviderEngine/QZProviderVaultAccess.h"
#include "QZProviderEngine/QZRegCompLoggerBase.h"

// EscapedItem searches for character [0] of this and of the parameter separator, so both must stay
// exactly one character long; a longer one would be written whole but escaped by its first
// character alone.
std::string const CKWDAuditSvc::ED_SEPERATOR_PARAM_VALUE("=");
std::string const CKWDAuditSvc::ED_SEPERATOR_PARAMS(";");
std::string const CKWDAuditSvc::ED_ESC_CHAR_PARAMS("\\");

namespace {

using L = QZRegCompLoggerBase;
constexpr char kUnit[] = "KWDAuditSvc";

// `text` with the escape before every `mark`.
std::string Escaped(std::string const& text, char mark) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == mark)
            out += CKWDAuditSvc::ED_ESC_CHAR_PARAMS;
        out += c;
    }
    return out;
}

// First every "=", then every ";" escaped; a backslash already there stays.
std::string EscapedItem(std::string const& text) {
    // The second pass looks for ";" alone, so the backslashes added by the first stay single:
    // "a=b;c" becomes "a\=b;c" and then "a\=b\;c".
    return Escaped(Escaped(text, CKWDAuditSvc::ED_SEPERATOR_PARAM_VALUE[0]),
                   CKWDAuditSvc::ED_SEPERATOR_PARAMS[0]);
}

std::string Text(Stringic const& value) {
    return std::string(value.Cstr(), value.Length());
}

// 177E unless no caller value holds a separator.
void RefuseSeparators(Stringic const& firstField, Stringic const& safe, Stringic const& folder,
                      Stringic const& object, CKWDStringMap const& parameters,
                      std::string const& lastField) {
    auto check = [](std::string const& value, char const* label) {
        // The message names the kind of value through the label and leaves the value out, so the
        // refused byte does not travel on in the error text.
        if (CKWDAuditSvc::HoldsSeparator(value))
            KWD_THROW(CKWDAuditServiceFailedException, kKWDStaticSource, -1,
                      "177E Failed to write audit log record. Reason: %s holds a record "
                      "separator",
                      label);
    };
    check(Text(firstField), "the first field");
    check(Text(safe), "the Safe name");
    check(Text(folder), "the folder name");
    check(Text(object), "the object name");
    // Names and values are checked as well because the later escaping covers "=" and ";" and would
    // let the two control bytes through.
    for (auto const& [key, value] : parameters) {
        check(Text(key), "a parameter name");
        check(Text(value), "a parameter value");
    }
    check(lastField, "the last field");
}

}  // namespace

bool CKWDAuditSvc::HoldsSeparator(std::string const& text) {
    return text.find_first_of("\x1E\x1F") != std::string::npos;
}

bool CKWDAuditSvc::FitRecord(std::string& record, std::size_t countFrom) {
    if (record.size() <= kMaxRecordLength)
        return false;
    record.resize(kMaxRecordLength);
    // A start at or past the end counts as no field ends found, which also keeps the iterator from
    // moving beyond the record.
    std::size_t const found =
        countFrom >= record.size()
            ? 0
            : static_cast<std::size_t>(std::count(record.begin() + static_cast<long>(countFrom),
                                                  record.end(), kFieldEnd));
    if (found < kRecordFields) {
        // Bytes are dropped before the ends are added, so the length stays at the maximum. A cut
        // inside the parameters finds 3 ends: 2 are missing, the record shrinks from 3984 to 3982
        // bytes and two ends bring it back to 3984.
        std::size_t const missing = kRecordFields - found;
        record.resize(record.size() - missing);
        record.append(missing, kFieldEnd);
    }
    return true;
}

void CKWDAuditSvc::WriteAuditLog(IQZSessionTransactions* session, Stringic const& firstField,
                                 Stringic const& safe, Stringic const& folder,
                                 Stringic const& object, CKWDStringMap const& parameters,
                                 std::string const& lastField, std::int64_t externalOperationTime,
                                 int safeLogMessageCode) {
    std::string const fileName = Text(folder) + "\\" + Text(object);
    if (session == nullptr)
        KWD_THROW(CKWDAuditServiceFailedException, kKWDStaticSource, -1, "%s",
                  "174E Failed to write audit log record. Reason: Session was not initialized");
    // The parameters and the last field may be empty; each then leaves an empty field whose end is
    // still written.
    if (firstField.Length() == 0 || safe.Length() == 0 || folder.Length() == 0 ||
        object.Length() == 0)
        KWD_THROW(CKWDAuditServiceFailedException, kKWDStaticSource, -1, "%s",
                  "175E Failed to write audit log record. Reason: Missing mandatory parameters");
    RefuseSeparators(firstField, safe, folder, object, parameters, lastField);

    SQZGWriteAuditLogParms parms;
    parms.iSafeLogMsgCode = safeLogMessageCode;
    parms.SafeName = safe;
    parms.FileName = CQZGVaultFileName(fileName.c_str());
    parms.nLogExternalOperationTime = externalOperationTime;

    std::string record =
        Text(firstField) + kFieldEnd + Text(safe) + kFieldEnd + fileName + kFieldEnd;
    // The key "a=b" with the value "x;y" is written as "a\=b=x\;y;": the bare "=" splits the pair
    // and the bare ";" closes it.
    for (auto const& [key, value] : parameters)
        record += EscapedItem(Text(key)) + ED_SEPERATOR_PARAM_VALUE + EscapedItem(Text(value)) +
                  ED_SEPERATOR_PARAMS;
    record += kFieldEnd + lastField + kFieldEnd;

    std::size_t const before = record.size();
    // Counting from byte 1 loses nothing: the first field is not empty and holds no separator, so
    // byte 0 cannot be a field end.
    if (FitRecord(record, 1))
        CKWDKeywardLogger::Write(L::LOG_CATEGORY_TRACE, kKWDStaticSource, kUnit, __LINE__,
                                 "176I Audit log record on object [%s] in Safe [%s] has been "
                                 "reduced from [%d] to its maximum length [%d] (Message data: "
                                 "[%s])",
                                 object.Cstr(), safe.Cstr(), static_cast<int>(before),
                                 static_cast<int>(kMaxRecordLength), record.c_str());
    std::replace(record.begin(), record.end(), '\n', ' ');
    parms.SafeLogMsgData = Stringic(record.c_str());

    // Taken from the caller's map and not from the record, so the identifier is neither escaped
    // nor shortened by a cut.
    auto const uuid = parameters.find(Stringic("UUID"));
    if (uuid != parameters.end())
        parms.ExternalIdentifier = CQZGI18NString(I18N_ENCODING_UTF8, uuid->second.Cstr());

    CQZProviderSessionSupplier::DisableMDCOnce(session);
    SQZGSessionTransactionGenericResult result;
    std::int64_t const rc = session->WriteAuditLog(parms, result);
    if (rc == 0)
        return;

    std::string const reason = g_ThreadError.GetRef().GetLastErrorMessage().Cstr();
    CKWDKeywardLogger::Write(L::LOG_CATEGORY_TRACE, kKWDStaticSource, kUnit, __LINE__,
                             "178E Failed to write audit log record on object [%s] in Safe [%s]. "
                             "Reason: %s Rc: %ld (Message data: [%s])",
                             fileName.c_str(), safe.Cstr(), reason.c_str(), static_cast<long>(rc),
                             record.c_str());
    constexpr char kMsg179E[] =
        "179E Failed to write audit log record on object [%s] in Safe [%s]. Reason: %s Rc: %ld";
    // The Vault's error code picks the exception type, while rc is just reported; callers can tell
    // an unreachable or busy Vault from other failures by type.
    if (QZVaultErrorIs(kQZVaultLevelOWB, {"OWBCM022S", "OWBCM062S", "OWBCM020S", "OWBCM012S"}))
        KWD_THROW(CKWDKeywardErrorConnectionToVaultException, kKWDStaticSource, -1, kMsg179E,
                  fileName.c_str(), safe.Cstr(), reason.c_str(), static_cast<long>(rc));
    if (QZVaultErrorIs(kQZVaultLevelOWB, {"OWBCM094E"}))
        KWD_THROW(CKWDKeywardVaultIsBusyException, kKWDStaticSource, -1, kMsg179E, fileName.c_str(),
                  safe.Cstr(), reason.c_str(), static_cast<long>(rc));
    KWD_THROW(CKWDAuditServiceFailedException, kKWDStaticSource, -1, kMsg179E, fileName.c_str(),
              safe.Cstr(), reason.c_str(), static_cast<long>(rc));
}
