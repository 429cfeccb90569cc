#pragma once
// Base of every answer: the response id (the daemon puts 1 into password
// and error responses and 0 into maintenance responses; no receiver decides
// on it), and the XML frame: "ResponseBase" holds "ResponseId" and then the
// node of the concrete response. Attribute "ResponseId"; any other name
// that no level knows is 008E. Abstract. Not synchronised.

#include "KeywardProtocol/CKWDElementLevel.h"
#include "KeywardProtocol/CKWDMessageElement.h"

class CKWDResponseBase : public CKWDElementLevel<CKWDResponseBase, CKWDMessageElement> {
public:
    CKWDResponseBase();
    explicit CKWDResponseBase(unsigned int responseId);
    CKWDResponseBase(CKWDResponseBase const&) = default;
    CKWDResponseBase& operator=(CKWDResponseBase const&) = default;
    ~CKWDResponseBase() override;

    virtual CKWDResponseBase* Clone() const = 0;

    unsigned int GetResponseId() const { return m_responseId; }
    void SetResponseId(unsigned int id) { m_responseId = id; }

    static Stringic const XML_KEY_RESPONSE_ID;  // "ResponseId"

    static Stringic const& LevelNodeName() { return MESSAGE_ELEMENT_TYPE_BASE_RESPONSE; }
    static constexpr char kSourceUnit[] = "KWDResponse";

protected:
    friend class CKWDElementLevel<CKWDResponseBase, CKWDMessageElement>;
    CKWDFields Fields();

private:
    unsigned int m_responseId = 0;
};
