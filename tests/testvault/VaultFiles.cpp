#include "testvault/VaultFiles.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "testvault/VaultFolders.h"

namespace testvault {

int ObjectType(SeedObject const& object) {
    return object.password ? kObjectTypePassword : kObjectTypeFile;
}

std::string ObjectContent(SeedObject const& object) {
    if (!object.password || object.verbatim)
        return object.content;
    std::string content = object.content;
    content.push_back('\0');
    if (content.size() < kPasswordObjectSize)
        content.resize(kPasswordObjectSize, '\0');
    return content;
}

std::vector<RecordValue> FileRecordValues(SeedObject const& object, SeedSafe const& safe) {
    std::int64_t const size = static_cast<std::int64_t>(ObjectContent(object).size());
    std::vector<RecordValue> values{
        {"FileName", object.name},
        {"CreationDate", object.creationDate},
        {"CreatedBy", std::string("Administrator")},
        {"FileSize", size},
        {"ObjectType", static_cast<std::int64_t>(ObjectType(object))},
        {"FileNumber", object.fileId},
        {"FileCreationDate", object.creationDate},
        {"FileCreatedBy", std::string("Administrator")},
        {"i64SafeId", safe.objectId},
    };
    // Only an object that has a version number sends one: the answers of
    // the others stay as they were recorded.
    if (object.versionId != 0)
        values.push_back({"i64ObjectVersionId", object.versionId});
    for (auto const& [field, text] : object.recordFields) {
        char* end = nullptr;
        errno = 0;
        long long const number = std::strtoll(text.c_str(), &end, 10);
        RecordValue value{field.c_str(), text};
        if (!text.empty() && errno == 0 && *end == '\0')
            value.value = static_cast<std::int64_t>(number);
        auto const same = [&](RecordValue const& made) { return field == made.field; };
        auto const found = std::find_if(values.begin(), values.end(), same);
        if (found == values.end())
            values.push_back(std::move(value));
        else
            *found = std::move(value);
    }
    return values;
}

void SplitFolder(std::string const& path, std::string& folder, std::string& name) {
    std::size_t const slash = path.rfind('\\');
    if (slash == std::string::npos) {
        folder = "Root";
        name = path;
        return;
    }
    folder = TrimFolder(path.substr(0, slash));
    name = path.substr(slash + 1);
}

std::string TrimFolder(std::string folder) {
    while (!folder.empty() && folder.back() == '\\')
        folder.pop_back();
    return folder;
}

SeedObject const* FindObject(VaultSeed const& seed, std::string const& safe,
                             std::string const& folder, std::string const& name) {
    if (SeedObject const* moved = FindMovedObject(safe, folder, name))
        return moved;
    SeedObject const* stored = FindStoredObject(safe, folder, name);
    if (stored != nullptr && !IsMovedAway(*stored))
        return stored;
    for (SeedObject const* object : seed.ObjectsNamed(name))
        if (!IsMovedAway(*object) && strcasecmp(object->safe.c_str(), safe.c_str()) == 0 &&
            strcasecmp(object->folder.c_str(), TrimFolder(folder).c_str()) == 0)
            return object;
    return nullptr;
}

bool IsInFolder(std::string const& folder, std::string const& parent, bool recursive) {
    std::string const p = TrimFolder(parent);
    if (strcasecmp(folder.c_str(), p.c_str()) == 0)
        return true;
    return recursive && folder.size() > p.size() && folder[p.size()] == '\\' &&
           strncasecmp(folder.c_str(), p.c_str(), p.size()) == 0;
}

}  // namespace testvault
