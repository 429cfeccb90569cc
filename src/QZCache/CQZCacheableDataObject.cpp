#include "QZCache/CQZCacheableDataObject.h"

#include <climits>
#include <cstring>
#include <functional>

#include "QZCache/CQZCacheExceptions.h"
#include "QZCache/CQZCacheLogger.h"
#include "QZCache/CQZDataMapper.h"
#include "QZCache/CQZDataMapperFactory.h"
#include "QZCache/CQZUniqueKeyGenerator.h"
#include "QZCache/QZCacheRecordText.h"
#include "VQOSLib/xstringsunix.h"

namespace {

constexpr char kUnit[] = "QZCache/CQZCacheableDataObject";
constexpr unsigned kErrorLine =
    CQZCacheLogger::LOG_CATEGORY_TRACE | CQZCacheLogger::LOG_CATEGORY_ERRORS;

[[noreturn]] void Internal(int line) {
    QZCacheRaise<CacheInternalErrorException>("CacheInternalErrorException", kQZCacheStaticClass,
                                              StFormatMsg(QZ_CACHE_MSG_001E), kUnit, line);
}

// The text before the next separator from `from`, which moves past it (to
// the end when there is none).
std::string_view Field(std::string_view line, size_t& from) {
    if (from >= line.size()) {
        from = line.size();
        return {};
    }
    size_t const end = line.find(kQZRecordEntrySeparator, from);
    std::string_view const field =
        line.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from);
    from = end == std::string_view::npos ? line.size() : end + 1;
    return field;
}

}  // namespace

char const CQZCacheableDataObject::DATAMEMBER_SEPERATOR[] = "\x1E";

CQZCacheableDataObject::CQZCacheableDataObject(std::unique_ptr<CQZOMObjectBase> object)
    : m_pObject(std::move(object)) {
    if (m_pObject->GetKey() == -1)
        m_pObject->SetKey(CQZUniqueKeyGenerator::GetInstance()->GetNextKey());
}

uint64_t CQZCacheableDataObject::LookupHash(std::string_view text) {
    return std::hash<std::string_view>{}(text);
}

CQZCacheableDataObject::~CQZCacheableDataObject() = default;

bool CQZCacheableDataObject::IsMatch(std::string const& criteria) const {
    std::string copy = criteria;
    return m_pObject->IsMatch(copy);
}

std::string CQZCacheableDataObject::Encode(CQZCacheableDataObject const* entry) {
    if (entry == nullptr) {
        CQZCacheLogger::Write(kErrorLine, kQZCacheStaticClass, kUnit, __LINE__,
                              "022E Attempt to encode a null reference cache object.");
        Internal(__LINE__);
    }
    return EncodeObject(*entry->GetObject());
}

std::string CQZCacheableDataObject::EncodeObject(CQZOMObjectBase const& object) {
    CQZDataMapper const* const mapper = object.GetDataMapper();
    if (mapper == nullptr)
        Internal(__LINE__);
    // The record holds the sealed password: wiped once in the line.
    QZWipedText const record{mapper->Serialize(&object)};
    // A mapper checks its values; a record that still holds a separator
    // would shift the entry's members when read back.
    if (record.text.find_first_of(std::string_view("\x1E\0", 2)) != std::string::npos)
        QZCacheRaise<OMSerializeDataException>("OMSerializeDataException", kQZCacheStaticClass,
                                               StFormatMsg(QZ_CACHE_MSG_028E), kUnit, __LINE__);
    std::string line = std::to_string(object.GetKey());
    line += DATAMEMBER_SEPERATOR;
    line += std::to_string(object.GetType());
    line += DATAMEMBER_SEPERATOR;
    // One allocation: no part of the record is left in a dropped buffer.
    line.reserve(line.size() + record.text.size() + 1);
    line += record.text;
    line += DATAMEMBER_SEPERATOR;
    return line;
}

std::unique_ptr<CQZCacheableDataObject> CQZCacheableDataObject::Decode(std::string_view line) {
    size_t at = 0;
    long long const key = Xatoi64(std::string(Field(line, at)).c_str());
    if (key < 0)
        Internal(__LINE__);
    long long const typeValue = Xatoi64(std::string(Field(line, at)).c_str());
    if (typeValue < 0)
        Internal(__LINE__);
    // A type beyond the 32-bit range is no type any table serves.
    int const type = typeValue > INT_MAX ? INT_MAX : static_cast<int>(typeValue);
    std::string const record(Field(line, at));
    CQZDataMapper const* const mapper = CQZDataMapperFactory::GetInstance()->GetDataMapper(type);
    std::unique_ptr<CQZOMObjectBase> object = mapper->Deserialize(record);
    if (!object || object->GetType() != type) {
        CQZCacheLogger::Write(kErrorLine, kQZCacheStaticClass, kUnit, __LINE__,
                              "023E Error on decoding a cache object.");
        Internal(__LINE__);
    }
    object->SetKey(key);
    return std::make_unique<CQZCacheableDataObject>(std::move(object));
}
