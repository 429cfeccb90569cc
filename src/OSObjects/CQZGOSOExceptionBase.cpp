/*
 * Gives the coded exceptions their shared logging and the system error text that may follow a
 * message. OsoRaise first gets that text from OsoSystemErrorNote and sets it as the note, then
 * formats the message, so the note must be ready before WriteToLog reads GetMessage.
 */
#include "OSObjects/CQZGOSOExceptionBase.h"

#include <cstring>

#include "OSObjects/CQZGOSOExceptions.h"
#include "VQOSLib/xerrnonoteunix.h"

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogMessageInfo.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGenGplLogger.h"

CQZGOSOExceptionBase::CQZGOSOExceptionBase(std::string const& name, std::string const& className,
                                           int codeEx, std::string const& file, int line,
                                           bool useProductPrefix, bool useComponentPrefix)
    : CQZGElaboratedComponentException(name, className, codeEx, file, line, "I18N",
                                       useProductPrefix, useComponentPrefix) {}

CQZGOSOExceptionBase::~CQZGOSOExceptionBase() = default;

int CQZGOSOExceptionBase::WriteToLog() {
    CQZGLogMessageInfo record(nullptr, CQZGenGplLogger::LC_OSO_ABNORMAL);
    record.SetStr(GetMessage().c_str());
    record.SetUseProductPrefix(false);
    record.SetUseComponentPrefix(false);
    // The source recorded is this function, since __LINE__ expands here; the line of the raising
    // site is the one passed to the constructor.
    record.SetSourceInfo("P20CQZGOSOExceptionBase",
                         "../../OSObjects/OSObjects/CQZGOSOExceptionBase", __LINE__);
    CQZGenGplLogger::Instance()->LogMessage(record);
    return 0;
}

namespace {

// The catalogue codes whose last argument is the system error number of the
// failure ("... Error code: %d", "(Diagnostic information: %d)"). Codes
// whose last number is something else (a stage, a count, a resolver's
// code) are not listed.
constexpr char const* kCodesEndingWithSystemError[] = {
    "QZSCU001E", "QZSCU002E", "QZSCU003E", "QZSCU004E", "QZSCU005E", "QZSCU008E", "QZSCU010E",
    "QZSCU012E", "QZSCU013E", "QZSCU014E", "QZSCU015E", "QZSCU016E", "QZSCU018E", "QZSCU019E",
    "QZSCU020E", "QZSCU024E", "QZSCU028E", "QZSCU029E", "QZSCU030E", "QZSCU031E", "QZSCU033E",
    "QZSCU034E", "QZSCU035E", "QZSCU036E", "QZSCU038E", "QZSCU040E", "QZSCU042E", "QZSCU043E",
    "QZSCU044E", "QZSCU046E", "QZSCU048E", "QZSCU049E", "QZSCU050E", "QZSCU052E", "QZSCU055E",
    "QZSCU068E", "QZSCU069E", "QZSCU070E", "QZSCU071E", "QZSCU072E", "QZSCU076E", "QZSCU077E",
    "QZSCU078E", "QZSCU080E", "QZSCU081E", "QZSCU083E", "QZSCU084E", "QZSCU086E", "QZSCU087E",
    "QZSCU092E", "QZSCU093E", "QZSCU095E", "QZSCU097E", "QZSCU104E", "QZSCU105E", "QZSCU106E",
    "QZSCU107E", "QZSCU108E", "QZSCU109E",
};

}  // namespace

std::string OsoSystemErrorNote(char const* code, std::string const& file, long error) {
    if (code == nullptr)
        return std::string();
    bool listed = false;
    // Codes must match exactly. QZSCU011E, for example, ends with a descriptor number, so it is
    // not listed: descriptor 5 must not be explained as system error 5.
    for (char const* listedCode : kCodesEndingWithSystemError)
        listed = listed || std::strcmp(code, listedCode) == 0;
    // Only 1 to 65535 is looked up, which also keeps the narrowing from long to int lossless.
    // Zero, negative and larger numbers give no note.
    std::string const text = listed && error > 0 && error <= 0xFFFF
                                 ? XErrnoNote(static_cast<int>(error))
                                 : std::string();
    // Returning early also protects the substr(2) below, which would throw on an empty string.
    // That call drops the leading space and parenthesis, so " (No such file)" with file /a becomes
    // " (File [/a]: No such file)".
    if (text.empty())
        return text;
    // XErrnoNote gives " (<text>)".
    return file.empty() ? text : " (File [" + file + "]: " + text.substr(2);
}
