#pragma once
// What the Safe administration services of the test Vault make while it
// runs: Safes, their owners, locations and the Safes' file categories. The
// services that change them (VaultSafes.cpp) answer as the Vault does, an
// existing object with its "exists" code; the list and details services
// read them back, and the seed's own Safe look-up (VaultSeed::FindSafe)
// finds a Safe made here after the seed's Safes, so that it can be opened.
//
// A Safe made here has its creator as its one member with every access
// right; owners added later are kept in the owners table (they are not
// members: the test Vault grants access through the seed only). Safes are
// never removed from memory, so a pointer to one stays valid while the Vault
// runs; their member lists do not change once made.
//
// The state goes to the seed's state file (--state) with the users'
// verifiers: Text() writes its sections, Load() reads one section back.
// Every text value is written as "x" and its hex, so that no character can
// meet the parameter file's syntax.
//
// Threads: every member takes the state's own lock; no other lock is taken
// under it.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "testvault/VaultSeed.h"

namespace testvault {

struct AdminSafe {
    SeedSafe safe;  // name, options and the creator as member: fixed once made
    std::string location = "\\";
    std::string description;
    bool removed = false;  // deleted, or renamed away: no longer found
};

struct AdminOwner {
    std::string safe;
    std::string user;
    std::int64_t authorizations = 0;
    std::int64_t expiry = 0;
    bool readOnlyDefault = false;
    std::int64_t activeFrom = 0;
};

struct AdminLocation {
    std::string path;
    std::int64_t quota = 0;
    std::int64_t id = 0;
};

struct AdminEvent {
    std::int64_t id = 0;
    std::string safe;
    std::int64_t source = 0;
    std::int64_t type = 0;
    std::int64_t version = 0;
    std::string data;
    std::string issuer;
    std::int64_t created = 0;
};

struct AdminCategory {
    std::string safe;
    std::uint32_t id = 0;
    std::string name;
    std::int64_t type = 2;
    bool required = false;
    std::string validValues;
    std::string defaultValue;
};

class VaultSafeState {
public:
    // A Safe made here (without regard to case), or null.
    SeedSafe const* FindSafe(std::string const& name) const;
    // Every Safe made here, in the order they were made.
    std::vector<SeedSafe const*> MadeSafes() const;

    // The edits: each returns "" when done, else the Vault's error text
    // (with its code) and changes nothing.
    std::string AddSafe(AdminSafe safe, bool seeded);
    std::string UpdateSafe(std::string const& name, std::string const& description,
                           std::int64_t options, AdminSafe& updated);
    std::string AddOwner(AdminOwner const& owner, bool seededMember);
    std::string UpdateOwner(AdminOwner const& owner, bool seededMember);
    std::string AddLocation(AdminLocation& location);
    std::string UpdateLocation(AdminLocation& location);
    std::string AddCategory(AdminCategory& category);
    // By the category's id within its Safe.
    std::string UpdateCategory(AdminCategory& category);
    std::string DeleteCategory(std::string const& safe, std::uint32_t id);
    std::string DeleteLocation(std::string const& path);
    std::string RenameLocation(std::string const& path, std::string const& newPath,
                               AdminLocation& renamed);
    // Only Safes made here can be deleted or renamed; a rename takes the
    // Safe's owners and categories along.
    std::string DeleteSafe(std::string const& name);
    std::string RenameSafe(std::string const& name, std::string const& newName, bool seeded,
                           AdminSafe& renamed);
    std::string DeleteOwner(std::string const& safe, std::string const& user);
    std::string AddShare(std::string const& safe, std::string const& user);
    std::string DeleteShare(std::string const& safe, std::string const& user);
    void AddEvent(AdminEvent& event);
    std::vector<AdminEvent> Events() const;

    // Copies for the list and details services.
    bool Safe(std::string const& name, AdminSafe& out) const;
    std::vector<AdminOwner> Owners(std::string const& safe) const;
    std::vector<AdminLocation> Locations() const;
    std::vector<AdminCategory> Categories(std::string const& safe) const;

    // A change of what the Safes hold (made here, or published by another
    // service) ends the waits for a Safe update. WaitForChange returns true
    // when a change came after `seen` (a number Changes() gave), false when
    // `seconds` passed or the Vault stops first.
    void NoteChange();
    std::uint64_t Changes() const;
    bool WaitForChange(std::uint64_t seen, std::atomic<bool> const& stopping, int seconds) const;

    // The state file's sections of this state.
    std::string Text() const;
    // One section of the state file: true when it is one of this state's
    // (read or refused with `error`), false when it is another's.
    bool Load(std::string const& section,
              std::vector<std::pair<std::string, std::string>> const& values, std::string& error);

private:
    AdminSafe* FindLocked(std::string const& name);
    bool HasLocation(std::string const& path) const;

    mutable std::mutex m_mutex;
    std::deque<AdminSafe> m_Safes;  // a deque: pointers to its Safes stay valid
    std::vector<AdminOwner> m_Owners;
    std::vector<AdminLocation> m_Locations;
    std::vector<AdminCategory> m_Categories;
    std::vector<std::pair<std::string, std::string>> m_Shares;  // Safe, user
    std::vector<AdminEvent> m_Events;                           // in memory only
    std::int64_t m_NextId = 1000;
    std::uint64_t m_Changes = 0;
    mutable std::condition_variable m_Changed;
};

}  // namespace testvault
