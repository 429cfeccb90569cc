// The test Vault's notification services: a user registers for the
// notifications of a Vault entity (a Safe, a file or a named entity), a
// publish about that entity queues one notification for each user
// registered for it, and a wait hands the session's user the oldest
// notification queued for it, blocking until a publish queues one, the
// client leaves (its request time-out, a forced stop) or the Vault stops;
// meanwhile it sends an interim status every second.
//
// The board lives for the process (notifications are not kept in the state
// file). Stamps continue from the seed's NotificationStamp (0 by default):
// the first notification has that stamp plus one. Entities compare without
// regard to case, as the Vault's names do.

#include <strings.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"
#include "testvault/VaultConnection.h"
#include "testvault/VaultRecords.h"
#include "testvault/VaultServices.h"

namespace testvault {
namespace {

// How long a wait looks at the client between two looks at the board.
constexpr int kPeerSliceMs = 200;
constexpr int kSlicesPerStatus = 5;

struct Entity {
    std::int64_t type = 0;
    std::string safe;
    std::string path;  // folder "\" file, as the request sends it
    std::string name;

    bool operator==(Entity const& other) const {
        return type == other.type && strcasecmp(safe.c_str(), other.safe.c_str()) == 0 &&
               strcasecmp(path.c_str(), other.path.c_str()) == 0 &&
               strcasecmp(name.c_str(), other.name.c_str()) == 0;
    }
};

struct Registration {
    std::int64_t id = 0;
    std::string user;
    std::int64_t processType = 0;
    Entity entity;
    std::int64_t validDays = 0;
};

struct Notification {
    std::string user;
    std::int64_t stamp = 0;
    std::int64_t registrationId = 0;
    std::int64_t processType = 0;
    std::int64_t phase = 0;
    std::string data;
    Entity entity;
    std::int64_t publishId = 0;
    std::int64_t time = 0;
    std::string publisher;
    std::int64_t options = 0;
};

class NotificationBoard {
public:
    std::int64_t Register(Registration registration) {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (Registration& kept : m_Registrations)
            if (SameUser(kept.user, registration.user) && kept.entity == registration.entity) {
                kept.processType = registration.processType;
                kept.validDays = registration.validDays;
                return kept.id;
            }
        registration.id = m_iNextRegistration++;
        m_Registrations.push_back(registration);
        return registration.id;
    }

    // The id of the registration removed, 0 when there was none.
    std::int64_t Unregister(std::string const& user, Entity const& entity) {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_Registrations.begin(); it != m_Registrations.end(); ++it)
            if (SameUser(it->user, user) && it->entity == entity) {
                std::int64_t const id = it->id;
                m_Registrations.erase(it);
                return id;
            }
        return 0;
    }

    // Queues the notification for every user registered for its entity; the
    // registrations it reached, each with the stamp it got.
    std::vector<Notification> Publish(Notification const& model, std::int64_t firstStamp,
                                      std::int64_t& publishId) {
        std::vector<Notification> queued;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_iLastStamp < firstStamp)
                m_iLastStamp = firstStamp;
            publishId = m_iNextPublish++;
            for (Registration const& registration : m_Registrations) {
                if (!(registration.entity == model.entity))
                    continue;
                Notification one = model;
                one.user = registration.user;
                one.registrationId = registration.id;
                one.stamp = ++m_iLastStamp;
                one.publishId = publishId;
                m_Pending.push_back(one);
                queued.push_back(one);
            }
        }
        return queued;
    }

    enum class Outcome { Got, Left, Stopped };
    // The oldest notification of `user`, waiting for one while the client
    // stays and the Vault runs. While it waits the client gets an interim
    // status now and then, as from a Vault that is still working on the
    // request: a client that gave up (a forced stop) sees it and leaves.
    Outcome Take(std::string const& user, Exchange& exchange, Notification& got) {
        Connection& client = exchange.control;
        for (int slice = 1;; ++slice) {
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                for (auto it = m_Pending.begin(); it != m_Pending.end(); ++it)
                    if (SameUser(it->user, user)) {
                        got = *it;
                        m_Pending.erase(it);
                        return Outcome::Got;
                    }
            }
            if (exchange.context.stopping)
                return Outcome::Stopped;
            if (client.WaitForPeer(kPeerSliceMs) != Connection::Wait::Timeout)
                return Outcome::Left;
            std::string why;
            if (slice % kSlicesPerStatus == 0 && !exchange.SendStatus(0, why))
                return Outcome::Left;
        }
    }

private:
    static bool SameUser(std::string const& a, std::string const& b) {
        return strcasecmp(a.c_str(), b.c_str()) == 0;
    }

    std::mutex m_mutex;
    std::vector<Registration> m_Registrations;
    std::deque<Notification> m_Pending;
    std::int64_t m_iNextRegistration = 1;
    std::int64_t m_iNextPublish = 1;
    std::int64_t m_iLastStamp = 0;
};

NotificationBoard& Board() {
    static NotificationBoard board;
    return board;
}

Entity EntityOf(ServiceRequest const& request) {
    Entity entity;
    entity.type = request.Number(VQSVCKEYWORD_ID_VAULT_ENTITY_TYPE, 0);
    entity.safe = request.Unicode(VQSVCKEYWORD_ID_SAFENAME, &VERSION_7_00);
    entity.path = request.Unicode(VQSVCKEYWORD_ID_FILENAME, &VERSION_7_00);
    entity.name = request.Unicode(VQSVCKEYWORD_ID_VAULT_ENTITY_NAME, &VERSION_7_00);
    return entity;
}

