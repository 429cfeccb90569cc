#pragma once
// The value types of a component's configuration sections: where a section
// lives (CKWDConfFileSpec: Safe, folder and file name of a Vault file, and
// the creation date of the version last loaded from the Vault), what is
// taken from it (CKWDConfSectionDefinition: the element that forms the
// section and the schema every such element must satisfy), and the
// extracted documents (CKWDConfSectionDocuments).
//
// Both classes are copyable values; their order ignores letter case, so two
// specs or definitions that differ only in case count as one wherever that
// order is used. Not synchronised.

#include <cstdint>
#include <map>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGVaultFileName.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"
#include "QZXML/CQZXMLDomDocument.h"

class CKWDConfSectionDefinition {
public:
    CKWDConfSectionDefinition() = default;
    CKWDConfSectionDefinition(MuscleString const& schemaText, MuscleString const& elementName)
        : m_SchemaText(schemaText), m_ElementName(elementName) {}
    // By the element name followed by the schema text, both in lower case.
    bool operator<(CKWDConfSectionDefinition const& other) const;
    bool operator>(CKWDConfSectionDefinition const& other) const { return other < *this; }

    MuscleString m_SchemaText;  // empty: the elements are not validated
    MuscleString m_ElementName;
};

class CKWDConfFileSpec {
public:
    CKWDConfFileSpec() = default;
    CKWDConfFileSpec(MuscleString const& safe, MuscleString const& folder,
                     MuscleString const& fileName)
        : m_Safe(safe), m_Folder(folder), m_FileName(fileName) {}
    // Safe, 0x1E, folder, 0x1E, file name.
    MuscleString GetKeyText() const;
    // By the key texts in lower case; the modification time takes no part.
    bool operator<(CKWDConfFileSpec const& other) const;
    bool operator>(CKWDConfFileSpec const& other) const { return other < *this; }

    Stringic m_Safe;
    MuscleString m_Folder;
    CQZGVaultFileName m_FileName;
    int64_t m_LastModificationTime = 0;  // the Vault's CreationDate, seconds
};

// Section id (or, inside the configuration manager, element name) to the
// documents extracted for it. The documents are handles into trees that
// belong to the parsers that produced them.
using CKWDConfSectionDocuments = std::map<MuscleString, std::vector<CQZXMLDomDocument>>;
