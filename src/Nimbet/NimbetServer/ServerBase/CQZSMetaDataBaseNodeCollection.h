#pragma once
// The base of the per-Safe nodes of a metadata cache of Vault files: it only
// remembers the server session that owns the cache (not owned; the session
// outlives its caches), whose texts give the nodes' log lines their context.

class IQZSSessionIdentity;

class CQZSMetaDataBaseNodeCollection {
public:
    explicit CQZSMetaDataBaseNodeCollection(IQZSSessionIdentity const* session)
        : m_pSession(session) {}
    virtual ~CQZSMetaDataBaseNodeCollection() = default;
    CQZSMetaDataBaseNodeCollection(CQZSMetaDataBaseNodeCollection const&) = delete;
    CQZSMetaDataBaseNodeCollection& operator=(CQZSMetaDataBaseNodeCollection const&) = delete;

    IQZSSessionIdentity const* m_pSession;
};
