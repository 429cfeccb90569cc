// The request and response objects: which types each calling context may
// create, the connection attributes the request keeps for itself, and the
// error each object reports.

#include <locale.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "KeywardProtocol/CKWDPasswordRequest.h"
#include "KeywardProtocol/CKWDPasswordResponse.h"
#include "Qorlin/QorlinCommon/CQRLNExceptions.h"
#include "Qorlin/QorlinCommon/CQRLNRequest.h"
#include "Qorlin/QorlinCommon/CQRLNResponse.h"
#include "Qorlin/QorlinCommon/tests/QorlinTestSupport.h"

namespace {

using Source = CQRLNRequest::EMessageSource;

// CreateRequest hands back a raw pointer, and wrapping it here at once means a request made inside
// a lambda that ignores the result, as in the refusal cases below, is still deleted.
std::unique_ptr<CQRLNRequest> Create(std::string const& type, Source source) {
    return std::unique_ptr<CQRLNRequest>(CQRLNRequest::CreateRequest(type.c_str(), source));
}

std::unique_ptr<CQRLNRequest> PasswordRequest() {
    return Create("Password", CQRLNRequest::MESSAGE_SOURCE_CLIENT);
}

// Two refusals are told apart. QRLTC013E answers a name that makes no request here, such as
// GetPassword or the empty string. QRLTC505E answers a known type asked for from the wrong source.
// Case is ignored in matching, yet the error repeats the caller's spelling, so "mAINTENANCE" comes
// back as typed. The sources are not ranked: MESSAGE_SOURCE_MAINTENANCE may create Maintenance but
// not ExecCmd.
TEST(CQRLNRequestTest, EachContextCreatesTheTypesItMay) {
    struct Case {
        char const* type;
        Source source;
        char const* element;  // the element type made, or null
        char const* failure;  // the text raised otherwise
    } const cases[] = {
        {"Password", CQRLNRequest::MESSAGE_SOURCE_CLIENT, "PasswordRequest", nullptr},
        {"password", CQRLNRequest::MESSAGE_SOURCE_CLIENT, "PasswordRequest", nullptr},
        {"PasswordProxy", CQRLNRequest::MESSAGE_SOURCE_CLIENT, "PasswordProxyRequest", nullptr},
        {"GetPassword", CQRLNRequest::MESSAGE_SOURCE_CLIENT, nullptr,
         "QRLTC013E Request type [GetPassword] is invalid"},
        {"", CQRLNRequest::MESSAGE_SOURCE_CLIENT, nullptr, "QRLTC013E Request type [] is invalid"},
        {"PamNss", CQRLNRequest::MESSAGE_SOURCE_EXEC_CMD, nullptr,
         "QRLTC013E Request type [PamNss] is invalid"},
        {"Maintenance", CQRLNRequest::MESSAGE_SOURCE_CLIENT, nullptr,
         "QRLTC505E Request type [Maintenance] is unauthorized from the current context"},
        {"mAINTENANCE", CQRLNRequest::MESSAGE_SOURCE_CLIENT, nullptr,
         "QRLTC505E Request type [mAINTENANCE] is unauthorized from the current context"},
        {"Maintenance", CQRLNRequest::MESSAGE_SOURCE_MAINTENANCE, "MaintenanceRequest", nullptr},
        {"ExecCmd", CQRLNRequest::MESSAGE_SOURCE_CLIENT, nullptr,
         "QRLTC505E Request type [ExecCmd] is unauthorized from the current context"},
        {"execcmd", CQRLNRequest::MESSAGE_SOURCE_MAINTENANCE, nullptr,
         "QRLTC505E Request type [execcmd] is unauthorized from the current context"},
        {"ExecCmd", CQRLNRequest::MESSAGE_SOURCE_EXEC_CMD, "ExecCmdRequest", nullptr},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.type);
        if (c.element != nullptr) {
            std::unique_ptr<CQRLNRequest> request = Create(c.type, c.source);
            // Fatal on purpose, since the next line dereferences the pointer. It ends the whole
            // test, so later rows do not run.
            ASSERT_NE(request->GetProtocolRequest(), nullptr);
            EXPECT_STREQ(request->GetProtocolRequest()->GetMessageElementType().Cstr(), c.element);
        } else {
            EXPECT_EQ(QorlinRaisedText([&] { Create(c.type, c.source); }), c.failure);
        }
    }
}

