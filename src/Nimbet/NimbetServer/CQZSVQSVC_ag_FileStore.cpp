#include "Nimbet/NimbetServer/CQZSVQSVC_ag_FileStore.h"

namespace {

constexpr QZSRecordRule kTransferDetailsRecords[] = {
    {173, false, 0, "FileTransferDetails", "", &QZSReadInto<SQZGFileTransferDetails>},
};

}  // namespace

std::span<QZSRecordRule const> QZSGetTransferFileDetailsRow::Records() {
    return kTransferDetailsRecords;
}

template class CQZSVQSVCGenerated<QZSGetTransferFileDetailsRow>;
