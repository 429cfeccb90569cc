#pragma once
// The current ZEL parameters: whether password requests wait while their
// password is being changed and how often they look again (milliseconds),
// the trusted wrapper hashes and the trusted shells (paths); hashes and
// paths compare without regard to case.
//
// Every distribution rebuilds both sets from empty: configured shells
// replace the ten built-in ones entirely, and without TrustedCLIShells the
// built-in list is trusted.
//
// One process-wide instance (GetInstance, created on first use, never
// destroyed). Thread-safety: the two values are written under the values
// lock and read under it; the wrapper set under its own lock (a request
// that asks during a reload waits for the whole new set); the shells set is
// written under the shells lock, which its readers hold for reading while
// they search GetTrustedShells(). Nothing throws; ReadParameters always
// returns true.

#include <set>
#include <shared_mutex>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGRWLock.h"
#include "QZProviderEngine/QZConfSupplierBase.h"

class QZZELConfSupplier : public QZConfSupplierBase {
public:
    using TextSet = std::set<Stringic>;

    static Stringic const COLLECTION_TITLE;  // "ZEL Parameters: "
    static char const* const BUILT_IN_TRUSTED_SHELLS[10];

    static QZZELConfSupplier* GetInstance();

    bool ReadParameters(CQZGParmsStream* stream, bool startUp) override;
    // COLLECTION_TITLE as one line when the daemon serves password requests.
    void PrintParameters(StringList& lines);
    bool GetBlockRequestOnPasswordChange() const;
    int GetPasswordChangeCheckInterval() const;
    bool IsTrustedWrapper(Stringic const& hash) const;
    bool IsTrustedWrapperListEmpty() const;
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
    bool m_bBlockRequestOnPasswordChange = false;
    int m_nPasswordChangeCheckInterval = 1500;
    TextSet m_trustedWrappers;
    mutable std::shared_mutex m_wrappersLock;
    TextSet m_trustedShells;
    CQZGRWLock m_shellsLock;
};