// Folder and file of a request's "folder\file" path.
void SplitPath(std::string const& path, std::string& folder, std::string& file) {
    std::size_t const cut = path.rfind('\\');
    folder = cut == std::string::npos ? std::string() : path.substr(0, cut);
    file = cut == std::string::npos ? path : path.substr(cut + 1);
}

std::vector<RecordValue> EntityValues(Entity const& entity) {
    std::string folder;
    std::string file;
    SplitPath(entity.path, folder, file);
    return {{"sVaultEntityType", entity.type},
            {"SafeName", entity.safe},
            {"FolderName", folder},
            {"FileName", file},
            {"VaultEntityName", entity.name}};
}

bool AddWithEntity(RequestAnswer& answer, Exchange& exchange, int type, Entity const& entity,
                   std::vector<RecordValue> values) {
    for (RecordValue& value : EntityValues(entity))
        values.push_back(std::move(value));
    std::string why;
    if (!AddRecord(answer, type, exchange.RecordPeer(), values, why))
        answer.Fail("OWBTS011E The test Vault cannot write its answer: " + why + "\n");
    return true;
}

}  // namespace

bool ServeRegisterMeForNotification(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    ServiceRequest const& request = exchange.message.requests[index];
    Registration registration;
    registration.user = exchange.session->userName;
    registration.processType = request.Number(VQSVCKEYWORD_ID_PROCESS_TYPE, 0);
    registration.entity = EntityOf(request);
    registration.validDays = request.Number(VQSVCKEYWORD_ID_REGISTRATION_VALID_DAYS, 0);
    std::int64_t const id = Board().Register(registration);
    return AddWithEntity(answer, exchange, 80, registration.entity,
                         {{"i64RegistrationId", id},
                          {"iProcessType", registration.processType},
                          {"iRegistrationValidDays", registration.validDays}});
}

bool ServeUnregisterMeForNotification(Exchange& exchange, std::size_t index,
                                      RequestAnswer& answer) {
    ServiceRequest const& request = exchange.message.requests[index];
    Entity const entity = EntityOf(request);
    std::int64_t const id = Board().Unregister(exchange.session->userName, entity);
    if (id == 0) {
        answer.Fail("OWBTS380E User " + exchange.session->userName +
                    " is not registered for these notifications.\n");
        return true;
    }
    return AddWithEntity(answer, exchange, 81, entity,
                         {{"i64RegistrationId", id},
                          {"iProcessType", request.Number(VQSVCKEYWORD_ID_PROCESS_TYPE, 0)}});
}

bool ServePublishNotification(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    ServiceRequest const& request = exchange.message.requests[index];
    Notification model;
    model.processType = request.Number(VQSVCKEYWORD_ID_PROCESS_TYPE, 0);
    model.phase = request.Number(VQSVCKEYWORD_ID_PROCESS_PHASE, 0);
    model.data = request.Unicode(VQSVCKEYWORD_ID_NOTIFICATION_DATA, &VERSION_7_00);
    model.entity = EntityOf(request);
    model.time = exchange.Profile().Now();
    model.publisher = exchange.session->userName;
    model.options = request.Number(VQSVCKEYWORD_ID_NOTIFICATION_OPTIONS, 0);
    std::int64_t publishId = 0;
    std::vector<Notification> const queued =
        Board().Publish(model, exchange.Profile().notificationStamp, publishId);
    auto const count = static_cast<std::int64_t>(queued.size());
    AddWithEntity(answer, exchange, 79, model.entity,
                  {{"iProcessType", model.processType},
                   {"sProcessPhase", model.phase},
                   {"NotificationData", model.data},
                   {"i64PublishRequestId", publishId},
                   {"i64Options", model.options},
                   {"iPublishRC", std::int64_t{0}},
                   {"PublishStartTime", model.time},
                   {"PublishEndTime", model.time},
                   {"iNumberOfRegisteredUsers", count},
                   {"iNumberOfTargetUsers", count},
                   {"iNumberOfSentUsers", count}});
    for (Notification const& one : queued) {
        std::string why;
        if (answer.rc != 0)
            break;
        if (!AddRecord(answer, 82, exchange.RecordPeer(),
                       {{"i64NotificationStamp", one.stamp},
                        {"UserName", one.user},
                        {"i64RegistrationId", one.registrationId}},
                       why))
            answer.Fail("OWBTS011E The test Vault cannot write its answer: " + why + "\n");
    }
    return true;
}

bool ServeWaitForNotification(Exchange& exchange, std::size_t, RequestAnswer& answer) {
    Notification got;
    switch (Board().Take(exchange.session->userName, exchange, got)) {
        case NotificationBoard::Outcome::Left:
            return false;
        case NotificationBoard::Outcome::Stopped:
            answer.Fail("OWBTS381E The Vault is stopping.\n");
            return true;
        case NotificationBoard::Outcome::Got:
            break;
    }
    return AddWithEntity(answer, exchange, 89, got.entity,
                         {{"i64RegistrationId", got.registrationId},
                          {"i64NotificationStamp", got.stamp},
                          {"iProcessType", got.processType},
                          {"sProcessPhase", got.phase},
                          {"NotificationData", got.data},
                          {"i64PublishRequestId", got.publishId},
                          {"PublishTime", got.time},
                          {"PublisherUserName", got.publisher},
                          {"i64Options", got.options}});
}

}  // namespace testvault
