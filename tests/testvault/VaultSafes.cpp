// The Safe administration state of the test Vault and the services that
// change and read it: Safes (AddSafe, UpdSafe, DelSafe, RenameSafeServ),
// owners (AddOwner, UpdOwner, DelOwner, OwnersList), shares, history and
// user options, events, locations and Safe file categories.

#include "testvault/VaultSafes.h"

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"
#include "testvault/VaultRecords.h"
#include "testvault/VaultSearch.h"
#include "testvault/VaultServices.h"

namespace testvault {

// Handed out as a shared_ptr, so the state lives until its last holder lets go.
std::shared_ptr<VaultSafeState> NewVaultSafeState() {
    return std::make_shared<VaultSafeState>();
}

namespace {

// The one comparison used for Safe, user, location and category names: "Ops" and "OPS" are the
// same. It works on single bytes and stops at a NUL.
bool SameName(std::string const& a, std::string const& b) {
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

// A text as "x" and its bytes in hex: never empty (the parameter file has no
// empty values) and free of its syntax.
std::string Hex(std::string const& text) {
    static char const digits[] = "0123456789abcdef";
    std::string out = "x";
    // Each byte gives its high digit and then its low one, so "Ab" becomes "x4162" and an empty
    // text becomes "x". Reading as unsigned char keeps bytes from 0x80 up from giving a negative
    // index.
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 0xF];
    }
    return out;
}

bool FromHexText(std::string const& hex, std::string& text) {
    // The leading x and two digits per byte make a proper length odd: 1 for "x", 5 for "x4162". An
    // even length means a digit is missing or left over.
    if (hex.empty() || hex[0] != 'x' || hex.size() % 2 != 1)
        return false;
    text.clear();
    for (std::size_t i = 1; i < hex.size(); i += 2) {
        unsigned value = 0;
        // A pair that cannot be read leaves `text` partly filled, so the result has to be checked
        // before the text is used.
        if (std::sscanf(hex.substr(i, 2).c_str(), "%2x", &value) != 1)
            return false;
        text += static_cast<char>(value);
    }
    return true;
}

// The access bits of a Safe's creator.
constexpr std::uint32_t kCreatorAccess = kAccessList | kAccessRetrieve | kAccessStore;

}  // namespace

// ---- The state ----------------------------------------------------------------------------

SeedSafe const* VaultSafeState::FindSafe(std::string const& name) const {
    // The pointer is used after this lock is released. That is why DeleteSafe and RenameSafe mark
    // an entry as removed instead of erasing it.
    std::lock_guard<std::mutex> lock(m_mutex);
    for (AdminSafe const& made : m_Safes)
        if (!made.removed && SameName(made.safe.name, name))
            return &made.safe;
    return nullptr;
}

std::vector<SeedSafe const*> VaultSafeState::MadeSafes() const {
    // Gives out pointers to the entries themselves, under the same conditions as FindSafe.
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<SeedSafe const*> out;
    for (AdminSafe const& made : m_Safes)
        if (!made.removed)
            out.push_back(&made.safe);
    return out;
}

// For callers that already hold m_mutex: it is a plain std::mutex, so locking it again in here
// would deadlock. Removed entries are passed over, which frees their names for new Safes.
AdminSafe* VaultSafeState::FindLocked(std::string const& name) {
    for (AdminSafe& made : m_Safes)
        if (!made.removed && SameName(made.safe.name, name))
            return &made;
    return nullptr;
}

// Takes no lock either, for the same reason as FindLocked. The empty path and "\" count as present
// without an entry, so a Safe can be placed there, while AddLocation and RenameLocation refuse
// them as a new path.
bool VaultSafeState::HasLocation(std::string const& path) const {
    return path.empty() || path == "\\" ||
           std::any_of(m_Locations.begin(), m_Locations.end(),
                       [&](AdminLocation const& known) { return SameName(known.path, path); });
}

std::string VaultSafeState::AddSafe(AdminSafe safe, bool seeded) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // m_Safes holds the Safes made at run time or loaded, not the seed's, so the caller has to
    // tell through `seeded` whether the seed already uses the name.
    if (seeded || FindLocked(safe.safe.name) != nullptr)
        return "OWBTS019E Safe " + safe.safe.name + " already exists.\n";
    if (!HasLocation(safe.location))
        return "OWBTS351E Location " + safe.location + " was not found.\n";
    // One counter numbers Safes, locations, categories and events. It moves on after both checks,
    // so a refused Safe uses up no number. The Safe came in by value, and the caller's own copy
    // does not get the id.
    safe.safe.objectId = m_NextId++;
    m_Safes.push_back(std::move(safe));
    return "";
}

std::string VaultSafeState::UpdateSafe(std::string const& name, std::string const& description,
                                       std::int64_t options, AdminSafe& updated) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The search covers the Safes made here; for a seeded Safe the answer is that it was not
    // found.
    AdminSafe* made = FindLocked(name);
    if (made == nullptr)
        return "OWBTS010E Safe " + name + " was not found.\n";
    made->description = description;
    // The options a record carries are the Safe's; the seeded list of
    // members and the name stay as they were made.
    updated = *made;
    updated.safe.options = options;
    return "";
}

std::string VaultSafeState::AddOwner(AdminOwner const& owner, bool seededMember) {
    std::lock_guard<std::mutex> lock(m_mutex);
    AdminSafe const* made = FindLocked(owner.safe);
    // A user is already a member through the seed, through the list the Safe was made with, which
    // holds its creator, or through an owner entry added later. For a seeded Safe `made` is null,
    // and the second source is left out.
    bool const member =
        seededMember ||
        (made != nullptr &&
         std::any_of(made->safe.members.begin(), made->safe.members.end(),
                     [&](SeedMember const& m) { return SameName(m.user, owner.user); })) ||
        std::any_of(m_Owners.begin(), m_Owners.end(), [&](AdminOwner const& known) {
            return SameName(known.safe, owner.safe) && SameName(known.user, owner.user);
        });
    if (member)
        return "OWBTS031E User " + owner.user + " is already an owner of Safe " + owner.safe +
               ".\n";
    m_Owners.push_back(owner);
    return "";
}

