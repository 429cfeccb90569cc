#pragma once
// What application authentication reads of the daemon's settings and host
// facts: the trusted CLI shells and wrappers (the ZEL configuration) and the
// daemon's hosts list (its host names and addresses).
//
// The daemon installs its source at start-up, before any request is served
// (KWDSetAuthSettings); the source must stay alive while requests run and
// must itself be safe on several threads (the configuration takes its
// reader lock for each look-up). Until one is installed the default source
// trusts no shell and no wrapper and has an empty hosts list, so scripts
// fail with 309E and "ipauth" requirements fail: nothing is trusted by
// accident.

#include <cstdint>
#include <list>
#include <set>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"

class IKWDAuthSettings {
public:
    virtual ~IKWDAuthSettings();
    // The trusted shells as configured: absolute paths, each standing for
    // the file found at it (KWDIsTrustedShellFile).
    virtual std::set<std::string> GetTrustedCliShells() = 0;
    virtual bool IsTrustedCliWrappersEmpty() = 0;
    // Whether `hash` is one of the configured wrapper hashes (without regard
    // to case: hashes are hex texts).
    virtual bool IsTrustedCliWrapper(Stringic const& hash) = 0;
    virtual std::list<Stringic> GetHostsList() = 0;
};

// Not owned; null restores the default source.
void KWDSetAuthSettings(IKWDAuthSettings* settings);
IKWDAuthSettings& KWDGetAuthSettings();

// Whether the file of `device` and `inode` (a process's running image) is
// the file of one of the configured trusted shells: "/bin/sh" stands for
// the dash it leads to, whatever name the kernel gives the image. The
// shells' files are looked up once and kept; when none matches (or the
// configured list has changed) they are looked up again, since an upgrade
// puts a new file at a shell's path. Safe on several threads at once.
bool KWDIsTrustedShellFile(uint64_t device, uint64_t inode);
