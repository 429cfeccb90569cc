#pragma once
// The cached copy of one configuration file of the daemon's components: its
// name (also its identifier) and its whole content, kept in the
// configuration cache and persisted by CKWDDataMapperConfigurationFile.
//
// Query language: "*" answers every object; otherwise the only key is
// "FileName" (any letter case), whose value is compared with the name
// without regard to case. 080E diagnostics: 1 an element without "=" or an
// empty element inside the text, 2 no element, 3 another key.
//
// Not thread-safe; copies belong to their caller (CQZOMObjectBase).

#include <string>

#include "QZCache/CQZCachedObjectAccess.h"
#include "QZCache/CQZOMObjectBase.h"

class CKWDOMObjectConfigurationFile : public CQZOMObjectBase,
                                      public CQZCachedObjectAccess<CKWDOMObjectConfigurationFile> {
public:
    static constexpr int Type = 4;
    static char const FILE_NAME[];         // "FileName"
    static char const FILE_CONTENT[];      // "FileContent"
    static char const WILDCARD_SEARCH[];   // "*"
    static char const QUERY_SEPERATOR[];   // ";"
    static char const QUERY_ASSIGNMENT[];  // "="

    CKWDOMObjectConfigurationFile(CQZCache* cache, std::string const& name,
                                  std::string const& content);
    CKWDOMObjectConfigurationFile(std::string const& name, std::string const& content);
    CKWDOMObjectConfigurationFile(CKWDOMObjectConfigurationFile const&) = default;
    ~CKWDOMObjectConfigurationFile() override;

    std::string GetFileName() const { return m_fileName; }
    std::string GetFileContent() const { return m_fileContent; }
    void SetFileName(std::string const& name) { m_fileName = name; }
    void SetFileContent(std::string const& content) { m_fileContent = content; }

    bool IsMatch(std::string& query) override;
    CQZOMObjectBase* Clone() const override { return new CKWDOMObjectConfigurationFile(*this); }
    std::string GetIdentifier() const override { return m_fileName; }

private:
    std::string m_fileName;
    std::string m_fileContent;
};
