#include "Nimbet/NimbetServer/CQZSVQSVC_ag_Backup.h"

void QZSWasObjectReplicatedRow::Fill(Input& input, Parms const& parms, UITSOutput* collector) {
    input.iObjectType = parms.ReplicationObjectType;
    input.pszSafeName = parms.SafeName.Cstr();
    input.pszFileName = parms.FileName.Cstr();
    input.pOutput = collector;
}

void QZSWasObjectReplicatedRow::ReadRaw(Result& result, UITSOutput const& collector,
                                        BINVERSIONINFO const* /*peer*/) {
    std::int64_t const length = collector.lLength + collector.lRawLength;
    result.ReadFromAnswerData(collector.pData, length > 0 ? static_cast<std::size_t>(length) : 0);
}

template class CQZSVQSVCGenerated<QZSWasObjectReplicatedRow>;
