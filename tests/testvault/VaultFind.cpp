// FindFilesServ: the search for objects by Safe, folder and name pattern,
// object type and category filter.
//
// FILENAME is the folder, a separator and the name pattern; the separator is
// the byte 0x1E when the pattern-language options (PatternLangOptions) have
// bit 0x2 or 0x4 set, else a backslash (the folder may hold backslashes:
// the last one separates). The options choose how each part matches:
//
//   Safe    bit 0x1 regex, else exact ("*" or empty: every Safe)
//   folder  bit 0x2 regex, else exact; Recursive takes its subfolders too
//   name    bit 0x4 regex, bit 0x10 exact, else wildcard ("*" when empty)
//
// (bit 0x8, exact names, is what a client sets beside them). ObjectType is
// the mask of object types (65535 for every type, else 1 << type).
// FindOnlyInOpenSafes limits the search to the session's open Safes,
// MaxFilesNumber the number of matches (0: no limit). FindOutputOptions bit
// 0x1 asks for each found file's categories (its 41s right behind its 13),
// bits 0x2 or 0x40 for one 83 (its identifier) per found file; bit 0x8 for
// the counts in place of the files (AnswerStatistics).

#include <strings.h>

#include <algorithm>
#include <map>
#include <tuple>

#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"
#include "testvault/VaultFiles.h"
#include "testvault/VaultFolders.h"
#include "testvault/VaultRecords.h"
#include "testvault/VaultSearch.h"
#include "testvault/VaultServices.h"