std::string VaultSafeState::UpdateOwner(AdminOwner const& owner, bool seededMember) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (AdminOwner& known : m_Owners) {
        if (SameName(known.safe, owner.safe) && SameName(known.user, owner.user)) {
            // The entry is replaced as a whole. A number or flag missing from the request
            // therefore becomes the 0 or false that ServeAddOwner read for it, and does not keep
            // its earlier value.
            known = owner;
            return "";
        }
    }
    // ServeOwnersList lets this entry take the place of the seed's member. A second update of the
    // same user finds it in the loop above, so no further entry is added.
    if (seededMember) {
        // A seeded member's rights are the seed's; the change is kept here.
        m_Owners.push_back(owner);
        return "";
    }
    return "OWBTS032E User " + owner.user + " is not an owner of Safe " + owner.safe + ".\n";
}

std::string VaultSafeState::AddLocation(AdminLocation& location) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (HasLocation(location.path))
        return "OWBTS350E Location " + location.path + " already exists.\n";
    // `location` is input and output: the caller writes its record from it and needs the new id in
    // there.
    location.id = m_NextId++;
    m_Locations.push_back(location);
    return "";
}

std::string VaultSafeState::UpdateLocation(AdminLocation& location) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (AdminLocation& known : m_Locations) {
        if (SameName(known.path, location.path)) {
            // The quota is the one thing taken over. Copying the entry back then gives the caller
            // the stored id and the path as it was first spelled.
            known.quota = location.quota;
            location = known;
            return "";
        }
    }
    return "OWBTS351E Location " + location.path + " was not found.\n";
}

std::string VaultSafeState::DeleteLocation(std::string const& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Removed Safes no longer keep a location in use. The test and the erasing share one lock, so
    // no Safe can be placed there in between.
    for (AdminSafe const& made : m_Safes)
        if (!made.removed && SameName(made.location, path))
            return "OWBTS352E Location " + path + " holds Safes.\n";
    std::size_t const removed = std::erase_if(
        m_Locations, [&](AdminLocation const& known) { return SameName(known.path, path); });
    return removed != 0 ? "" : "OWBTS351E Location " + path + " was not found.\n";
}

std::string VaultSafeState::RenameLocation(std::string const& path, std::string const& newPath,
                                           AdminLocation& renamed) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The new path is tested first, so a taken path is reported even when the old one is unknown.
    // Changing just the case of a path, such as "\Ops" to "\OPS", is refused as well, because
    // HasLocation finds the entry that is to be renamed.
    if (HasLocation(newPath))
        return "OWBTS350E Location " + newPath + " already exists.\n";
    for (AdminLocation& known : m_Locations) {
        if (SameName(known.path, path)) {
            known.path = newPath;
            renamed = known;
            return "";
        }
    }
    return "OWBTS351E Location " + path + " was not found.\n";
}

std::string VaultSafeState::AddCategory(AdminCategory& category) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A name has to be unique within its Safe; two Safes may each have a category of the same
    // name.
    for (AdminCategory const& known : m_Categories)
        if (SameName(known.safe, category.safe) && SameName(known.name, category.name))
            return "OWBTS331E File category " + category.name + " already exists in Safe " +
                   category.safe + ".\n";
    category.id = static_cast<std::uint32_t>(m_NextId++);
    m_Categories.push_back(category);
    return "";
}

std::string VaultSafeState::DeleteSafe(std::string const& name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    AdminSafe* made = FindLocked(name);
    if (made == nullptr)
        return "OWBTS010E Safe " + name + " was not found.\n";
    // Marked and not erased, because callers may still hold a pointer from FindSafe or MadeSafes.
    // The owners and categories are erased, so that a later Safe of the same name does not start
    // with them.
    made->removed = true;
    std::erase_if(m_Owners, [&](AdminOwner const& o) { return SameName(o.safe, name); });
    std::erase_if(m_Categories, [&](AdminCategory const& c) { return SameName(c.safe, name); });
    return "";
}

std::string VaultSafeState::RenameSafe(std::string const& name, std::string const& newName,
                                       bool seeded, AdminSafe& renamed) {
    std::lock_guard<std::mutex> lock(m_mutex);
    AdminSafe* made = FindLocked(name);
    if (made == nullptr)
        return "OWBTS010E Safe " + name + " was not found.\n";
    // Reached once the old name is known, so a missing Safe is reported before a taken name. A new
    // name that differs in case alone is refused too, since FindLocked still finds the Safe
    // itself.
    if (seeded || FindLocked(newName) != nullptr)
        return "OWBTS019E Safe " + newName + " already exists.\n";
    // A new entry under the new name: readers holding the old one keep an
    // unchanged Safe.
    renamed = *made;
    // The copy keeps the object id, the members, the location and the description; the name is all
    // that differs from the old entry.
    renamed.safe.name = newName;
    made->removed = true;
    m_Safes.push_back(renamed);
    // Owners and categories point to their Safe by name and not by id, so without these two loops
    // they would be lost to the renamed Safe.
    for (AdminOwner& owner : m_Owners)
        if (SameName(owner.safe, name))
            owner.safe = newName;
    for (AdminCategory& category : m_Categories)
        if (SameName(category.safe, name))
            category.safe = newName;
    return "";
}

std::string VaultSafeState::DeleteOwner(std::string const& safe, std::string const& user) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::size_t const removed = std::erase_if(m_Owners, [&](AdminOwner const& o) {
        return SameName(o.safe, safe) && SameName(o.user, user);
    });
    return removed != 0 ? ""
                        : "OWBTS032E User " + user + " is not an owner of Safe " + safe + ".\n";
}

