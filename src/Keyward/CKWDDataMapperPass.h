#pragma once
// The data mapper of cached passwords (type 2). The record's elements,
// separated by 0x1F, nothing after the last: "LastUpdate=", "Safe=",
// "Folder=", "Name=", "Pass=" with the cypher's seal of the password (never
// the clear password), "ModifyDate=", the number of properties, then each
// property's name and value as two bare elements, in the map's order.
//
// A value holding a record separator (a category from the Vault, say) is
// refused, so the password is not cached. Reading checks every key text;
// an empty last-update, Safe, folder or name is refused, and so is a count
// larger than the elements that follow; a negative count reads none. The
// seal is opened (CacheDataDecryptException for another key's seal) and
// sealed again by the new object; the clear password lives only in a wiping
// string meanwhile.
//
// Stateless singleton (created race-free on first use); thread-safe.

#include "QZCache/CQZDataMapper.h"

class CKWDDataMapperPass : public CQZDataMapper {
public:
    static char const UPDATE_DATAMEMBER[];      // "LastUpdate="
    static char const SAFE_DATAMEMBER[];        // "Safe="
    static char const FOLDER_DATAMEMBER[];      // "Folder="
    static char const NAME_DATAMEMBER[];        // "Name="
    static char const PASS_DATAMEMBER[];        // "Pass="
    static char const MODIFYDATE_DATAMEMBER[];  // "ModifyDate="

    static CKWDDataMapperPass* GetInstance();
    std::string Serialize(CQZOMObjectBase const* object) const override;
    std::unique_ptr<CQZOMObjectBase> Deserialize(std::string const& record) const override;

private:
    CKWDDataMapperPass() = default;
};
