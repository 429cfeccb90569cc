#pragma once
// One entry of a locked handle table (CQZSSessionStructs): the handle and
// the table's share of the record. The record itself lives until the entry
// and every holder that GetEntry handed it to have let it go.

#include <cstdint>
#include <memory>

template <class T>
class CQZSStructEntry {
public:
    CQZSStructEntry(std::uint64_t handle, std::shared_ptr<T> record)
        : m_Handle(handle), m_pRecord(std::move(record)) {}
    virtual ~CQZSStructEntry() { m_pRecord.reset(); }
    CQZSStructEntry(CQZSStructEntry const&) = delete;
    CQZSStructEntry& operator=(CQZSStructEntry const&) = delete;

    std::uint64_t m_Handle;
    std::shared_ptr<T> m_pRecord;
};
