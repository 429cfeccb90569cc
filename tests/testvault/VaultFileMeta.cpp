// "FileCategoriesListServ": the categories of one object, from the seed's
// Category.<name> keys of the object (a stored object has none), each as a
// record 41 numbered in seed order from 1; with a wildcard pattern only the
// names it matches. A Safe the user cannot see is OWBTS010E, an object that
// is not there OWBTS053E.

#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"
#include "testvault/VaultFiles.h"
#include "testvault/VaultRecords.h"
#include "testvault/VaultSearch.h"
#include "testvault/VaultServices.h"

namespace testvault {

bool AddCategoryRecords(Exchange& exchange, RequestAnswer& answer, SeedObject const& object,
                        NamePattern const* names) {
    std::int64_t id = 0;
    std::string why;
    for (auto const& [name, value] : object.categories) {
        ++id;
        bool ok = true;
        if (names != nullptr && !names->Match(name, ok))
            continue;
        if (!AddRecord(answer, 41, exchange.RecordPeer(),
                       {{"Id", id}, {"Options", std::int64_t{0}}, {"Name", name}, {"Value", value}},
                       why))
            return false;
    }
    return true;
}

bool ServeFileCategoriesList(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    ServiceRequest const& request = exchange.message.requests[index];
    std::string const safeName = request.Unicode(VQSVCKEYWORD_ID_SAFENAME, &VERSION_7_00);
    std::string folder, name;
    SplitFolder(request.Unicode(VQSVCKEYWORD_ID_FILENAME, &VERSION_7_00), folder, name);
    SeedSafe const* safe = exchange.Seed().FindSafe(safeName);
    if (safe == nullptr || exchange.Seed().Access(*safe, exchange.session->userName) == 0) {
        answer.Fail("OWBTS010E Safe " + safeName + " was not found.\n");
        return true;
    }
    SeedObject const* object = FindObject(exchange.Seed(), safe->name, folder, name);
    if (object == nullptr) {
        answer.Fail("OWBTS053E File " + folder + "\\" + name + " was not found.\n");
        return true;
    }
    std::string const pattern = request.Unicode(VQSVCKEYWORD_ID_FILECATEGORYPATTERN, &VERSION_7_00);
    NamePattern const names(NamePattern::Kind::Wildcard, pattern.empty() ? "*" : pattern);
    if (!AddCategoryRecords(exchange, answer, *object, &names))
        answer.Fail("OWBTS011E The test Vault cannot write its answer.\n");
    return true;
}

}  // namespace testvault