std::string VaultSafeState::AddShare(std::string const& safe, std::string const& user) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The pair of Safe and user is the key, so one Safe can be shared with several users, but just
    // once with each.
    for (auto const& [s, u] : m_Shares)
        if (SameName(s, safe) && SameName(u, user))
            return "OWBTS036E Safe " + safe + " is already shared with " + user + ".\n";
    m_Shares.emplace_back(safe, user);
    return "";
}

std::string VaultSafeState::DeleteShare(std::string const& safe, std::string const& user) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::size_t const removed = std::erase_if(m_Shares, [&](auto const& share) {
        return SameName(share.first, safe) && SameName(share.second, user);
    });
    return removed != 0 ? "" : "OWBTS037E Safe " + safe + " is not shared with " + user + ".\n";
}

// Writes the id back into `event` for the caller's record. Waiting requests are not woken here;
// the service calls NoteChange after it.
void VaultSafeState::AddEvent(AdminEvent& event) {
    std::lock_guard<std::mutex> lock(m_mutex);
    event.id = m_NextId++;
    m_Events.push_back(event);
}

// The count goes up under the mutex, so a waiter cannot miss it between its test and its sleep.
// The lock is given up before the notify, so a woken thread does not run straight into a mutex
// still held here. For the same reason as in FindLocked, it must not be called with m_mutex held.
void VaultSafeState::NoteChange() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_Changes;
    }
    m_Changed.notify_all();
}

std::uint64_t VaultSafeState::Changes() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_Changes;
}

// What decides is whether the count differs from `seen`, not that a notification came. A change
// made before the call but after `seen` was read therefore ends the wait at once.
bool VaultSafeState::WaitForChange(std::uint64_t seen, std::atomic<bool> const& stopping,
                                   int seconds) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    // In slices, so that a stopping Vault is seen.
    for (int slice = 0; slice < seconds * 10; ++slice) {
        if (m_Changes != seen)
            return true;
        if (stopping)
            return false;
        // The mutex is free while this sleeps, so other requests can make the change that is
        // waited for.
        m_Changed.wait_for(lock, std::chrono::milliseconds(100));
    }
    // A change that came during the last slice still counts.
    return m_Changes != seen;
}

// Returns a copy, so the caller can go through the events without the lock while others are added.
std::vector<AdminEvent> VaultSafeState::Events() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_Events;
}

std::string VaultSafeState::UpdateCategory(AdminCategory& category) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (AdminCategory& known : m_Categories) {
        // The id counts together with the Safe: the id of a category in another Safe is answered
        // as not found.
        if (SameName(known.safe, category.safe) && known.id == category.id) {
            known.required = category.required;
            known.validValues = category.validValues;
            known.defaultValue = category.defaultValue;
            // The request brings no name or type; copying the stored entry back supplies them for
            // the record of the answer.
            category = known;
            return "";
        }
    }
    return "OWBTS332E File category " + std::to_string(category.id) + " was not found in Safe " +
           category.safe + ".\n";
}

std::string VaultSafeState::DeleteCategory(std::string const& safe, std::uint32_t id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::size_t const removed = std::erase_if(
        m_Categories, [&](AdminCategory const& c) { return SameName(c.safe, safe) && c.id == id; });
    return removed != 0 ? ""
                        : "OWBTS332E File category " + std::to_string(id) +
                              " was not found in Safe " + safe + ".\n";
}

// Gives a copy, which later changes do not reach, where FindSafe gives a pointer to the entry
// itself.
bool VaultSafeState::Safe(std::string const& name, AdminSafe& out) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (AdminSafe const& made : m_Safes) {
        if (!made.removed && SameName(made.safe.name, name)) {
            out = made;
            return true;
        }
    }
    return false;
}

std::vector<AdminOwner> VaultSafeState::Owners(std::string const& safe) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<AdminOwner> out;
    for (AdminOwner const& owner : m_Owners)
        if (SameName(owner.safe, safe))
            out.push_back(owner);
    return out;
}

std::vector<AdminLocation> VaultSafeState::Locations() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_Locations;
}

std::vector<AdminCategory> VaultSafeState::Categories(std::string const& safe) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<AdminCategory> out;
    for (AdminCategory const& category : m_Categories)
        if (SameName(category.safe, safe))
            out.push_back(category);
    return out;
}

// Writes the state in the section form that Load reads back, so a key added or renamed here has to
// be changed there too. Shares, events and the change count are not written and end with the state
// object.
std::string VaultSafeState::Text() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string text;
    // One number runs through the sections of different kinds: two Safes and one owner give
    // AdminSafe.1, AdminSafe.2 and AdminOwner.3. Load ignores the number, which just keeps the
    // section names apart.
    int n = 0;
    auto number = [](std::int64_t value) { return std::to_string(value); };
    for (AdminSafe const& made : m_Safes) {
        if (made.removed)
            continue;
        text += "[AdminSafe." + std::to_string(++n) + "]\n";
        text += "Name = " + Hex(made.safe.name) + "\n";
        // front() requires a member. ServeAddSafe and Load both put the creator in as the first
        // one, and a renamed Safe copies the list.
        text += "Creator = " + Hex(made.safe.members.front().user) + "\n";
        text += "Location = " + Hex(made.location) + "\n";
        text += "Description = " + Hex(made.description) + "\n";
        text += "Options = " + number(made.safe.options) + "\n";
        text += "Id = " + number(made.safe.objectId) + "\n";
    }
    for (AdminOwner const& owner : m_Owners) {
        text += "[AdminOwner." + std::to_string(++n) + "]\n";
        text += "Safe = " + Hex(owner.safe) + "\n";
        text += "User = " + Hex(owner.user) + "\n";
        text += "Authorizations = " + number(owner.authorizations) + "\n";
        text += "Expiry = " + number(owner.expiry) + "\n";
        text += "ReadOnlyDefault = " + number(owner.readOnlyDefault ? 1 : 0) + "\n";
        text += "ActiveFrom = " + number(owner.activeFrom) + "\n";
    }
    for (AdminLocation const& location : m_Locations) {
        text += "[AdminLocation." + std::to_string(++n) + "]\n";
        text += "Path = " + Hex(location.path) + "\n";
        text += "Quota = " + number(location.quota) + "\n";
        text += "Id = " + number(location.id) + "\n";
    }
    for (AdminCategory const& category : m_Categories) {
        text += "[AdminCategory." + std::to_string(++n) + "]\n";
        text += "Safe = " + Hex(category.safe) + "\n";
        text += "Name = " + Hex(category.name) + "\n";
        text += "Type = " + number(category.type) + "\n";
        text += "Required = " + number(category.required ? 1 : 0) + "\n";
        text += "ValidValues = " + Hex(category.validValues) + "\n";
        text += "DefaultValue = " + Hex(category.defaultValue) + "\n";
        text += "Id = " + number(category.id) + "\n";
    }
    // Saved so that a reloaded state goes on numbering where this one stood, instead of giving out
    // the ids of saved entries again.
    text += "[AdminNext]\nId = " + number(m_NextId) + "\n";
    return text;
}

