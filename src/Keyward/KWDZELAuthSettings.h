#pragma once
// The daemon's source of what application authentication reads: the
// trusted shells and wrapper hashes of the ZEL parameters (QZZELConfSupplier,
// read under its locks at each look-up, so a parameter refresh is seen by
// the next request) and the daemon's hosts list (CKWDKeyward::GetLocalHosts).
// Stateless; safe on any number of threads. The program installs one with
// KWDSetAuthSettings before the daemon serves requests.

#include "Keyward/KWDAuthSettings.h"

class CKWDZELAuthSettings : public IKWDAuthSettings {
public:
    ~CKWDZELAuthSettings() override;
    std::set<std::string> GetTrustedCliShells() override;
    bool IsTrustedCliWrappersEmpty() override;
    bool IsTrustedCliWrapper(Stringic const& hash) override;
    std::list<Stringic> GetHostsList() override;
};
