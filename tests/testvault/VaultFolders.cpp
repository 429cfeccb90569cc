// MoveFileInSafeServ and the folders and files state of the test Vault
// (VaultFolders.h).
//
// MoveFileInSafeServ: SOURCE and DESTINATION are folder, backslash, name;
// the Safe must be one the session's user may store into. A missing source
// fails with OWBTS053E, a destination that is taken with OWBTS054E; the
// answer is the moved object's 12.

#include "testvault/VaultFolders.h"

#include <strings.h>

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
struct MovedRegistry {
    std::mutex mutex;
    std::vector<std::unique_ptr<SeedObject>> copies;
    std::map<std::int64_t, SeedObject const*> current;  // by file number
};

MovedRegistry& Moved() {
    static MovedRegistry registry;
    return registry;
}

bool SamePlace(SeedObject const& object, std::string const& safe, std::string const& folder,
               std::string const& name) {
    return strcasecmp(object.safe.c_str(), safe.c_str()) == 0 &&
           strcasecmp(object.folder.c_str(), TrimFolder(folder).c_str()) == 0 &&
           strcasecmp(object.name.c_str(), name.c_str()) == 0;
}

}  // namespace

SeedObject const* FindMovedObject(std::string const& safe, std::string const& folder,
                                  std::string const& name) {
    MovedRegistry& registry = Moved();
    std::lock_guard<std::mutex> lock(registry.mutex);
    for (auto const& entry : registry.current)
        if (SamePlace(*entry.second, safe, folder, name))
            return entry.second;
    return nullptr;
}

bool IsMovedAway(SeedObject const& object) {
    MovedRegistry& registry = Moved();
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto const found = registry.current.find(object.fileId);
    return found != registry.current.end() && found->second != &object;
}

std::vector<SeedObject const*> PlacedObjects(std::vector<SeedObject const*> const& candidates) {
    MovedRegistry& registry = Moved();
    std::lock_guard<std::mutex> lock(registry.mutex);
    std::vector<SeedObject const*> placed;
    placed.reserve(candidates.size() + registry.current.size());
    for (SeedObject const* object : candidates) {
        auto const found = registry.current.find(object->fileId);
        if (found == registry.current.end())
            placed.push_back(object);
    }
    for (auto const& entry : registry.current)
        placed.push_back(entry.second);
    return placed;
}

bool ServeMoveFile(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    ServiceRequest const& request = exchange.message.requests[index];
    VaultSeed const& seed = exchange.Seed();
    std::string const safeName = request.Unicode(VQSVCKEYWORD_ID_SAFENAME, &VERSION_7_00);
    std::string folder, name, newFolder, newName;
    SplitFolder(request.Unicode(VQSVCKEYWORD_ID_SOURCE, &VERSION_7_00), folder, name);
    SplitFolder(request.Unicode(VQSVCKEYWORD_ID_DESTINATION, &VERSION_7_00), newFolder, newName);
    SeedSafe const* safe = seed.FindSafe(safeName);
    std::uint32_t const access =
        safe != nullptr ? seed.Access(*safe, exchange.session->userName) : 0;
    if (access == 0) {
        answer.Fail("OWBTS010E Safe " + safeName + " was not found.\n");
        return true;
    }
    if ((access & kAccessStore) == 0) {
        answer.Fail("OWBTS017E User " + exchange.session->userName +
                    " is not authorized to move files in Safe " + safe->name + ".\n");
        return true;
    }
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
        MovedRegistry& registry = Moved();
        std::lock_guard<std::mutex> lock(registry.mutex);
        registry.copies.push_back(std::move(copy));
        registry.current[moved->fileId] = moved;
    }
    std::string why;
    if (!AddRecord(answer, 12, exchange.RecordPeer(), FileRecordValues(*moved, *safe), why))
        answer.Fail("OWBTS011E The test Vault cannot write its answer: " + why + "\n");
    return true;
}

}  // namespace testvault
