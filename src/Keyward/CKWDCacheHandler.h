#pragma once
// The request handlers' access to the provider's object cache for one
// request: the calling application's record, the password its query names
// (through the application's cached connections, or by a query text alone),
// whether a cached record is fresh enough to be used without the Vault, and
// the save of the cache to its persistent file.
//
// The cache is not owned (it belongs to the ZEL controller); objects handed
// out are new copies owned by the caller. One handler per request thread;
// every cache operation takes the cache's own lock, so the cache may change
// between two steps of one look-up.
//
// Failures: a null cache is 001E "Cache object is NULL" (1); the look-ups
// raise 004E / 324E (not found) and 227E / 001E (too many); what the cache and
// the object model raise passes through.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "Keyward/CKWDOMObjectApp.h"
#include "Keyward/CKWDOMObjectPass.h"
#include "Keyward/CKWDPasswordQuery.h"

class CQZCache;
class CQZOMObjectBase;

class CKWDCacheHandler {
public:
    // With the trace on, a look-up names (252I) those of the application's
    // first connections in key order that do not answer its query, and says
    // when it has more: a request's trace stays a few lines however many
    // connections the application has.
    static constexpr std::size_t kTracedConnections = 5;

    explicit CKWDCacheHandler(CQZCache* cache);
    ~CKWDCacheHandler();

    CQZCache* GetCache() const { return m_pCache; }
    // Writes the cache to its persistent file (with a digest line when asked);
    // the daemon's password cache is handed to its saver (CKWDCacheSaver),
    // which saves the change at once, and this returns at once: the request's
    // answer waits for the save (CKWDCacheSaver::HoldAnswer).
    void SaveCache(bool verify);

    // VaultAccessInterval -1: valid; 0: never; else valid while the age is at
    // most the interval (an age equal to it is still valid). Null: not valid.
    // The age is the object's (CQZOMObjectBase::AgeAt) at `now` on the
    // monotonic clock (QZCacheMonotonicMicros): a step of the wall clock
    // neither keeps an object fresh nor makes it old.
    static bool IsCachedObjectValid(CQZOMObjectBase const* object);
    static bool IsCachedObjectValid(CQZOMObjectBase const* object, int vaultAccessInterval,
                                    int64_t now);

    // The one application indexed under the look-up term
    // (CKWDOMObjectApp::IdTerm or PathTerm; no query text is read); the
    // cache's 005I / 003E when none or several are.
    std::unique_ptr<CKWDOMObjectApp> GetAppFromCache(Stringic const& term);
    // The password of the application's connection whose query has the
    // request's elements and format (CKWDOMObjectAppPassConnection::
    // IsSameQuery; the request's text is not read again). Several connections that lead to one
    // password count as one; two different passwords are 227E unless the query names a dual account
    // (then the one of the lowest connection key).
    std::unique_ptr<CKWDOMObjectPass> GetPassFromCache(long long appKey,
                                                       CKWDPasswordQuery const& query);
    // The one password whose own query test accepts the text; null when none
    // does; 001E (10) when several do.
    std::unique_ptr<CKWDOMObjectPass> GetPassFromCache(Stringic const& query);

    // Takes the password of key `passKey` and every connection to it out of
    // the cache: what the Vault said is gone serves no application again,
    // while the Vault is away nor after a restart (the removals reach the
    // persistent file with the next save, as the refresh's do). Returns
    // whether anything was removed; what is gone already is no failure.
    bool ForgetPassword(long long passKey);
    // Takes the application's connections to that password out of the
    // cache (what the Vault said the application may no longer use); the
    // password stays for the other applications' connections.
    bool ForgetConnections(long long appKey, long long passKey);

private:
    CQZCache* m_pCache;
};
