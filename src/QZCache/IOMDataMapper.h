#pragma once
// A table from object type numbers to data mappers: the cache library asks
// the registered tables for the mapper of a record's type when it decodes a
// persistent cache file, since it knows nothing of the object classes above
// it. Each layer that owns cached types registers its table with
// QZOMDataMapperManager at start-up. Tables hold no state and own none of
// the mappers they hand out.

class CQZDataMapper;

class IOMDataMapper {
public:
    virtual ~IOMDataMapper() = default;
    // The mapper of the type, or null when the type is not this table's.
    virtual CQZDataMapper* GetDataMapper(int type) = 0;
};
