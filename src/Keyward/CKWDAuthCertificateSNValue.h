#pragma once
// A client-certificate serial number as a requirement: "ReqVal" without a
// "#" comment; compared exactly (CKWDAuthValue).

#include "Keyward/CKWDAuthValue.h"

class CKWDAuthCertificateSNValue : public CKWDAuthValue {
public:
    ~CKWDAuthCertificateSNValue() override;
    void LoadFromXml(CQZXMLDomNode& node) override { LoadWithoutComment(node); }
};
