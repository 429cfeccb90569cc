#pragma once
// The data mapper of the global provider data (type 12): the record is
// "LastUpdate=" and the last-update time in decimal, 0x1F, "vars=" and, for
// each variable in the map's order, name "=" value "|". Names and values are
// escaped with a backslash before each of \ ; = | so that every one reads
// back as it was set; one that holds a record separator is refused. Reading
// checks both key texts; an empty last-update value is refused, an empty
// variable list is none; of names that differ only in case the first stays.
//
// Stateless singleton (created race-free on first use); thread-safe.

#include "QZCache/CQZDataMapper.h"

class CKWDDataMapperGlobalProviderData : public CQZDataMapper {
public:
    static char const UPDATE_DATAMEMBER[];  // "LastUpdate="
    static char const VARS_DATAMAMBER[];    // "vars="
    static char const VARS_ASSIGNMENT[];    // "="
    static char const VARS_SEPERATOR[];     // "|"

    static CKWDDataMapperGlobalProviderData* GetInstance();
    std::string Serialize(CQZOMObjectBase const* object) const override;
    std::unique_ptr<CQZOMObjectBase> Deserialize(std::string const& record) const override;

private:
    CKWDDataMapperGlobalProviderData() = default;
};
