#pragma once
// QZVAnswerConverter: the record cache of one answer being converted and
// the conversion of its records into one host-form buffer (the records' side
// of the transport's answer collection).
//
// Each answer record starts with its 4-byte type number. A type with a record
// class (QZVOutputEngine) is converted by one record object of that class,
// made on first need and reused for every record of the type in the answer;
// the host forms of such records lie packed one after another. A type
// below 75 without a class is converted by the versioned record descriptors
// (VQ_FindTypeVer over the answer-record layouts, which the manager installs),
// its host form starting at the next multiple of 8. A type that neither
// knows, any type from 75 on without a class (those ids are the versioned
// model's kinds and transport records, not answer layouts) and a type number
// of 0 or less (such records travel on their own, never in an answer stream)
// are reported as NoLayout, and the transport fails the answer.
//
// Convert the answer twice: a measuring pass (host null; the host position
// still advances) that gives the host size, then the writing pass into a
// buffer of that size (rounded up to 8) with the same wire bytes; both passes
// report the same items. Every read is bounded by the bytes that arrived: a
// cut or damaged record raises QZVaultOutputDeserializationException
// (GXFMT076E; the record class's own message, or one naming the versioned
// type), as do fewer than 4 bytes for the type number. Writes are bounded by
// the host capacity: each record is measured before it is written, so a
// record that fails, or does not fit the capacity (GXFMT076E), writes
// nothing.
//
// Owns its record objects; one answer, one thread.

#include <cstdint>
#include <map>
#include <memory>

#include "Nimbet/NimbetGeneric/NimbetSedes/QZVOutputRecordBase.h"

// One converted record: its type number and where its host form lies.
struct QZVAnswerItem {
    int type = 0;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

class QZVAnswerConverter {
public:
    enum class Result { Converted, NoLayout };

    // `peer` must outlive the manager.
    explicit QZVAnswerConverter(BINVERSIONINFO const* peer);
    QZVAnswerConverter(QZVAnswerConverter const&) = delete;
    QZVAnswerConverter& operator=(QZVAnswerConverter const&) = delete;
    ~QZVAnswerConverter();

    // The record object for the type, or null when it has no class.
    QZVOutputRecordBase* GetRecord(int outputId);

    // Converts the record at `wire` (`available` bytes left in the answer)
    // into host form at `host` + *hostPos, `host` holding `hostCapacity`
    // bytes (host null: measures only); advances *hostPos, reports the wire
    // bytes taken and the item.
    Result ConvertRecord(char const* wire, std::uint64_t available, char* host,
                         std::uint64_t hostCapacity, std::uint64_t* hostPos,
                         std::uint64_t* networkLength, QZVAnswerItem* item);

private:
    BINVERSIONINFO const* m_pPeer;
    std::map<int, std::unique_ptr<QZVOutputRecordBase>> m_Records;
    int m_iLastType = 0;
    QZVOutputRecordBase* m_pLastRecord = nullptr;
    bool m_bHasLast = false;
};
