#pragma once
// The users and groups that the administration services change while the
// test Vault runs, beside the seed's users (VaultSeed.h):
//
//   AddUser           a new user with the password of the request (its SRP
//                     verifier; the password is wiped and logged by length
//                     only), who then logs on like a seeded one;
//   AddUserByTemplate the same, the new user a member of the template user's
//                     groups (the template an existing user);
//   UpdUser           the user's details the request sends, a new password
//                     when it sends one;
//   RenameUserServ    the user's new name (also in its groups). The verifier
//                     was made over the old name: the renamed user logs on
//                     again once an UpdUser gave it a password;
//   AddGroupServ, UpdGroupServ   a group (location, description, external
//                     name, options);
//   AddGroupMemberServ, DelGroupMemberServ   a user joins or leaves a group;
//   DelUser, DelGroupServ, RenameGroupServ   a user or group goes, a group's
//                     new name;
//   UserDetails       the user's record 17 (the details the adds and updates
//                     sent) and a 4 for each group it is a member of;
//   GroupDetailsServ  the group's 6 and a 5 per member;
//   UsersList, KnownUsersListServ  a 3 per user of the location (below it
//                     with IncludeSubLocations) whose name matches the
//                     pattern, the disabled ones left out on request.
//
// A name that is a user or a group already gives "OWBTS013E"; a member that
// is one already "OWBTS262E"; an unknown user or group "OWBTS012E". Seeded
// users' Groups become groups with those members when the seed is read.
//
// Every change is served under the seed's write lock (a message that holds
// such a service is served alone, ChangesUsers) and written to the state
// file (--state) with the users' verifiers: [Profile.<index>] holds the
// keywords a user's adds and updates sent (hexadecimal values), and
// [Group.<name>] a group.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace testvault {

struct RecordValue;
struct RequestMessage;

struct SeedGroup {
    std::string name;
    std::string location = "\\";
    std::string description;
    std::string externalName;
    std::int64_t options = 0;
    std::vector<std::string> members;  // user names, in the order they joined
};

class UsersState {
public:
    // Keyword id -> value as it travelled, per user index (1-based).
    using Profile = std::map<int, std::string>;

    SeedGroup* FindGroup(std::string const& name);
    std::vector<SeedGroup> const& Groups() const { return m_Groups; }
    SeedGroup& AddGroup(std::string const& name);
    // True when the user joined; false when it is a member already.
    bool AddMember(SeedGroup& group, std::string const& user);
    // True when the user was a member and no longer is.
    bool RemoveMember(SeedGroup& group, std::string const& user);
    void RemoveGroup(std::string const& name);
    // A user's new name in every group it is a member of.
    void RenameMember(std::string const& from, std::string const& to);
    // The groups `user` is a member of, in group order.
    std::vector<std::string> GroupsOf(std::string const& user) const;

    Profile& ProfileOf(int userIndex) { return m_Profiles[userIndex]; }
    Profile const* FindProfile(int userIndex) const;

    // The state sections, and one read back (false, with `error`, for a
    // section of its kind that is bad; `taken` tells whether it was one).
    std::string StateText() const;
    bool LoadSection(std::string const& name,
                     std::vector<std::pair<std::string, std::string>> const& values, bool& taken,
                     std::string& error);

private:
    std::vector<SeedGroup> m_Groups;
    std::map<int, Profile> m_Profiles;
    bool m_bGroupsFromState = false;
};

// True when a request of the message changes users or groups.
bool ChangesUsers(RequestMessage const& message);
// The record-17 values of what a user's adds and updates sent, in place of
// the defaults in `values` for the same fields.
void AddProfileValues(UsersState::Profile const& profile, std::vector<RecordValue>& values);

}  // namespace testvault
