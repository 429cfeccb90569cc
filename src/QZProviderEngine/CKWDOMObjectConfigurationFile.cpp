#include "QZProviderEngine/CKWDOMObjectConfigurationFile.h"

#include "QZCache/QZOMQueryText.h"
#include "QZProviderEngine/CKWDDataMapperConfigurationFile.h"

char const CKWDOMObjectConfigurationFile::FILE_NAME[] = "FileName";
char const CKWDOMObjectConfigurationFile::FILE_CONTENT[] = "FileContent";
char const CKWDOMObjectConfigurationFile::WILDCARD_SEARCH[] = "*";
char const CKWDOMObjectConfigurationFile::QUERY_SEPERATOR[] = ";";
char const CKWDOMObjectConfigurationFile::QUERY_ASSIGNMENT[] = "=";

CKWDOMObjectConfigurationFile::CKWDOMObjectConfigurationFile(CQZCache* cache,
                                                             std::string const& name,
                                                             std::string const& content)
    : CQZOMObjectBase(cache, CKWDDataMapperConfigurationFile::GetInstance(), Type),
      m_fileName(name),
      m_fileContent(content) {}

CKWDOMObjectConfigurationFile::CKWDOMObjectConfigurationFile(std::string const& name,
                                                             std::string const& content)
    : CKWDOMObjectConfigurationFile(nullptr, name, content) {}

CKWDOMObjectConfigurationFile::~CKWDOMObjectConfigurationFile() = default;

bool CKWDOMObjectConfigurationFile::IsMatch(std::string& query) {
    if (query == WILDCARD_SEARCH)
        return true;
    std::string const& source = QZSourceClass<CKWDOMObjectConfigurationFile>();
    QZOMStringMap const elements = QZOMParseQueryText(query, {1, 2}, source);
    bool answer = false;
    for (auto const& [key, value] : elements) {
        if (QZOMLower(key.Cstr()) != QZOMLower(FILE_NAME))
            QZOMRefuseQuery(query, 3, source);
        answer = QZOMLower(value.Cstr()) == QZOMLower(m_fileName);
    }
    return answer;
}
