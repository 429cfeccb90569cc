// The control commands that change the seed while the Vault runs
// (VaultControl.h).

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "Owbglbl/BinVersionInfoText.h"
#include "testvault/VaultControl.h"

namespace testvault {

namespace {

using Keys = std::map<std::string, std::string>;

// An absent key and one with an empty value look the same to the callers, so "User=" is refused
// just as a missing User is.
std::string Key(Keys const& keys, char const* name) {
    auto const found = keys.find(name);
    return found == keys.end() ? std::string() : found->second;
}

bool Same(std::string const& a, std::string const& b) {
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

// The number a key gives, 0 when the key is absent; false when it is no
// number.
bool Number(Keys const& keys, char const* name, std::int64_t& value) {
    std::string const text = Key(keys, name);
    value = 0;
    if (text.empty())
        return true;
    // strtoll stops at the first character it cannot use, so "12x" leaves end at the x and is
    // refused; errno catches a number too large for the type.
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(text.c_str(), &end, 10);
    return errno == 0 && *end == '\0';
}

// Returns a pointer into the seed's own list, so writes through it change the seed. It holds only
// until the list grows or shrinks, and only inside the VaultSeed::Change call that supplied the
// data.
SeedObject* FindObject(VaultSeed::SeedData const& data, Keys const& keys) {
    for (SeedObject& object : data.objects)
        if (Same(object.safe, Key(keys, "Safe")) && Same(object.name, Key(keys, "Name")))
            return &object;
    return nullptr;
}

// A removed user stays in the list with its flag set and is skipped here, so a second remove-user
// for the same name answers "no user".
SeedUser* FindUser(VaultSeed::SeedData const& data, Keys const& keys) {
    for (SeedUser& user : data.users)
        if (!user.removed && Same(user.name, Key(keys, "Name")))
            return &user;
    return nullptr;
}

// A change of one object; "" when done.
std::string ChangeObject(VaultSeed::SeedData const& data, std::string const& command,
                         Keys const& keys) {
    SeedObject* object = FindObject(data, keys);
    if (object == nullptr)
        return "no object " + Key(keys, "Name") + " in Safe " + Key(keys, "Safe");
    using Dates = SeedProfile::ChangeDates;
    Dates const dates = data.profile.changeDates;
    if (command == "content") {
        std::int64_t date = 0;
        std::int64_t version = 0;
        // Both numbers are checked before the object is touched, so a bad one leaves it as it was.
        // Zero stands for "not given" from here on, so CreationDate=0 acts like no date.
        if (!Number(keys, "CreationDate", date) || !Number(keys, "ObjectVersionId", version))
            return "CreationDate and ObjectVersionId are numbers";
        object->content = Key(keys, "Text");
        // The revision moves under each ChangeDates setting, even where the date, version number
        // and file number all stay.
        ++object->revision;
        if (dates != Dates::Later) {
            // Nothing but the date of its second, or not even that, tells
            // the new version from the old.
            if (dates == Dates::Second)
                object->creationDate = date != 0 ? date : data.profile.Now();
            return "";
        }
        // The date moves forward even when the clock has not: an object dated 1000 gets 1001 if
        // Now() is 1000, and 1500 if Now() is 1500. A date given in the command is taken as it is,
        // even an earlier one.
        object->creationDate =
            date != 0 ? date : std::max(object->creationDate + 1, data.profile.Now());
        // An object that has a version number gets the next one.
        object->versionId =
            version != 0 ? version : object->versionId + (object->versionId != 0 ? 1 : 0);
        // A new version has a number of its own.
        std::int64_t last = 0;
        // The highest file number over all objects, this one included, so the new number differs
        // from its old one too: 4, 9 and 7 give 10.
        for (SeedObject const& other : data.objects)
            last = std::max(last, other.fileId);
        object->fileId = last + 1;
    } else if (command == "category") {
        if (dates == Dates::Second)
            object->creationDate = data.profile.Now();
        std::string const name = Key(keys, "Category");
        if (name.empty())
            return "no Category";
        // Category names match without regard to case, and a match keeps the spelling it already
        // has; only the value is replaced.
        auto same = [&](auto const& category) { return Same(category.first, name); };
        auto const found = std::find_if(object->categories.begin(), object->categories.end(), same);
        if (found == object->categories.end())
            object->categories.emplace_back(name, Key(keys, "Text"));
        else
            found->second = Key(keys, "Text");
    } else if (command == "record") {
        std::string const field = Key(keys, "Field");
        if (field.empty())
            return "no Field";
        // Field names, unlike category names, must match exactly, so a different case adds a
        // second entry.
        auto same = [&](auto const& set) { return set.first == field; };
        auto const found =
            std::find_if(object->recordFields.begin(), object->recordFields.end(), same);
        if (found == object->recordFields.end())
            object->recordFields.emplace_back(field, Key(keys, "Text"));
        else
            found->second = Key(keys, "Text");
    } else if (command == "remove-object") {
        // The pointer's distance from the start of the list gives the index to erase. After this
        // the pointer is no longer valid, and nothing below uses it.
        data.objects.erase(data.objects.begin() + (object - data.objects.data()));
    } else {
        if (Key(keys, "User").empty())
            return "no User";
        // The user is not looked up, so a name the seed does not know is accepted, and a repeated
        // deny adds it again.
        object->deniedApplications.push_back(Key(keys, "User"));
    }
    return "";
}

std::string ChangeUser(VaultSeed::SeedData const& data, std::string const& command,
                       Keys const& keys) {
    SeedUser* user = FindUser(data, keys);
    if (user == nullptr)
        return "no user " + Key(keys, "Name");
    if (command == "remove-user") {
        user->removed = true;
    } else if (command == "lock-user") {
        user->locked = true;
        user->lockText = Key(keys, "Text");
    } else {
        user->expired = true;
    }
    return "";
}

// Both IsSeedChange and HandleSeedChange read these two tables. A name added here also needs its
// own branch in ChangeObject or ChangeUser, or it would run as their last one, deny or
// expire-user.
char const* const kObjectCommands[] = {"content", "category", "record", "remove-object", "deny"};
char const* const kUserCommands[] = {"remove-user", "lock-user", "expire-user"};

template <class List>
bool Among(List const& list, std::string const& command) {
    // Each table entry is compared with a std::string, so the characters are compared and not the
    // pointers.
    return std::find(std::begin(list), std::end(list), command) != std::end(list);
}

}  // namespace

bool IsSeedChange(std::string const& command) {
    return Among(kObjectCommands, command) || Among(kUserCommands, command) || command == "clock" ||
           command == "version";
}

bool HandleSeedChange(std::string const& command, Keys const& keys, VaultSeed& seed,
                      std::string& answer) {
    auto const among = [&](auto const& list) { return Among(list, command); };
    std::string why;
    if (among(kObjectCommands)) {
        // The text the callback returns comes back from Change as the reason, empty when the
        // change was made.
        why = seed.Change(
            [&](VaultSeed::SeedData const& data) { return ChangeObject(data, command, keys); });
    } else if (among(kUserCommands)) {
        why = seed.Change(
            [&](VaultSeed::SeedData const& data) { return ChangeUser(data, command, keys); });
    } else if (command == "clock") {
        char* end = nullptr;
        std::string const text = Key(keys, "Offset");
        long long const offset = std::strtoll(text.c_str(), &end, 10);
        // The empty text needs its own test, because strtoll also stops at the terminator there.
        // The offset replaces the earlier one and does not add to it: 60 sent twice leaves 60.
        if (text.empty() || *end != '\0')
            why = "Offset is not a number";
        else
            why = seed.Change([&](VaultSeed::SeedData const& data) {
                data.profile.clockOffset = offset;
                return std::string();
            });
    } else if (command == "version") {
        // The protocol version from the next message on: a session made at
        // a version whose logon the Vault plays, then spoken at an older one.
        std::string const text = Key(keys, "Version");
        // The text is parsed and checked before Change is called, so a refused version does not
        // wait for the requests being served.
        BinVersionInfoText version{};
        BinVersionInfoTextFromText(&version, text.c_str());
        if (IsValidVersionText(text.c_str()) != 0)
            why = "bad Version " + text;
        else
            why = seed.Change([&](VaultSeed::SeedData const& data) {
                data.profile.version = version.version;
                return std::string();
            });
    } else {
        // The answer is left untouched for a command that is none of these.
        return false;
    }
    answer = why.empty() ? "ok" : "error " + why;
    return true;
}

}  // namespace testvault
