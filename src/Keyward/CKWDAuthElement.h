#pragma once
// One authentication type with its list of values: a requirement element
// (what the application's metadata permits for the type) or a found element
// (what the daemon found about the caller). Compare is called on the
// requirement element with the found element of the same type.
//
// Type names ("pathauth", "hashauth", "osuserauth", "hostnameauth",
// "ipauth", "certificatesnauth", or any other name a metadata text carries)
// compare without regard to case.
//
// Comparison: with the found element's match-all flag set, every found value
// must be permitted by some requirement value; otherwise one permitted found
// value is enough ("ipauth" compares without regard to case, everything else
// exactly). A found element without values never passes. In wrapper mode
// (a "hashauth" requirement, trusted CLI wrappers configured and the first
// found hash that of a script) the first found hash must be a trusted
// wrapper and the match is sought among the others.
//
// Owns its values. No locks: one request's thread. Failure:
// CKWDKeywardAuthenticationFailed ("308E Invalid process path. Full path is
// required." for a "pathauth" or "hashauth" element with nothing found,
// "133E ... unauthorized" otherwise); CKWDAuthInternalErrorException (001E,
// diagnostic 18) for elements of different types.

#include <memory>
#include <vector>

#include "Keyward/CKWDAuthValue.h"
#include "QZCallerFacts/CKWDAuthExceptionBase.h"

class CQZXMLDomNodeList;

KWD_DECLARE_AUTH_EXCEPTION(CKWDKeywardAuthenticationFailed);

// The type names the daemon knows.
namespace KWDAuthType {
inline constexpr char kPath[] = "pathauth";
inline constexpr char kHash[] = "hashauth";
inline constexpr char kOsUser[] = "osuserauth";
inline constexpr char kHostName[] = "hostnameauth";
inline constexpr char kIp[] = "ipauth";
inline constexpr char kCertificateSN[] = "certificatesnauth";
}  // namespace KWDAuthType

class CKWDAuthElement {
public:
    CKWDAuthElement(Stringic const& type, int matchAll) : m_type(type), m_bMatchAll(matchAll) {}
    virtual ~CKWDAuthElement();
    CKWDAuthElement(CKWDAuthElement const&) = delete;
    CKWDAuthElement& operator=(CKWDAuthElement const&) = delete;

    // One value per element node of the list (other nodes, such as the white
    // space of indented metadata, are no values); nothing for null.
    virtual void LoadValues(CQZXMLDomNodeList* nodes);
    // A new value of the class the type names, owned by the caller.
    virtual CKWDAuthValue* CreateValue();

    void Compare(CKWDAuthElement* found);

    // Takes ownership.
    void AddValue(CKWDAuthValue* value) { m_values.emplace_back(value); }
    CKWDAuthValue* GetLastValue() const { return m_values.back().get(); }
    std::vector<std::unique_ptr<CKWDAuthValue>> const& GetValues() const { return m_values; }
    Stringic GetType() const { return m_type; }
    bool IsComplete() const { return m_bComplete; }
    void SetComplete(bool complete) { m_bComplete = complete; }
    bool IsMatchAll() const { return m_bMatchAll != 0; }
    bool IsEmpty() const { return m_values.empty(); }

private:
    Stringic m_type;
    std::vector<std::unique_ptr<CKWDAuthValue>> m_values;
    bool m_bComplete = false;
    int m_bMatchAll;
};
