// The users and groups of the administration services (VaultUsers.h): the
// state, its sections of the state file and the services that change it.

#include "testvault/VaultUsers.h"

#include <strings.h>

#include <algorithm>

#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"
#include "Owbglbl/HexConversion.h"
#include "testvault/VaultFaults.h"
#include "testvault/VaultRecords.h"
#include "testvault/VaultRequest.h"
#include "testvault/VaultSearch.h"
#include "testvault/VaultSeed.h"
#include "testvault/VaultServices.h"

namespace testvault {

namespace {

bool Same(std::string const& a, std::string const& b) {
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

// A state value: "x" and the text's hexadecimal (the parameter syntax has
// no empty values and splits at commas).
std::string ToHex(std::string const& text) {
    std::string hex(text.size() * 2, '0');
    Vec2Hex(reinterpret_cast<unsigned char const*>(text.data()), hex.data(),
            static_cast<int>(text.size()));
    return "x" + hex;
}

bool FromHex(std::string const& value, std::string& out) {
    if (value.empty() || value[0] != 'x' || value.size() % 2 != 1)
        return false;
    out.assign(value.size() / 2, '\0');
    return Hex2Vec(value.c_str() + 1, reinterpret_cast<unsigned char*>(out.data()),
                   static_cast<int>(out.size())) == 0;
}

// The keywords of a user's adds and updates that its details give back, and
// the field of record 17 each fills.
struct ProfileField {
    int id;
    char const* field;
    bool number;
};
constexpr ProfileField kProfileFields[] = {
    {VQSVCKEYWORD_ID_DEPARTMENT, "Location", false},
    {VQSVCKEYWORD_ID_KEYFILENAME, "KeyFileName", false},
    {VQSVCKEYWORD_ID_RETPD, "UserRetPd", true},
    {VQSVCKEYWORD_ID_FROMHOUR, "FromHour", true},
    {VQSVCKEYWORD_ID_TOHOUR, "ToHour", true},
    {VQSVCKEYWORD_ID_EXPDT, "Expdt", true},
    {VQSVCKEYWORD_ID_AUTHTYPE, "AuthType", true},
    {VQSVCKEYWORD_ID_ADD_USER_OPTIONS, "Options", true},
    {VQSVCKEYWORD_ID_AUTHSMASK, "UserAuths", true},
    {VQSVCKEYWORD_ID_MAXQUOTA, "nQuota", true},
    {VQSVCKEYWORD_ID_FIRSTNAME, "FirstName", false},
    {VQSVCKEYWORD_ID_MIDDLENAME, "MiddleName", false},
    {VQSVCKEYWORD_ID_LASTNAME, "LastName", false},
    {VQSVCKEYWORD_ID_JOBPHONE, "WorkPhone", false},
    {VQSVCKEYWORD_ID_HOMEPHONE, "HomePhone", false},
    {VQSVCKEYWORD_ID_CELLPHONE, "Cellular", false},
    {VQSVCKEYWORD_ID_FAXNUMBER, "Fax", false},
    {VQSVCKEYWORD_ID_PAGERNUMBER, "Pager", false},
    {VQSVCKEYWORD_ID_EMAILADDRESS1, "Email1", false},
    {VQSVCKEYWORD_ID_EMAILADDRESS2, "Email2", false},
    {VQSVCKEYWORD_ID_EMAILADDRESS3, "Email3", false},
    {VQSVCKEYWORD_ID_HOMEPAGE, "HomePage", false},
    {VQSVCKEYWORD_ID_JOBTITLE, "JobTitle", false},
    {VQSVCKEYWORD_ID_ORGANIZATION, "Organization", false},
    {VQSVCKEYWORD_ID_ORGDEPARTMENT, "Department", false},
    {VQSVCKEYWORD_ID_PROFESSION, "Profession", false},
    {VQSVCKEYWORD_ID_HOMESTREET, "HomeStreet", false},
    {VQSVCKEYWORD_ID_HOMECITY, "HomeCity", false},
    {VQSVCKEYWORD_ID_HOMESTATE, "HomeState", false},
    {VQSVCKEYWORD_ID_HOMECOUNTRY, "HomeCountry", false},
    {VQSVCKEYWORD_ID_HOMEZIP, "HomeZip", false},
    {VQSVCKEYWORD_ID_JOBSTREET, "JobStreet", false},
    {VQSVCKEYWORD_ID_JOBCITY, "JobCity", false},
    {VQSVCKEYWORD_ID_JOBSTATE, "JobState", false},
    {VQSVCKEYWORD_ID_JOBCOUNTRY, "JobCountry", false},
    {VQSVCKEYWORD_ID_JOBZIP, "JobZip", false},
    {VQSVCKEYWORD_ID_NOTES, "Notes", false},
    {VQSVCKEYWORD_ID_NON_ALLOWED_CLIENTS, "i18nNonAllowedClients", false},
    {VQSVCKEYWORD_ID_USER_APPLICATION_METADATA, "i18nApplicationMetadata", false},
};

constexpr char const* kChangingServices[] = {
    "AddUser",
    "UpdUser",
    "RenameUserServ",
    "DelUser",
    "AddGroupServ",
    "UpdGroupServ",
    "DelGroupServ",
    "AddGroupMemberServ",
    "DelGroupMemberServ",
    "RenameGroupServ",
};

ServiceRequest const& RequestOf(Exchange& exchange, std::size_t index) {
    return exchange.message.requests[index];
}

std::string UnicodeOf(ServiceRequest const& request, int id) {
    return request.Unicode(id, &VERSION_7_00);
}

bool NameTaken(Exchange& exchange, std::string const& name, RequestAnswer& answer) {
    if (exchange.Seed().FindUser(name) == nullptr &&
        exchange.Seed().Directory().FindGroup(name) == nullptr)
        return false;
    answer.Fail("OWBTS013E User or group " + name + " already exists.\n");
    return true;
}

SeedUser const* KnownUser(Exchange& exchange, std::string const& name, RequestAnswer& answer) {
    SeedUser const* user = exchange.Seed().FindUser(name);
    if (user == nullptr)
        answer.Fail("OWBTS012E User " + name + " was not found.\n");
    return user;
}

SeedGroup* KnownGroup(Exchange& exchange, std::string const& name, RequestAnswer& answer) {
    SeedGroup* group = exchange.Seed().Directory().FindGroup(name);
    if (group == nullptr)
        answer.Fail("OWBTS012E Group " + name + " was not found.\n");
    return group;
}

// The details keywords of the request into the user's profile.
void TakeProfile(ServiceRequest const& request, UsersState::Profile& profile) {
    for (ProfileField const& row : kProfileFields)
        if (request.Has(row.id))
            profile[row.id] = row.number ? request.Text(row.id) : UnicodeOf(request, row.id);
}

bool Saved(Exchange& exchange, RequestAnswer& answer) {
    std::string why;
    if (exchange.Seed().SaveChanges(why))
        return true;
    answer.Fail("OWBTS011E The test Vault cannot keep the change: " + why + "\n");
    return false;
}

bool AnswerGroup(Exchange& exchange, SeedGroup const& group, RequestAnswer& answer) {
    std::string why;
    bool ok = AddRecord(answer, 6, exchange.RecordPeer(),
                        {{"i18nGroupName", group.name},
                         {"i18nDescription", group.description},
                         {"i18nExternalGroupName", group.externalName},
                         {"iGroupOptions", group.options}},
                        why);
    for (std::string const& member : group.members) {
        SeedUser const* user = exchange.Seed().FindUser(member);
        ok = ok && AddRecord(answer, 5, exchange.RecordPeer(),
                             {{"UserName", member},
                              {"i64UserObjectId",
                               static_cast<std::int64_t>(user != nullptr ? user->index : 0)}},
                             why);
    }
    if (!ok)
        answer.Fail("OWBTS011E The test Vault cannot write its answer: " + why + "\n");
    return true;
}

// The group keywords of the request into the group.
void TakeGroup(ServiceRequest const& request, SeedGroup& group) {
    if (request.Has(VQSVCKEYWORD_ID_DEPARTMENT))
        group.location = UnicodeOf(request, VQSVCKEYWORD_ID_DEPARTMENT);
    group.description = UnicodeOf(request, VQSVCKEYWORD_ID_DESCRIPTION);
    group.externalName = UnicodeOf(request, VQSVCKEYWORD_ID_EXTERNAL_GROUP_NAME);
    group.options = request.Number(VQSVCKEYWORD_ID_GROUPOPTIONS, 0);
}

}  // namespace

SeedGroup* UsersState::FindGroup(std::string const& name) {
    for (SeedGroup& group : m_Groups)
        if (Same(group.name, name))
            return &group;
    return nullptr;
}

SeedGroup& UsersState::AddGroup(std::string const& name) {
    m_Groups.push_back(SeedGroup{});
    m_Groups.back().name = name;
    return m_Groups.back();
}

bool UsersState::AddMember(SeedGroup& group, std::string const& user) {
    if (std::any_of(group.members.begin(), group.members.end(),
                    [&](std::string const& member) { return Same(member, user); }))
        return false;
    group.members.push_back(user);
    return true;
}

bool UsersState::RemoveMember(SeedGroup& group, std::string const& user) {
    auto const found = std::find_if(group.members.begin(), group.members.end(),
                                    [&](std::string const& member) { return Same(member, user); });
    if (found == group.members.end())
        return false;
    group.members.erase(found);
    return true;
}

void UsersState::RemoveGroup(std::string const& name) {
    std::erase_if(m_Groups, [&](SeedGroup const& group) { return Same(group.name, name); });
}

void UsersState::RenameMember(std::string const& from, std::string const& to) {
    for (SeedGroup& group : m_Groups)
        for (std::string& member : group.members)
            if (Same(member, from))
                member = to;
}

std::vector<std::string> UsersState::GroupsOf(std::string const& user) const {
    std::vector<std::string> groups;
    for (SeedGroup const& group : m_Groups)
        if (std::any_of(group.members.begin(), group.members.end(),
                        [&](std::string const& member) { return Same(member, user); }))
            groups.push_back(group.name);
    return groups;
}

UsersState::Profile const* UsersState::FindProfile(int userIndex) const {
    auto const found = m_Profiles.find(userIndex);
    return found == m_Profiles.end() ? nullptr : &found->second;
}

std::string UsersState::StateText() const {
    std::string text;
    for (auto const& [index, profile] : m_Profiles) {
        text += "[Profile." + std::to_string(index) + "]\n";
        for (auto const& [id, value] : profile)
            text += "K" + std::to_string(id) + " = " + ToHex(value) + "\n";
    }
    for (std::size_t i = 0; i < m_Groups.size(); ++i) {
        SeedGroup const& group = m_Groups[i];
        text += "[Group." + std::to_string(i + 1) + "]\n";
        text += "Name = " + ToHex(group.name) + "\n";
        text += "Location = " + ToHex(group.location) + "\n";
        text += "Description = " + ToHex(group.description) + "\n";
        text += "ExternalName = " + ToHex(group.externalName) + "\n";
        text += "Options = " + std::to_string(group.options) + "\n";
        for (std::string const& member : group.members)
            text += "Member = " + ToHex(member) + "\n";
    }
    return text;
}

bool UsersState::LoadSection(std::string const& name,
                             std::vector<std::pair<std::string, std::string>> const& values,
                             bool& taken, std::string& error) {
    bool const profile = strncasecmp(name.c_str(), "Profile.", 8) == 0;
    taken = profile || strncasecmp(name.c_str(), "Group.", 6) == 0;
    if (!taken)
        return true;
    std::int64_t index = 0;
    if (profile) {
        if (!ReadInteger(name.substr(8), index) || index < 1) {
            error = "bad state section " + name;
            return false;
        }
        Profile& target = m_Profiles[static_cast<int>(index)];
        for (auto const& [key, value] : values) {
            std::int64_t id = 0;
            std::string text;
            if (key.empty() || key[0] != 'K' || !ReadInteger(key.substr(1), id) ||
                !FromHex(value, text)) {
                error = "bad state of " + name;
                return false;
            }
            target[static_cast<int>(id)] = text;
        }
        return true;
    }
    // The state holds every group: its first group replaces the seeded ones.
    if (!m_bGroupsFromState)
        m_Groups.clear();
    m_bGroupsFromState = true;
    SeedGroup group;
    for (auto const& [key, value] : values) {
        std::string text;
        bool ok = true;
        if (Same(key, "Options"))
            ok = ReadInteger(value, group.options);
        else if (!FromHex(value, text))
            ok = false;
        else if (Same(key, "Name"))
            group.name = text;
        else if (Same(key, "Location"))
            group.location = text;
        else if (Same(key, "Description"))
            group.description = text;
        else if (Same(key, "ExternalName"))
            group.externalName = text;
        else if (Same(key, "Member"))
            group.members.push_back(text);
        else
            ok = false;
        if (!ok) {
            error = "bad state of " + name + " (" + key + ")";
            return false;
        }
    }
    m_Groups.push_back(std::move(group));
    return true;
}

bool ChangesUsers(RequestMessage const& message) {
    for (ServiceRequest const& request : message.requests)
        for (char const* service : kChangingServices)
            if (request.service == service)
                return true;
    return false;
}

void AddProfileValues(UsersState::Profile const& profile, std::vector<RecordValue>& values) {
    for (ProfileField const& row : kProfileFields) {
        auto const found = profile.find(row.id);
        if (found == profile.end())
            continue;
        std::int64_t number = 0;
        auto const same = [&](RecordValue const& value) {
            return std::string(value.field) == row.field;
        };
        values.erase(std::remove_if(values.begin(), values.end(), same), values.end());
        if (!row.number)
            values.push_back({row.field, found->second});
        else if (ReadInteger(found->second, number))
            values.push_back({row.field, number});
    }
}

// A new user of the request's name and password, with the details the
// request sends; null (the answer failed) when it cannot be made.
SeedUser const* AddRequestedUser(Exchange& exchange, ServiceRequest const& request,
                                 RequestAnswer& answer) {
    std::string const name = UnicodeOf(request, VQSVCKEYWORD_ID_USERNAME);
    if (name.empty()) {
        answer.Fail("OWBTS012E A user name is needed.\n");
        return nullptr;
    }
    if (NameTaken(exchange, name, answer))
        return nullptr;
    std::string password = UnicodeOf(request, VQSVCKEYWORD_ID_PASSWORD);
    // The initial password is a secret: its length alone is logged.
    exchange.Log(JsonLine()
                     .Text("event", "user")
                     .Text("action", "add")
                     .Text("user", name)
                     .Number("passwordLength", static_cast<std::int64_t>(password.size())));
    std::int64_t const type = request.Number(VQSVCKEYWORD_ID_USER_TYPE_ID, 0);
    std::string why;
    if (!exchange.Seed().AddUser(name, password, type > 0 ? static_cast<int>(type) : 1, why)) {
        answer.Fail("OWBTS011E The test Vault cannot add the user: " + why + "\n");
        return nullptr;
    }
    SeedUser const* user = exchange.Seed().FindUser(name);
    TakeProfile(request, exchange.Seed().Directory().ProfileOf(user->index));
    return user;
}

bool ServeAddUser(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    SeedUser const* user = AddRequestedUser(exchange, RequestOf(exchange, index), answer);
    if (user == nullptr || !Saved(exchange, answer))
        return true;
    return AnswerUserDetails(exchange, *user, answer);
}

// A user made after a template user: the template's groups, the request's
// password and details; no answer.
bool ServeAddUserByTemplate(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    ServiceRequest const& request = RequestOf(exchange, index);
    SeedUser const* model =
        KnownUser(exchange, UnicodeOf(request, VQSVCKEYWORD_ID_TEMPLATE_NAME), answer);
    if (model == nullptr)
        return true;
    std::string const modelName = model->name;  // the add may move the users
    SeedUser const* user = AddRequestedUser(exchange, request, answer);
    if (user == nullptr)
        return true;
    UsersState& directory = exchange.Seed().Directory();
    for (std::string const& group : directory.GroupsOf(modelName))
        directory.AddMember(*directory.FindGroup(group), user->name);
    Saved(exchange, answer);
    return true;
}

bool ServeUpdateUser(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    ServiceRequest const& request = RequestOf(exchange, index);
    SeedUser const* user =
        KnownUser(exchange, UnicodeOf(request, VQSVCKEYWORD_ID_USERNAME), answer);
    if (user == nullptr)
        return true;
    std::string password = UnicodeOf(request, VQSVCKEYWORD_ID_PASSWORD);
    std::string why;
    bool const changed =
        password.empty() || exchange.Seed().ChangePassword(user->name, password, why);
    std::fill(password.begin(), password.end(), '\0');
    if (!changed) {
        answer.Fail("OWBTS011E The test Vault cannot change the password: " + why + "\n");
        return true;
    }
    TakeProfile(request, exchange.Seed().Directory().ProfileOf(user->index));
    if (!Saved(exchange, answer))
        return true;
    return AnswerUserDetails(exchange, *user, answer);
}

bool ServeRenameUser(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    ServiceRequest const& request = RequestOf(exchange, index);
    SeedUser const* user =
        KnownUser(exchange, UnicodeOf(request, VQSVCKEYWORD_ID_USERNAME), answer);
    if (user == nullptr)
        return true;
    std::string const newName = UnicodeOf(request, VQSVCKEYWORD_ID_NEW_USERNAME);
    if (newName.empty()) {
        answer.Fail("OWBTS012E A user name is needed.\n");
        return true;
    }
    if (!Same(newName, user->name) && NameTaken(exchange, newName, answer))
        return true;
    exchange.Seed().RenameUser(user->index, newName);
    if (!Saved(exchange, answer))
        return true;
    return AnswerUserDetails(exchange, *user, answer);
}

bool ServeAddGroup(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    ServiceRequest const& request = RequestOf(exchange, index);
    std::string const name = UnicodeOf(request, VQSVCKEYWORD_ID_GROUPNAME);
    if (name.empty()) {
        answer.Fail("OWBTS012E A group name is needed.\n");
        return true;
    }
    if (NameTaken(exchange, name, answer))
        return true;
    SeedGroup& group = exchange.Seed().Directory().AddGroup(name);
    TakeGroup(request, group);
    if (!Saved(exchange, answer))
        return true;
    return AnswerGroup(exchange, group, answer);
}

bool ServeUpdateGroup(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    ServiceRequest const& request = RequestOf(exchange, index);
    SeedGroup* group = KnownGroup(exchange, UnicodeOf(request, VQSVCKEYWORD_ID_GROUPNAME), answer);
    if (group == nullptr)
        return true;
    TakeGroup(request, *group);
    if (!Saved(exchange, answer))
        return true;
    return AnswerGroup(exchange, *group, answer);
}

bool ServeAddGroupMember(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    ServiceRequest const& request = RequestOf(exchange, index);
    SeedGroup* group = KnownGroup(exchange, UnicodeOf(request, VQSVCKEYWORD_ID_GROUPNAME), answer);
    if (group == nullptr)
        return true;
    SeedUser const* user =
        KnownUser(exchange, UnicodeOf(request, VQSVCKEYWORD_ID_USERNAME), answer);
    if (user == nullptr)
        return true;
    if (!exchange.Seed().Directory().AddMember(*group, user->name)) {
        answer.Fail("OWBTS262E User " + user->name + " is already a member of group " +
                    group->name + ".\n");
        return true;
    }
    Saved(exchange, answer);
    return true;
}

bool ServeDeleteUser(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    ServiceRequest const& request = RequestOf(exchange, index);
    SeedUser const* user =
        KnownUser(exchange, UnicodeOf(request, VQSVCKEYWORD_ID_USERNAME), answer);
    if (user == nullptr)
        return true;
    UsersState& directory = exchange.Seed().Directory();
    for (std::string const& group : directory.GroupsOf(user->name))
        directory.RemoveMember(*directory.FindGroup(group), user->name);
    exchange.Seed().RemoveUser(user->index);
    Saved(exchange, answer);
    return true;
}

bool ServeGroupDetails(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    SeedGroup* group = KnownGroup(
        exchange, UnicodeOf(RequestOf(exchange, index), VQSVCKEYWORD_ID_GROUPNAME), answer);
    return group == nullptr || AnswerGroup(exchange, *group, answer);
}

bool ServeDeleteGroup(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    SeedGroup* group = KnownGroup(
        exchange, UnicodeOf(RequestOf(exchange, index), VQSVCKEYWORD_ID_GROUPNAME), answer);
    if (group == nullptr)
        return true;
    exchange.Seed().Directory().RemoveGroup(group->name);
    Saved(exchange, answer);
    return true;
}

bool ServeDeleteGroupMember(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    ServiceRequest const& request = RequestOf(exchange, index);
    SeedGroup* group = KnownGroup(exchange, UnicodeOf(request, VQSVCKEYWORD_ID_GROUPNAME), answer);
    if (group == nullptr)
        return true;
    std::string const user = UnicodeOf(request, VQSVCKEYWORD_ID_USERNAME);
    if (!exchange.Seed().Directory().RemoveMember(*group, user)) {
        answer.Fail("OWBTS012E User " + user + " is no member of group " + group->name + ".\n");
        return true;
    }
    Saved(exchange, answer);
    return true;
}

bool ServeRenameGroup(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    ServiceRequest const& request = RequestOf(exchange, index);
    SeedGroup* group = KnownGroup(exchange, UnicodeOf(request, VQSVCKEYWORD_ID_GROUPNAME), answer);
    if (group == nullptr)
        return true;
    std::string const newName = UnicodeOf(request, VQSVCKEYWORD_ID_NEW_GROUPNAME);
    if (newName.empty()) {
        answer.Fail("OWBTS012E A group name is needed.\n");
        return true;
    }
    if (!Same(newName, group->name) && NameTaken(exchange, newName, answer))
        return true;
    group->name = newName;
    Saved(exchange, answer);
    return true;
}

// The users whose name matches the pattern (a wildcard; empty for all) in
// the location, or below it with IncludeSubLocations; the disabled ones
// (user option 0x400) left out when the mask asks for it.
bool ServeUsersList(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    ServiceRequest const& request = RequestOf(exchange, index);
    std::string pattern = UnicodeOf(request, VQSVCKEYWORD_ID_USERPATTERN);
    std::string location = UnicodeOf(request, VQSVCKEYWORD_ID_DEPARTMENT);
    if (location.empty())
        location = "\\";
    bool const below = request.Flag(VQSVCKEYWORD_ID_INCLUDESUBLOCATION, false);
    std::int64_t const exclude = request.Number(VQSVCKEYWORD_ID_EXCLUDEUSERSMASK, 0);
    NamePattern const names(NamePattern::Kind::Wildcard, pattern.empty() ? "*" : pattern);
    std::string why;
    for (SeedUser const& user : exchange.Seed().Users()) {
        if (user.removed)
            continue;
        bool ok = true;
        if (!names.Match(user.name, ok)) {
            if (!ok) {
                answer.Fail("OWBTS013E Bad user pattern " + pattern + ".\n");
                return true;
            }
            continue;
        }
        std::vector<RecordValue> values = {{"UserName", user.name},
                                           {"Location", std::string("\\")},
                                           {"i64UserObjectId", std::int64_t{user.index}}};
        if (UsersState::Profile const* profile =
                exchange.Seed().Directory().FindProfile(user.index))
            AddProfileValues(*profile, values);
        std::string where;
        std::int64_t options = 0;
        for (RecordValue const& value : values) {
            if (std::string(value.field) == "Location")
                where = std::get<std::string>(value.value);
            if (std::string(value.field) == "Options")
                options = std::get<std::int64_t>(value.value);
        }
        bool const inside =
            Same(where, location) ||
            (below && (location == "\\" || strncasecmp(where.c_str(), (location + "\\").c_str(),
                                                       location.size() + 1) == 0));
        if (!inside || (exclude & options) != 0)
            continue;
        // Record 3 carries a subset of the details.
        std::erase_if(values, [](RecordValue const& value) {
            std::string const field = value.field;
            return field != "UserName" && field != "Location" && field != "FirstName" &&
                   field != "LastName" && field != "Options" && field != "i64UserObjectId";
        });
        if (!AddRecord(answer, 3, exchange.RecordPeer(), values, why)) {
            answer.Fail("OWBTS011E The test Vault cannot write its answer: " + why + "\n");
            return true;
        }
    }
    return true;
}

}  // namespace testvault
