#pragma once
// The base of the data mappers: each turns the objects of one cached type
// into a text record for the persistent cache file and such a record back
// into a new object. Mappers hold no state and exist once per process
// (created on first use, never destroyed), so any number of threads may use
// one at the same time.
//
// Records are elements separated by the byte 0x1F (QZCacheRecordText.h);
// they never hold 0x1E, which separates a record from the other members of
// its cache entry line, nor a NUL. A mapper refuses to write a value that
// holds either separator (OMSerializeDataException, 028E) and refuses a
// record it cannot read (OMDeserializeDataException, 027E).

#include <memory>
#include <string>

#include "QZCache/CQZCacheExceptions.h"
#include "QZCache/CQZOMObjectBase.h"

class CQZDataMapper {
public:
    CQZDataMapper();
    virtual ~CQZDataMapper();
    CQZDataMapper(CQZDataMapper const&) = delete;
    CQZDataMapper& operator=(CQZDataMapper const&) = delete;

    // The record of one object of the mapper's type; a null object is 028E.
    virtual std::string Serialize(CQZOMObjectBase const* object) const = 0;
    // A new object of the mapper's type, owned by the caller, bound to no
    // cache and with the key -1.
    virtual std::unique_ptr<CQZOMObjectBase> Deserialize(std::string const& record) const = 0;
};

// The object a mapper of `Mapper` writes, as its own class: a null object or
// one of another class is OMSerializeDataException (028E).
template <class Object, class Mapper>
Object const& QZMappedObject(CQZOMObjectBase const* object) {
    auto const* typed = dynamic_cast<Object const*>(object);
    if (typed == nullptr)
        QZCacheRaise<OMSerializeDataException>("OMSerializeDataException", QZSourceClass<Mapper>(),
                                               StFormatMsg(QZ_CACHE_MSG_028E),
                                               "QZCache/CQZDataMapper", __LINE__);
    return *typed;
}
