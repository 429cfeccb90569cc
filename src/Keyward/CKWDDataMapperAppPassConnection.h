#pragma once
// The data mapper of application-password connections (type 3). The
// record's elements, separated by 0x1F, nothing after the last: "App=" and
// the application key, "Pass=" and the password key, "Query=" and each
// element of the query as key "=" value ";" in the map's order, and
// "QueryFormat=" and the format, numbers in decimal. Keys and values of the
// query are escaped with a backslash before each of \ ; = | (the password
// query's convention), so that a value holding ";" reads back as one value.
//
// Reading checks every key text; an empty application or password key is
// refused; a record may end after the password key (no query, format 1) or
// after the query; of query keys that differ only in case the first stays.
//
// Stateless singleton (created race-free on first use); thread-safe.

#include "QZCache/CQZDataMapper.h"

class CKWDDataMapperAppPassConnection : public CQZDataMapper {
public:
    static char const APP_DATAMEMBER[];          // "App="
    static char const PASS_DATAMEMBER[];         // "Pass="
    static char const QUERY_DATAMEMBER[];        // "Query="
    static char const QUERYFORMAT_DATAMEMBER[];  // "QueryFormat="
    static char const QUERY_ASSIGNMENT[];        // "="
    static char const QUERY_SEPERATOR[];         // ";"

    static CKWDDataMapperAppPassConnection* GetInstance();
    std::string Serialize(CQZOMObjectBase const* object) const override;
    std::unique_ptr<CQZOMObjectBase> Deserialize(std::string const& record) const override;

private:
    CKWDDataMapperAppPassConnection() = default;
};