// False means that the section does not belong to this state, so the caller can treat it in
// another way. A section that does belong but cannot be read still returns true, with the fault in
// `error`; `error` is not touched on success, so it should be empty before the call.
bool VaultSafeState::Load(std::string const& section,
                          std::vector<std::pair<std::string, std::string>> const& values,
                          std::string& error) {
    if (section.rfind("Admin", 0) != 0)
        return false;
    bool ok = true;
    // The three readers note a fault in `ok` and go on with an empty text or a number, so that a
    // branch can read its keys in a row and test once before it stores anything. If a key is there
    // twice, the first one counts.
    auto value = [&](char const* key) -> std::string {
        for (auto const& [k, v] : values)
            if (strcasecmp(k.c_str(), key) == 0)
                return v;
        ok = false;
        return "";
    };
    auto text = [&](char const* key) {
        std::string out;
        if (!FromHexText(value(key), out))
            ok = false;
        return out;
    };
    auto number = [&](char const* key) -> std::int64_t {
        std::string const digits = value(key);
        char* end = nullptr;
        long long const read = std::strtoll(digits.c_str(), &end, 10);
        // The empty text needs its own test: strtoll leaves `end` on its NUL, and it would pass as
        // a 0. A value like "12a" stops at the a and is refused.
        if (digits.empty() || *end != '\0')
            ok = false;
        return read;
    };
    std::lock_guard<std::mutex> lock(m_mutex);
    if (section.rfind("AdminSafe.", 0) == 0) {
        AdminSafe made;
        made.safe.name = text("Name");
        // The file keeps the creator's name but not the access, so the Safe gets the same rights
        // here that ServeAddSafe gave it.
        made.safe.members.push_back({text("Creator"), kCreatorAccess});
        made.location = text("Location");
        made.description = text("Description");
        made.safe.options = number("Options");
        made.safe.objectId = number("Id");
        // The entry goes in as it stands, without the checks for a taken name or a known location
        // that AddSafe makes. The order of the sections in the file therefore does not matter.
        if (ok)
            m_Safes.push_back(std::move(made));
    } else if (section.rfind("AdminOwner.", 0) == 0) {
        // Values in braces are read from left to right, and they have to stand in the order of
        // AdminOwner's fields.
        AdminOwner owner{text("Safe"),
                         text("User"),
                         number("Authorizations"),
                         number("Expiry"),
                         number("ReadOnlyDefault") != 0,
                         number("ActiveFrom")};
        if (ok)
            m_Owners.push_back(owner);
    } else if (section.rfind("AdminLocation.", 0) == 0) {
        AdminLocation location{text("Path"), number("Quota"), number("Id")};
        if (ok)
            m_Locations.push_back(location);
    } else if (section.rfind("AdminCategory.", 0) == 0) {
        AdminCategory category;
        category.safe = text("Safe");
        category.name = text("Name");
        category.type = number("Type");
        category.required = number("Required") != 0;
        category.validValues = text("ValidValues");
        category.defaultValue = text("DefaultValue");
        category.id = static_cast<std::uint32_t>(number("Id"));
        if (ok)
            m_Categories.push_back(category);
    } else if (section == "AdminNext") {
        std::int64_t const next = number("Id");
        if (ok)
            m_NextId = next;
    } else {
        // An unknown section that begins with "Admin" is reported as an error and not passed over.
        ok = false;
    }
    if (!ok)
        error = "bad state section " + section;
    return true;
}

// ---- The services --------------------------------------------------------------------------

