#pragma once
// A password request's surroundings without a Vault: a scripted Vault
// access (installed as the handlers' factory while a kit lives), the
// password cache of the ZEL controller (started once, in ZEL mode), a
// capture of the daemon's and the audit logger's lines, and a handler of
// the application-identifier kind whose authentication and change waits
// are recorded instead of done.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Keyward/CKWDOMObjectApp.h"
#include "Keyward/CKWDOMObjectAppPassConnection.h"
#include "Keyward/CKWDOMObjectPass.h"
#include "Keyward/CKWDPasswordByAppIDHandler.h"
#include "Keyward/CKWDPasswordQuery.h"
#include "Keyward/KWDAuditBound.h"
#include "Keyward/KWDPasswordVaultAccess.h"
#include "KeywardProtocol/CKWDPasswordRequest.h"
#include "KeywardProtocol/CKWDPasswordResponse.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogMessageInfo.h"
#include "QZCache/CQZCache.h"
#include "QZProviderEngine/CKWDExceptions.h"
#include "QZProviderEngine/CKWDKeyward.h"
#include "QZProviderEngine/CKWDKeywardLogger.h"
#include "QZProviderEngine/QZEngineConfSupplier.h"
#include "QZXML/CQZXMLLib.h"
#include "QZZELLib/QZZELController.h"

