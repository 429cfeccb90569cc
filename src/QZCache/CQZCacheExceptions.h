#pragma once
// The exceptions of the cache library and of the object model, the texts
// they are raised with and the one way the library raises them.
//
// Two bases, both CQZGComponentException with the component code "CH":
// - CQZCacheBaseException: the cache, its persistence, its storage and the
//   cache data cypher. Building one writes the line "012E Cache exception was
//   thrown. Message: ..." at LOG_CATEGORY_EXCEPTIONS, whether or not a caller
//   later catches it quietly.
// - CQZOMBaseException: the data mappers, the mapper lookup and the cached
//   objects' matchers; building one logs nothing.
// Every raise passes code -1, extended code -1, the raising class (the
// run-time type name of its pointer type, or "STATIC") and both prefix flags
// on, so the message is the product prefix, "CH" and the text. The texts are
// catalogue texts and end in a line feed; they are formatted with
// StFormatMsg (arguments beyond 2,046 bytes are cut).
//
// Copyable value types; an exception belongs to the thread that raised it.

#include <string>
#include <typeinfo>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGComponentException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/StFormatMsg.h"

class CQZCacheBaseException : public CQZGComponentException {
public:
    CQZCacheBaseException(std::string const& name, std::string const& className,
                          std::string const& message, int code, int codeEx, std::string const& file,
                          int line, bool useProductPrefix, bool useComponentPrefix);
    CQZCacheBaseException(CQZCacheBaseException const&) = default;
    ~CQZCacheBaseException() override;
};

class CQZOMBaseException : public CQZGComponentException {
public:
    CQZOMBaseException(std::string const& name, std::string const& className,
                       std::string const& message, int code, int codeEx, std::string const& file,
                       int line, bool useProductPrefix, bool useComponentPrefix);
    CQZOMBaseException(CQZOMBaseException const&) = default;
    ~CQZOMBaseException() override;
};

#define QZ_DECLARE_CACHE_EXCEPTION(Name, Base) \
    class Name : public Base {                 \
    public:                                    \
        using Base::Base;                      \
    }

QZ_DECLARE_CACHE_EXCEPTION(CacheInternalErrorException, CQZCacheBaseException);
QZ_DECLARE_CACHE_EXCEPTION(CacheObjectDoesntExistException, CQZCacheBaseException);
QZ_DECLARE_CACHE_EXCEPTION(CacheTooManyObjectsException, CQZCacheBaseException);
QZ_DECLARE_CACHE_EXCEPTION(CacheVerificationFailedException, CQZCacheBaseException);
QZ_DECLARE_CACHE_EXCEPTION(CacheNoObjectsFoundException, CQZCacheBaseException);
QZ_DECLARE_CACHE_EXCEPTION(CachePersistentStorageOpenException, CQZCacheBaseException);
QZ_DECLARE_CACHE_EXCEPTION(CachePersistentStorageCloseException, CQZCacheBaseException);
QZ_DECLARE_CACHE_EXCEPTION(CachePersistentStorageWriteException, CQZCacheBaseException);
QZ_DECLARE_CACHE_EXCEPTION(CacheKeyMaterialException, CQZCacheBaseException);
QZ_DECLARE_CACHE_EXCEPTION(CacheDataEncryptException, CQZCacheBaseException);
QZ_DECLARE_CACHE_EXCEPTION(CacheDataDecryptException, CQZCacheBaseException);
QZ_DECLARE_CACHE_EXCEPTION(CachePersistentStorageRenameException, CQZCacheBaseException);

QZ_DECLARE_CACHE_EXCEPTION(OMInternalErrorException, CQZOMBaseException);
QZ_DECLARE_CACHE_EXCEPTION(OMDeserializeDataException, CQZOMBaseException);
QZ_DECLARE_CACHE_EXCEPTION(OMSerializeDataException, CQZOMBaseException);
QZ_DECLARE_CACHE_EXCEPTION(OMObjectWrongType, CQZOMBaseException);
QZ_DECLARE_CACHE_EXCEPTION(OMQueryNotValidException, CQZOMBaseException);
QZ_DECLARE_CACHE_EXCEPTION(OMGlobalVariablemissing, CQZOMBaseException);

#undef QZ_DECLARE_CACHE_EXCEPTION

// Exception texts (printf formats, literals so that the compiler checks the
// arguments). A system error number is followed by its text (XErrnoNote).
#define QZ_CACHE_MSG_001E "001E Cache internal error.\n"
#define QZ_CACHE_MSG_002E "002E Object with key %lld doesn't exist in the cache.\n"
#define QZ_CACHE_MSG_003E "003E Multiple objects answered the search criteria.\n"
#define QZ_CACHE_MSG_004E "004E Verification of persistent cache failed.\n"
#define QZ_CACHE_MSG_005I "005I No objects were found.\n"
#define QZ_CACHE_MSG_006E \
    "006E Error while opening persistent storage file [%s] (Error code: %d%s).\n"
#define QZ_CACHE_MSG_007E \
    "007E Error while closing persistent storage file [%s] (Error code: %d%s).\n"
#define QZ_CACHE_MSG_008E \
    "008E Error while writing to persistent storage file [%s] (Error code: %d%s).\n"
#define QZ_CACHE_MSG_009E "009E Error while building the cache key material. RC: %d.\n"
#define QZ_CACHE_MSG_010E "010E Error while encrypting cache data. RC: %d.\n"
#define QZ_CACHE_MSG_011E "011E Error while decrypting cache data. RC: %d.\n"
#define QZ_CACHE_MSG_026E "026E OM Layer internal error.\n"
#define QZ_CACHE_MSG_027E "027E Wrong data on deserialization action.\n"
#define QZ_CACHE_MSG_028E "028E Wrong data on serialization action.\n"
#define QZ_CACHE_MSG_029E "029E Object type is not defined.\n"
#define QZ_CACHE_MSG_033E "033E Error while saving corrupted cache file. (Reason: %d%s).\n"
#define QZ_OM_MSG_080E "080E Query [%s] is not valid (Diagnostic Info: %d)\n"
#define QZ_OM_MSG_094E \
    "094E Failed to check string match [%s and %s][Format:%d] (Diagnostic Info: %d)\n"
#define QZ_OM_MSG_180E "180E Global data variable %s doesn't exist in the cache\n"

// The class name of functions that belong to no object.
inline constexpr char kQZCacheStaticClass[] = "STATIC";

// The source class text of a raising class: the run-time type name of its
// pointer type ("P8CQZCache").
template <class T>
std::string const& QZSourceClass() {
    static std::string const name = typeid(T*).name();
    return name;
}

template <class E>
[[noreturn]] void QZCacheRaise(char const* exceptionName, std::string const& className,
                               std::string const& message, char const* unit, int line) {
    throw E(exceptionName, className, message, -1, -1, unit, line, true, true);
}

// QZ_CACHE_RAISE(Class, raising class, format, arguments...): the source
// unit is the constant kUnit of the raising file.
#define QZ_CACHE_RAISE(E, className, ...) \
    QZCacheRaise<E>(#E, className, StFormatMsg(__VA_ARGS__), kUnit, __LINE__)
