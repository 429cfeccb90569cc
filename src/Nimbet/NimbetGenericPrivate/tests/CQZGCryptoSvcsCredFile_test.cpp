// The credential-file services: creating files from a request, describing
// and testing files, and describing certificates made with the openssl
// command line.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCryptoSvcs.h"
#include "Nimbet/NimbetGenericPrivate/tests/CredFileTestKit.h"
#include "Nimbet/NimbetStructs/SQZG_ag_CredFiles.h"
#include "VQOSLib/xhostunix.h"

namespace {

class Services : public CredFileFixture {
protected:
    CQZGCryptoSvcs* Svcs() { return CQZGCryptoSvcs::GetInstance(); }
    SQZGMintcardParms PasswordRequest(std::string const& path) {
        SQZGMintcardParms parms;
        parms.CredFileName = path.c_str();
        parms.PasswordParms.Username = CQZGI18NString(I18N_ENCODING_UTF8, "vault user");
        parms.PasswordParms.Password.SetUTF8(
            "s\xC3\xA9"
            "cret",
            -2);
        parms.PasswordParms.ExternalAuth = 2;
        return parms;
    }
};

TEST_F(Services, PasswordFileFromARequest) {
    std::string const path = Path("made.cred");
    SQZGMintcardParms parms = PasswordRequest(path);
    parms.DisplayRestrictions = true;
    parms.VerifiesParms.ClientApp = "AppOne";
    parms.VerifiesParms.AppPath = "/usr/bin/app";
    parms.VerifiesParms.bClientIP = true;
    parms.VerifiesParms.ClientIP = "10.0.0.7";
    parms.VerifiesParms.OSUser = "Svc";
    parms.PasswordParms.bDisableSyncPasswordToDR = true;
    SQZGCredFileData data;
    ASSERT_EQ(Svcs()->Mintcard(parms, data), 0) << LastError();
    std::vector<std::string> const lines = Lines(path);
    ASSERT_EQ(lines.size(), 12u) << Read(path);
    std::string const info = ValueOf(path, "AdditionalInformation");
    ASSERT_EQ(info.size(), 40u);
    EXPECT_EQ(info.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    std::vector<std::string> const expected{
        "CredFileType=Password",
        "CredFileVersion=2",
        "Username=\"vault user\"",
        "VerificationsFlag=31",
        lines[4],
        "ExternalAuthentication=LDAP",
        "DisableSyncPasswordToDR=Yes",
        "AdditionalInformation=" + info,
        "ClientApp=AppOne",
        "AppPath=/usr/bin/app",
        "ClientIP=10.0.0.7",
        "OSUser=Svc",
    };
    EXPECT_EQ(lines, expected);
    // The writer's key material, rebuilt here: order 1, 2, 4, 8, 16; the user
    // lower-cased; the password's UTF-8 bytes.
    ASSERT_EQ(lines[4].rfind("Password=", 0), 0u);
    EXPECT_EQ(credkit::Open(lines[4].substr(9), {credkit::ApplicationId("appone"), "/usr/bin/app",
                                                 "10.0.0.7", "svc", info}),
              "s\xC3\xA9"
              "cret");
    // Two files of one request carry different information.
    ASSERT_EQ(Svcs()->Mintcard(parms, data), 0);
    EXPECT_NE(ValueOf(path, "AdditionalInformation"), info);
}

TEST_F(Services, TextInsteadOfAFileAndRefusedRequests) {
    std::string const path = Path("text.cred");
    SQZGMintcardParms parms = PasswordRequest(path);
    parms.bReturnCredFileData = true;
    SQZGCredFileData data;
    ASSERT_EQ(Svcs()->Mintcard(parms, data), 0);
    EXPECT_NE(access(path.c_str(), F_OK), 0);
    std::string const text = data.CredFile.Cstr();
    EXPECT_EQ(text.rfind("CredFileType=Password\r\nCredFileVersion=2\r\n", 0), 0u) << text;
    EXPECT_NE(text.find("VerificationsFlag=16\r\n"), std::string::npos);

    parms.bReturnCredFileData = false;
    parms.CredFileType = 3;
    g_ThreadError.GetRef().ClearError();
    EXPECT_EQ(Svcs()->Mintcard(parms, data), -1);
    EXPECT_TRUE(ErrorCodes().empty());
    parms.CredFileType = 6;
    EXPECT_EQ(Svcs()->Mintcard(parms, data), -1);
    EXPECT_EQ(LastError(), "QZSGS025E Parameter CredFileType is invalid.");
    // A client address that is no address writes nothing.
    parms.CredFileType = 0;
    parms.VerifiesParms.bClientIP = true;
    parms.VerifiesParms.ClientIP = "10.0.0.300";
    EXPECT_EQ(Svcs()->Mintcard(parms, data), -1);
    EXPECT_EQ(LastCode(), "QZSGS019E");
    EXPECT_TRUE(HasError("QZSGS024E"));
    EXPECT_NE(access(path.c_str(), F_OK), 0);
    // An enhanced file cannot store its password here, so none is written.
    parms.VerifiesParms.bClientIP = false;
    parms.CredFileType = 1;
    EXPECT_LT(Svcs()->Mintcard(parms, data), 0);
    EXPECT_TRUE(HasError("QZSCF005E"));
    EXPECT_NE(access(path.c_str(), F_OK), 0);
}

TEST_F(Services, DescribingAFileReadsItsOwnKind) {
    std::string const path = Path("info.cred");
    SQZGMintcardParms parms = PasswordRequest(path);
    parms.VerifiesParms.OSUser = "someone";
    SQZGCredFileData data;
    ASSERT_EQ(Svcs()->Mintcard(parms, data), 0);
    SQZGGetCredFileInfoParms request;
    request.CredFileName = path.c_str();
    SQZGCredFileInfo info;
    ASSERT_EQ(Svcs()->GetCredFileInfo(request, info), 0) << LastError();
    EXPECT_EQ(info.CredFileType, 0u);
    EXPECT_EQ(info.CredFileVersion, 2);
    EXPECT_STREQ(info.PasswordResult.Username.GetUTF8(), "vault user");
    EXPECT_EQ(info.PasswordResult.ExternalAuth, 2u);
    EXPECT_EQ(info.VerifiersResult.VerifiersFlags, 24);

    // A version-1 proxy file is a proxy file of version 1, not a password file.
    Write("proxy.cred", "CredFileType=Proxy\nProxyUser=p\nProxyPassword=AA\n");
    request.CredFileName = Path("proxy.cred").c_str();
    SQZGCredFileInfo proxy;
    EXPECT_EQ(Svcs()->GetCredFileInfo(request, proxy), 254);
    EXPECT_EQ(proxy.CredFileType, 5u);
    EXPECT_EQ(proxy.CredFileVersion, 1);
    // A legacy file is described as refused, never converted.
    std::string const legacy = "LogonUser=u\nPassword=AA\n";
    request.CredFileName = Write("legacy.cred", legacy).c_str();
    EXPECT_EQ(Svcs()->GetCredFileInfo(request, proxy), 255);
    EXPECT_EQ(LastCode(), "QZSGS029E");
    EXPECT_EQ(Read(Path("legacy.cred")), legacy);
    request.CredFileName = Path("none.cred").c_str();
    EXPECT_EQ(Svcs()->GetCredFileInfo(request, proxy), 255);
    EXPECT_EQ(LastError(), "QZSGS028E Cred File " + Path("none.cred") + " was not found.");
}

TEST_F(Services, TestingAFileDeciphersItForTheApplication) {
    std::string const path = Path("test.cred");
    SQZGMintcardParms parms = PasswordRequest(path);
    parms.VerifiesParms.ClientApp = "Bound";
    SQZGCredFileData data;
    ASSERT_EQ(Svcs()->Mintcard(parms, data), 0);
    SQZGTestCredFileParms test;
    test.CredFileName = path.c_str();
    test.VerifiesParms.ClientApp = "bound";
    EXPECT_EQ(Svcs()->TestCredFile(test), 0) << LastError();
    test.VerifiesParms.ClientApp = "other";
    EXPECT_NE(Svcs()->TestCredFile(test), 0);
    EXPECT_EQ(LastCode(), "QZSCF034E");
    test.VerifiesParms.AlternateClientApp = "BOUND";
    EXPECT_EQ(Svcs()->TestCredFile(test), 0);

    Write("proxy.cred", "CredFileType=Proxy\nProxyUser=p\nProxyPassword=AA\n");
    test.CredFileName = Path("proxy.cred").c_str();
    EXPECT_EQ(Svcs()->TestCredFile(test), -1);
    EXPECT_EQ(LastError(), "QZSGS031E Cred file logon type  is not supported.");
}

TEST_F(Services, CertificateSubjectAndPrincipalName) {
    std::string const key = Path("key.pem");
    auto make = [&](std::string const& name, std::string const& extension) {
        std::string const der = Path(name + ".der");
        std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -keyout " + key +
                              " -outform DER -out " + der +
                              " -subj '/C=IL/O=Tolvex Tests/CN=Alice Example' " + extension +
                              " >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::string const bytes = Read(der);
        std::string text(bytes.size() * 2 + 8, '\0');
        int const n = CQZGCryptoSvcs::GetInstance()->Base64Encode(
            bytes.data(), static_cast<int>(bytes.size()), text.data(),
            static_cast<int>(text.size()));
        text.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return text;
    };
    SQZGGetCertificateInfoParms parms;
    parms.Certificate = make("plain", "").c_str();
    SQZGCertificateInfo info;
    ASSERT_EQ(Svcs()->GetCertificateInfo(parms, info), 0) << LastError();
    EXPECT_STREQ(info.SubjectDN.Cstr(), "CN=Alice Example,O=Tolvex Tests,C=IL");
    EXPECT_FALSE(info.bSubjAltNameExists);
    EXPECT_FALSE(info.bPrincipalNameExists);

    parms.Certificate = make("upn",
                             "-addext 'subjectAltName=email:alice@example.test,"
                             "otherName:1.3.6.1.4.1.311.20.2.3;UTF8:alice@corp.example'")
                            .c_str();
    SQZGCertificateInfo withNames;
    ASSERT_EQ(Svcs()->GetCertificateInfo(parms, withNames), 0) << LastError();
    EXPECT_TRUE(withNames.bSubjAltNameExists);
    EXPECT_TRUE(withNames.bPrincipalNameExists);
    EXPECT_STREQ(withNames.PrincipalName.Cstr(), "alice@corp.example");

    parms.Certificate = "bm90IGEgY2VydGlmaWNhdGU=";  // "not a certificate"
    EXPECT_NE(Svcs()->GetCertificateInfo(parms, info), 0);
    EXPECT_EQ(LastCode(), "QZSGS027E");
}

}  // namespace
