#include "Nimbet/NimbetServer/CQZSVQSVC_ag_Request.h"

namespace {

constexpr QZSRecordRule kRequestsRecords[] = {
    {33, false, 0, "Request", "",
     &QZSReadAppended<&SQZGRequestList::Requests, &SQZGRequest::SafeRequestOutput2SQZGRequest>},
};

constexpr QZSRecordRule kConfirmationRecords[] = {
    {54, false, 0, "ConfirmationStatus", "",
     &QZSReadAppended<
         &SQZGConfirmationStatusList::ConfirmationStatuss,
         &SQZGConfirmationStatus::ConfirmationStatusListOutput2SQZGConfirmationStatus>},
};

constexpr QZSRecordRule kConfirmedRecords[] = {
    {33, false, 0, "Request", "",
     &QZSReadInto<SQZGRequest, &SQZGRequest::SafeRequestOutput2SQZGRequest>},
};

}  // namespace

std::span<QZSRecordRule const> QZSReqListRow::Records() {
    return kRequestsRecords;
}

std::span<QZSRecordRule const> QZSConfirmationStatusListRow::Records() {
    return kConfirmationRecords;
}

std::span<QZSRecordRule const> QZSReqConfirmRejectRow::Records() {
    return kConfirmedRecords;
}

template class CQZSVQSVCGenerated<QZSReqListRow>;
template class CQZSVQSVCGenerated<QZSConfirmationStatusListRow>;
template class CQZSVQSVCGenerated<QZSReqConfirmRejectRow>;
template class CQZSVQSVCGenerated<QZSReqDeleteRow>;
template class CQZSVQSVCGenerated<QZSReqHideRow>;