TEST(CQRLNRequestTest, NewObjectsHaveDefaultsAndNoError) {
    std::unique_ptr<CQRLNRequest> request = PasswordRequest();
    EXPECT_EQ(request->GetConnectionParms().GetConnectionPort(), 18923);
    EXPECT_EQ(request->GetConnectionParms().GetConnectionTimeout(), 30);
    EXPECT_EQ(request->GetErrorCode(), 0);
    // EXPECT_STREQ compares the characters and treats null and "" as different, so an object
    // without an error must report an empty text and not a null pointer.
    EXPECT_STREQ(request->GetErrorMsg().Cstr(), "");
    CQRLNResponse response(new CKWDPasswordResponse());
    EXPECT_EQ(response.GetErrorCode(), 0);
    EXPECT_STREQ(response.GetErrorMsg().Cstr(), "");
}

// A value passes two checks with different errors. Text that does not read as a plain unsigned
// number fitting an int gets QRLTC017E: "-1", "+5", " 80", the empty string, and 2147483648, one
// above the largest 32-bit int. A port that reads as a number but lies outside 1-65535 gets
// QRLTC019E, as 65536 and 0 do. Leading zeros are accepted, so "0000000080" is port 80. The
// time-out may be 0 or 2147483647.
TEST(CQRLNRequestTest, ConnectionAttributesAreCheckedAndKept) {
    struct Case {
        char const* name;
        char const* value;
        int port;     // after the call
        int timeout;  // after the call
        // Null where the value must be accepted. Otherwise it is the full text, with the attribute
        // name spelled as the caller gave it.
        char const* failure;
    } const cases[] = {
        {"ConnectionParms.Port", "65535", 65535, 30, nullptr},
        {"connectionparms.port", "1", 1, 30, nullptr},
        {"ConnectionParms.Port", "0000000080", 80, 30, nullptr},
        {"ConnectionParms.Port", "65536", 18923, 30,
         "QRLTC019E The value [65536] is invalid for the attribute [ConnectionParms.Port]. Values "
         "range is (1-65535)"},
        {"ConnectionParms.Port", "0", 18923, 30,
         "QRLTC019E The value [0] is invalid for the attribute [ConnectionParms.Port]. Values "
         "range is (1-65535)"},
        {"CONNECTIONPARMS.PORT", "abc", 18923, 30,
         "QRLTC017E The value [abc] is invalid for the attribute [CONNECTIONPARMS.PORT]"},
        {"ConnectionParms.Port", "-1", 18923, 30,
         "QRLTC017E The value [-1] is invalid for the attribute [ConnectionParms.Port]"},
        {"ConnectionParms.Port", "", 18923, 30,
         "QRLTC017E The value [] is invalid for the attribute [ConnectionParms.Port]"},
        {"ConnectionParms.Port", " 80", 18923, 30,
         "QRLTC017E The value [ 80] is invalid for the attribute [ConnectionParms.Port]"},
        {"ConnectionParms.Port", "12345678901", 18923, 30,
         "QRLTC017E The value [12345678901] is invalid for the attribute [ConnectionParms.Port]"},
        {"ConnectionParms.Port", "2147483648", 18923, 30,
         "QRLTC017E The value [2147483648] is invalid for the attribute [ConnectionParms.Port]"},
        {"connectionparms.timeout", "0", 18923, 0, nullptr},
        {"ConnectionParms.Timeout", "2147483647", 18923, 2147483647, nullptr},
        {"ConnectionParms.Timeout", "+5", 18923, 30,
         "QRLTC017E The value [+5] is invalid for the attribute [ConnectionParms.Timeout]"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        // Each row needs a new request: a refused row expects the defaults 18923 and 30, and a
        // shared object would still hold the 65535 set by the first row.
        std::unique_ptr<CQRLNRequest> request = PasswordRequest();
        if (c.failure == nullptr)
            request->SetAttribute(c.name, c.value);
        else
            EXPECT_EQ(QorlinRaisedText([&] { request->SetAttribute(c.name, c.value); }), c.failure);
        // Both numbers are compared on every row, so setting one attribute must leave the other at
        // its default, and a refused value must change neither.
        EXPECT_EQ(request->GetConnectionParms().GetConnectionPort(), c.port);
        EXPECT_EQ(request->GetConnectionParms().GetConnectionTimeout(), c.timeout);
    }
}

TEST(CQRLNRequestTest, OtherAttributesGoToTheElement) {
    std::unique_ptr<CQRLNRequest> request = PasswordRequest();
    request->SetAttribute("Query", "Safe=S1;Folder=Root;Object=o1");
    // The authentication type checked below comes from the attribute's name, not its value:
    // "AppDescs.AppID" yields "AppID", whatever application is given.
    request->SetAttribute("AppDescs.AppID", "App1");
    request->SetSdkType(CKWDRequestBase::SDK_TYPE_CLIENT_LIBRARY);
    // The cast gives null if the element is of another class, which the fatal check after it
    // catches before the element is used.
    auto* element = dynamic_cast<CKWDPasswordRequest*>(request->GetProtocolRequest());
    ASSERT_NE(element, nullptr);
    EXPECT_STREQ(element->GetPasswordQuery().Cstr(), "Safe=S1;Folder=Root;Object=o1");
    EXPECT_EQ(element->GetSDKType(), CKWDRequestBase::SDK_TYPE_CLIENT_LIBRARY);
    EXPECT_STREQ(request->GetApplicationAuthType().Cstr(), "AppID");
    // The element's own refusal passes through with its component code.
    EXPECT_EQ(QorlinRaisedText([&] { request->SetAttribute("NoSuchName", "x"); }),
              "QRLPR008E Attribute name [NoSuchName] does not exist");
}

// The calling thread's locale while it lives (uselocale), the C locale's
// character type when `name` is null; ok() false when the host lacks it.
class ThreadLocale {
public:
    // uselocale changes the calling thread alone and returns the locale that was in force, which
    // is kept for the destructor. When newlocale fails, nothing is installed and the thread keeps
    // its locale.
    explicit ThreadLocale(char const* name)
        : m_locale(::newlocale(LC_ALL_MASK, name != nullptr ? name : "C", nullptr)),
          m_before(m_locale != nullptr ? ::uselocale(m_locale) : nullptr) {}
    ~ThreadLocale() {
        // The earlier locale is put back before this one is freed, because a locale still in use
        // by a thread must not be freed.
        if (m_locale != nullptr) {
            ::uselocale(m_before);
            ::freelocale(m_locale);
        }
    }
    bool ok() const { return m_locale != nullptr; }

private:
    // Must stay declared before m_before: members are initialised in declaration order, and the
    // initialiser of m_before reads m_locale.
    locale_t m_locale;
    locale_t m_before;
};

// A value is read in the encoding of the calling thread's locale, unless
// the request was given another: never changed silently, refused with the
// parameter's name where it cannot travel.
TEST(CQRLNRequestTest, AValueIsReadInTheCallersEncodingOrRefused) {
    // One request serves both blocks, so a value accepted in the first is still held when the
    // second begins.
    std::unique_ptr<CQRLNRequest> request = PasswordRequest();
    // Looks up the element on each call and returns a copy, so a result does not depend on text
    // that a later SetAttribute replaces.
    auto const reason = [&] {
        return std::string(dynamic_cast<CKWDPasswordRequest*>(request->GetProtocolRequest())
                               ->GetRequestReason()
                               .Cstr());
    };
    {
        ThreadLocale const c(nullptr);
        ASSERT_TRUE(c.ok());
        request->SetAttribute("Reason", "caf\xC3\xA9");
        EXPECT_EQ(reason(), "caf\xC3\xA9");
        // None of these is acceptable UTF-8 text: a lone E9 starts a sequence that never
        // continues, F5 never occurs in UTF-8, C0 AF is an overlong "/", and EF BF BE encodes the
        // noncharacter U+FFFE. The second literal is split because "b" would otherwise be read as
        // another hex digit of the escape.
        for (char const* value : {"caf\xE9",
                                  "a\xF5"
                                  "b",
                                  "x\xC0\xAFy", "x\xEF\xBF\xBEy"})
            EXPECT_NE(QorlinRaisedText([&] {
                          request->SetAttribute("Reason", value);
                      }).find("QRLTC026E The value of the attribute [Reason] cannot be sent"),
                      std::string::npos)
                << value;
        EXPECT_EQ(reason(), "caf\xC3\xA9") << "a refused value leaves the one before";
        EXPECT_NE(QorlinRaisedText([&] {
                      request->SetAttribute("Query", "Safe=S1;Folder=Root;Object=caf\xE9");
                  }).find("[Query]"),
                  std::string::npos);
        // No Query was accepted before the refused one, so the element still holds the empty text.
        EXPECT_STREQ(dynamic_cast<CKWDPasswordRequest*>(request->GetProtocolRequest())
                         ->GetPasswordQuery()
                         .Cstr(),
                     "");
    }
    {
        ThreadLocale const latin1("en_US");
        // Skipping returns from the test here, after the checks of the first block have run.
        if (!latin1.ok())
            GTEST_SKIP() << "machine fact: no en_US (ISO-8859-1) locale";
        // In ISO-8859-1 the single byte E9 is U+00E9, which the element holds as the UTF-8 bytes
        // C3 A9.
        request->SetAttribute("Reason", "caf\xE9");
        EXPECT_EQ(reason(), "caf\xC3\xA9");
        // Given its own encoding, the request reads in it whatever the thread's.
        request->SetCallerEncoding("UTF-8");
        // The thread is still in the Latin-1 locale, but the same byte accepted above is now
        // refused, because alone it is not valid UTF-8.
        EXPECT_NE(
            QorlinRaisedText([&] { request->SetAttribute("Reason", "caf\xE9"); }).find("026E"),
            std::string::npos);
    }
}

// Records on `object` what `call` raises, as the flat interface does.
void Record(CQRLNObject& object, std::function<void()> const& call) {
    try {
        call();
        // Reached when `call` returns normally. The failure is not fatal, so the caller's own
        // checks still run.
        ADD_FAILURE() << "no exception was raised";
    } catch (CQZGException const& e) {
        object.SetErrorFromException(e);
    }
}

TEST(CQRLNRequestTest, AnObjectReportsTheDaemonsCodeOrMinusOne) {
    CQRLNResponse response(new CKWDPasswordResponse());
    // A failure raised with a daemon code keeps it: 87 goes in and GetErrorCode gives 87, with the
    // text unchanged.
    Record(response, [] {
        QRLNRaiseRequestFailed("KWDAP087E Application authentication failure", 87, "unit", 1);
    });
    EXPECT_EQ(response.GetErrorCode(), 87);
    EXPECT_STREQ(response.GetErrorMsg().Cstr(), "KWDAP087E Application authentication failure");

    std::unique_ptr<CQRLNRequest> request = PasswordRequest();
    Record(*request, [&] { request->SetAttribute("ConnectionParms.Port", "x"); });
    // A refusal found locally carries no daemon code and is reported as -1; the QRLTC017E number
    // appears in the text alone.
    EXPECT_EQ(request->GetErrorCode(), -1);
    EXPECT_STREQ(request->GetErrorMsg().Cstr(),
                 "QRLTC017E The value [x] is invalid for the attribute [ConnectionParms.Port]");
    // Clears code and text together, returning the object to the state a new one has.
    request->SetEmptyError();
    EXPECT_EQ(request->GetErrorCode(), 0);
    EXPECT_STREQ(request->GetErrorMsg().Cstr(), "");
}

}  // namespace
