/*
 * Turns a creation request into a credential file of one kind. Each creator that can succeed gets
 * an object from the factory, casts it to the kind's class, fills it through its setters and ends
 * in Serialize, so a refused value returns before that last step is reached. ApplyVerifiesParms
 * supplies the shared part: it works out which attributes the file is bound to, and it has to run
 * before the secret is set because the secret is enciphered under key material derived from them.
 */
#include "Nimbet/NimbetGenericPrivate/CQZGCredFileCreators.h"

#include <openssl/crypto.h>

#include <memory>

#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NDestructibleString.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFileFactory.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFileProxy.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFileRegularPwd.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFileToken.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCryptoSvcs.h"
#include "Nimbet/NimbetGenericPrivate/EQZGEnumMap.h"
#include "Nimbet/NimbetGenericPrivate/QZPrivateReport.h"
#include "Nimbet/NimbetStructs/SQZG_ag_CredFiles.h"
#include "VQOSLib/xhostunix.h"

namespace {

char const* const kSourceFile = "Nimbet/NimbetGenericPrivate/CQZGCredFileCreators";
char const* const kClassName = "CQZGCredFileCreators";
constexpr unsigned kRandomInformationBytes = 20;

// "LDAP" or "Radius" for the types 2 and 1; "No" for every other value.
MuscleString ExternalAuthenticationText(unsigned type) {
    // The type is a bare unsigned from the request, so only the two known values are passed to
    // ToString; a 0 or a 7, for example, gives "No".
    if (type == EQZGExternalAuthenticationTypes::eRadius ||
        type == EQZGExternalAuthenticationTypes::eLDAP)
        return MuscleString(EQZGExternalAuthenticationTypes::ToString(static_cast<int>(type)));
    return MuscleString("No");
}

// The object of the request's kind, or null after QZSGS018E.
std::unique_ptr<CQZGCredFile> NewFile(SQZGMintcardParms const& parms, unsigned kind) {
    CQZGCredFileFactory factory;
    CQZGCredFile* made = nullptr;
    long const rc =
        factory.CredFileFromFactory(parms.CredFileName, kind, parms.CredFileVersion, made);
    // Ownership is taken before rc is looked at, so an object handed out together with an error
    // code is deleted and not leaked. Callers then need to test only for null.
    std::unique_ptr<CQZGCredFile> file(made);
    if (rc != 0)
        file.reset();
    return file;
}

// Reports and gives a fixed -1, because the factory's own code does not leave NewFile.
long CannotCreate() {
    QZReportError(kClassName, kSourceFile, __LINE__, "QZSGS018E", -1L);
    return -1;
}

// Puts QZSGS019E on top of whatever ApplyVerifiesParms reported and passes its code on.
// DisplayRestrictions of the request becomes the store flag of the file.
long ApplyOrReport(SQZGMintcardParms const& parms, CQZGCredFile& file) {
    long const rc = ApplyVerifiesParms(parms.VerifiesParms, parms.DisplayRestrictions, file);
    if (rc != 0)
        QZReportError(kClassName, kSourceFile, __LINE__, "QZSGS019E", rc);
    return rc;
}

}  // namespace

// Every lookup that can fail (random bytes, address, host name) runs before the object is touched,
// so such a failure leaves `file` unchanged. Keep new lookups above the first setter.
long ApplyVerifiesParms(SQZGMintcardVerifiesParms const& verifies, bool store, CQZGCredFile& file) {
    CQZGCryptoSvcs* services = CQZGCryptoSvcs::GetInstance();
    unsigned char random[kRandomInformationBytes];
    long rc = services->GetRandomBytes(random, sizeof random);
    if (rc != 0) {
        QZReportError(kClassName, kSourceFile, __LINE__, "QZSGS022E", rc);
        return rc;
    }
    // Two hex digits for each byte and the NUL: 2 * 20 + 1 = 41 characters.
    char hex[2 * kRandomInformationBytes + 1];
    unsigned size = sizeof hex;
    rc = services->HexEncode(random, sizeof random, hex, size);
    // Done before rc is tested, so that the failure path wipes the raw bytes too.
    OPENSSL_cleanse(random, sizeof random);
    if (rc != 0) {
        QZReportError(kClassName, kSourceFile, __LINE__, "QZSGS023E", rc);
        return rc;
    }

    // The random value always takes part, so a request that names no attribute still gets a
    // non-zero flag. A request with only an OS user gives 16 | 8 = 24.
    long flag = CQZGCryptoSvcs::kAdditionalInformation;
    if (verifies.ClientApp.Length() > 0)
        flag |= CQZGCryptoSvcs::kClientApp;
    if (verifies.AppPath.Length() > 0)
        flag |= CQZGCryptoSvcs::kAppPath;
    CQZGIP address;
    if (verifies.bClientIP) {
        if (verifies.ClientIP.Length() > 0) {
            address = Stringic(verifies.ClientIP);
        } else {
            char local[261] = {};
            if (XGetFirstLocalIPAddress(local, sizeof local))
                address = local;
        }
        // Both sources are checked here: a failed local lookup leaves the address empty, and a
        // given text that is no address fails IsValid. Going on would set the flag bit with no
        // usable address behind it.
        if (address.GetValue().Length() == 0 || !address.IsValid()) {
            QZReportError(kClassName, kSourceFile, __LINE__, "QZSGS024E", -1L);
            return -1;
        }
        flag |= CQZGCryptoSvcs::kClientIP;
    }
    CQZGI18NString host;
    if (verifies.bClientHostname) {
        if (!verifies.ClientHostname.IsEmpty()) {
            host = verifies.ClientHostname;
        } else {
            char local[257] = {};
            // The name is tested as well as the result, because an empty host name would count as
            // "not given" while its flag bit says that it is checked.
            if (!XGetHostname(local, sizeof local) || local[0] == '\0') {
                QZReportError(kClassName, kSourceFile, __LINE__, "QZSGS036E", -1L);
                return -1;
            }
            host = CQZGI18NString(I18N_ENCODING_ASCII, local);
        }
        flag |= CQZGCryptoSvcs::kClientHostname;
    }
    if (verifies.OSUser.Length() > 0)
        flag |= CQZGCryptoSvcs::kOSUser;

    file.SetStoreVerificationAttributes(store);
    if (file.SetVerificationsFlag(flag) != 0)
        return -1;
    // The address and host name are the resolved values, not the texts of the request. A ClientIP
    // text without bClientIP is therefore ignored: `address` stays empty and the bit stays clear.
    CredFileVerificationAttributes attributes;
    attributes.ClientApp = verifies.ClientApp;
    attributes.AppPath = verifies.AppPath;
    attributes.ClientIP = address;
    attributes.ClientHostname = host;
    attributes.OSUser = verifies.OSUser;
    attributes.AdditionalInformation = hex;
    file.SetVerificationAttributes(attributes);
    return 0;
}

