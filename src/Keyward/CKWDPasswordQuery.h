#pragma once
// A password query as the look-ups see it (its text: key=value elements
// separated by ";"; its format: 1 exact, 2 regular expression) and the two
// rules for dual accounts: a query that names a virtual user
// ("VirtualUserName=" at the start or after a ";") may be answered by more
// than one password object, and such a query is narrowed to the active one
// unless it asks for a status itself. Keys compare without regard to case.
// A plain value; not synchronised.

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"

class CKWDPasswordQuery : public Stringic {
public:
    CKWDPasswordQuery() = default;
    CKWDPasswordQuery(Stringic const& query, int format) : Stringic(query), m_nFormat(format) {}

    Stringic GetQuery() const { return *this; }
    void SetQuery(Stringic const& query) { Stringic::operator=(query); }
    int GetQueryFormat() const { return m_nFormat; }
    void SetQueryFormat(int format) { m_nFormat = format; }

private:
    int m_nFormat = 1;
};

bool IsVirtualUserNameQuery(CKWDPasswordQuery const& query);
// Appends ";DualAccountStatus=Active" (format 2: "^Active$") unless the query
// already names a DualAccountStatus.
void AddDualAccountStatusFilter(CKWDPasswordQuery& query);
