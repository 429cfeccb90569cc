#pragma once
// The loader of the engine parameters (sections Main, Cache, Debug and TCP):
// it declares the rows of QZEngineConfKeys.h, which hold their names, types,
// ranges and defaults, and cross-checks the cache keys. The engine
// configuration manager creates it first, so it is always the first loader;
// the values live in the engine supplier (QZEngineConfSupplier).
//
// Stateless; see QZConfLoaderBase for ownership and threads.
// Failure: DistributeParameters raises the daemon's start-up failure
// (048E) when CacheLevel is Persistent without a CacheFile, before the
// supplier reads anything; 049W, 050W and 051W are only logged.

#include "QZProviderEngine/QZConfLoaderBase.h"
#include "QZProviderEngine/QZEngineConfKeys.h"

class QZEngineConfLoader : public QZConfLoaderBase {
public:
    // The path of a key in a stream: "\<section>\<key>".
    static MuscleString Path(Stringic const& section, Stringic const& key);
    static MuscleString Path(QZEngineKey key);

    void DescribeParameters(bool relaxed, SectionDescriptorMap& sections) override;
    bool DistributeParameters(bool startUp, CQZGParmsStream* stream) override;
    // The rows that the local overrides may not set (CacheRefreshInterval,
    // VaultAccessInterval and AutomaticParmsRefreshInterval), in any section
    // and letter case.
    bool IsLocalOverrideRejected(Stringic const& section, Stringic const& name) override;
    void PrintParameters(StringList& lines) override;
    // The cross-check of the cache settings.
    void CheckParameters(CQZGParmsStream* stream) override;

    // The cross-check of the cache settings, run at every distribution.
    void ValidateCacheParameters(CQZGParmsStream* stream);
};
