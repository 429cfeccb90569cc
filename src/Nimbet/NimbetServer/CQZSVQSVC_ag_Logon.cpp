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

std::span<QZSRecordRule const> QZSGetUserDetailsByIdentifierRow::Records() {
    return kDetailsByIdentifierRecords;
}

std::span<QZSRecordRule const> QZSUserGetImpersonationTicketRow::Records() {
    return kTicketRecords;
}

template class CQZSVQSVCGenerated<QZSGetUserDetailsByIdentifierRow>;
template class CQZSVQSVCGenerated<QZSUserGetImpersonationTicketRow>;
