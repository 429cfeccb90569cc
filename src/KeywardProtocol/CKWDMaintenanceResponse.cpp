/*
 * Carries an operation's outcome and its description lines, mapped to XML and attributes by one
 * table of rows.
 */
#include "KeywardProtocol/CKWDMaintenanceResponse.h"

Stringic const CKWDMaintenanceResponse::XML_KEY_ENDED_SUCCESSFULLY("EndedSuccessfully");
Stringic const CKWDMaintenanceResponse::XML_KEY_PARMS_DESC("ParmetersDescription");
Stringic const CKWDMaintenanceResponse::XML_INNER_KEY_PARM_DESC_LINE("DescLine");

// A response built this way reports success with no lines, so code answering a failure must set
// the flag itself.
CKWDMaintenanceResponse::CKWDMaintenanceResponse() = default;

CKWDMaintenanceResponse::CKWDMaintenanceResponse(unsigned int responseId, bool endedSuccessfully,
                                                 CKWDStringList const& lines)
    : CKWDElementLevel(responseId), m_endedSuccessfully(endedSuccessfully), m_lines(lines) {}

CKWDMaintenanceResponse::~CKWDMaintenanceResponse() = default;

Stringic CKWDMaintenanceResponse::GetMessageElementType() const {
    return MESSAGE_ELEMENT_TYPE_MAINTENANCE_RESPONSE;
}

CKWDFields CKWDMaintenanceResponse::Fields() {
    using F = CKWDField;
    // The lines row needs the item key as well, since one key names the list and the other each
    // line in it.
    return {
        F(XML_KEY_ENDED_SUCCESSFULLY, &m_endedSuccessfully),
        F(XML_KEY_PARMS_DESC, &m_lines, F::kAll, &XML_INNER_KEY_PARM_DESC_LINE),
    };
}
