#pragma once
// Authentication elements by type name (keys compare and order without
// regard to case), and the loader of an application's authentication
// requirements from its metadata XML:
//
//   <any root> ... <ZEL> ... <AuthReq>
//       <pathauth><v ReqVal="/opt/app/bin/x" IsFolder="no"/></pathauth>
//       <osuserauth><v ReqVal="svc"/></osuserauth>
//   </AuthReq> ... </ZEL> ... </any root>
//
// Exactly one "ZEL" element below the root and exactly one "AuthReq" below
// that, at any depth. Each element child of "AuthReq" is one type (its
// name), each element child of a type one value; text and comments (the
// indentation of metadata written by hand) are neither. A type met twice
// keeps its first element. An "AuthReq" without children loads nothing: the
// application requires nothing, as the metadata format says.
//
// Owns its elements. No locks: one request's thread. Failure of
// LoadFromMetadata: CKWDAuthInternalErrorException "001E ... (Error: Invalid
// Application MetaData XML, Diagnostic Info: 24)" whatever went wrong; the
// elements stored before the failure stay.

#include <map>
#include <memory>

#include "Keyward/CKWDAuthElement.h"

class CKWDAuthToken {
public:
    using ElementMap = std::map<Stringic, std::unique_ptr<CKWDAuthElement>>;

    CKWDAuthToken() = default;
    ~CKWDAuthToken();
    CKWDAuthToken(CKWDAuthToken const&) = delete;
    CKWDAuthToken& operator=(CKWDAuthToken const&) = delete;

    ElementMap const& GetElements() const { return m_elements; }
    void LoadFromMetadata(Stringic const& metadata);
    // Takes ownership; an element of the same type is destroyed.
    void AddElement(CKWDAuthElement* element);
    // Null when the token holds no element of the type.
    CKWDAuthElement* FindElement(Stringic const& type) const;
    // Destroys the type's element, if any.
    void RemoveElement(Stringic const& type);

private:
    ElementMap m_elements;
};
