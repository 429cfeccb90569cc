#pragma once
// The two passes over the answer records of one request: a sizing pass that
// tells how much host memory collecting them takes, and a conversion pass
// that writes them, through the per-answer record cache of the record
// classes (QZVAnswerConverter), which falls back to the versioned
// record layouts for types without a class.
//
// Host layout of collected records: an index of one 8-byte entry per record
// {int type, int offset from the end of the index}, then the host forms.
// One at a time, each record is handed to the user interface's
// OutputFinalizeOneItem at the start of the host area instead.
//
// Every read is bounded by the bytes that arrived; a record the cache
// cannot convert gives VQ_REFUSED (-1), a damaged one raises the cache's
// protocol exception, which the caller catches. One answer, one thread.

#include "Owbglbl/BinVersionInfo.h"

#include <cstdint>

class QZVAnswerConverter;
class QZVOutputRecordBase;
struct UIContext;

// The out values are added to: the network bytes the records take, the host
// bytes collecting them needs (index included) and the largest single host
// record.
long SizeAnswerRecords(QZVAnswerConverter* manager, char const* records, std::uint64_t available,
                       std::int64_t count, std::uint64_t* networkSize, std::uint64_t* hostSize,
                       std::uint64_t* largest, unsigned serviceId);
// `host` holds `hostCapacity` bytes. A caller's record object also reads
// each record.
long ConvertAnswerRecords(QZVAnswerConverter* manager, BINVERSIONINFO const* version,
                          char const* records, std::uint64_t available, std::int64_t count,
                          char* host, std::uint64_t hostCapacity, std::uint64_t* networkSize,
                          std::uint64_t* hostSize, unsigned serviceId, bool collect,
                          UIContext* context, QZVOutputRecordBase* callerRecord);