namespace {

// A change made: the state file is written again; a failure to write it is
// the answer's failure (the change stays in memory).
bool Saved(Exchange& exchange, RequestAnswer& answer) {
    // Waiting requests are woken before the file is written, because the change already stands in
    // memory even when the writing fails.
    exchange.Seed().SafeState().NoteChange();
    std::string why;
    if (!exchange.Seed().SaveSafeState(why)) {
        answer.Fail("OWBTS011E The test Vault cannot keep its state: " + why + "\n");
        return false;
    }
    return true;
}

// A failure is put into the answer and not returned. Callers that write several records therefore
// look at answer.rc after a record and stop there.
void Record(Exchange& exchange, RequestAnswer& answer, int type,
            std::vector<RecordValue> const& values) {
    std::string why;
    if (!AddRecord(answer, type, exchange.RecordPeer(), values, why))
        answer.Fail("OWBTS011E The test Vault cannot write its answer: " + why + "\n");
}

// No creation date is kept for a Safe, so the field goes out as 0.
std::vector<RecordValue> DetailsValues(AdminSafe const& made) {
    return {{"SafeDesc", made.description},
            {"Options", made.safe.options},
            {"i18nLocation", made.location},
            {"CreationDate", std::int64_t{0}}};
}

// The space in use is not counted here, so it goes out as 0.
std::vector<RecordValue> LocationValues(AdminLocation const& location) {
    return {{"i18nLocation", location.path},
            {"nQuota", location.quota},
            {"nUsedQuota", std::int64_t{0}},
            {"i64LocationId", location.id}};
}

std::vector<RecordValue> CategoryValues(AdminCategory const& category) {
    return {{"Id", static_cast<std::int64_t>(category.id)},
            {"Type", category.type},
            {"Name", category.name},
            {"ValidValues", category.validValues},
            {"DefaultValue", category.defaultValue}};
}

// The object id has to come from the Safe, since an owner entry knows its Safe by name alone.
std::vector<RecordValue> OwnerValues(AdminOwner const& owner, SeedSafe const& safe) {
    return {{"SafeName", owner.safe},
            {"UserName", owner.user},
            {"AccessLevel", owner.authorizations},
            {"Expdt", owner.expiry},
            {"i64SafeObjectId", safe.objectId},
            {"ActiveFrom", owner.activeFrom}};
}

// The issuer's client version of every event is the test Vault's own.
std::vector<RecordValue> EventValues(AdminEvent const& event) {
    return {{"i64EventInstanceId", event.id},
            {"iSourceId", event.source},
            {"iEventTypeId", event.type},
            {"iEventVersion", event.version},
            {"EventCreationDate", event.created},
            {"i18nIssuerUserName", event.issuer},
            {"IssuerClientVersion", std::vector<unsigned char>{9, 0, 80, 0, 1, 0, 2, 0}},
            {"szSafeName", event.safe},
            {"szEventData", event.data}};
}

// The first seed Safe of that name decides, and an access of 0 counts as not being a member. For a
// Safe made at run time the result is false, whoever its creator is.
bool SeededMember(Exchange& exchange, std::string const& safe, std::string const& user) {
    for (SeedSafe const& seeded : exchange.Seed().Safes())
        if (SameName(seeded.name, safe))
            return exchange.Seed().MemberAccess(seeded, user) != 0;
    return false;
}

// Looks at the seed's own list, so a Safe made at run time gives false.
bool IsSeededSafe(Exchange& exchange, std::string const& name) {
    return std::any_of(exchange.Seed().Safes().begin(), exchange.Seed().Safes().end(),
                       [&](SeedSafe const& safe) { return SameName(safe.name, name); });
}

}  // namespace

// "AddSafe" and "UpdSafe": the Safe's description, options and location; a
// record 16 of the Safe as it now is. A Safe made to force file categories
// ("ForceFileCategories" Y) shows it as bit 0x10 of its options.
bool ServeAddSafe(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    ServiceRequest const& request = exchange.message.requests[index];
    VaultSafeState& state = exchange.Seed().SafeState();
    std::string const name = request.Text(VQSVCKEYWORD_ID_SAFENAME);
    std::string const description = request.Unicode(VQSVCKEYWORD_ID_DESCRIPTION, &VERSION_7_00);
    // The flag is added to the options that were sent: 0x20 becomes 0x30 with it and stays 0x20
    // without it.
    std::int64_t const options =
        request.Number(VQSVCKEYWORD_ID_SAFEOPTIONS, 0) |
        (request.Flag(VQSVCKEYWORD_ID_FORCEFILECATEGORIES, false) ? 0x10 : 0);
    AdminSafe made;
    std::string refusal;
    if (request.service == "AddSafe") {
        made.safe.name = name;
        made.safe.options = options;
        // The user of the session becomes the first member, which Text later writes as the
        // creator.
        made.safe.members.push_back({exchange.session->userName, kCreatorAccess});
        made.description = description;
        std::string const location = request.Unicode(VQSVCKEYWORD_ID_DEPARTMENT, &VERSION_7_00);
        // A missing location becomes "\", which HasLocation accepts without an entry.
        made.location = location.empty() ? "\\" : location;
        refusal = state.AddSafe(made, IsSeededSafe(exchange, name));
    } else {
        refusal = state.UpdateSafe(name, description, options, made);
    }
    // The refusal travels to the client inside the answer; the handler returns true for it just as
    // it does for a success.
    if (!refusal.empty()) {
        answer.Fail(refusal);
        return true;
    }
    // The record is written after the state was saved; when saving fails, the answer carries that
    // failure and no record.
    if (Saved(exchange, answer))
        Record(exchange, answer, 16, DetailsValues(made));
    return true;
}

// "AddOwner" and "UpdOwner": the owner of a Safe that exists; a record 2
// of the owner.
bool ServeAddOwner(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    ServiceRequest const& request = exchange.message.requests[index];
    AdminOwner owner;
    owner.safe = request.Unicode(VQSVCKEYWORD_ID_SAFENAME, &VERSION_7_00);
    owner.user = request.Unicode(VQSVCKEYWORD_ID_USERNAME, &VERSION_7_00);
    owner.authorizations = request.Number(VQSVCKEYWORD_ID_AUTHSMASK, 0);
    owner.expiry = request.Number(VQSVCKEYWORD_ID_EXPDT, 0);
    owner.readOnlyDefault = request.Flag(VQSVCKEYWORD_ID_READONLYDEFAULT, false);
    owner.activeFrom = request.Number(VQSVCKEYWORD_ID_ACTIVE_FROM, 0);
    // Found before anything is changed, so an owner cannot be added to a Safe that does not exist.
    // The same pointer later supplies the object id of the record.
    SeedSafe const* safe = exchange.Seed().FindSafe(owner.safe);
    if (safe == nullptr) {
        answer.Fail("OWBTS010E Safe " + owner.safe + " was not found.\n");
        return true;
    }
    // Takes the Safe's own spelling: a request for "OPS" is stored and answered as "Ops" if that
    // is how the Safe was made.
    owner.safe = safe->name;
    VaultSafeState& state = exchange.Seed().SafeState();
    // Worked out here and passed on, because the state object has no access to the seed's members.
    bool const member = SeededMember(exchange, owner.safe, owner.user);
    std::string const refusal = request.service == "AddOwner" ? state.AddOwner(owner, member)
                                                              : state.UpdateOwner(owner, member);
    if (!refusal.empty()) {
        answer.Fail(refusal);
        return true;
    }
    if (Saved(exchange, answer))
        Record(exchange, answer, 2, OwnerValues(owner, *safe));
    return true;
}

