#pragma once
// The cached copy of one password read from the Vault: where it lives
// (Safe, folder, object name), the password itself only as the cache data
// cypher's seal, the modification time value of the Vault's file record and
// the file's categories as properties. What its read showed of the
// object's version (KWDObjectVersion: the record's version number, a digest
// of the record and the properties) goes with the copy that read it, the
// copies made of it and its record in the cache file and the journal
// (CKWDDataMapperPass); a record of the previous form read back from the
// file is of no known version.
//
// The clear password enters through the constructor and leaves through
// GetPassword, both in wiping strings; the object never holds it.
//
// Query language (the password query of the provider protocol, parsed by
// CKWDPasswordRequest::ParsePasswordQuery): the keys "Safe", "Folder",
// "Object" and any category name, without regard to case; a query that
// names Safe and Object but no (or an empty) Folder means the folder
// "Root". Values are compared exactly without regard to case (format 1) or
// as case-insensitive regular expressions that match anywhere unless they
// carry their own anchors (format 2). A pattern longer than
// kMaxPatternLength, one that does not compile, or a match that hits the
// expression library's step or depth limit fails with 094E; a query with no
// element with 080E (diagnostic 7); the parser's own failures pass through.
// The cache always matches exactly (IsMatch); regular expressions are only
// run by callers outside the cache's lock (Match).
//
// Not thread-safe; copies belong to their caller (CQZOMObjectBase).

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include "Keyward/KWDObjectVersion.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/destructablestring.h"
#include "QZCache/CQZCachedObjectAccess.h"
#include "QZCache/CQZOMObjectBase.h"
#include "QZCache/QZOMQueryText.h"

class CKWDOMObjectPass : public CQZOMObjectBase, public CQZCachedObjectAccess<CKWDOMObjectPass> {
public:
    static constexpr int Type = 2;
    static char const WILDCARD_SEARCH[];    // "*"
    static char const IDENTIFIER_SAFE[];    // "safe"
    static char const IDENTIFIER_FOLDER[];  // "folder"
    static char const IDENTIFIER_NAME[];    // "name"
    static char const DEFAULT_FOLDER[];     // "Root"
    static constexpr size_t kMaxPatternLength = 1024;
    enum : int { QUERY_FORMAT_EXACT = 1, QUERY_FORMAT_REGEXP = 2 };

    // Seals the password (CacheDataEncryptException when the cypher fails).
    CKWDOMObjectPass(CQZCache* cache, std::string const& safe, std::string const& folder,
                     std::string const& name, destructablestring const& password, time_t modifyDate,
                     QZOMStringMap const& properties);
    CKWDOMObjectPass(std::string const& safe, std::string const& folder, std::string const& name,
                     destructablestring const& password, time_t modifyDate,
                     QZOMStringMap const& properties);
    CKWDOMObjectPass(CKWDOMObjectPass const& other);
    ~CKWDOMObjectPass() override;

    std::string GetSafe() const { return LocationPart(0); }
    std::string GetFolder() const { return LocationPart(1); }
    std::string GetName() const { return LocationPart(2); }
    // The clear password (CacheDataDecryptException when it cannot be opened).
    destructablestring GetPassword() const;
    // The seal as the object keeps it (what the password record carries).
    std::string const& GetEncryptedPassword() const { return m_encryptedPassword; }
    time_t GetModifyDate() const { return m_modifyDate; }
    // The version its read showed (not known for a record read back without it).
    KWDObjectVersion const& GetVersion() const { return m_version; }
    void SetVersion(KWDObjectVersion const& version) { m_version = version; }
    QZOMStringMap const& GetProperties() const;

    bool IsMatch(std::string& query) override;
    CQZOMObjectBase* Clone() const override { return new CKWDOMObjectPass(*this); }
    // "safe=<Safe>,folder=<folder>,name=<name>".
    std::string GetIdentifier() const override;

    // Indexed under its location (Safe, folder and name in lower case); a
    // query that names Safe and Object (and a folder, or "Root" for none)
    // has that location's term.
    std::vector<std::string> GetLookupTerms() const override;
    // The term of the objects at that location (the names compared without
    // regard to case, as an exact query compares them): a look-up by
    // location that reads no query text.
    static std::string LocationTerm(std::string_view safe, std::string_view folder,
                                    std::string_view name);
    std::optional<std::string> GetCriteriaTerm(std::string const& query) const override;

    bool Match(QZOMStringMap query, int format) const;
    static bool StringMatch(Stringic const& pattern, Stringic const& value, int format);

private:
    // The Safe (0), the folder (1) or the name (2).
    char const* LocationPart(int part) const;

    // The location as one text, "<Safe>\0<folder>\0<name>", and the
    // properties only when there are some: one of these is cached for every
    // password, and a short location fits in the text's own bytes.
    std::string m_location;
    std::string m_encryptedPassword;
    time_t m_modifyDate;
    KWDObjectVersion m_version;
    std::unique_ptr<QZOMStringMap const> m_properties;
};
