#include "Nimbet/NimbetServer/CQZSVQSVC_ag_Logon.h"

namespace {

constexpr QZSRecordRule kDetailsByIdentifierRecords[] = {
    {17, false, 0, "UserDetails", "", &QZSReadInto<SQZGUserDetails>},
    {-1, false, 0, "UserPersonalDetails", "",
     &QZSReadInPlace<&SQZGUserDetails::UserPersonalDetails>},
};

constexpr QZSRecordRule kTicketRecords[] = {
    {44, false, 0, "ImpersonationTicket", "",
     &QZSReadInto<SQZGImpersonationTicket,
                  &SQZGImpersonationTicket::ImpersonationTicketOutput2SQZGImpersonationTicket>},
};

}  // namespace

void QZSGetUserDetailsByIdentifierRow::Fill(Input& input, Parms const& parms,
                                            UITSOutput* collector) {
    input.iIdentifierType = parms.AlternateUserIdentifierType;
    input.pszIdentifier = parms.AlternateUserIdentifier.Cstr();
    input.pOutput = collector;
}

std::span<QZSRecordRule const> QZSGetUserDetailsByIdentifierRow::Records() {
    return kDetailsByIdentifierRecords;
}

void QZSUserGetImpersonationTicketRow::Fill(Input& input, Parms const&, UITSOutput* collector) {
    input.pOutput = collector;
}

std::span<QZSRecordRule const> QZSUserGetImpersonationTicketRow::Records() {
    return kTicketRecords;
}

template class CQZSVQSVCGenerated<QZSGetUserDetailsByIdentifierRow>;
template class CQZSVQSVCGenerated<QZSUserGetImpersonationTicketRow>;