// "AddLocationServ" and "UpdLocationServ": a location path and its quota;
// a record 34 of the location.
bool ServeAddLocation(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    ServiceRequest const& request = exchange.message.requests[index];
    AdminLocation location;
    location.path = request.Unicode(VQSVCKEYWORD_ID_DEPARTMENT, &VERSION_7_00);
    location.quota = request.Number(VQSVCKEYWORD_ID_MAXQUOTA, 0);
    VaultSafeState& state = exchange.Seed().SafeState();
    // Both calls complete `location`, one with a new id and the other with the stored one, so the
    // record below is written from the same variable in either case.
    std::string const refusal = request.service == "AddLocationServ"
                                    ? state.AddLocation(location)
                                    : state.UpdateLocation(location);
    if (!refusal.empty()) {
        answer.Fail(refusal);
        return true;
    }
    if (Saved(exchange, answer))
        Record(exchange, answer, 34, LocationValues(location));
    return true;
}

// "DelLocationServ" (a location without Safes), "RenameLocationServ" (its
// 34 under the new path) and "DepList" (the locations the wildcard pattern
// matches, every one when empty).
bool ServeLocationChange(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    ServiceRequest const& request = exchange.message.requests[index];
    std::string const path = request.Unicode(VQSVCKEYWORD_ID_DEPARTMENT, &VERSION_7_00);
    VaultSafeState& state = exchange.Seed().SafeState();
    AdminLocation renamed;
    // Whatever is not a deletion is treated as a rename, so a further service sent to this handler
    // would end up there.
    std::string const refusal =
        request.service == "DelLocationServ"
            ? state.DeleteLocation(path)
            : state.RenameLocation(
                  path, request.Unicode(VQSVCKEYWORD_ID_NEW_DEPARTMENT, &VERSION_7_00), renamed);
    if (!refusal.empty()) {
        answer.Fail(refusal);
        return true;
    }
    // A deletion leaves `renamed` unfilled, so it must not reach the record.
    if (Saved(exchange, answer) && request.service != "DelLocationServ")
        Record(exchange, answer, 34, LocationValues(renamed));
    return true;
}

bool ServeDepartmentsList(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    ServiceRequest const& request = exchange.message.requests[index];
    std::string const pattern = request.Unicode(VQSVCKEYWORD_ID_LOCATIONPATTERN, &VERSION_7_00);
    NamePattern const locations(NamePattern::Kind::Wildcard, pattern.empty() ? "*" : pattern);
    // Locations() returns a copy, so the state is not locked while the records are written.
    for (AdminLocation const& location : exchange.Seed().SafeState().Locations()) {
        bool ok = true;
        if (!locations.Match(location.path, ok))
            continue;
        Record(exchange, answer, 34, LocationValues(location));
        // A record that could not be written ends the list, so the first failure is what the
        // client is told.
        if (answer.rc != 0)
            return true;
    }
    return true;
}

// "AddSafeFileCategoryServ": a category of a Safe that exists; a record 39
// of the category with its new id.
bool ServeAddSafeFileCategory(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    ServiceRequest const& request = exchange.message.requests[index];
    AdminCategory category;
    category.safe = request.Unicode(VQSVCKEYWORD_ID_SAFENAME, &VERSION_7_00);
    category.name = request.Unicode(VQSVCKEYWORD_ID_FILECATEGORYNAME, &VERSION_7_00);
    category.type = request.Number(VQSVCKEYWORD_ID_FILECATEGORYTYPE, 2);
    category.required = request.Flag(VQSVCKEYWORD_ID_FILECATEGORYREQUIRED, false);
    category.validValues = request.Unicode(VQSVCKEYWORD_ID_FILECATEGORYVALIDVALUES, &VERSION_7_00);
    category.defaultValue =
        request.Unicode(VQSVCKEYWORD_ID_FILECATEGORYDEFAULTVALUE, &VERSION_7_00);
    SeedSafe const* safe = exchange.Seed().FindSafe(category.safe);
    if (safe == nullptr) {
        answer.Fail("OWBTS010E Safe " + category.safe + " was not found.\n");
        return true;
    }
    // The category is stored under the Safe's own spelling, which the record and the state file
    // then share.
    category.safe = safe->name;
    // Fills in category.id, which the record below needs, so the record cannot be prepared before
    // this call.
    std::string const refusal = exchange.Seed().SafeState().AddCategory(category);
    if (!refusal.empty()) {
        answer.Fail(refusal);
        return true;
    }
    if (Saved(exchange, answer))
        Record(exchange, answer, 39, CategoryValues(category));
    return true;
}

