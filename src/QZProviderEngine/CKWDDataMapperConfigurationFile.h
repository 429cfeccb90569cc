#pragma once
// The data mapper of cached configuration files (type 4): the record is
// "FileName=" and the name, 0x1F, "FileContent=" and the whole content, 0x1F.
// Name and content are written unchanged; one that holds a record separator
// is refused (the file is not cached). Reading checks both key texts; an
// empty name is refused, an empty content is a file like any other.
//
// Stateless singleton (created race-free on first use); thread-safe.

#include "QZCache/CQZDataMapper.h"

class CKWDDataMapperConfigurationFile : public CQZDataMapper {
public:
    static char const FILENAME_DATAMEMBER[];     // "FileName="
    static char const FILECONTENT_DATAMEMBER[];  // "FileContent="

    static CKWDDataMapperConfigurationFile* GetInstance();
    std::string Serialize(CQZOMObjectBase const* object) const override;
    std::unique_ptr<CQZOMObjectBase> Deserialize(std::string const& record) const override;

private:
    CKWDDataMapperConfigurationFile() = default;
};
