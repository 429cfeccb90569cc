#pragma once
// The current ZEL parameters: whether password requests wait while their
// password is being changed and how often they look again (milliseconds),
// the trusted wrapper hashes, the trusted shells (paths) and the trusted
// relays; hashes, paths and application identifiers compare without regard
// to case (as the Vault compares user names).
//
// A relay entry is "<relaying AppID>:<remote AppID>[,<remote AppID>...]":
// names only, spaces around them dropped; an entry without ":", with an
// empty name or with a wildcard character ("*", "?") is left out with a
// 332W line naming its key, so that a relay is never allowed more than its
// entry names.
//
// Every distribution rebuilds both sets from empty: configured shells
// replace the ten built-in ones entirely, and without TrustedCLIShells the
// built-in list (the shells' rows' trusted names, CQZGOSOBuiltInTrustedShells)
// is trusted.
//
// One process-wide instance (GetInstance, created on first use, never
// destroyed). Thread-safety: the two values are written under the values
// lock and read under it; the wrapper set under its own lock (a request
// that asks during a reload waits for the whole new set); the shells set is
// written under the shells lock, which its readers hold for reading while
// they search GetTrustedShells(). Nothing throws; ReadParameters always
// returns true.

#include <map>
#include <set>
#include <shared_mutex>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGRWLock.h"
#include "QZProviderEngine/QZConfSupplierBase.h"
#include "QZZELLib/QZZELConfLoader.h"

class QZZELConfSupplier : public QZConfSupplierBase {
public:
    using TextSet = std::set<Stringic>;

    static Stringic const COLLECTION_TITLE;  // "ZEL Parameters: "

    static QZZELConfSupplier* GetInstance();

    bool ReadParameters(CQZGParmsStream* stream, bool startUp) override;
    // COLLECTION_TITLE as one line when the daemon serves password requests.
    void PrintParameters(StringList& lines);
    bool GetBlockRequestOnPasswordChange() const;
    int GetPasswordChangeCheckInterval() const;
    bool IsTrustedWrapper(Stringic const& hash) const;
    bool IsTrustedWrapperListEmpty() const;
    // Whether `relay` may relay password requests for `remote`.
    bool IsTrustedRelay(Stringic const& relay, Stringic const& remote) const;
    // "[TrustedRelays]" and one "RELAY<n>=<entry>" line per entry kept.
    void PrintTrustedRelays(StringList& lines) const;
    void ReadTrustedRelays(CQZGParmsStream* stream);
    CQZGRWLock& GetTrustedShellsLock() { return m_shellsLock; }
    // Searched with GetTrustedShellsLock() held for reading.
    TextSet const& GetTrustedShells() const { return m_trustedShells; }
    void ReadTrustedWrappers(CQZGParmsStream* stream);
    void ReadTrustedShells(CQZGParmsStream* stream);

protected:
    QZZELConfSupplier() = default;

private:
    void ReadMainParameters(CQZGParmsStream* stream);

    mutable std::shared_mutex m_valuesLock;
    bool m_bBlockRequestOnPasswordChange =
        QZZELKey("BlockRequestOnPasswordChange").number.value_or(0) != 0;
    int m_nPasswordChangeCheckInterval =
        static_cast<int>(*QZZELKey("PasswordChangeCheckInterval").number);
    TextSet m_trustedWrappers;
    mutable std::shared_mutex m_wrappersLock;
    TextSet m_trustedShells;
    CQZGRWLock m_shellsLock;
    // Relaying application: the remote applications it may relay for; and
    // the entries kept, by key number, for the listing.
    std::map<Stringic, TextSet> m_trustedRelays;
    std::map<int, std::string> m_relayEntries;
    mutable std::shared_mutex m_relaysLock;
};