// "OwnersList": the owners of the Safes the pattern matches (a wildcard
// pattern, every Safe when empty), the seed's members with their access as
// the mask and the owners added here; a user pattern narrows them.
bool ServeOwnersList(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    ServiceRequest const& request = exchange.message.requests[index];
    std::string safePattern = request.Unicode(VQSVCKEYWORD_ID_SAFEPATTERN, &VERSION_7_00);
    std::string userPattern = request.Unicode(VQSVCKEYWORD_ID_USERPATTERN, &VERSION_7_00);
    NamePattern const safes(NamePattern::Kind::Wildcard, safePattern.empty() ? "*" : safePattern);
    NamePattern const users(NamePattern::Kind::Wildcard, userPattern.empty() ? "*" : userPattern);
    VaultSafeState& state = exchange.Seed().SafeState();
    // Pointers to the seed's Safes first, then to those made at run time, so that one loop can
    // serve both kinds without copying them.
    std::vector<SeedSafe const*> all;
    for (SeedSafe const& seeded : exchange.Seed().Safes())
        all.push_back(&seeded);
    for (SeedSafe const* made : state.MadeSafes())
        all.push_back(made);
    for (SeedSafe const* safe : all) {
        bool ok = true;
        if (!safes.Match(safe->name, ok))
            continue;
        std::vector<AdminOwner> owners;
        // Members bring a name and an access value; the expiry and the other fields of the entry
        // keep their defaults.
        for (SeedMember const& member : safe->members)
            owners.push_back({safe->name, member.user, member.access});
        for (AdminOwner const& added : state.Owners(safe->name)) {
            // An added owner with the name of a member takes that member's place, so a change by
            // UpdOwner is shown and the user is listed once. If the seed has "ann" and an entry
            // "ANN" was added, just the entry's rights go out.
            auto same = std::find_if(owners.begin(), owners.end(), [&](AdminOwner const& o) {
                return SameName(o.user, added.user);
            });
            if (same != owners.end())
                *same = added;
            else
                owners.push_back(added);
        }
        for (AdminOwner const& owner : owners) {
            // The user pattern is applied after the merge, so it sees the name as the entry that
            // won spells it.
            if (!users.Match(owner.user, ok))
                continue;
            Record(exchange, answer, 2, OwnerValues(owner, *safe));
            if (answer.rc != 0)
                return true;
        }
    }
    return true;
}

// "DelOwner": an owner added here leaves the Safe.
bool ServeDelOwner(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    ServiceRequest const& request = exchange.message.requests[index];
    std::string const safe = request.Unicode(VQSVCKEYWORD_ID_SAFENAME, &VERSION_7_00);
    std::string const user = request.Unicode(VQSVCKEYWORD_ID_USERNAME, &VERSION_7_00);
    // What can go is an entry in the state's own list. For a seeded member that UpdOwner changed,
    // this takes the change away, and OwnersList shows the seed's rights again.
    std::string const refusal = exchange.Seed().SafeState().DeleteOwner(safe, user);
    if (!refusal.empty())
        answer.Fail(refusal);
    else
        Saved(exchange, answer);
    return true;
}

// "DelSafe" and "RenameSafeServ": only for Safes made here (the seed's
// stay as they are).
bool ServeDelSafe(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    ServiceRequest const& request = exchange.message.requests[index];
    std::string const name = request.Unicode(VQSVCKEYWORD_ID_SAFENAME, &VERSION_7_00);
    // Tested first to give the real reason, since DeleteSafe knows just the Safes made here and
    // would answer that a seeded one was not found.
    if (IsSeededSafe(exchange, name)) {
        answer.Fail("OWBTS042E Safe " + name + " belongs to the seed and stays.\n");
        return true;
    }
    std::string const refusal = exchange.Seed().SafeState().DeleteSafe(name);
    if (!refusal.empty())
        answer.Fail(refusal);
    else
        Saved(exchange, answer);
    return true;
}

bool ServeRenameSafe(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    ServiceRequest const& request = exchange.message.requests[index];
    std::string const name = request.Text(VQSVCKEYWORD_ID_SAFENAME);
    std::string const newName = request.Text(VQSVCKEYWORD_ID_NEW_SAFENAME);
    AdminSafe renamed;
    // The seed is asked about the new name, which it may already use. An old name that belongs to
    // the seed needs no test of its own: RenameSafe does not find it and refuses.
    std::string const refusal = exchange.Seed().SafeState().RenameSafe(
        name, newName, IsSeededSafe(exchange, newName), renamed);
    if (!refusal.empty()) {
        answer.Fail(refusal);
        return true;
    }
    if (Saved(exchange, answer))
        Record(exchange, answer, 16, DetailsValues(renamed));
    return true;
}

// "AddSafeShareServ" and "DelSafeShareServ": a share of a Safe that exists.
bool ServeSafeShare(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    ServiceRequest const& request = exchange.message.requests[index];
    std::string const safe = request.Unicode(VQSVCKEYWORD_ID_SAFENAME, &VERSION_7_00);
    std::string const user = request.Unicode(VQSVCKEYWORD_ID_USERNAME, &VERSION_7_00);
    // Tested for both services, so removing a share from an unknown Safe reports the missing Safe
    // and not the missing share.
    if (exchange.Seed().FindSafe(safe) == nullptr) {
        answer.Fail("OWBTS010E Safe " + safe + " was not found.\n");
        return true;
    }
    VaultSafeState& state = exchange.Seed().SafeState();
    std::string const refusal = request.service == "AddSafeShareServ"
                                    ? state.AddShare(safe, user)
                                    : state.DeleteShare(safe, user);
    // Nothing is saved after a success, because Text does not write shares. Waiting requests are
    // not woken either.
    if (!refusal.empty())
        answer.Fail(refusal);
    return true;
}

// "DelSafeHistory" and "UpdUserSafeOptsServ": a Safe that exists; no
// answer.
bool ServeSafeExists(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    ServiceRequest const& request = exchange.message.requests[index];
    std::string const safe = request.Unicode(VQSVCKEYWORD_ID_SAFENAME, &VERSION_7_00);
    // On success the answer stays as it came in, and the state is not changed.
    if (exchange.Seed().FindSafe(safe) == nullptr)
        answer.Fail("OWBTS010E Safe " + safe + " was not found.\n");
    return true;
}

