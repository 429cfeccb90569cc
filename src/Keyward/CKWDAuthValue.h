#pragma once
// One datum of one authentication type: an executable or script path, a
// file hash, a user name, a host name, an address or a certificate serial
// number. A requirement value (read from the application's metadata) is
// always the object a comparison is called on; the found value (what the
// daemon learnt about the caller) is its argument.
//
// An empty text is no datum: it never matches, on either side, so that a
// ReqVal left empty in the metadata, or a fact the daemon could not find,
// can never let a caller through.
//
// Values are created on the heap and owned by the CKWDAuthElement that holds
// them. No locks: one request's thread. Failure: the XML layer's
// CQZXMLException passes out of LoadFromXml; Compare never raises.

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"

class CQZXMLDomNode;

class CKWDAuthValue {
public:
    CKWDAuthValue() = default;
    CKWDAuthValue(Stringic const& value, bool script) : m_value(value), m_bScript(script) {}
    virtual ~CKWDAuthValue();

    // True when `found` satisfies this requirement value: the same text,
    // byte for byte when `caseSensitive`, otherwise without regard to case.
    // Traces both texts and the result.
    virtual bool Compare(CKWDAuthValue* found, bool caseSensitive);
    // The text becomes the node's "ReqVal" attribute as it stands.
    virtual void LoadFromXml(CQZXMLDomNode& node);

    void SetValue(MuscleString const& value) { m_value = value; }
    Stringic GetValue() const { return m_value; }
    // Set on a hash the investigator computed for a script.
    bool IsScript() const { return m_bScript; }

protected:
    // "ReqVal" cut before its first "#" and trimmed, when it has one: the
    // Vault may keep a comment after a hash or serial ("A1B2C3 # build 7").
    void LoadWithoutComment(CQZXMLDomNode& node);
    static void TraceResult(bool result);

    Stringic m_value;
    bool m_bScript = false;
};
