// The file services that change one object, and the folders and files
// state of the test Vault (VaultFolders.h).
//
// MoveFileInSafeServ: SOURCE and DESTINATION are folder, backslash, name;
// the Safe must be one the session's user may store into. A missing source
// fails with OWBTS053E, a destination that is taken with OWBTS054E; the
// answer is the moved object's 12.
//
// DelFile, UndeleteFileServ, LockFileServ, UnLockFileServ, ResetFileFlags,
// SetCIFSFileAttributesServ, ByteLevelLockServ: FILENAME is folder,
// backslash, name in a Safe the user sees; the answer is the object's 12
// after the change (a delete's with DeletedBy, a lock's with LockedBy, the
// user the lock names or the session's). A file that is not there (for an
// undelete: not deleted) fails with OWBTS053E; the changing services need
// the store right (OWBTS017E). A delete of a file another user locked
// fails with OWBTS057E unless FORCEIFILOCK is "Y".
//
// AddDir, DelDir and MoveFolderInSafeServ change the folders (below). The
// objects a folder holds are the seed's and the moved ones (a store's own
// objects stay where they were stored).

#include "testvault/VaultFolders.h"

#include <strings.h>

#include <cctype>
#include <map>
#include <memory>
#include <mutex>

#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"
#include "testvault/VaultFiles.h"
#include "testvault/VaultRecords.h"
#include "testvault/VaultServices.h"

