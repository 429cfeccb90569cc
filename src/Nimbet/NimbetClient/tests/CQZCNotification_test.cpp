// Notifications through client session, bridge and server half against a
// real test Vault: the four services' requests and results, the listener
// that waits for a user (its stamps, its stop, its back-off), and the
// client part of the infrastructure that runs it.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ClientTestSupport.h"
#include "Nimbet/NimbetClient/CQZCAsm.h"
#include "Nimbet/NimbetClient/CQZCSessionFactory.h"
#include "Nimbet/NimbetClient/CQZCVLineClient.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessages.h"

namespace {

using Pairs = std::vector<std::string>;

// Plays a registered user and a publisher against the test Vault and compares the answers with the
// requests the Vault logged. m_pSession registers and waits, while Publisher() logs on Prov2 when
// a test first needs a second user. The listener tests start the client part through m_Infra, and
// its callbacks report to the test thread through g_pSeen and a ListenerSeen. The client part has
// to end before the sessions and the ListenerSeen it works with, and both the teardown and the
// listener test keep that order.
class Notifications : public ProviderRoad {
protected:
    void TearDown() override {
        // Also reached by tests that did not start the client part or have already ended it.
        m_Infra.TermClient();
        // The callbacks are static and outlast a test; InitClient with a null pointer would keep
        // the ones a former test had set.
        CQZCInfra::g_NimbetCallbacks = SQZCNimbetCallbacks();
        if (m_pPublisher != nullptr)
            EndSession(m_pPublisher, true);
        ProviderRoad::TearDown();
    }
    // A second user's session, the one that publishes.
    CQZCSession* Publisher() {
        // Made on the first call and kept for later ones. The checks are EXPECT, because a gtest
        // ASSERT can only stand in a function that returns void.
        if (m_pPublisher == nullptr) {
            SQZGCreateSessionFromFileParms parms;
            parms.VaultName = kVault;
            // A named string, so that the pointer taken from it is still valid when the session is
            // created.
            std::string const path = CredFile("prov2.cred", "Prov2", "Prov2Secret");
            parms.CredFileName = path.c_str();
            EXPECT_EQ(CreateSessionFromFile(parms, m_pPublisher), 0) << TopCode();
            if (m_pPublisher != nullptr)
                LogOnFromFile(m_pPublisher);
        }
        return m_pPublisher;
    }
    // The keywords of the newest request of `service`.
    Pairs LastRequest(std::string const& service) {
        // Joins name and value so that a whole request, order included, compares as one vector.
        // With no request logged the result is empty, which cannot equal an expectation that
        // begins with ServiceName.
        Pairs pairs;
        std::vector<TestVaultLogLine> const requests = Requests(service);
        if (!requests.empty())
            for (TestVaultKeyword const& keyword : requests.back().keywords)
                pairs.push_back(keyword.name + "=" + keyword.value);
        return pairs;
    }
    static SQZGRegisterMeForNotificationParms Registration() {
        SQZGRegisterMeForNotificationParms parms;
        parms.SafeName.SetUTF8("S1", -2);
        parms.iRegistrationValidDays = 5;
        return parms;
    }

