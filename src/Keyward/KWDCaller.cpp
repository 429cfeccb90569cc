#include "Keyward/KWDCaller.h"

#include <charconv>
#include <chrono>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "Keyward/CKWDAuthDescriptors.h"
#include "Keyward/KWDAuditText.h"
#include "OSObjects/CQZGOSOUnixCommonUtils.h"
#include "QZCallerFacts/QZSocketPeerProcess.h"

std::string KWDCaller::Text() const {
    std::string text = "Caller: ";
    text.reserve(128 + user.size() + program.size() + script.size());
    std::size_t const start = text.size();
    auto add = [&text, start](std::string_view name, std::string_view value) {
        if (text.size() != start)
            text += ", ";
        text.append(name).append(" [").append(value) += ']';
    };
    char digits[24];
    auto number = [&digits](auto value) {
        return std::string_view(digits,
                                std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
    };
    if (!user.empty())
        add("OS user", KWDAuditField(user, kUserKept));
    if (uid)
        add("uid", number(*uid));
    if (pid > 0)
        add("pid", number(pid));
    if (!program.empty())
        add("program", KWDAuditField(program, kFactKept));
    if (!script.empty())
        add("script", KWDAuditField(script, kFactKept));
    if (!script.empty() && scriptNamedByMemory)
        text += " named by the process's own memory";
    if (text.size() == start)
        text += "not established";
    return text;
}

namespace {

// The login names of the uids the audit lines name, each looked up in the
// user database at most once in kNameSeconds: a look-up reads the name
// service's configuration and the passwd database (or asks a directory
// service) on every call, for a text that changes only when an
// administrator renames a user. Bounded: full, it starts anew.
class UserNames {
public:
    std::string Of(uid_t uid) {
        auto const now = std::chrono::steady_clock::now();
        {
            std::lock_guard<std::mutex> const hold(m_lock);
            auto const known = m_names.find(uid);
            if (known != m_names.end() && now < known->second.until)
                return known->second.name;
        }
        std::string name;
        try {
            name = CQZGOSOUnixCommonUtils::GetUsernameByUid(uid).Cstr();
        } catch (CQZGException const&) {
            // A uid the user database does not name keeps no name.
        }
        std::lock_guard<std::mutex> const hold(m_lock);
        if (m_names.size() >= kMostNames)
            m_names.clear();
        m_names[uid] = {name, now + kNameSeconds};
        return name;
    }

private:
    static constexpr std::chrono::seconds kNameSeconds{10};
    static constexpr size_t kMostNames = 4096;
    struct Name {
        std::string name;
        std::chrono::steady_clock::time_point until;
    };
    std::mutex m_lock;
    std::unordered_map<uid_t, Name> m_names;
};

}  // namespace

KWDCaller KWDConnectionCaller(int socket) {
    KWDCaller caller;
    QZSocketPeerProcess::Accepted const* serving = QZSocketPeerProcess::Serving();
    if (serving == nullptr || serving->socket != socket || serving->inode == 0)
        return caller;
    caller.uid = serving->uid;
    // Never destroyed: an audit line may be written while statics are torn
    // down at exit.
    static UserNames* const names = new UserNames();
    caller.user = names->Of(serving->uid);
    return caller;
}

KWDCaller KWDEstablishedCaller(CKWDAuthDescriptors& descriptors) {
    KWDCaller caller = KWDConnectionCaller(descriptors.GetSocket());
    if (descriptors.GetProcessId() <= 0)
        return caller;
    caller.pid = descriptors.GetProcessId();
    try {
        // The path the requirements checked, not checked once more.
        caller.program = descriptors.Image().PathAsRead().Cstr();
    } catch (CQZGException const&) {
        // The image's path cannot be read (the process ended): left out.
    }
    caller.script = descriptors.GetScript().Cstr();
    caller.scriptNamedByMemory = descriptors.ScriptNamedByMemory();
    return caller;
}