namespace testvault {

namespace {

// Every copy a move made stays alive (a request served beside the move may
// still hold the one it found); `current` names the object's newest place.
struct FileRegistry {
    std::mutex mutex;
    std::vector<std::unique_ptr<SeedObject>> copies;
    std::map<std::int64_t, SeedObject const*> current;  // by file number
    std::map<std::int64_t, SeedObject const*> deleted;  // the object as it was
    std::map<std::int64_t, std::string> deletedBy;
    std::map<std::int64_t, std::string> lockedBy;
};

FileRegistry& Files() {
    static FileRegistry registry;
    return registry;
}

// One change of the folders and files at a time (a change reads, decides
// and writes as one step); taken before the registry's lock.
std::mutex g_ChangeMutex;

// The folders made by AddDir, by Safe and lower-case path, with the path as
// made.
struct FolderRegistry {
    std::mutex mutex;
    std::map<std::string, std::map<std::string, std::string>> made;
};

FolderRegistry& Folders() {
    static FolderRegistry registry;
    return registry;
}

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool SamePlace(SeedObject const& object, std::string const& safe, std::string const& folder,
               std::string const& name) {
    return strcasecmp(object.safe.c_str(), safe.c_str()) == 0 &&
           strcasecmp(object.folder.c_str(), TrimFolder(folder).c_str()) == 0 &&
           strcasecmp(object.name.c_str(), name.c_str()) == 0;
}

// With the registry's lock held.
bool HiddenLocked(FileRegistry const& registry, SeedObject const& object) {
    if (registry.deleted.count(object.fileId) != 0)
        return true;
    auto const found = registry.current.find(object.fileId);
    return found != registry.current.end() && found->second != &object;
}

}  // namespace

SeedObject const* FindMovedObject(std::string const& safe, std::string const& folder,
                                  std::string const& name) {
    FileRegistry& registry = Files();
    std::lock_guard<std::mutex> lock(registry.mutex);
    for (auto const& entry : registry.current)
        if (registry.deleted.count(entry.first) == 0 &&
            SamePlace(*entry.second, safe, folder, name))
            return entry.second;
    return nullptr;
}

bool IsMovedAway(SeedObject const& object) {
    FileRegistry& registry = Files();
    std::lock_guard<std::mutex> lock(registry.mutex);
    return HiddenLocked(registry, object);
}

std::vector<SeedObject const*> PlacedObjects(std::vector<SeedObject const*> const& candidates) {
    FileRegistry& registry = Files();
    std::lock_guard<std::mutex> lock(registry.mutex);
    std::vector<SeedObject const*> placed;
    placed.reserve(candidates.size() + registry.current.size());
    for (SeedObject const* object : candidates)
        if (registry.deleted.count(object->fileId) == 0 &&
            registry.current.count(object->fileId) == 0)
            placed.push_back(object);
    for (auto const& entry : registry.current)
        if (registry.deleted.count(entry.first) == 0)
            placed.push_back(entry.second);
    return placed;
}

namespace {

// The Safe of a file service the session's user sees (and, for a change,
// may store into); else the answer says why and null comes back.
SeedSafe const* FileServiceSafe(Exchange& exchange, std::string const& name, bool change,
                                RequestAnswer& answer) {
    VaultSeed const& seed = exchange.Seed();
    SeedSafe const* safe = seed.FindSafe(name);
    std::uint32_t const access =
        safe != nullptr ? seed.Access(*safe, exchange.session->userName) : 0;
    if (access == 0) {
        answer.Fail("OWBTS010E Safe " + name + " was not found.\n");
        return nullptr;
    }
    if (change && (access & kAccessStore) == 0) {
        answer.Fail("OWBTS017E User " + exchange.session->userName +
                    " is not authorized to change files in Safe " + safe->name + ".\n");
        return nullptr;
    }
    return safe;
}

// The object's 12 with its state (locker, deleter).
bool AnswerFile(Exchange& exchange, SeedObject const& object, SeedSafe const& safe,
                RequestAnswer& answer) {
    std::vector<RecordValue> values = FileRecordValues(object, safe);
    {
        FileRegistry& registry = Files();
        std::lock_guard<std::mutex> lock(registry.mutex);
        auto const locker = registry.lockedBy.find(object.fileId);
        if (locker != registry.lockedBy.end())
            values.push_back({"LockedBy", locker->second});
        auto const deleter = registry.deletedBy.find(object.fileId);
        if (deleter != registry.deletedBy.end())
            values.push_back({"DeletedBy", deleter->second});
    }
    std::string why;
    if (!AddRecord(answer, 12, exchange.RecordPeer(), values, why))
        answer.Fail("OWBTS011E The test Vault cannot write its answer: " + why + "\n");
    return true;
}

enum class FileChange { Delete, Undelete, Lock, Unlock, None };

struct FileStateRow {
    char const* service;
    FileChange change;
};

constexpr FileStateRow kFileStateRows[] = {
    {"DelFile", FileChange::Delete},         {"UndeleteFileServ", FileChange::Undelete},
    {"LockFileServ", FileChange::Lock},      {"UnLockFileServ", FileChange::Unlock},
    {"ResetFileFlags", FileChange::None},    {"SetCIFSFileAttributesServ", FileChange::None},
    {"ByteLevelLockServ", FileChange::None},
};

}  // namespace

bool ServeFileState(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    std::lock_guard<std::mutex> serial(g_ChangeMutex);
    ServiceRequest const& request = exchange.message.requests[index];
    std::string const& service = request.service;
    FileChange change = FileChange::None;
    for (FileStateRow const& row : kFileStateRows)
        if (service == row.service)
            change = row.change;
    SeedSafe const* safe =
        FileServiceSafe(exchange, request.Unicode(VQSVCKEYWORD_ID_SAFENAME, &VERSION_7_00),
                        change != FileChange::None, answer);
    if (safe == nullptr)
        return true;
    std::string folder, name;
    SplitFolder(request.Unicode(VQSVCKEYWORD_ID_FILENAME, &VERSION_7_00), folder, name);
    std::string const user = exchange.session->userName;
    FileRegistry& registry = Files();
    SeedObject const* object = nullptr;
    if (change == FileChange::Undelete) {
        std::lock_guard<std::mutex> lock(registry.mutex);
        for (auto const& entry : registry.deleted)
            if (SamePlace(*entry.second, safe->name, folder, name))
                object = entry.second;
        if (object != nullptr) {
            registry.deleted.erase(object->fileId);
            registry.deletedBy.erase(object->fileId);
        }
    } else {
        object = FindObject(exchange.Seed(), safe->name, folder, name);
    }
    if (object == nullptr) {
        answer.Fail("OWBTS053E File " + folder + "\\" + name + " does not exist.\n");
        return true;
    }
    {
        std::lock_guard<std::mutex> lock(registry.mutex);
        auto const locker = registry.lockedBy.find(object->fileId);
        switch (change) {
            case FileChange::Delete:
                if (locker != registry.lockedBy.end() &&
                    strcasecmp(locker->second.c_str(), user.c_str()) != 0 &&
                    !request.Flag(VQSVCKEYWORD_ID_FORCEIFILOCK, false)) {
                    answer.Fail("OWBTS057E File " + folder + "\\" + name + " is locked by " +
                                locker->second + ".\n");
                    return true;
                }
                registry.deleted[object->fileId] = object;
                registry.deletedBy[object->fileId] = user;
                break;
            case FileChange::Lock: {
                std::string const named = request.Unicode(VQSVCKEYWORD_ID_USERNAME, &VERSION_7_00);
                registry.lockedBy[object->fileId] = named.empty() ? user : named;
                break;
            }
            case FileChange::Unlock:
                registry.lockedBy.erase(object->fileId);
                break;
            case FileChange::Undelete:
            case FileChange::None:
                break;
        }
    }
    return AnswerFile(exchange, *object, *safe, answer);
}

bool ServeMoveFile(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    std::lock_guard<std::mutex> serial(g_ChangeMutex);
    ServiceRequest const& request = exchange.message.requests[index];
    VaultSeed const& seed = exchange.Seed();
    std::string folder, name, newFolder, newName;
    SplitFolder(request.Unicode(VQSVCKEYWORD_ID_SOURCE, &VERSION_7_00), folder, name);
    SplitFolder(request.Unicode(VQSVCKEYWORD_ID_DESTINATION, &VERSION_7_00), newFolder, newName);
    SeedSafe const* safe = FileServiceSafe(
        exchange, request.Unicode(VQSVCKEYWORD_ID_SAFENAME, &VERSION_7_00), true, answer);
    if (safe == nullptr)
        return true;
    SeedObject const* object = FindObject(seed, safe->name, folder, name);
    if (object == nullptr) {
        answer.Fail("OWBTS053E File " + folder + "\\" + name + " does not exist.\n");
        return true;
    }
    SeedObject const* taken = FindObject(seed, safe->name, newFolder, newName);
    if (taken != nullptr && taken != object) {
        answer.Fail("OWBTS054E File " + newFolder + "\\" + newName + " already exists.\n");
        return true;
    }
    auto copy = std::make_unique<SeedObject>(*object);
    copy->folder = newFolder;
    copy->name = newName;
    SeedObject const* moved = copy.get();
    {
        FileRegistry& registry = Files();
        std::lock_guard<std::mutex> lock(registry.mutex);
        registry.copies.push_back(std::move(copy));
        registry.current[moved->fileId] = moved;
    }
    return AnswerFile(exchange, *moved, *safe, answer);
}

namespace {

// The objects of the Safe at their places now.
std::vector<SeedObject const*> SafeObjects(VaultSeed const& seed, std::string const& safe) {
    std::vector<SeedObject const*> placed;
    for (SeedObject const* object : PlacedObjects(seed.ObjectsOfSafe(safe)))
        if (strcasecmp(object->safe.c_str(), safe.c_str()) == 0)
            placed.push_back(object);
    return placed;
}

// Root, a folder AddDir made, or a folder that holds an object (or a
// folder that does).
bool FolderExists(VaultSeed const& seed, std::string const& safe, std::string const& folder) {
    if (strcasecmp(folder.c_str(), "Root") == 0)
        return true;
    {
        FolderRegistry& folders = Folders();
        std::lock_guard<std::mutex> lock(folders.mutex);
        auto const made = folders.made.find(Lower(safe));
        if (made != folders.made.end() && made->second.count(Lower(folder)) != 0)
            return true;
    }
    for (SeedObject const* object : SafeObjects(seed, safe))
        if (IsInFolder(object->folder, folder, true))
            return true;
    return false;
}

std::string Parent(std::string const& folder) {
    std::size_t const cut = folder.rfind('\\');
    return cut == std::string::npos ? std::string() : folder.substr(0, cut);
}

}  // namespace

// AddDir and DelDir: FOLDERNAME is the folder (a trailing backslash or
// not). A made folder's parent must be there (OWBTS048E) and the folder not
// (OWBTS046E); a deleted one must be there (OWBTS048E) and hold no object
// (OWBTS047E). Root is never made or deleted.
bool ServeFolderAddDelete(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    std::lock_guard<std::mutex> serial(g_ChangeMutex);
    ServiceRequest const& request = exchange.message.requests[index];
    bool const add = request.service == "AddDir";
    SeedSafe const* safe = FileServiceSafe(
        exchange, request.Unicode(VQSVCKEYWORD_ID_SAFENAME, &VERSION_7_00), true, answer);
    if (safe == nullptr)
        return true;
    VaultSeed const& seed = exchange.Seed();
    std::string const folder =
        TrimFolder(request.Unicode(VQSVCKEYWORD_ID_FOLDERNAME, &VERSION_7_00));
    std::string const parent = Parent(folder);
    if (parent.empty() || !FolderExists(seed, safe->name, add ? parent : folder)) {
        answer.Fail("OWBTS048E Folder " + (add ? parent : folder) + " was not found.\n");
        return true;
    }
    if (add && FolderExists(seed, safe->name, folder)) {
        answer.Fail("OWBTS046E Folder " + folder + " already exists.\n");
        return true;
    }
    if (!add)
        for (SeedObject const* object : SafeObjects(seed, safe->name))
            if (IsInFolder(object->folder, folder, true)) {
                answer.Fail("OWBTS047E Folder " + folder + " is not empty.\n");
                return true;
            }
    FolderRegistry& folders = Folders();
    std::lock_guard<std::mutex> lock(folders.mutex);
    std::map<std::string, std::string>& made = folders.made[Lower(safe->name)];
    if (add) {
        made[Lower(folder)] = folder;
    } else {
        for (auto at = made.begin(); at != made.end();)
            at = IsInFolder(at->second, folder, true) ? made.erase(at) : std::next(at);
    }
    return true;
}

// MoveFolderInSafeServ: SOURCE and DESTINATION are the folder's old and new
// whole paths (a trailing backslash or not). The folder must be there
// (OWBTS048E), the destination's parent too and the destination not
// (OWBTS046E), nor inside the folder (OWBTS049E). Every object in or below
// the folder, and every folder made below it, moves along.
bool ServeMoveFolder(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    std::lock_guard<std::mutex> serial(g_ChangeMutex);
    ServiceRequest const& request = exchange.message.requests[index];
    SeedSafe const* safe = FileServiceSafe(
        exchange, request.Unicode(VQSVCKEYWORD_ID_SAFENAME, &VERSION_7_00), true, answer);
    if (safe == nullptr)
        return true;
    VaultSeed const& seed = exchange.Seed();
    std::string const source = TrimFolder(request.Unicode(VQSVCKEYWORD_ID_SOURCE, &VERSION_7_00));
    std::string const target =
        TrimFolder(request.Unicode(VQSVCKEYWORD_ID_DESTINATION, &VERSION_7_00));
    std::string const parent = Parent(target);
    if (Parent(source).empty() || !FolderExists(seed, safe->name, source) || parent.empty() ||
        !FolderExists(seed, safe->name, parent)) {
        answer.Fail("OWBTS048E Folder " + source + " was not found.\n");
        return true;
    }
    // A rename that changes only the case of the name keeps the folder's
    // place.
    bool const caseOnly = strcasecmp(target.c_str(), source.c_str()) == 0;
    if (!caseOnly && IsInFolder(target, source, true)) {
        answer.Fail("OWBTS049E Folder " + source + " cannot move into itself.\n");
        return true;
    }
    if (!caseOnly && FolderExists(seed, safe->name, target)) {
        answer.Fail("OWBTS046E Folder " + target + " already exists.\n");
        return true;
    }
    auto const moved = [&](std::string const& folder) {
        return target + folder.substr(source.size());
    };
    std::vector<std::unique_ptr<SeedObject>> copies;
    for (SeedObject const* object : SafeObjects(seed, safe->name)) {
        if (!IsInFolder(object->folder, source, true))
            continue;
        copies.push_back(std::make_unique<SeedObject>(*object));
        copies.back()->folder = moved(object->folder);
    }
    {
        FileRegistry& registry = Files();
        std::lock_guard<std::mutex> lock(registry.mutex);
        for (std::unique_ptr<SeedObject>& copy : copies) {
            registry.current[copy->fileId] = copy.get();
            registry.copies.push_back(std::move(copy));
        }
    }
    FolderRegistry& folders = Folders();
    std::lock_guard<std::mutex> lock(folders.mutex);
    std::map<std::string, std::string>& made = folders.made[Lower(safe->name)];
    std::vector<std::string> renamed;
    for (auto at = made.begin(); at != made.end();) {
        if (IsInFolder(at->second, source, true)) {
            renamed.push_back(moved(at->second));
            at = made.erase(at);
        } else {
            ++at;
        }
    }
    for (std::string const& folder : renamed)
        made[Lower(folder)] = folder;
    return true;
}

bool AnswerFolders(Exchange& exchange, SeedSafe const& safe, RequestAnswer& answer) {
    std::map<std::string, std::string> folders;  // lower-case path: path
    for (SeedObject const* object : SafeObjects(exchange.Seed(), safe.name))
        for (std::string folder = object->folder; !Parent(folder).empty(); folder = Parent(folder))
            folders.emplace(Lower(folder), folder);
    {
        FolderRegistry& registry = Folders();
        std::lock_guard<std::mutex> lock(registry.mutex);
        auto const made = registry.made.find(Lower(safe.name));
        if (made != registry.made.end())
            folders.insert(made->second.begin(), made->second.end());
    }
    std::string why;
    for (auto const& folder : folders)
        if (!AddRecord(answer, 12, exchange.RecordPeer(),
                       {{"FileName", folder.second},
                        {"CreatedBy", std::string("Administrator")},
                        {"i64SafeId", safe.objectId}},
                       why)) {
            answer.Fail("OWBTS011E The test Vault cannot write its answer: " + why + "\n");
            return true;
        }
    return true;
}

bool AnswerPathAsFile(Exchange& exchange, SeedSafe const& safe, std::string const& path,
                      RequestAnswer& answer) {
    VaultSeed const& seed = exchange.Seed();
    std::string folder, name;
    SplitFolder(path, folder, name);
    if (SeedObject const* object = FindObject(seed, safe.name, folder, name))
        return AnswerFile(exchange, *object, safe, answer);
    // A folder (empty) lists nothing; a path that names neither is the
    // Vault's "not found", or an answer without a record, which a file's
    // details and its existence check both read as "no such file".
    if (!FolderExists(seed, safe.name, path) && !seed.Profile().missingFileEmpty)
        answer.Fail("OWBTS055E Object " + path + " was not found.\n");
    return true;
}

}  // namespace testvault
