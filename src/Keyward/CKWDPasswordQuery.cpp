/*
 * Reads a password query into elements and narrows dual-account queries to the active account.
 * AddDualAccountStatusFilter changes elements and text together, so that messages and audit show
 * what is looked up.
 */
#include "Keyward/CKWDPasswordQuery.h"

#include <utility>

#include "KeywardProtocol/CKWDPasswordRequest.h"

namespace {

constexpr char kVirtualUserKey[] = "VirtualUserName";
constexpr char kStatusKey[] = "DualAccountStatus";

}  // namespace

CKWDPasswordQuery::CKWDPasswordQuery(Stringic const& query, int format)
    : m_text(query),
      m_elements(CKWDPasswordRequest::ParsePasswordQuery(query)),
      m_nFormat(format) {}

CKWDPasswordQuery::CKWDPasswordQuery(CKWDStringMap elements, Stringic const& query, int format)
    : m_text(query), m_elements(std::move(elements)), m_nFormat(format) {}

bool IsVirtualUserNameQuery(CKWDPasswordQuery const& query) {
    // Asked of every request, twice: the key is made once, never changed.
    static Stringic const key(kVirtualUserKey);
    return query.GetElements().count(key) != 0;
}

void AddDualAccountStatusFilter(CKWDPasswordQuery& query) {
    Stringic const key(kStatusKey);
    if (query.m_elements.count(key) != 0)
        return;
    // A regular expression matches anywhere in a value and ignores case, so a bare "Active" would
    // also accept "Inactive"; the anchors prevent that.
    Stringic const value(query.GetQueryFormat() == 2 ? "^Active$" : "Active");
    query.m_elements.emplace(key, value);
    MuscleString text(query.m_text);
    text += MuscleString(";");
    text += MuscleString(kStatusKey);
    text += MuscleString("=");
    text += MuscleString(value.Cstr());
    query.m_text = Stringic(text.Cstr());
}
