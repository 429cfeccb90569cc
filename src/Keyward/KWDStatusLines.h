#pragma once
// The daemon's status as its operators read it, gathered once from the
// daemon's figures (KWDDaemonFigures.h), its password cache and its Vault
// connection, and written out for `wardkeep Status` (one "name: value" a
// line), for the service manager's status line and for the metrics file.
// Nothing gathered is a secret or names an application: counts, times,
// message codes, the version, the pid and the persistent file's path.
//
// Gather reads the cache's counts under the cache's own lock and every other
// figure without one; it may run on any thread of the daemon once the
// daemon object exists (none: counts of 0). Raises nothing.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "QZProviderEngine/KWDDaemonFigures.h"

struct KWDStatusFacts {
    std::string version;  // "9.80.0.94"
    long pid = 0;
    KWDDaemonFigures::Micros startedUs = 0;
    std::string mode;  // the provider's mode, as the 035I line names it
    uint64_t passwordsCached = 0;
    uint64_t applicationsCached = 0;
    bool vaultReachable = true;
    KWDDaemonFigures::Micros vaultLostUs = 0;  // 0: not known
    std::string lastVaultError;                // "" when none
    KWDDaemonFigures::Refresh refresh;
    std::string persistentFile;  // "" when the cache keeps none
    KWDDaemonFigures::Micros lastSaveUs = 0;
    uint64_t served = 0;
    uint64_t refused = 0;
    std::vector<std::pair<std::string, uint64_t>> refusals;
    std::vector<std::pair<std::string, uint64_t>> vaultErrors;

    static KWDStatusFacts Gather();
};

// The lines of `wardkeep Status`, in the order wardkeep(8) gives them.
std::vector<std::string> KWDStatusLines(KWDStatusFacts const& facts);
// The lines of the daemon as it is now.
std::vector<std::string> KWDStatusLines();
