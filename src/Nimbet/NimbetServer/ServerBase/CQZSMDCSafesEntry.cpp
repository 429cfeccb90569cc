#include "Nimbet/NimbetServer/ServerBase/CQZSMDCSafesEntry.h"

#include <algorithm>

#include "Nimbet/NimbetServer/ServerBase/CQZSClock.h"

namespace {

// One stored part: its time, flag and value change together.
template <class T>
void StorePart(CQZGTimeStamp& time, bool& stored, T& part, T const& value) {
    time = CQZSClock::Now();
    part = value;
    stored = true;
}

template <class T>
long CopyPart(bool stored, T const& part, T& out) {
    if (!stored)
        return -1;
    out = part;
    return 0;
}

// The first owner of the user name in a stored list, or end().
SQZGList<SQZGSafeOwner>::iterator FindOwner(SQZGList<SQZGSafeOwner>& owners,
                                            Stringic const& userName) {
    return std::find_if(owners.begin(), owners.end(),
                        [&](SQZGSafeOwner const* owner) { return owner->UserName == userName; });
}

// The first stored category of the Id, or end().
SQZGList<SQZGSafeFileCategory>::iterator FindCategory(SQZGList<SQZGSafeFileCategory>& categories,
                                                      std::uint32_t id) {
    return std::find_if(categories.begin(), categories.end(),
                        [&](SQZGSafeFileCategory const* category) { return category->Id == id; });
}

}  // namespace

void CQZSMDCSafesEntry::SetDetails(SQZGSafeDetails const& details) {
    StorePart(m_DetailsTime, m_bDetails, m_Details, details);
}

void CQZSMDCSafesEntry::SetCategories(SQZGSafeFileCategoriesList const& categories) {
    StorePart(m_CategoriesTime, m_bCategories, m_Categories, categories);
}

void CQZSMDCSafesEntry::SetOwners(SQZGSafeOwnersList const& owners) {
    StorePart(m_OwnersTime, m_bOwners, m_Owners, owners);
}

long CQZSMDCSafesEntry::GetDetails(SQZGSafeDetails& out) const {
    return CopyPart(m_bDetails, m_Details, out);
}

long CQZSMDCSafesEntry::GetCategories(SQZGSafeFileCategoriesList& out) const {
    return CopyPart(m_bCategories, m_Categories, out);
}

long CQZSMDCSafesEntry::GetOwners(SQZGSafeOwnersList& out) const {
    return CopyPart(m_bOwners, m_Owners, out);
}

void CQZSMDCSafesEntry::AddOwner(SQZGSafeOwner const& owner) {
    if (m_bOwners)
        m_Owners.Owners.Append(std::make_unique<SQZGSafeOwner>(owner));
}

void CQZSMDCSafesEntry::UpdateOwner(SQZGSafeOwner const& owner) {
    if (!m_bOwners)
        return;
    auto const found = FindOwner(m_Owners.Owners, owner.UserName);
    if (found != m_Owners.Owners.end())
        **found = owner;
}

void CQZSMDCSafesEntry::DeleteOwner(Stringic const& userName) {
    if (!m_bOwners)
        return;
    auto const found = FindOwner(m_Owners.Owners, userName);
    if (found != m_Owners.Owners.end())
        m_Owners.Owners.erase(found);
}

void CQZSMDCSafesEntry::AddCategory(SQZGSafeFileCategory const& category) {
    if (m_bCategories)
        m_Categories.Categorys.Append(std::make_unique<SQZGSafeFileCategory>(category));
}

void CQZSMDCSafesEntry::UpdateCategory(SQZGSafeFileCategory const& category) {
    if (!m_bCategories)
        return;
    auto const found = FindCategory(m_Categories.Categorys, category.Id);
    if (found != m_Categories.Categorys.end())
        **found = category;
}

void CQZSMDCSafesEntry::DeleteCategory(std::uint32_t id) {
    if (!m_bCategories)
        return;
    auto const found = FindCategory(m_Categories.Categorys, id);
    if (found != m_Categories.Categorys.end())
        m_Categories.Categorys.erase(found);
}
