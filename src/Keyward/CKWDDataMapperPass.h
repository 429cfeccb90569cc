#pragma once
// The data mapper of cached passwords (type 2). The record's elements,
// separated by 0x1F, nothing after the last: "LastUpdate=", "Safe=",
// "Folder=", "Name=", "Pass=" with the cypher's seal of the password (never
// the clear password), "ModifyDate=", the number of properties, then each
// property's name and value as two bare elements, in the map's order; then,
// for a password whose read's version facts are known (KWDObjectVersion),
// "VersionNumber=" and "VersionDigest=" with their kept form. The facts
// are no secret (the record's number, a digest of fields of its file record
// and of the properties the record carries anyway); the password stays the
// seal.
//
// Records of the previous form (nothing after the properties) read as a
// password of no known version; and a reader of that form reads a record
// with the facts as the same password, for it reads nothing after the
// properties. So a reader of this form reads nothing after the facts
// either, and a record whose elements after the properties are not the
// two facts in their kept form reads as of no known version: the next
// refresh reads such a password again, as it reads one of no facts.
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
    static char const UPDATE_DATAMEMBER[];          // "LastUpdate="
    static char const SAFE_DATAMEMBER[];            // "Safe="
    static char const FOLDER_DATAMEMBER[];          // "Folder="
    static char const NAME_DATAMEMBER[];            // "Name="
    static char const PASS_DATAMEMBER[];            // "Pass="
    static char const MODIFYDATE_DATAMEMBER[];      // "ModifyDate="
    static char const VERSION_NUMBER_DATAMEMBER[];  // "VersionNumber="
    static char const VERSION_DIGEST_DATAMEMBER[];  // "VersionDigest="

    static CKWDDataMapperPass* GetInstance();
    std::string Serialize(CQZOMObjectBase const* object) const override;
    std::unique_ptr<CQZOMObjectBase> Deserialize(std::string const& record) const override;

private:
    CKWDDataMapperPass() = default;
};