namespace pwkit {

inline std::string Metadata(std::string const& mechanism, std::string const& authReq = "") {
    return "<Metadata><ZEL><AuthMechanism Type=\"" + mechanism + "\"/><AuthReq>" + authReq +
           "</AuthReq></ZEL></Metadata>";
}

template <class E>
std::function<void()> Raises(char const* text) {
    return [text] { KWDThrowDaemon<E>("raised", "VaultDouble", text, -1, "VaultDouble", 1); };
}

// What the scripted Vault answers and what it was asked.
struct VaultScript {
    std::function<void()> verifyFails;
    std::function<void()> appFails;
    std::string metadata = Metadata("AppID");
    std::function<void()> passFails;
    // Properties of the password read, one entry per read (the last repeats).
    std::deque<QZOMStringMap> reads{{{"UserName", "alice"}, {"Address", "db1"}}};
    std::string password = "S3cr3t";
    std::string safe = "S1", folder = "Root", object = "o1";
    bool connected = true;
    int64_t offset = 0;
    int verifyCalls = 0, appCalls = 0, passCalls = 0;
    std::vector<std::string> reasons;
};

inline VaultScript*& CurrentScript() {
    static VaultScript* script = nullptr;
    return script;
}

inline CQZCache* Cache() {
    return CQZZELSingleton::GetInstance()->GetController()->GetCache();
}

class VaultDouble : public IKWDPasswordVaultAccess {
public:
    void UseApplicationSession(IQZSessionTransactions*) override {}
    void VerifyApplicationUserCanLogon(MuscleString const&) override {
        VaultScript& s = *CurrentScript();
        ++s.verifyCalls;
        if (s.verifyFails)
            s.verifyFails();
    }
    std::unique_ptr<CKWDOMObjectApp> GetAppFromVault(MuscleString const& path, int authType,
                                                     Stringic const& userName,
                                                     Stringic const& appName) override {
        VaultScript& s = *CurrentScript();
        ++s.appCalls;
        if (s.appFails)
            s.appFails();
        return std::make_unique<CKWDOMObjectApp>(Cache(), path.Cstr(), appName.Cstr(),
                                                 userName.Cstr(), authType, s.metadata, false,
                                                 false);
    }
    std::unique_ptr<CKWDOMObjectPass> GetPassFromVault(CKWDPasswordQuery const&,
                                                       Stringic const& reason, CKWDOMObjectApp*,
                                                       Stringic& location) override {
        VaultScript& s = *CurrentScript();
        ++s.passCalls;
        s.reasons.emplace_back(reason.Cstr());
        if (s.passFails)
            s.passFails();
        location = BuildLocationQuery(Stringic(s.safe.c_str()), Stringic(s.folder.c_str()),
                                      Stringic(s.object.c_str()));
        QZOMStringMap const properties = s.reads.front();
        if (s.reads.size() > 1)
            s.reads.pop_front();
        return std::make_unique<CKWDOMObjectPass>(Cache(), s.safe, s.folder, s.object,
                                                  destructablestring(s.password.c_str()), 1000,
                                                  properties);
    }
    static Stringic BuildLocationQuery(Stringic const& safe, Stringic const& folder,
                                       Stringic const& object) {
        return Stringic(("Safe=" + std::string(safe.Cstr()) + ";Folder=" + folder.Cstr() +
                         ";Object=" + object.Cstr())
                            .c_str());
    }
    Stringic GetProviderUserName() override { return Stringic("Prov1"); }
    int64_t GetVaultTimeOffset() override { return CurrentScript()->offset; }
    bool IsVaultConnected() override { return CurrentScript()->connected; }
};

// Lines of the daemon's logger (categories as masks) and of the audit logger
// (mask 4096).
class LineCapture {
public:
    LineCapture() {
        std::map<unsigned int, unsigned int> map{{1, 1}, {2, 2}, {4, 4}, {8, 8}, {16, 16}};
        CKWDKeywardLogger::Instance()->InitLogger(&Store, map, "KWD", "KW");
        std::map<unsigned int, unsigned int> audit{{1, 4096}};
        CKWDKeywardAudit::Instance()->InitLogger(&Store, audit, "KWD", "AU");
        std::lock_guard<std::mutex> hold(Lock());
        Lines().clear();
    }
    ~LineCapture() {
        CKWDKeywardLogger::Instance()->ResetLogger();
        CKWDKeywardAudit::Instance()->ResetLogger();
    }
    // The lines of `mask` that hold `text`.
    std::vector<std::string> With(unsigned int mask, std::string const& text) const {
        std::lock_guard<std::mutex> hold(Lock());
        std::vector<std::string> found;
        for (auto const& [m, line] : Lines())
            if ((m & mask) != 0 && line.find(text) != std::string::npos)
                found.push_back(line);
        return found;
    }

private:
    static void Store(CQZGLogMessageInfo& record) {
        std::lock_guard<std::mutex> hold(Lock());
        Lines().emplace_back(record.GetRealLogCategoryMask(), record.GetLogMessage());
    }
    static std::mutex& Lock() {
        static std::mutex lock;
        return lock;
    }
    static std::vector<std::pair<unsigned int, std::string>>& Lines() {
        static std::vector<std::pair<unsigned int, std::string>> lines;
        return lines;
    }
};

// The handler of the application-identifier kind, with the authentication
// and the pauses of the change wait recorded.
class RecordingHandler : public CKWDPasswordByAppIDHandler {
public:
    explicit RecordingHandler(CKWDRequestBase* request) : CKWDPasswordByAppIDHandler(request) {}
    int authentications = 0;
    std::vector<int> waits;

protected:
    void AuthenticateApplication() override { ++authentications; }
    void WaitBeforeNextRead(int milliseconds) override { waits.push_back(milliseconds); }
};

struct Outcome {
    std::unique_ptr<CKWDPasswordResponse> response;
    std::string error;  // the failure's message, empty on success
    int codeEx = 0;
};

struct RequestSpec {
    std::string appId = "App1";
    std::string query = "Safe=S1;Folder=Root;Object=o1";
    std::string reason;
    CKWDStringList properties{Stringic("UserName")};
    bool failOnChange = false;
    int queryFormat = 1;
    int queryType = 1;
    int timeoutSec = 30;
};

inline std::unique_ptr<CKWDPasswordRequest> MakeRequest(RequestSpec const& spec) {
    CKWDMapList descriptors;
    if (!spec.appId.empty())
        descriptors[Stringic("AppID")].push_back(Stringic(spec.appId.c_str()));
    auto request = std::make_unique<CKWDPasswordRequest>(
        descriptors, spec.properties,
        static_cast<CKWDPasswordRequest::EPasswordQueryType>(spec.queryType),
        Stringic(spec.query.c_str()), 0, Stringic(spec.reason.c_str()),
        static_cast<CKWDPasswordRequest::EPasswordQueryFormat>(spec.queryFormat),
        spec.failOnChange);
    request->SetConnectionTimeout(spec.timeoutSec);
    return request;
}

template <class Handler = RecordingHandler>
Outcome Serve(CKWDPasswordRequest& request, Handler** seen = nullptr) {
    Outcome outcome;
    auto handler = std::make_unique<Handler>(&request);
    if (seen != nullptr)
        *seen = handler.get();
    try {
        outcome.response.reset(dynamic_cast<CKWDPasswordResponse*>(handler->HandleRequest()));
    } catch (CQZGException const& e) {
        outcome.error = e.GetMessage();
        outcome.codeEx = e.GetCodeEx();
    }
    if (seen != nullptr)
        *seen = nullptr;
    return outcome;
}

inline std::unique_ptr<IKWDPasswordVaultAccess> MakeDouble() {
    return std::make_unique<VaultDouble>();
}

// ZEL mode, the controller's cache, the double in force; Memory cache level.
class Surroundings {
public:
    explicit Surroundings(int vaultAccessInterval) {
        CKWDKeyward::GetInstance()->SetProviderType(CKWDKeyward::PROVIDER_TYPE_ZEL);
        static bool const started = [] {
            CQZZELSingleton::GetInstance()->GetController()->Start();
            return true;
        }();
        (void)started;
        QZEngineConfSupplier::GetInstance()->SetNumber(
            "CacheLevel", QZEngineConfSupplier::CACHE_LEVEL_MEMORY_CODE);
        QZEngineConfSupplier::GetInstance()->SetNumber("VaultAccessInterval", vaultAccessInterval);
        CurrentScript() = &script;
        KWDSetPasswordVaultAccessFactory(&MakeDouble);
        // Each case's refusals are audited within a bound of their own.
        KWDAuditBound::Shared().Due({}, true);
    }
    ~Surroundings() {
        KWDSetPasswordVaultAccessFactory(nullptr);
        CurrentScript() = nullptr;
    }
    CQZXMLLib xml{true};
    VaultScript script;
};

inline size_t CachedApps(std::string const& appId) {
    try {
        return CKWDOMObjectApp::GetAllFromCache(Cache(), "AppID=" + appId).size();
    } catch (CQZGException const&) {
        return 0;
    }
}

inline size_t CachedPasswords(std::string const& location) {
    try {
        return CKWDOMObjectPass::GetAllFromCache(Cache(), location).size();
    } catch (CQZGException const&) {
        return 0;
    }
}

}  // namespace pwkit
