#include "Nimbet/NimbetServer/CQZSVQSVC_ag_FileStore.h"

namespace {

constexpr QZSRecordRule kTransferDetailsRecords[] = {
    {173, false, 0, "FileTransferDetails", "", &QZSReadInto<SQZGFileTransferDetails>},
};

}  // namespace

void QZSGetTransferFileDetailsRow::Fill(Input& input, Parms const& parms, UITSOutput* collector) {
    input.pOutput = collector;
    input.pszSafeName = parms.SafeName.Cstr();
    input.pszFolder = parms.Folder.Cstr();
    input.pszFileName = parms.FileName.Cstr();
}

std::span<QZSRecordRule const> QZSGetTransferFileDetailsRow::Records() {
    return kTransferDetailsRecords;
}

template class CQZSVQSVCGenerated<QZSGetTransferFileDetailsRow>;
