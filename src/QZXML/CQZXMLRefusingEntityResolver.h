#pragma once
// The entity resolver that CQZXMLDomParser installs so that parsed text
// cannot make the parser read other files or addresses: every external
// entity, external DTD subset or schema document that a parsed text (or a
// loaded schema) refers to is refused, whatever its system or public
// identifier. With the parser's default resolution switched off, a refused
// entity is one the library cannot open: the parse ends with a parse error
// (code 2) instead of reading the file. The parser's messages come from
// local clients and the Vault; a reference such as
// <!ENTITY s SYSTEM "/etc/shadow"> must not pull the file into a document.
// (Handing back an empty text instead would also keep files out, but the
// library leaks memory for every empty external DTD subset it validates.)
// Schemas reach the parser only through LoadSchema and LoadSchemaFromFile,
// whose own text is not resolved here. No state; owned by its parser.

#include <xercesc/util/XMLEntityResolver.hpp>

class CQZXMLRefusingEntityResolver : public xercesc::XMLEntityResolver {
public:
    CQZXMLRefusingEntityResolver() = default;
    ~CQZXMLRefusingEntityResolver() override;

    // Always null: nothing is resolved.
    xercesc::InputSource* resolveEntity(xercesc::XMLResourceIdentifier* resource) override;
};
