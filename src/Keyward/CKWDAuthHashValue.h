#pragma once
// A file hash as a requirement: "ReqVal" without a "#" comment; compared
// exactly (CKWDAuthValue).

#include "Keyward/CKWDAuthValue.h"

class CKWDAuthHashValue : public CKWDAuthValue {
public:
    ~CKWDAuthHashValue() override;
    void LoadFromXml(CQZXMLDomNode& node) override { LoadWithoutComment(node); }
};