    CQZCSession* m_pPublisher = nullptr;
};

// The four services in the order a user meets them: what each sends and
// what its answer fills.
TEST_F(Notifications, EachServiceSendsItsKeywordsAndReadsItsAnswer) {
    struct Step {
        char const* service;
        std::function<std::int64_t(CQZCSession&)> run;
        Pairs keywords;  // after the service name
    };
    // Declared outside the steps because the lambdas fill them by reference and the checks after
    // the loop compare them with one another.
    SQZGRegisterMeForNotificationDetails registered;
    SQZGPublishNotificationDetails published;
    SQZGNotificationDetails received;
    SQZGUnregisterMeForNotificationDetails unregistered;
    // The order matters: the publish about S1 finds a user only after the registration, the wait
    // fetches what that publish left, and the removal needs the registration to exist.
    std::vector<Step> const steps = {
        {"RegisterMeForNotification",
         [&](CQZCSession& s) {
             SQZGRegisterMeForNotificationParms parms = Registration();
             return s.RegisterMeForNotification(parms, registered);
         },
         {"ProcessType=1", "VaultEntityType=1", "SafeName=S1", "FileName=\\",
          "VaultEntityName=", "RegistrationValidDays=5"}},
        // A default publish (about the entity of no Safe) reaches nobody;
        // one about S1 reaches the registered user.
        {"PublishNotification",
         [&](CQZCSession& s) {
             SQZGPublishNotificationParms parms;
             SQZGPublishNotificationDetails nobody;
             std::int64_t const rc = s.PublishNotification(parms, nobody);
             // Checked inside the step, because the second publish becomes the newest request and
             // the loop after it sees only that one.
             EXPECT_EQ(LastRequest("PublishNotification"),
                       (Pairs{"ServiceName=PublishNotification", "ProcessType=1", "ProcessPhase=0",
                              "VaultEntityType=1", "SafeName=", "FileName=\\",
                              "VaultEntityName=", "NotificationData=", "NotificationOptions=0",
                              "WaitForSendsTimeout=3", "WaitForApprovalsTimeout=7"}));
             EXPECT_EQ(nobody.Users.size(), 0u);
             if (rc != 0)
                 return rc;
             parms.SafeName.SetUTF8("S1", -2);
             parms.NotificationData.SetUTF8("changed", -2);
             return s.PublishNotification(parms, published);
         },
         {"ProcessType=1", "ProcessPhase=0", "VaultEntityType=1", "SafeName=S1", "FileName=\\",
          "VaultEntityName=", "NotificationData=changed", "NotificationOptions=0",
          "WaitForSendsTimeout=3", "WaitForApprovalsTimeout=7"}},
        {"WaitForNotification",
         [&](CQZCSession& s) {
             SQZGWaitForNotificationParms parms;
             return s.WaitForNotification(parms, received);
         },
         {"NotificationStamp=0"}},
        {"UnregisterMeForNotification",
         [&](CQZCSession& s) {
             SQZGUnregisterMeForNotificationParms parms;
             parms.SafeName.SetUTF8("S1", -2);
             return s.UnregisterMeForNotification(parms, unregistered);
         },
         {"ProcessType=1", "VaultEntityType=1", "SafeName=S1", "FileName=\\", "VaultEntityName="}},
    };
    for (Step const& step : steps) {
        // A failed step ends the test, since the later ones build on it.
        ASSERT_EQ(step.run(*m_pSession), 0) << step.service << ": " << TopCode();
        Pairs expected{std::string("ServiceName=") + step.service};
        expected.insert(expected.end(), step.keywords.begin(), step.keywords.end());
        EXPECT_EQ(LastRequest(step.service), expected) << step.service;
    }

    EXPECT_NE(registered.i64RegistrationId, 0);
    EXPECT_EQ(registered.iRegistrationValidDays, 5);
    ASSERT_EQ(published.Users.size(), 1u);
    EXPECT_EQ(published.iNumberOfRegisteredUsers, 1);
    EXPECT_STREQ(published.Users[0]->UserName.GetAscii(), "Prov1");
    EXPECT_EQ(published.Users[0]->i64NotificationStamp, 42);
    EXPECT_EQ(received.i64NotificationStamp, 42);
    // One id runs through registration, notification and removal, which ties the three answers to
    // the same registration.
    EXPECT_EQ(received.i64RegistrationId, registered.i64RegistrationId);
    EXPECT_STREQ(received.NotificationData.GetAscii(), "changed");
    // Publisher and receiver are the same user here, as all four steps run on m_pSession.
    EXPECT_STREQ(received.PublisherUserName.GetAscii(), "Prov1");
    EXPECT_EQ(unregistered.i64RegistrationId, registered.i64RegistrationId);

    // Unregistered twice: the Vault's refusal, and the session goes on.
    SQZGUnregisterMeForNotificationParms again;
    again.SafeName.SetUTF8("S1", -2);
    // A fresh object, so the 0 below shows that the refused call wrote no id.
    SQZGUnregisterMeForNotificationDetails untouched;
    EXPECT_LT(m_pSession->UnregisterMeForNotification(again, untouched), 0);
    EXPECT_EQ(untouched.i64RegistrationId, 0);
    SQZGRegisterMeForNotificationParms parms = Registration();
    SQZGRegisterMeForNotificationDetails next;
    EXPECT_EQ(m_pSession->RegisterMeForNotification(parms, next), 0) << TopCode();
}

// What the listener's callbacks saw, for the test thread to wait on.
struct ListenerSeen {
    // Guards both vectors: the callbacks append on the listener's side while the test thread waits
    // and reads.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::int64_t> approved;  // the stamp of each wait, after the callback
    std::vector<std::int64_t> received;

