#pragma once
// A locked table of records under handles: a server session's open files
// (the client names an open file by its handle in later reads, writes,
// seeks and the close) and the process-wide file-encryption information of
// fetched files.
//
// Handles: the first is 1, every next one the last plus one; a handle is
// never given out twice in a table's life, also after its entry went. 0 is
// never a handle; DeleteEntry sets the caller's variable to 0.
//
// Ownership: the table owns its records from AddEntry on. GetEntry hands out
// a shared hold of the record, which keeps it alive for its holder although
// another thread closes the handle meanwhile; the record goes when the entry
// and the last hold have gone. The destructor deletes every entry.
//
// Threads: every operation may be called from any thread; each holds the
// table's lock (a recursive critical section given to the constructor, not
// owned, that outlives the table) only for its own map access.
// Failure: a handle the table does not hold (never given, closed, 0 or
// negative) pushes QZSGN234E "Invalid handle (%d)." on the calling thread's
// error stack and throws CQZGExceptionAssertion made from it; the table does
// not change. Log lines (trace) show the handle only, never an address.

#include <cstdint>
#include <map>
#include <memory>
#include <typeinfo>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGCriticalSection.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGSectionHold.h"
#include "Nimbet/NimbetServer/ServerBase/CQZSStructEntry.h"

namespace CQZSSessionStructsDetail {
void TraceHandle(char const* className, int line, char const* action, std::int64_t handle);
[[noreturn]] void ThrowInvalidHandle(char const* className, int line, std::int64_t handle);
}  // namespace CQZSSessionStructsDetail

template <class T>
class CQZSSessionStructs {
public:
    explicit CQZSSessionStructs(CQZGCriticalSection& lock) : m_Lock(lock) {}
    virtual ~CQZSSessionStructs() { m_Entries.clear(); }
    CQZSSessionStructs(CQZSSessionStructs const&) = delete;
    CQZSSessionStructs& operator=(CQZSSessionStructs const&) = delete;

    // Registers the record (owned from now on); its new handle.
    std::int64_t AddEntry(std::unique_ptr<T> record) {
        std::int64_t handle;
        {
            CQZGSectionHold hold(m_Lock);
            handle = m_LastHandle + 1;
            m_Entries.emplace(handle, std::make_unique<CQZSStructEntry<T>>(
                                          static_cast<std::uint64_t>(handle),
                                          std::shared_ptr<T>(std::move(record))));
            m_LastHandle = handle;
        }
        CQZSSessionStructsDetail::TraceHandle(typeid(this).name(), __LINE__, "added", handle);
        return handle;
    }

    // A hold of the handle's record.
    std::shared_ptr<T> GetEntry(std::int64_t handle) {
        std::shared_ptr<T> record;
        {
            CQZGSectionHold hold(m_Lock);
            auto found = m_Entries.find(handle);
            if (found != m_Entries.end())
                record = found->second->m_pRecord;
        }
        if (record == nullptr)
            CQZSSessionStructsDetail::ThrowInvalidHandle(typeid(this).name(), __LINE__, handle);
        return record;
    }

    // Deletes the entry (the record goes once no hold is left) and sets the
    // handle to 0.
    void DeleteEntry(std::int64_t& handle) {
        std::unique_ptr<CQZSStructEntry<T>> gone;
        {
            CQZGSectionHold hold(m_Lock);
            auto found = m_Entries.find(handle);
            if (found != m_Entries.end()) {
                gone = std::move(found->second);
                m_Entries.erase(found);
            }
        }
        if (gone == nullptr)
            CQZSSessionStructsDetail::ThrowInvalidHandle(typeid(this).name(), __LINE__, handle);
        CQZSSessionStructsDetail::TraceHandle(typeid(this).name(), __LINE__, "deleting", handle);
        handle = 0;
    }

    std::size_t GetCount() {
        CQZGSectionHold hold(m_Lock);
        return m_Entries.size();
    }

private:
    std::map<std::int64_t, std::unique_ptr<CQZSStructEntry<T>>> m_Entries;
    std::int64_t m_LastHandle = 0;
    CQZGCriticalSection& m_Lock;
};
