// The daemon object's answers about the machine (address, host name, the
// provider's hosts list), each computed once, and the set-up of a cache from
// its persistent file.

#include <algorithm>
#include <mutex>

#include "OSObjects/CQZGOSONetworkUtils.h"
#include "QZCache/CQZCache.h"
#include "QZCache/CQZCacheExceptions.h"
#include "QZProviderEngine/CKWDKeyward.h"
#include "QZProviderEngine/CKWDKeywardLogger.h"
#include "QZProviderEngine/QZEngineConfSupplier.h"
#include "QZProviderEngine/QZRegCompLoggerBase.h"

namespace {

constexpr char kUnit[] = "KWDKeyward";
constexpr char kClass[] = "CKWDKeyward";
using L = QZRegCompLoggerBase;

// Guards the three cached answers below. It is not recursive, so FillLocalHosts must not hold it
// while gathering: GetLocalHostname and GetLocalIPAddress, which it falls back on, take it
// themselves.
std::mutex g_hostsLock;
// Empty means not computed yet, for this and the two values below. Nothing here clears a value
// once it is set, so a later change of ProviderHostNames does not reach it.
Stringic g_localIPAddr;
Stringic g_localHostname;
std::list<Stringic> g_localHosts;

// ProviderHostNames, once the daemon has its configuration.
std::list<Stringic> ConfiguredHostNames() {
    // An empty result, before the configuration is there or when the key has no values, sends the
    // callers to the machine's own network data.
    if (CKWDKeyward::GetInstance()->GetConfiguration() == nullptr)
        return {};
    StringList const names = QZEngineConfSupplier::GetInstance()->Values("ProviderHostNames");
    return std::list<Stringic>(names.begin(), names.end());
}

// Adds `name` unless an entry equals it without regard to case.
bool AddUnique(std::list<Stringic>& hosts, std::string& text, Stringic const& name) {
    bool const present = std::any_of(hosts.begin(), hosts.end(), [&](Stringic const& entry) {
        return entry.CompareTo(name) == 0;
    });
    if (present)
        return false;
    hosts.push_back(name);
    // Each name is followed by ";", so two hosts give "a;b;"; FillLocalHosts cuts the last
    // separator before it logs the text.
    text += name.Cstr();
    text += ";";
    return true;
}

void Log260W(CQZGException const& e) {
    CKWDKeywardLogger::Write(L::LOG_CATEGORY_TRACE, kClass, kUnit, __LINE__,
                             "260W Error occurred while populating Provider's hosts list [%s]",
                             e.GetMessage().c_str());
}

}  // namespace

// The first configured host name takes precedence over the address the OS layer finds, so the
// answer may be a name rather than a numeric address.
Stringic CKWDKeyward::GetLocalIPAddress() {
    std::lock_guard<std::mutex> hold(g_hostsLock);
    if (g_localIPAddr.Length() == 0) {
        std::list<Stringic> const configured = ConfiguredHostNames();
        g_localIPAddr =
            !configured.empty() ? configured.front() : CQZGOSONetworkUtils::GetLocalIPAddr();
    }
    return g_localIPAddr;
}

Stringic CKWDKeyward::GetLocalHostname() {
    std::lock_guard<std::mutex> hold(g_hostsLock);
    if (g_localHostname.Length() == 0)
        g_localHostname = CQZGOSONetworkUtils::GetHostName();
    return g_localHostname;
}

std::list<Stringic> CKWDKeyward::GetLocalHosts() {
    {
        // This hold ends with the block, before FillLocalHosts takes the same mutex. Two first
        // callers may therefore both gather the list; the first one stored is kept.
        std::lock_guard<std::mutex> hold(g_hostsLock);
        if (!g_localHosts.empty())
            return g_localHosts;
    }
    FillLocalHosts();
    std::lock_guard<std::mutex> hold(g_hostsLock);
    return g_localHosts;
}