    // The predicate runs with the mutex held, so it may read the vectors but must not lock the
    // mutex again. The result is false if the predicate still fails when the time is up.
    template <class TPredicate>
    bool WaitFor(TPredicate done) {
        std::unique_lock<std::mutex> lock(mutex);
        // Only a guard against a hang: the events come within a second.
        return changed.wait_for(lock, std::chrono::seconds(60), [&] { return done(*this); });
    }
};
// The callbacks are plain functions without a context argument, so they find the waiting object
// here. It has to be set before a listener starts and stay set until the listener has ended.
ListenerSeen* g_pSeen = nullptr;

// Records the stamp the coming wait will carry and leaves the parameters as they are.
void Approve(CQZCSession*, SQZGWaitForNotificationParms* parms) {
    std::lock_guard<std::mutex> lock(g_pSeen->mutex);
    g_pSeen->approved.push_back(parms->i64NotificationStamp);
    g_pSeen->changed.notify_all();
}
void Received(CQZCSession*, SQZGNotificationDetails* details) {
    std::lock_guard<std::mutex> lock(g_pSeen->mutex);
    g_pSeen->received.push_back(details->i64NotificationStamp);
    g_pSeen->changed.notify_all();
}

TEST_F(Notifications, TheListenerApprovesWhatItGotAndEndsWithTheClient) {
    ListenerSeen seen;
    g_pSeen = &seen;
    SQZGClientInfraGlobal settings;
    settings.uiVLineMaxListenerThreadsCount = 1;
    SQZCNimbetCallbacks callbacks;
    callbacks.pVlineApproveNotificationCallback = &Approve;
    callbacks.pVlineNotificationCallback = &Received;
    ASSERT_EQ(m_Infra.InitClient(settings, &callbacks), 0) << TopCode();

    SQZGRegisterMeForNotificationParms parms = Registration();
    SQZGRegisterMeForNotificationDetails registered;
    // Registered before anything is published, as a publish reaches only users registered by then.
    ASSERT_EQ(m_pSession->RegisterMeForNotification(parms, registered), 0) << TopCode();
    ASSERT_EQ(m_Infra.StartVLineListener(m_pSession), 0);
    EXPECT_EQ(m_Infra.GetVLineListenersCount(), 1);
    // One listener is the maximum.
    EXPECT_EQ(m_Infra.StartVLineListener(m_pSession), -1);
    EXPECT_EQ(m_Infra.GetVLineListenersCount(), 1);
    // Waits for the first approval, so that the listener is already running when the notification
    // is published.
    ASSERT_TRUE(seen.WaitFor([](ListenerSeen& s) { return !s.approved.empty(); }));

    SQZGPublishNotificationParms publish;
    publish.SafeName.SetUTF8("S1", -2);
    SQZGPublishNotificationDetails published;
    ASSERT_EQ(Publisher()->PublishNotification(publish, published), 0) << TopCode();
    // A second approval means the listener has gone round once: approve with 0, receive 42,
    // approve with 42. By then the received stamp is recorded as well.
    ASSERT_TRUE(seen.WaitFor([](ListenerSeen& s) { return s.approved.size() >= 2; }));
    {
        // The listener is still running at this point, so the vectors are read under the lock.
        std::lock_guard<std::mutex> lock(seen.mutex);
        EXPECT_EQ(seen.received, (std::vector<std::int64_t>{42}));
        EXPECT_EQ(seen.approved, (std::vector<std::int64_t>{0, 42}));
    }

    // The end of the client part stops the wait in progress.
    EXPECT_EQ(m_Infra.TermClient(), 0);
    EXPECT_EQ(m_Infra.GetVLineListenersCount(), 0);
    // Cleared only after TermClient, when no listener is left to call back through it.
    g_pSeen = nullptr;
    std::vector<TestVaultLogLine> const waits = Requests("WaitForNotification");
    // The first request is the wait that brought the notification, the second the one TermClient
    // cut short. The second carries 42, so the stamp of the last notification is handed on to the
    // next wait.
    ASSERT_EQ(waits.size(), 2u);
    EXPECT_EQ(waits[1].keywords.back().value, "42");

    EXPECT_EQ(m_pLog->Find("User [Prov1] has got a notification [Stamp=42].").size(), 1u);
    EXPECT_EQ(m_pLog->Find("Listener job has finished.").size(), 1u);
}

TEST_F(Notifications, FailedWaitsBackOffDoublingToAMinuteAndStopWhenTold) {
    std::vector<long> delays;
    // Stands in for the pause between two attempts: it notes the delay and returns at once, so the
    // 183 seconds asked for are not spent. Returning true on the eighth call tells the job to
    // stop.
    CQZCWaitForNotificationJob job(m_pSession, [&](CQZCWaitForNotificationJob&, long delayMs) {
        delays.push_back(delayMs);
        return delays.size() == 8;
    });
    ASSERT_NE(job.GetSession(), nullptr);
    // While the Vault is paused the waits fail, which is what drives the back-off.
    ASSERT_TRUE(m_pVault->Pause());
    job.Execute();
    ASSERT_TRUE(m_pVault->Resume());
    // Doubling 32000 would give 64000, so the delay is held at 60000 from there on.
    EXPECT_EQ(delays, (std::vector<long>{1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000}));
    // The stop released the duplicate.
    EXPECT_EQ(job.GetSession(), nullptr);
}

// The client part's refusals: each code, and what is still taken.
TEST_F(Notifications, TheClientPartRefusesBadSettingsAndKeepsTheRest) {
    // Turns a message code's text into the number the calls return.
    auto code = [](char const* text) { return CQZGMessages::GetCode(MuscleString(text)); };
    CQZCAsm* set = nullptr;
    SQZGSessionCharacters session;
    SQZGSessionInstanceCharacters instance;
    // The idle time of 30 is valid, as the same call succeeds at the end; it is refused here
    // because the client part has not been started.
    EXPECT_EQ(m_Infra.CreateLingerAsm(set, "Keywd", session, instance, false, nullptr, 30),
              code("QZSAS016E"));

    ListenerSeen seen;
    SQZCNimbetCallbacks callbacks;
    callbacks.pVlineNotificationCallback = &Received;
    SQZGClientInfraGlobal settings;
    settings.bEnableAsmSessionsLinger = true;
    // One second below the smallest interval the test sees accepted, 60.
    settings.uiLingerGarbageCollectorJobIntervalInSecs = 59;
    settings.uiVLineMaxListenerThreadsCount = 1;
    EXPECT_EQ(m_Infra.InitClient(settings, &callbacks), code("QZSAS017E"));
    // The callbacks are taken over even though the call failed on its settings.
    EXPECT_EQ(CQZCInfra::g_NimbetCallbacks.pVlineNotificationCallback, &Received);
    EXPECT_EQ(CQZCInfra::g_NimbetCallbacks.pVlineApproveNotificationCallback, nullptr);

    settings.uiLingerGarbageCollectorJobIntervalInSecs = 60;
    EXPECT_EQ(m_Infra.InitClient(settings, nullptr), 0) << TopCode();
    // A null callbacks pointer leaves the earlier callbacks in place.
    EXPECT_EQ(CQZCInfra::g_NimbetCallbacks.pVlineNotificationCallback, &Received);
    // Only a successful start blocks another one: the refused call with 59 did not stop the call
    // with 60.
    EXPECT_EQ(m_Infra.InitClient(settings, nullptr), code("QZSAS015E"));

    // Zero and negative idle times are both refused, and the set pointer stays null.
    for (int idle : {0, -5})
        EXPECT_EQ(m_Infra.CreateLingerAsm(set, "Keywd", session, instance, false, nullptr, idle),
                  code("QZSAS018E"))
            << idle;
    EXPECT_EQ(set, nullptr);
    ASSERT_EQ(m_Infra.CreateLingerAsm(set, "Keywd", session, instance, false, nullptr, 30), 0);
    EXPECT_TRUE(set->IsLinger());
}

TEST_F(Notifications, AListenerForASessionThatIsNotLoggedOnIsRefused) {
    SQZGClientInfraGlobal settings;
    // Room for two listeners, so the -1 below cannot come from the maximum, which is refused with
    // the same value.
    settings.uiVLineMaxListenerThreadsCount = 2;
    ASSERT_EQ(m_Infra.InitClient(settings, nullptr), 0);
    CQZCSession* idle = nullptr;
    CreateProviderSession(idle);
    ASSERT_NE(idle, nullptr);
    EXPECT_EQ(m_Infra.StartVLineListener(idle), -1);
    EXPECT_EQ(m_Infra.GetVLineListenersCount(), 0);
    // The teardown does not know this session, so the test ends it.
    EndSession(idle, true);
}

}  // namespace