long CreatePasswordCredFile(SQZGMintcardParms const& parms, SQZGCredFileData& data) {
    MuscleString const external = ExternalAuthenticationText(parms.PasswordParms.ExternalAuth);
    std::unique_ptr<CQZGCredFile> made = NewFile(parms, parms.CredFileType);
    if (!made)
        return CannotCreate();
    // Building the object may leave messages on this thread's stack even when it succeeds, for
    // instance from an old file at the path. They are dropped here, while a failed build has
    // already returned with them in place.
    g_ThreadError.GetRef().ClearError();
    // The cast is unchecked and relies on the request's type being 0, 1 or 2, the kinds whose
    // objects are password files.
    auto& file = static_cast<CQZGCredFilePassword&>(*made);
    if (long const rc = file.SetUserName(parms.PasswordParms.Username))
        return rc;
    if (long const rc = ApplyOrReport(parms, file))
        return rc;
    // A file without its secret must never be reported as made.
    if (long const rc = file.SetPassword(parms.PasswordParms.Password))
        return rc;
    // An existing file at the path may have been loaded into the object, so a pending new password
    // of that file must not pass into this one.
    file.ClearNewPassword();
    if (long const rc = file.SetExternalAuthentication(external))
        return rc;
    if (long const rc =
            file.SetDisableSyncPasswordToDR(parms.PasswordParms.bDisableSyncPasswordToDR))
        return rc;
    if (parms.bReturnCredFileData)
        file.SetOutputText(&data.CredFile);
    return file.Serialize();
}

long CreateTokenCredFile(SQZGMintcardParms const& parms) {
    SQZGMintcardTokenParms const& token = parms.TokenParms;
    MuscleString const external = ExternalAuthenticationText(token.ExternalAuth);
    g_ThreadError.GetRef().ClearError();
    std::unique_ptr<CQZGCredFile> made = NewFile(parms, EQZGCredFileTypes::eToken);
    if (!made)
        return CannotCreate();
    auto& file = static_cast<CQZGCredFileToken&>(*made);
    if (long const rc = file.SetUserName(token.Username))
        return rc;
    if (long const rc = ApplyOrReport(parms, file))
        return rc;
    // The plain settings go in before the token step, so a refused one ends the creation before
    // SetTokenPassword has run.
    if (long const rc = file.SetExternalAuthentication(external))
        return rc;
    if (long const rc = file.SetDisableSyncPasswordToDR(token.bDisableSyncPasswordToDR))
        return rc;
    CQZGI18NDestructibleString password;
    password.SetAscii(token.Password.Cstr(), -2);
    if (long const rc = file.SetTokenPassword(password, true, token.InitToken, token.Pin.Cstr(),
                                              token.DllPath.Cstr())) {
        // The token's own message (a refused module, a wrong PIN) stays below.
        QZReportError(kClassName, kSourceFile, __LINE__, "QZSGS020E", rc);
        // The token's code is kept in the message only; the caller gets -1, unlike with the other
        // setters, whose own codes are returned.
        return -1;
    }
    file.ClearNewPassword();
    return file.Serialize();
}

long CreateProxyCredFile(SQZGMintcardParms const& parms) {
    SQZGMintcardProxyParms const& proxy = parms.ProxyParms;
    std::unique_ptr<CQZGCredFile> made = NewFile(parms, EQZGCredFileTypes::eProxy);
    g_ThreadError.GetRef().ClearError();
    if (!made)
        return CannotCreate();
    auto& file = static_cast<CQZGCredFileProxy&>(*made);
    if (long const rc = file.SetProxyUser(proxy.ProxyUser))
        return rc;
    if (long const rc = ApplyOrReport(parms, file))
        return rc;
    if (long const rc = file.SetProxyPassword(proxy.ProxyPassword))
        return rc;
    // The domain is optional. The setter runs only for a non-empty text, as a key with an empty
    // value could not be read back.
    if (proxy.ProxyAuthDomain.Length() > 0) {
        if (long const rc = file.SetProxyAuthDomain(proxy.ProxyAuthDomain))
            return rc;
    }
    return file.Serialize();
}

long CreatePKICredFile(SQZGMintcardParms const&) {
    return -1;
}
