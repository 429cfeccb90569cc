#pragma once
// The answer collection manager: for the records of one answer block, finds
// the record object of each record's type (made once per type by the record
// factory and kept for the block) and converts the records to host form,
// through their record class or, for types without one, the versioned
// record descriptors.
//
// Host layout of collected records: an index of one 8-byte entry per record
// {int type, int offset from the end of the index}, then the host forms one
// after another, each starting at a multiple of 8.
//
// Every read is bounded by the bytes that arrived (`available`). Results:
// 0, or the first converter's error (a descriptor lookup's or conversion's
// status, -3 for a record that passes the end of what arrived); record
// classes report their failures as protocol exceptions, which the caller
// catches. One manager per answer block, on one thread.

#include "Owbglbl/BinVersionInfo.h"

#include <cstdint>
#include <map>
#include <memory>

class QZVOutputRecordBase;
struct UIContext;

class QZVOutputClientManager {
public:
    QZVOutputClientManager() = default;
    QZVOutputClientManager(QZVOutputClientManager const&) = delete;
    QZVOutputClientManager& operator=(QZVOutputClientManager const&) = delete;
    virtual ~QZVOutputClientManager();

    // The record object of the record's type, or null (no class, or fewer
    // than 4 bytes arrived).
    QZVOutputRecordBase* GetRecord(char const* networkRecord, std::uint64_t available);
    // Factory calls made so far (each type is asked once while it stays in
    // the memo).
    int FactoryCalls() const { return m_iFactoryCalls; }

private:
    std::map<int, std::unique_ptr<QZVOutputRecordBase>> m_Records;
    int m_iMemoType = -1;
    QZVOutputRecordBase* m_pMemoRecord = nullptr;
    bool m_bMemoSet = false;
    int m_iFactoryCalls = 0;
};

// Sizing pass over `count` records: the network bytes they take, the host
// bytes collecting them needs (index included) and the largest single host
// record. The out values are added to.
long SizeAnswerRecords(QZVOutputClientManager* manager, BINVERSIONINFO const* version,
                       char const* records, std::uint64_t available, std::int64_t count,
                       std::uint64_t* networkSize, std::uint64_t* hostSize, std::uint64_t* largest,
                       unsigned serviceId);
// Conversion pass into `host` (collect: index then records; otherwise each
// record is handed to the user interface's OutputFinalizeOneItem at the
// start of `host`). A caller's record object also reads each record.
long ConvertAnswerRecords(QZVOutputClientManager* manager, BINVERSIONINFO const* version,
                          char const* records, std::uint64_t available, std::int64_t count,
                          char* host, std::uint64_t* networkSize, std::uint64_t* hostSize,
                          unsigned serviceId, bool collect, UIContext* context,
                          QZVOutputRecordBase* callerRecord);
