/*
 * Answers the authentication settings' questions from the configuration supplier and, for the
 * local hosts, from the daemon's class, asking them anew at each call.
 */
#include "Keyward/KWDZELAuthSettings.h"

#include "QZProviderEngine/CKWDKeyward.h"
#include "QZProviderEngine/CKWDLockable.h"
#include "QZZELLib/QZZELConfSupplier.h"

CKWDZELAuthSettings::~CKWDZELAuthSettings() = default;

std::set<std::string> CKWDZELAuthSettings::GetTrustedCliShells() {
    QZZELConfSupplier* supplier = QZZELConfSupplier::GetInstance();
    // The read lock is held until the copy is complete; the returned set has its own strings and
    // needs no lock. A shell configured twice appears once.
    CKWDLockable hold(&supplier->GetTrustedShellsLock(), CKWDLockable::LOCK_METHOD_READ);
    // The paths as configured: the investigator compares them exactly.
    std::set<std::string> shells;
    for (Stringic const& shell : supplier->GetTrustedShells())
        shells.insert(shell.Cstr());
    return shells;
}

bool CKWDZELAuthSettings::IsTrustedCliWrappersEmpty() {
    return QZZELConfSupplier::GetInstance()->IsTrustedWrapperListEmpty();
}

bool CKWDZELAuthSettings::IsTrustedCliWrapper(Stringic const& hash) {
    return QZZELConfSupplier::GetInstance()->IsTrustedWrapper(hash);
}

std::list<Stringic> CKWDZELAuthSettings::GetHostsList() {
    return CKWDKeyward::GetLocalHosts();
}
