// The refresh's removal of duplicate records: applications, passwords and
// connections that share an identifier (without regard to case). Of each
// group of applications or passwords the newest record stays (the latest
// update, then the highest key) and the others go; their connections are
// moved to the record that stays, and a moved connection that repeats one
// already there is removed as superfluous. Of equal connections the one with
// the lowest key stays. A phase that fails is logged (316E) and abandoned;
// the next phase still runs.

#include <set>
#include <unordered_map>

#include "Keyward/CKWDOMObjectApp.h"
#include "Keyward/CKWDOMObjectAppPassConnection.h"
#include "Keyward/CKWDOMObjectPass.h"
#include "Keyward/KWDRefreshCacheManager.h"
#include "Keyward/KWDRefreshCommon.h"
#include "QZCache/CQZCache.h"

using namespace kwdrefresh;

namespace {

// Removed key to the key of the record that stayed in its place.
using Moves = std::unordered_map<long long, long long>;

void PhaseFailed(char const* kind, CQZGException const& failure) {
    REFRESH_LOG(kRefresh | kErrors,
                "316E An error occurred while removing duplicate %s records. Reason: [%s]", kind,
                failure.GetMessage().c_str());
}

// One phase over the copies of one kind, by lower-case identifier.
template <class Map>
bool RemoveDuplicates(CQZCache& cache, Map const& records, char const* kind, Moves& moves,
                      int& removed) {
    try {
        for (auto group = records.begin(); group != records.end();) {
            auto const end = records.upper_bound(group->first);
            auto kept = group;
            for (auto it = group; it != end; ++it)
                if (it->second->GetLastUpdate() > kept->second->GetLastUpdate() ||
                    (it->second->GetLastUpdate() == kept->second->GetLastUpdate() &&
                     it->second->GetKey() > kept->second->GetKey()))
                    kept = it;
            for (auto it = group; it != end; ++it) {
                if (it == kept)
                    continue;
                REFRESH_LOG(kRefresh, "317I Removing duplicate %s record: [%s]", kind,
                            it->second->GetIdentifier().c_str());
                moves[it->second->GetKey()] = kept->second->GetKey();
                cache.RemoveObject(it->second->GetKey(), false);
                ++removed;
            }
            group = end;
        }
    } catch (CQZGException const& failure) {
        PhaseFailed(kind, failure);
        return false;
    }
    return true;
}

long long MovedKey(Moves const& moves, long long key) {
    auto const found = moves.find(key);
    return found == moves.end() ? key : found->second;
}

}  // namespace

bool CKWDRefreshCacheManager::RemoveDuplicateRecords(CQZCache& cache, int& removed) {
    auto const apps = CKWDOMObjectApp::GetIdentifierMapFromCache(&cache, kWildcard);
    auto const passes = CKWDOMObjectPass::GetIdentifierMapFromCache(&cache, kWildcard);
    auto const links = CKWDOMObjectAppPassConnection::GetAllFromCache(&cache, kWildcard);
    removed = 0;
    Moves appMoves;
    Moves passMoves;
    bool result = RemoveDuplicates(cache, apps, APPLICATION_RECORD_KIND, appMoves, removed);
    result = RemoveDuplicates(cache, passes, PASSWORD_RECORD_KIND, passMoves, removed) && result;
    try {
        // The connections that stay where they point come first, so that a
        // moved one never displaces a connection the kept record has.
        std::set<std::string> seen;
        for (bool const movedPass : {false, true})
            for (auto const& link : links) {
                long long const appKey = link->GetAppKey();
                long long const passKey = link->GetPassKey();
                long long const keptApp = MovedKey(appMoves, appKey);
                long long const keptPass = MovedKey(passMoves, passKey);
                bool const moved = keptApp != appKey || keptPass != passKey;
                if (moved != movedPass)
                    continue;
                link->SetAppKey(keptApp);
                link->SetPassKey(keptPass);
                if (seen.insert(QZOMLower(link->GetIdentifier())).second) {
                    if (moved) {
                        REFRESH_LOG(kRefresh,
                                    "Moving connection (Key-%lld) to the records kept. AppKey: "
                                    "[%lld], PassKey: [%lld]",
                                    link->GetKey(), keptApp, keptPass);
                        link->Update();
                    }
                    continue;
                }
                if (moved)
                    REFRESH_LOG(
                        kRefresh,
                        "318I Removing superfluous connection. AppKey: [%lld], PassKey: [%lld]",
                        appKey, passKey);
                else
                    REFRESH_LOG(kRefresh, "317I Removing duplicate %s record: [%s]",
                                CONNECTION_RECORD_KIND, link->GetIdentifier().c_str());
                cache.RemoveObject(link->GetKey(), false);
                ++removed;
            }
    } catch (CQZGException const& failure) {
        PhaseFailed(CONNECTION_RECORD_KIND, failure);
        result = false;
    }
    REFRESH_LOG(kRefresh, "319I A total of %d records were deleted from the cache", removed);
    return result;
}