// "SafeEventAddServ": an event of a Safe that exists, answered as its 58;
// "SafesEventsListServ": the events of the Safes the pattern matches, in
// the order they were added, each a 58.
bool ServeSafeEventAdd(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    ServiceRequest const& request = exchange.message.requests[index];
    AdminEvent event;
    event.safe = request.Text(VQSVCKEYWORD_ID_SAFENAME);
    event.source = request.Number(VQSVCKEYWORD_ID_SOURCEID, 0);
    event.type = request.Number(VQSVCKEYWORD_ID_EVENTTYPEID, 0);
    event.version = request.Number(VQSVCKEYWORD_ID_EVENT_VERSION, 0);
    event.data = request.Unicode(VQSVCKEYWORD_ID_EVENTDATA, &VERSION_6_00);
    // The issuer and the time come from the session and the Vault's profile, so the request cannot
    // set them.
    event.issuer = exchange.session->userName;
    event.created = exchange.Profile().Now();
    SeedSafe const* safe = exchange.Seed().FindSafe(event.safe);
    if (safe == nullptr) {
        answer.Fail("OWBTS010E Safe " + event.safe + " was not found.\n");
        return true;
    }
    // Stored with the Safe's own spelling, which is also the name that SafesEventsListServ matches
    // its pattern against.
    event.safe = safe->name;
    exchange.Seed().SafeState().AddEvent(event);
    // Wakes the requests that wait for a change, but saves nothing, because events are not part of
    // the state file.
    exchange.Seed().SafeState().NoteChange();
    Record(exchange, answer, 58, EventValues(event));
    return true;
}

bool ServeSafesEventsList(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    ServiceRequest const& request = exchange.message.requests[index];
    std::string const pattern = request.Text(VQSVCKEYWORD_ID_SAFESPATTERN);
    NamePattern const safes(NamePattern::Kind::Wildcard, pattern.empty() ? "*" : pattern);
    // Goes through a copy of the events, so one added meanwhile is left for the next request.
    for (AdminEvent const& event : exchange.Seed().SafeState().Events()) {
        bool ok = true;
        if (!safes.Match(event.safe, ok))
            continue;
        Record(exchange, answer, 58, EventValues(event));
        if (answer.rc != 0)
            return true;
    }
    return true;
}

// "WaitForSafeUpdate": the answer (no records) comes when the Safes change
// after the request came, or after the wait's end (then the same answer).
bool ServeWaitForSafeUpdate(Exchange& exchange, std::size_t, RequestAnswer&) {
    constexpr int kWaitSeconds = 10;
    VaultSafeState const& state = exchange.Seed().SafeState();
    // Read before the wait begins and then compared with: if a change falls between these two
    // lines, the counts differ and the wait ends at once. Changes of owners, locations, categories
    // and events count too, since they raise the same number.
    std::uint64_t const seen = state.Changes();
    // A stopping Vault ends the wait within about one slice of 100 ms, and the log then shows
    // `changed` as false.
    bool const changed = state.WaitForChange(seen, exchange.context.stopping, kWaitSeconds);
    exchange.Log(JsonLine().Text("event", "safe update wait").Bool("changed", changed));
    return true;
}

// "SafeFileCategoriesListServ" (the Safe's categories the wildcard pattern
// matches, every one when empty), "UpdateSafeFileCategoryServ" and
// "DeleteSafeFileCategoryServ" (by the category's id).
bool ServeSafeFileCategories(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    ServiceRequest const& request = exchange.message.requests[index];
    std::string const name = request.Unicode(VQSVCKEYWORD_ID_SAFENAME, &VERSION_7_00);
    // Comes before the services part ways, so the three of them answer an unknown Safe alike. The
    // lookups below use the Safe's own spelling.
    SeedSafe const* safe = exchange.Seed().FindSafe(name);
    if (safe == nullptr) {
        answer.Fail("OWBTS010E Safe " + name + " was not found.\n");
        return true;
    }
    VaultSafeState& state = exchange.Seed().SafeState();
    if (request.service == "SafeFileCategoriesListServ") {
        std::string const pattern =
            request.Unicode(VQSVCKEYWORD_ID_FILECATEGORYPATTERN, &VERSION_7_00);
        NamePattern const names(NamePattern::Kind::Wildcard, pattern.empty() ? "*" : pattern);
        for (AdminCategory const& category : state.Categories(safe->name)) {
            bool ok = true;
            if (names.Match(category.name, ok))
                Record(exchange, answer, 39, CategoryValues(category));
            // As in the other lists, the first record that fails ends the answer.
            if (answer.rc != 0)
                return true;
        }
        return true;
    }
    AdminCategory category;
    category.safe = safe->name;
    // Both remaining services find the category by this id together with the Safe. An id missing
    // from the request is read as 0 and goes through the same search.
    category.id = static_cast<std::uint32_t>(request.Number(VQSVCKEYWORD_ID_FILECATEGORYID, 0));
    std::string refusal;
    if (request.service == "UpdateSafeFileCategoryServ") {
        category.required = request.Flag(VQSVCKEYWORD_ID_FILECATEGORYREQUIRED, false);
        category.validValues =
            request.Unicode(VQSVCKEYWORD_ID_FILECATEGORYVALIDVALUES, &VERSION_7_00);
        category.defaultValue =
            request.Unicode(VQSVCKEYWORD_ID_FILECATEGORYDEFAULTVALUE, &VERSION_7_00);
        // Besides storing the new values, this fills in the name and type of `category`, which
        // CategoryValues reads below.
        refusal = state.UpdateCategory(category);
    } else {
        refusal = state.DeleteCategory(category.safe, category.id);
    }
    if (!refusal.empty()) {
        answer.Fail(refusal);
        return true;
    }
    // A deleted category is answered without a record; after an update the completed entry is sent
    // back.
    if (Saved(exchange, answer) && request.service == "UpdateSafeFileCategoryServ")
        Record(exchange, answer, 39, CategoryValues(category));
    return true;
}

}  // namespace testvault
