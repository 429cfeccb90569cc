#pragma once
// A request's password query, read once: its text (key=value elements
// separated by ";"), its format (1 exact, 2 regular expression) and its
// elements as the provider protocol's grammar reads the text
// (CKWDPasswordRequest::ParsePasswordQuery; keys compare without regard to
// case). The request handler reads the request's query into one of these
// and hands it to every look-up: the cached connections, the Vault search
// and the dual-account rules all take its elements, and none reads the text
// again, so no two steps of a request can read one query differently. The
// text stays for the messages and the audit.
//
// Dual accounts: a query with a "VirtualUserName" element may be answered
// by more than one password object, and such a query is narrowed to the
// active one unless it has a "DualAccountStatus" element itself.
//
// A plain value; not synchronised.

#include "KeywardProtocol/KWDTypes.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"

class CKWDPasswordQuery {
public:
    // Empty text, no element, format 1.
    CKWDPasswordQuery() = default;
    // Reads the text; the grammar's CKWDPasswordQueryInvalidException (502E,
    // 503E) passes through.
    CKWDPasswordQuery(Stringic const& query, int format);
    // Elements read before (a cached connection's), with the text that
    // shows them in messages.
    CKWDPasswordQuery(CKWDStringMap elements, Stringic const& query, int format);

    Stringic const& GetQuery() const { return m_text; }
    char const* Cstr() const { return m_text.Cstr(); }
    int GetQueryFormat() const { return m_nFormat; }
    CKWDStringMap const& GetElements() const { return m_elements; }

private:
    friend void AddDualAccountStatusFilter(CKWDPasswordQuery& query);

    Stringic m_text;
    CKWDStringMap m_elements;
    int m_nFormat = 1;
};

bool IsVirtualUserNameQuery(CKWDPasswordQuery const& query);
// Unless the query has a DualAccountStatus element: adds the element
// DualAccountStatus=Active (format 2: "^Active$") and appends it to the
// text.
void AddDualAccountStatusFilter(CKWDPasswordQuery& query);
