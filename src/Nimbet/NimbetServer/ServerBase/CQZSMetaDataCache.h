#pragma once
// The base of both metadata caches of Vault files (IQZSMetaDataCache): the
// cache's reader/writer lock (writers preferred), its expiration period, the
// greatest update stamp applied, the owning session and the map from Safe
// name (without regard to case) to the Safe's node.
//
// Update stamps: a change with stamp s is applied when s is 0 or greater
// than the greatest non-zero stamp applied so far; only a non-zero stamp
// raises that guard, so a change applied "without order" (0) never lets an
// older change (a smaller stamp) in after it.
//
// Ownership: the cache owns its Safe nodes (and through them every entry);
// records come in and go out as copies. The owning session is not owned and
// outlives the cache. Threads: see IQZSMetaDataCache; the helpers below run
// under the lock the calling operation holds.

#include <cstdint>
#include <map>
#include <memory>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGRWHold.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGRWLock.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGTimeStamp.h"
#include "Nimbet/NimbetServer/ServerBase/CQZSMetaDataBaseNodeCollection.h"
#include "Nimbet/NimbetServer/ServerBase/IQZSMetaDataCache.h"

class IQZSSessionIdentity;

class CQZSMetaDataCache : public IQZSMetaDataCache {
public:
    CQZSMetaDataCache(std::int64_t expirationSeconds, IQZSSessionIdentity const* session);
    ~CQZSMetaDataCache() override;
    CQZSMetaDataCache(CQZSMetaDataCache const&) = delete;
    CQZSMetaDataCache& operator=(CQZSMetaDataCache const&) = delete;

    void SetExpirationPeriod(std::int64_t seconds) override;
    long GetExpirationPeriod() override;
    CQZGI18NString GetUserName() override;
    MuscleString GetVaultName() override;
    Stringic const& GetSafeName() override;
    static MuscleString const& GetReqIdStr();

    // The greatest update stamp applied so far (0: none).
    std::uint32_t GetLastUpdateStamp();

protected:
    using SafeMap = std::map<Stringic, std::unique_ptr<CQZSMetaDataBaseNodeCollection>>;

    // Whether a change with this stamp is applied (under the write lock).
    bool StampPasses(std::uint32_t stamp) const;
    // Records an applied change's stamp (0 leaves the guard as it is).
    void StoreStamp(std::uint32_t stamp);
    // The guard of a change after a Vault transaction: the write lock is
    // taken, the change runs only when its stamp passes, and the stamp is
    // stored when the change returns true (one that found nothing it could
    // keep returns false).
    template <class TChange>
    void ApplyChange(std::uint32_t stamp, TChange&& change) {
        CQZGRWHold hold(m_Lock, CQZGRWHold::kWrite);
        if (StampPasses(stamp) && change())
            StoreStamp(stamp);
    }
    // The first step of a move: an old place that is no valid folder path
    // and file name is a broken precondition (the assertion "<cache>::
    // MoveEntry: Invalid folder or filename was accepted. ...").
    void CheckMovePlace(char const* cache, CQZGVaultFileName const& folder,
                        CQZGVaultFileName const& name, char const* cls, int line);
    // One trace line with the cache's context; cls is typeid(this).name()
    // of the writing class.
    void Trace(char const* cls, int line, char const* format, ...)
        __attribute__((format(printf, 4, 5)));
    [[noreturn]] static void Assert(char const* reason, char const* cls, int line);

    CQZGRWLock m_Lock;
    CQZGTimeStamp m_ExpirationPeriod;
    std::uint32_t m_LastUpdateStamp = 0;
    IQZSSessionIdentity const* m_pSession;
    SafeMap m_Safes;
};
