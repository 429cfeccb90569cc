/*
 * Logs each daemon exception as it is built from its parts, and turns a credential file failure
 * into a 107E exception with advice on the remedy. The constructor hands the message and product
 * to the component exception, then logs what GetMessage() returns; the extra text stays out of
 * that line and shows up through GetFullMessage().
 */
#include "QZProviderEngine/CKWDBaseException.h"

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/StFormatMsg.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFileStream.h"
#include "QZProviderEngine/CKWDExceptions.h"

#include "QZProviderEngine/CKWDKeyward.h"
#include "QZProviderEngine/CKWDKeywardLogger.h"
#include "QZProviderEngine/QZRegCompLoggerBase.h"

namespace {
constexpr char kUnit[] = "KWDBaseException";
}

CKWDBaseException::CKWDBaseException(std::string const& name, std::string const& className,
                                     std::string const& message, int code, int codeEx,
                                     std::string const& file, int line, bool useProductPrefix,
                                     bool useComponentPrefix, std::string const& extra,
                                     std::string const& product)
    : CQZGComponentException(name, className, message, code, codeEx, file, line, product,
                             useProductPrefix, useComponentPrefix),
      m_strExtra(extra),
      m_strProduct(product) {
    // The message is a value of the format, never the format itself.
    CKWDKeywardLogger::Write(QZRegCompLoggerBase::LOG_CATEGORY_EXCEPTIONS, "CKWDBaseException",
                             kUnit, __LINE__, "009E %s exception occurred. %s (Codes: %d, %d)",
                             CKWDKeyward::GetEngineName().c_str(), GetMessage().c_str(), code,
                             codeEx);
}

CKWDBaseException::~CKWDBaseException() = default;

std::string CKWDBaseException::GetFullMessage() const {
    if (m_strExtra.empty())
        return GetMessage();
    return GetMessage() + " (" + m_strExtra + ")";
}

void KWDThrowCredFileUser(std::string const& className, std::string const& credFile,
                          std::string const& reason) {
    // Stays empty when the reason matches neither known case, and 107E then ends after the closing
    // bracket of the error.
    std::string remedy;
    // The cause is recognized by searching the reason's text, so rewording either marker at its
    // source would silently lose the advice. The message code is tested first and wins if both are
    // present.
    if (reason.find("QZSTM029E") != std::string::npos)
        remedy = StFormatMsg(
            ". The file is no credential file the daemon reads: write it again "
            "with the provider user's current password (/opt/TOLXzel/bin/Mintcard %s "
            "Password)",
            credFile.c_str());
    else if (reason.find(CQZGCredFileStream::kLinkReason) != std::string::npos)
        remedy =
            ". Name the file itself, not a link to it, in KeywardCredFile of the basic "
            "configuration file";
    // Each remedy starts with a full stop because it is appended directly: "... (Error: <reason>).
    // Name the file itself, ...".
    KWDThrowDaemon<CKWDKeywardUnableToGetUserDetailsException>(
        "CKWDKeywardUnableToGetUserDetailsException", className,
        StFormatMsg("107E Failed to get user identifier from credential file <%s> (Error: %s)%s",
                    credFile.c_str(), reason.c_str(), remedy.c_str()),
        -1, kUnit, __LINE__);
}
