#pragma once
// The daemon's answer to a maintenance request: whether the operation ended
// successfully and, for the operation that lists parameters, the
// description lines.
//
// XML: "MaintenanceResponse" inside "ResponseBase", holding
// "EndedSuccessfully" and "ParmetersDescription" (spelt so on the wire) with
// one "DescLine" per line. Attributes "EndedSuccessfully" and
// "ParmetersDescription" (set appends one line). Not synchronised.

#include "KeywardProtocol/CKWDResponseBase.h"

class CKWDMaintenanceResponse : public CKWDElementLevel<CKWDMaintenanceResponse, CKWDResponseBase> {
public:
    CKWDMaintenanceResponse();
    CKWDMaintenanceResponse(unsigned int responseId, bool endedSuccessfully,
                            CKWDStringList const& lines);
    CKWDMaintenanceResponse(CKWDMaintenanceResponse const&) = default;
    CKWDMaintenanceResponse& operator=(CKWDMaintenanceResponse const&) = default;
    ~CKWDMaintenanceResponse() override;

    Stringic GetMessageElementType() const override;
    CKWDResponseBase* Clone() const override { return new CKWDMaintenanceResponse(*this); }

    bool IsEndedSuccessfully() const { return m_endedSuccessfully; }
    void SetEndedSuccessfully(bool ended) { m_endedSuccessfully = ended; }
    CKWDStringList GetParmsDesc() const { return m_lines; }
    void SetParmsDesc(CKWDStringList const& lines) { m_lines = lines; }

    static Stringic const XML_KEY_ENDED_SUCCESSFULLY;    // "EndedSuccessfully"
    static Stringic const XML_KEY_PARMS_DESC;            // "ParmetersDescription"
    static Stringic const XML_INNER_KEY_PARM_DESC_LINE;  // "DescLine"

    static Stringic const& LevelNodeName() { return MESSAGE_ELEMENT_TYPE_MAINTENANCE_RESPONSE; }

protected:
    friend class CKWDElementLevel<CKWDMaintenanceResponse, CKWDResponseBase>;
    CKWDFields Fields();

private:
    bool m_endedSuccessfully = true;
    CKWDStringList m_lines;
};