namespace testvault {

namespace {

constexpr std::int64_t kSafeRegex = 0x1;
constexpr std::int64_t kFolderRegex = 0x2;
constexpr std::int64_t kNameRegex = 0x4;
constexpr std::int64_t kNameExact = 0x10;
constexpr std::int64_t kWithCategories = 0x1;
constexpr std::int64_t kWithIdentifiers = 0x2 | 0x40;
constexpr std::int64_t kStatistics = 0x8;

struct FoundFile {
    SeedObject const* object;
    SeedSafe const* safe;
};

// The counts of a statistics search, in place of the found files: one 59
// per Safe with its number of found files, then per category to sum (0x1E
// between the names) one 60 per Safe and value with its number.
void AnswerStatistics(Exchange& exchange, std::vector<FoundFile> const& found,
                      std::string const& names, RequestAnswer& answer) {
    std::map<std::string, std::int64_t> perSafe;
    std::map<std::tuple<std::string, std::string, std::string>, std::int64_t> perValue;
    std::vector<std::string> sums;
    for (std::size_t at = 0; at <= names.size();) {
        std::size_t const end = std::min(names.find('\x1E', at), names.size());
        if (end > at)
            sums.push_back(names.substr(at, end - at));
        at = end + 1;
    }
    for (FoundFile const& file : found) {
        ++perSafe[file.safe->name];
        for (std::string const& sum : sums)
            for (auto const& [name, value] : file.object->categories)
                if (strcasecmp(name.c_str(), sum.c_str()) == 0)
                    ++perValue[{file.safe->name, sum, value}];
    }
    std::string why;
    for (auto const& [safe, count] : perSafe)
        if (!AddRecord(answer, 59, exchange.RecordPeer(),
                       {{"szSafeName", safe}, {"i64FoundFilesSum", count}}, why))
            break;
    for (auto const& [key, count] : perValue)
        if (why.empty() && !AddRecord(answer, 60, exchange.RecordPeer(),
                                      {{"szSafeName", std::get<0>(key)},
                                       {"szCategoryName", std::get<1>(key)},
                                       {"szCategoryValue", std::get<2>(key)},
                                       {"i64FoundFilesSum", count}},
                                      why))
            break;
    if (!why.empty())
        answer.Fail("OWBTS011E The test Vault cannot write its answer: " + why + "\n");
}

}  // namespace

bool ServeFindFiles(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    ServiceRequest const& request = exchange.message.requests[index];
    VaultSeed const& seed = exchange.Seed();
    std::int64_t const language = request.Number(VQSVCKEYWORD_ID_FIND_FILE_PATTERN_LANG_OPTIONS, 0);
    std::string const safeName = request.Unicode(VQSVCKEYWORD_ID_SAFENAME, &VERSION_7_00);
    std::string const path = request.Unicode(VQSVCKEYWORD_ID_FILENAME, &VERSION_7_00);
    std::string folder, pattern;
    if ((language & (kFolderRegex | kNameRegex)) != 0) {
        std::size_t const separator = path.find('\x1E');
        folder = path.substr(0, separator);
        pattern = separator == std::string::npos ? "" : path.substr(separator + 1);
    } else {
        SplitFolder(path, folder, pattern);
    }
    if (folder.empty())
        folder = "Root";
    if (pattern.empty())
        pattern = "*";
    bool const recursive = request.Flag(VQSVCKEYWORD_ID_RECURSIVE, false);
    std::int64_t const typeMask = request.Number(VQSVCKEYWORD_ID_OBJECTTYPE, 65535);
    bool const onlyOpen = request.Flag(VQSVCKEYWORD_ID_FINDONLYINOPENSAFES, false);
    std::int64_t const maxFiles = request.Number(VQSVCKEYWORD_ID_FIND_FILE_MAX_FILES_NUMBER, 0);
    std::int64_t const output = request.Number(VQSVCKEYWORD_ID_FIND_OUTPUT_OPTIONS, 0);
    std::string const filter = request.Unicode(VQSVCKEYWORD_ID_XML_FILTER, &VERSION_7_00);

    // An exact name names its candidates; the test below still decides. No
    // candidate: every object is walked, so that a bad pattern or filter is
    // still reported.
    std::vector<SeedObject const*> const& named = seed.ObjectsNamed(pattern);
    bool const oneName =
        (language & kNameExact) != 0 && (language & kNameRegex) == 0 && !named.empty();
    std::vector<SeedObject const*> everyObject;
    if (!oneName)
        for (SeedObject const& object : seed.Objects())
            everyObject.push_back(&object);
    using Kind = NamePattern::Kind;
    bool const anySafe = safeName.empty() || safeName == "*";
    // Only a pattern in use is compiled (an exact one compiles nothing).
    NamePattern const safes((language & kSafeRegex) != 0 && !anySafe ? Kind::Regex : Kind::Exact,
                            safeName);
    NamePattern const folders((language & kFolderRegex) != 0 ? Kind::Regex : Kind::Exact, folder);
    NamePattern const names((language & kNameRegex) != 0   ? Kind::Regex
                            : (language & kNameExact) != 0 ? Kind::Exact
                                                           : Kind::Wildcard,
                            pattern);
    CategoryFilter const categories(filter);
    std::vector<FoundFile> found;
    std::vector<SeedObject const*> candidates = oneName ? named : everyObject;
    // An object stored while the Vault runs, of the exact name in the one
    // Safe and folder asked for, is found too.
    if ((language & kNameExact) != 0 && (language & kNameRegex) == 0 && !anySafe)
        if (SeedObject const* stored = FindStoredObject(safeName, folder, pattern))
            candidates.push_back(stored);
    for (SeedObject const* candidate : PlacedObjects(candidates)) {
        SeedObject const& object = *candidate;
        SeedSafe const* safe = seed.FindSafe(object.safe);
        if (safe == nullptr || seed.Access(*safe, exchange.session->userName) == 0)
            continue;
        if (onlyOpen && exchange.session->openSafes.count(safe->name) == 0)
            continue;
        // Every pattern in use must compile: a bad one is reported whatever
        // the others say.
        bool safeOk = true, folderOk = true, nameOk = true;
        bool const safeMatches = anySafe || safes.Match(safe->name, safeOk);
        bool folderMatches = false;
        if ((language & kFolderRegex) != 0) {
            // A regex folder matches the object's folder or, searching
            // recursively, one of the folders above it.
            std::string candidate = object.folder;
            for (;;) {
                folderMatches = folders.Match(candidate, folderOk);
                std::size_t const up = candidate.rfind('\\');
                if (folderMatches || !recursive || !folderOk || up == std::string::npos)
                    break;
                candidate.resize(up);
            }
        } else {
            folderMatches = IsInFolder(object.folder, folder, recursive);
        }
        bool const nameMatches = names.Match(object.name, nameOk);
        bool const typeMatches = (typeMask & (std::int64_t{1} << ObjectType(object))) != 0;
        bool filterOk = true;
        bool const categoriesMatch = categories.Admits(object.categories, filterOk);
        if (!safeOk || !folderOk || !nameOk || !filterOk) {
            answer.Fail("OWBTS016E Bad search pattern or filter.\n");
            return true;
        }
        if (safeMatches && folderMatches && nameMatches && typeMatches && categoriesMatch)
            found.push_back({&object, safe});
        if (maxFiles > 0 && static_cast<std::int64_t>(found.size()) >= maxFiles)
            break;
    }
    if (Fault const* matches = exchange.fired[index].Find(FaultKind::Matches)) {
        if (matches->ValueOr(0) == 0)
            found.clear();
        else if (!found.empty())
            found.resize(static_cast<std::size_t>(matches->ValueOr(2)), found.front());
    }

    std::string why;
    if ((output & kStatistics) != 0) {
        AnswerStatistics(exchange, found,
                         request.Unicode(VQSVCKEYWORD_ID_CATEGORY_NAMES_TO_SUM, &VERSION_7_00),
                         answer);
        return true;
    }
    for (FoundFile const& file : found) {
        std::vector<RecordValue> values = FileRecordValues(*file.object, *file.safe);
        values.push_back({"SafeName", file.safe->name});
        values.push_back({"FolderName", file.object->folder});
        values.push_back({"i64SafeObjectId", file.safe->objectId});
        values.push_back({"FolderFileTableName", std::string("")});
        if (!AddRecord(answer, 13, exchange.RecordPeer(), values, why))
            break;
        if ((output & kWithCategories) != 0 &&
            !AddCategoryRecords(exchange, answer, *file.object, nullptr)) {
            why = "a category record";
            break;
        }
    }
    if ((output & kWithIdentifiers) != 0 && why.empty()) {
        for (FoundFile const& file : found)
            if (!AddRecord(answer, 83, exchange.RecordPeer(),
                           {{"FileNumber", file.object->fileId},
                            {"i64SafeObjectId", file.safe->objectId},
                            {"iFileIdentifierOptions", std::int64_t{0}}},
                           why))
                break;
    }
    if (!why.empty())
        answer.Fail("OWBTS011E The test Vault cannot write its answer: " + why + "\n");
    return true;
}

}  // namespace testvault
