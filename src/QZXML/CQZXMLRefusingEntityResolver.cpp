/*
 * Answers every entity request with null, so it supplies no input source itself.
 */
#include "QZXML/CQZXMLRefusingEntityResolver.h"

CQZXMLRefusingEntityResolver::~CQZXMLRefusingEntityResolver() = default;

xercesc::InputSource* CQZXMLRefusingEntityResolver::resolveEntity(
    xercesc::XMLResourceIdentifier* /*resource*/) {
    return nullptr;
}