void CKWDKeyward::FillLocalHosts() {
    std::list<Stringic> hosts;
    std::string text;
    try {
        std::list<Stringic> const configured = ConfiguredHostNames();
        if (!configured.empty()) {
            for (Stringic const& name : configured) {
                // Configured names replace the machine's own entirely and keep their order; unlike
                // the gathered ones, they are not checked for duplicates.
                hosts.push_back(Stringic(MuscleString(name).Trim().Cstr()));
                text += name.Cstr();
                text += ";";
            }
        } else {
            try {
                for (Stringic const& address :
                     CQZGOSONetworkUtils::GetListOfLocalAddresses(false)) {
                    // An address already in the list is skipped together with the lookup of its
                    // names.
                    if (!AddUnique(hosts, text, address))
                        continue;
                    try {
                        for (Stringic const& name :
                             CQZGOSONetworkUtils::GetLocalHostNames(true, address))
                            AddUnique(hosts, text, name);
                    } catch (CQZGException const& e) {
                        Log260W(e);
                        // A failed name lookup costs only this address its names: the host name
                        // stands in once, however many addresses fail, and the loop goes on.
                        AddUnique(hosts, text, GetLocalHostname());
                    }
                }
            } catch (CQZGException const& e) {
                Log260W(e);
                AddUnique(hosts, text, GetLocalIPAddress());
                AddUnique(hosts, text, GetLocalHostname());
            }
        }
        // "a;b;" becomes "a;b". The test is needed because pop_back on an empty string is
        // undefined.
        if (!text.empty())
            text.pop_back();
        CKWDKeywardLogger::Write(L::LOG_CATEGORY_CONSOLE, kClass, kUnit, __LINE__,
                                 "258I Supported addresses for this provider [%s]", text.c_str());
    } catch (CQZGException const& e) {
        CKWDKeywardLogger::Write(L::LOG_CATEGORY_CONSOLE | L::LOG_CATEGORY_TRACE, kClass, kUnit,
                                 __LINE__, "166E Failed to get local hosts list. Reason: %s.",
                                 e.GetMessage().c_str());
    }
    std::lock_guard<std::mutex> hold(g_hostsLock);
    // Also reached after a 166E, with whatever was gathered. A list another thread stored
    // meanwhile wins, so callers keep getting the same one; if the list is still empty, the next
    // GetLocalHosts tries again.
    if (g_localHosts.empty())
        g_localHosts = hosts;
}

// A successful load returns at once. A file that cannot be opened logs the caller's message, any
// other CQZGException logs 225E and 320I, and both then write a new file. Exceptions from the
// saving calls go to the caller.
void CKWDKeyward::InitCacheFromPersistentFile(CQZCache* cache, bool verify,
                                              MuscleString const& fileName,
                                              MuscleString const& message) {
    try {
        cache->LoadFromPersistentStorage(verify);
        return;
    } catch (CachePersistentStorageOpenException const&) {
        CKWDKeywardLogger::WriteText(L::LOG_CATEGORY_CONSOLE | L::LOG_CATEGORY_TRACE, kClass, kUnit,
                                     __LINE__, message.Cstr(), true);
    } catch (CQZGException const& e) {
        CKWDKeywardLogger::Write(L::LOG_CATEGORY_CONSOLE | L::LOG_CATEGORY_TRACE, kClass, kUnit,
                                 __LINE__,
                                 "225E Failure in loading cache persistent file %s (Error: %s)",
                                 fileName.Cstr(), e.GetMessage().c_str());
        // Has to run before the save at the end, which writes the new persistent file.
        cache->SaveCorruptedPersistentStorage();
        CKWDKeywardLogger::Write(L::LOG_CATEGORY_CONSOLE | L::LOG_CATEGORY_TRACE, kClass, kUnit,
                                 __LINE__, "320I Creating new cache persistent file %s",
                                 fileName.Cstr());
    }
    // The cache's load is all or nothing: a damaged file leaves nothing of
    // itself in the cache, so the new file holds only what the cache held
    // before the load.
    cache->SaveToPersistentStorage(verify, false);
}
