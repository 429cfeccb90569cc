// The request handler base's three-step run and its refusal of a null
// request; the entry's command line and engine identity.

#include "Keyward/CKWDBaseRequestHandler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Keyward/KWDEntry.h"
#include "KeywardProtocol/CKWDErrorResponse.h"
#include "KeywardProtocol/CKWDPasswordRequest.h"
#include "QZProviderEngine/CKWDExceptions.h"
#include "QZProviderEngine/QZProviderEngineId.h"
#include "QZProviderEngine/tests/EngineLogCapture.h"

namespace {

constexpr char kUnit[] = "CKWDBaseRequestHandler_test";

class StepHandler : public CKWDBaseRequestHandler {
public:
    StepHandler(CKWDRequestBase* request, std::string failAt)
        : CKWDBaseRequestHandler(request), m_failAt(std::move(failAt)) {}
    Stringic GetServiceName() override { return Stringic("PasswordRequest"); }
    IServiceHandler* CreateHandler(CKWDRequestBase* request, int) override {
        return new StepHandler(request, m_failAt);
    }
    std::vector<std::string> steps;

protected:
    void PrepareRequest() override { Step("prepare"); }
    void ProcessRequest() override { Step("process"); }
    CKWDResponseBase* CreateResponse() override {
        Step("respond");
        return new CKWDErrorResponse(1, 0, "done");
    }

private:
    void Step(char const* name) {
        steps.push_back(name);
        if (m_failAt == name)
            KWD_THROW(CKWDKeywardInternalErrorException, "StepHandler", -1, "%s", "129E failed");
    }
    std::string m_failAt;
};

TEST(CKWDBaseRequestHandler, RunsItsStepsInOrderAndAFailureSkipsTheRest) {
    EngineLogCapture capture;
    CKWDPasswordRequest request;
    struct Case {
        char const* failAt;
        std::vector<std::string> steps;
    } const cases[] = {
        {"", {"prepare", "process", "respond"}},
        {"prepare", {"prepare"}},
        {"process", {"prepare", "process"}},
    };
    for (Case const& c : cases) {
        StepHandler handler(&request, c.failAt);
        if (std::string(c.failAt).empty()) {
            std::unique_ptr<CKWDResponseBase> response(handler.HandleRequest());
            EXPECT_NE(nullptr, response);
        } else {
            EXPECT_THROW(handler.HandleRequest(), CKWDKeywardInternalErrorException);
        }
        EXPECT_EQ(c.steps, handler.steps) << c.failAt;
    }
}

TEST(CKWDBaseRequestHandler, ANullRequestIsRefusedWith001E) {
    EngineLogCapture capture;
    try {
        StepHandler handler(nullptr, "");
        ADD_FAILURE();
    } catch (CKWDRequestIsNotSet const& e) {
        EXPECT_NE(std::string::npos,
                  e.GetMessage().find("AP001E  internal error (Error: Request object is NULL, "
                                      "Diagnostic Info: 1)"))
            << e.GetMessage();
        EXPECT_EQ(-1, e.GetCodeEx());
    }
}

TEST(KWDEntry, TheConfigurationFolderIsTheOptionsValueOrTheDefault) {
    EngineLogCapture capture;
    struct Case {
        std::vector<char const*> argv;
        bool service;
        char const* folder;
    } const cases[] = {
        {{"keyward", "-mode", "console"}, false, "/etc/opt/TOLXzel/conf"},
        {{"keyward", "-mode", "Service", "-conffolder", "/srv/kw"}, true, "/srv/kw"},
        {{"keyward", "-mode", "CONSOLE", "-conffolder"}, false, "/etc/opt/TOLXzel/conf"},
    };
    for (Case const& c : cases) {
        KWDCommandLineArgs args;
        KWDParseCommandLine(static_cast<int>(c.argv.size()), c.argv.data(), args);
        EXPECT_FALSE(args.showUsage);
        EXPECT_EQ(c.service, args.serviceMode);
        QZProviderEngineId id;
        KWDInitEngineId(args, id);
        EXPECT_STREQ(c.folder, id.GetConfFolder().Cstr());
        EXPECT_STREQ("basic_keyward.conf", id.GetBasicFileName().Cstr());
        EXPECT_STREQ("Tolvex ZEL", id.GetProductName().Cstr());
        EXPECT_EQ(1, id.GetAuditFlag());
    }
}

}  // namespace
