#include "Keyward/CKWDPasswordQuery.h"

#include <string>

#include "QZCache/QZOMQueryText.h"

namespace {

// Whether `key` (lower case, with its "=") starts the lower-cased text or
// follows a ";" after its start.
bool NamesKey(std::string const& text, std::string const& key) {
    if (text.compare(0, key.size(), key) == 0)
        return true;
    return text.find(";" + key, 1) != std::string::npos;
}

constexpr char kVirtualUserKey[] = "virtualusername=";
constexpr char kStatusKey[] = "dualaccountstatus=";

}  // namespace

bool IsVirtualUserNameQuery(CKWDPasswordQuery const& query) {
    return NamesKey(QZOMLower(query.Cstr()), kVirtualUserKey);
}

void AddDualAccountStatusFilter(CKWDPasswordQuery& query) {
    if (NamesKey(QZOMLower(query.Cstr()), kStatusKey))
        return;
    MuscleString text(query);
    text += MuscleString(query.GetQueryFormat() == 2 ? ";DualAccountStatus=^Active$"
                                                     : ";DualAccountStatus=Active");
    query.SetQuery(Stringic(text.Cstr()));
}
